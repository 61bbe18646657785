// untGravaEmail: uma mensagem baixada de uma caixa vira dados. Acha ou cria o ticket (pela etiqueta
// de protocolo que o sistema põe no assunto e no rodapé de tudo o que envia), acha ou cria o
// cliente pelo endereço do remetente, escolhe o atendente, manda remetentes da lista negra para o
// SPAM, grava o item com o seu histórico e escreve o corpo e os anexos na pasta do item. As linhas
// são gravadas pelo servidor num só pedido (o serviço GravaEmailsRecebidos, que faz tudo isso no
// banco), para uma ou várias mensagens; os arquivos são escritos aqui e levados ao disco antes do
// commit. Tudo numa transação do servidor de dados: um passo que falha (inclusive a gravação de um
// arquivo) desfaz o que foi feito e as mensagens ficam no servidor de e-mail para a próxima sessão.
// "NOVO_EMAIL" sai depois do commit.
#pragma once

#include "model/dbCaixas.h"
#include "model/dbModelo.h"
#include "model/dbTickets.h"
#include "monitor/untPOP3Sessao.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// O texto de erro de um passo que pede uma nova sessão POP3 (o ticket não entrou: servidor de
// dados perdido ou inserção recusada).
inline const QString kErroReconecta = QStringLiteral("_RECONECTA_");

class TArmazenaEmail : public IArmazenaEmail {
public:
    TArmazenaEmail();
    ~TArmazenaEmail() override;

    bool GravaEmail(const TEmailRecebido& Email, TGravacaoEmail& Resultado) override;
    // Várias mensagens da mesma caixa numa transação: o serviço GravaEmailsRecebidos grava os
    // tickets, clientes, itens e históricos de todas, os arquivos de todas vão para as pastas dos
    // itens e chegam ao disco juntos, e só então o commit. Todas ou nenhuma.
    bool GravaEmails(const QList<TEmailRecebido>& Emails, QList<TGravacaoEmail>& Resultados) override;
    int TamanhoGrupo() const override { return MensagensPorGrupo; }
    // Quantas mensagens uma sessão POP3 junta numa gravação.
    int MensagensPorGrupo = 128;
    // O grupo é gravado numa thread de trabalho com ModuloGrupos (nulo: não há grupo ao lado, e a
    // sessão grava na sua thread com GravaEmails); o log, o ícone de erro e os ganchos depois do
    // commit ficam para Conclui, na thread da sessão.
    std::unique_ptr<IGravacaoGrupo> IniciaGrupo(const QList<TEmailRecebido>& Emails) override;
    // A conexão dos grupos gravados ao lado das sessões: uma sessão do servidor de dados só deles,
    // para que nada mais que o programa faz entre na transação de um grupo (a transação é da sessão
    // do servidor). Uma gravação de grupo por vez no processo.
    IModuloDados* ModuloGrupos = nullptr;

    // O endereço do remetente: Return-Path (um "<>" vazio não conta), Sender, o primeiro do From,
    // e, sem nenhum, uma linha "From:" do texto bruto. Nas caixas de retorno de chat, o endereço
    // da linha "Email: " do corpo quando houver.
    QString EnderecoRemetente(const TEmailRecebido& Email);

    // A etiqueta de protocolo deste ano ou do anterior no assunto ou, senão, no corpo; "" sem ela.
    static QString ExtraiProtocolo(const QString& Assunto, const QString& Corpo,
                                   const QDate& Hoje = QDate::currentDate());

    // O endereço está na lista negra.
    static bool EhListaNegra(const QString& Endereco);

    // Os nomes dos arquivos dos anexos, em ordem das partes, separados por CR LF: cada nome
    // reduzido a um nome simples e sem repetir outro (nem email.txt, email.html ou email.eml).
    static QString ListaAnexos(GMimeMessage* Email);

    // Escreve email.eml, email.txt, email.html e os anexos na pasta (sem esperar o disco: ver
    // SincronizaNoDisco). Uma falha lança std::runtime_error depois de apagar os arquivos que esta
    // chamada escreveu.
    void SalvaCorpoEAnexos(const TEmailRecebido& Email, const QString& Pasta);

    // O texto do corpo em que se procuram a etiqueta e o endereço das mensagens de chat: as partes
    // text/plain ou, sem elas, as text/html.
    static QString TextoDoCorpo(GMimeMessage* Email);

    // Ganchos. EnviaAutoResposta roda depois do commit para um item tidNormal quando a caixa pede
    // resposta automática e diz se deixou um item de saída; DesviaParaTandem roda depois do
    // commit, uma vez por gravação, com os itens da caixa do desvio (chave "DetourTandem_IDCaixa"
    // do tsl.cfg) na ordem das mensagens, e devolve por item "" ou o motivo da falha (uma exceção é
    // a falha de todos); uma falha só vai para o log: o item fica.
    std::function<bool(const TEmailRecebido& Email, const TSQLTickets& Ticket, const TSQLTicketsItem& Item)>
        EnviaAutoResposta;
    std::function<QStringList(const QList<const TSQLTicketsItem*>& Itens)> DesviaParaTandem;
    // Linhas do log da sessão e o ícone de erro do painel.
    std::function<void(const QString& Linha)> Log;
    std::function<void()> Erro;
    // Categoria "Lista Negra" (0: o servidor a procura pela descrição).
    qint64 IDCategoriaListaNegra = 0;

    // Mensagem de um arquivo da pasta de entrada (untTrataEmailsNovos) em vez do POP3. Muda só isto:
    // o remetente é o da mensagem (Sender, senão o primeiro do From), sem Return-Path nem as regras
    // de chat; o ticket achado pela etiqueta vale qualquer que seja a sua caixa e fica com o seu
    // atendente; um ticket novo nunca é de chat; a distribuição não soma o dia do atendente; sem
    // desvio para o sistema antigo e sem "NOVO_EMAIL".
    bool PastaEntrada = false;

    // O ticket da última mensagem (continua depois da chamada).
    std::unique_ptr<TSQLTickets> TicketAtual;
    // As linhas de uma mensagem sem remetente (mmoEmail).
    QStringList LinhasEmailEmBranco;

    // Um grupo em gravação: o que os três passos abaixo passam de um para o outro.
    struct TGrupo;

private:
    class TGravacaoAoLado;
    void EscreveLog(const QString& Linha);
    void AvisaErro();
    // Os três passos de uma gravação: o preparo (na thread de quem chama: o que o grupo leva do
    // armazém), a gravação (remetente, etiqueta, o pedido ao serviço, os arquivos, o disco e o
    // commit; em qualquer thread, sem ganchos, o log guardado no grupo) e a conclusão (na thread de
    // quem chama).
    void PreparaGrupo(const QList<TEmailRecebido>& Emails, TGrupo& Grupo);
    void GravaGrupo(TGrupo& Grupo);
    // Os dados de cada mensagem para o serviço (o começo de GravaGrupo); false quando uma falhou.
    bool MontaPedido(TGrupo& Grupo);
    // Um passo por mensagem do grupo, em partes que rodam ao mesmo tempo (ver no .cpp).
    template <class F> void EmPartes(TGrupo& Grupo, F Passo, int* Falhou);
    // Mensagens por parte e quantas partes no máximo.
    static constexpr int kMensagensPorParte = 16;
    static constexpr int kMaxPartes = 4;
    bool ConcluiGrupo(TGrupo& Grupo, QList<TGravacaoEmail>& Resultados);
    QString RegistraEmailEmBranco(const TEmailRecebido& Email);
    // Os dados da mensagem para o serviço: remetente, assunto, etiqueta, data e o item.
    QJsonObject PreparaMensagem(const TEmailRecebido& Email);
    // Leva ao disco os Arquivos (e os tira da lista) e as pastas (as dos itens e as de cima).
    void SincronizaNoDisco(QStringList& Arquivos, const QStringList& Pastas);

    QStringList FArquivosGravados; // os de SalvaCorpoEAnexos fora de um grupo
};
