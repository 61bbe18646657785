// untNovoEmailLogica: o que uma aba de composição faz, sem a janela. Resposta (com a oferta de
// assumir o e-mail), novo e-mail, encaminhamento e a reabertura de um item da caixa de saída
// ("Alterar") ou de um rascunho ("Continuar"): os registros do caso (ticket, rascunho, item
// respondido, caixa, cliente), o corpo com assinaturas, saudação e citação, as regras do
// destinatário, a checagem dos campos, o rascunho, o envio para a caixa de saída e o descarte.
//
// A janela mostra os campos públicos e chama as operações; as perguntas passam pela ponte da
// interface (Mensagem, PedeTexto). O relógio é trocável (a pasta do rascunho fica a do mês em que
// o item nasceu).
//
// O que vai ao servidor roda nos trabalhos (TTrabalhos) que a janela dá: as operações ...Async
// conferem os campos e fazem as perguntas na thread de quem chama; o trabalho roda numa cópia da
// composição (Gemeo), sem perguntas, e na volta a cópia é aplicada a esta composição (Assume...)
// antes de Pronto receber o resultado. Uma composição destruída antes da volta não recebe nada
// (só a abertura desfaz o que criou). A janela só pede e mostra; os testes pedem o mesmo.
#pragma once

#include "client/email/logic/untAssumirEmailLogica.h"
#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbTickets.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Uma linha da lista de anexos: o nome do arquivo e a pasta onde ele está (com "/" no fim).
struct TAnexoComposicao {
    QString Nome;
    QString Pasta;
    QString Caminho() const { return Pasta + Nome; }
};

// Uma caixa que pode enviar ("De:"): descrição Grupo + " - " + Nome e o ID.
struct TCaixaEnvio {
    qint64 ID = 0;
    QString Descricao;
    QString AssuntoPadrao; // o assunto de um e-mail novo que sai por ela
};

// O que um encaminhamento acrescenta: o texto ao fim do corpo e os arquivos anexos.
struct TEncaminhamento {
    QString Texto;
    QStringList Arquivos;
};

// O dono de um endereço ("Para:"): vazio quando nenhum cliente tem o endereço.
struct TDonoEndereco {
    bool Achou = false;
    QString Para; // o texto novo do campo (o nome do cliente e o endereço), vazio: fica como está
};

class TNovoEmail {
public:
    explicit TNovoEmail(TSessaoCliente& Sessao);
    ~TNovoEmail();
    TNovoEmail(const TNovoEmail&) = delete;
    TNovoEmail& operator=(const TNovoEmail&) = delete;

    // Relógio da composição (agora, hora local); os testes trocam.
    std::function<QDateTime()> Relogio;
    // Verdadeiro enquanto um supervisor trabalha na caixa de saída (a tela de e-mails informa).
    std::function<bool()> EmailEditadoPelaAuditoria;
    // Depois de um envio gravado: o item respondido (0 para um novo e-mail) e se o caso foi
    // fechado. A tela de e-mails tira a linha da lista (pelo ID) e acerta os contadores.
    std::function<void(qint64 IDRespondido, bool FecharCaso)> AoEnviar;

    // ---- Operações em trabalhos (ver no início do arquivo). Pronto roda na thread da janela.
    using TPronto = std::function<void(const TResultado&)>;
    // A abertura: RespostaParaEmail é o item a responder ou reabrir (0: novo e-mail); SaindoDaCaixa,
    // a caixa da pasta que estava na tela (0 ou negativo para as especiais). Um item da caixa de
    // saída volta a ser rascunho enquanto está aberto. Falha quando o item não pôde ser lido ou o
    // rascunho não pôde ser criado. Sem a composição na volta, o que a abertura criou é desfeito
    // num outro trabalho de Trabalhos.
    void AbreAsync(TTrabalhos& Trabalhos, qint64 RespostaParaEmail, qint64 SaindoDaCaixa, TPronto Pronto);
    // "Salvar Rascunho". Salva: grava a linha; Valida: confere os campos antes (gravação pedida
    // pelo agente ou envio); só com Valida o cliente do ticket é ligado ou criado. Falso quando
    // nada foi pedido (a conferência recusou).
    bool SalvaRascunhoAsync(TTrabalhos& Trabalhos, bool Salva, bool Valida, TPronto Pronto);
    // O salvamento automático (15 s depois da primeira tecla no corpo): nunca cria cliente, nunca
    // pergunta. Falso sem rascunho.
    bool SalvaAutomaticoAsync(TTrabalhos& Trabalhos, TPronto Pronto);
    // O envio para a caixa de saída (e o fechamento do caso, quando pedido): confere, pede a
    // confirmação e grava num trabalho; gravado, AposEnvio antes de Pronto (com FecharCaso numa
    // resposta, o evento RESPONDEU_EMAIL vai depois de tudo gravado). Um envio por vez: falso quando
    // outro corre ou a conferência recusou; depois de enviar, a composição não guarda mais nada e
    // outro envio devolve falso.
    bool EnviaEmailAsync(TTrabalhos& Trabalhos, bool FecharCaso, TPronto Pronto);
    // "Fechar" da aba. Guardar: grava o rascunho. Não guardar: apaga o rascunho que esta aba criou
    // (e o ticket novo sem outro item); um item reaberto volta como estava. Feito, a composição
    // fica vazia; na falha fica como estava. Falso sem rascunho (nada a fazer).
    bool FechaAsync(TTrabalhos& Trabalhos, bool GuardarRascunho, TPronto Pronto);
    // O encaminhamento: o texto e os anexos do item vêm num trabalho e vão para o corpo na volta
    // (com LeCampos antes, quando ainda há rascunho).
    void EncaminharEmailAsync(TTrabalhos& Trabalhos, qint64 IDEmail, TPronto Pronto);
    // A saída de "Para:" com o texto alterado (em Para). Fica: o texto foi recusado (a mensagem já
    // apareceu). Sai: sem endereço, o foco sai já. Consulta: o dono do endereço vem num trabalho e
    // Pronto recebe Sai ou Fica depois de aplicá-lo, ou Ignorada quando o texto mudou (LeCampos)
    // ou a composição fechou enquanto isso. Sem resposta do servidor o texto fica e o foco sai (o
    // cliente é procurado de novo ao gravar).
    enum class TSaidaPara { Fica, Sai, Consulta, Ignorada };
    TSaidaPara SaiDoParaAsync(TTrabalhos& Trabalhos, std::function<void(TSaidaPara)> Pronto);
    // A janela põe os campos da tela na composição (Para, Cc, Cco, Assunto, Corpo) antes de um
    // resultado que os lê ser aplicado.
    std::function<void()> LeCampos;

    // ---- Peças dos trabalhos
    // Uma cópia da composição para um trabalho: registros, campos e marcas; o relógio é o mesmo e
    // a marca da auditoria é lida agora. Nada da cópia aponta para esta composição.
    std::shared_ptr<TNovoEmail> Gemeo() const;
    // A abertura, o envio e o "Fechar" na thread de quem chama (a medida de desempenho da
    // composição os usa; as telas, nunca): o que AbreAsync, EnviaEmailAsync e FechaAsync fazem.
    bool SetaEmail(qint64 RespostaParaEmail, qint64 SaindoDaCaixa);
    bool EnviaEmail(bool FecharCaso);
    void Fecha(bool GuardarRascunho);

    // Trabalho da abertura (numa composição nova): o que AbreAsync faz, sem mensagens. Na falha,
    // o que a abertura criou é desfeito.
    TResultado Abre(qint64 RespostaParaEmail, qint64 SaindoDaCaixa);
    // Aplica uma composição aberta por trabalho (registros e campos).
    void AssumeAbertura(TNovoEmail& Aberta);
    // Trabalho do rascunho: grava os arquivos e (Salva) a linha; LigaCli liga ou cria o cliente.
    // Sem mensagens; a falha vem com o motivo.
    TResultado GravaRascunho(bool Salva, bool LigaCli);
    // Aplica os registros de uma cópia que gravou (o rascunho, o ticket, o cliente); os anexos
    // passam a apontar para a pasta do item quando a lista não mudou enquanto isso.
    void AssumeGravacao(TNovoEmail& Gravada);
    // A parte de SalvaRascunhoAsync antes do trabalho: confere os campos (com Valida) e limpa o
    // assunto.
    bool ConfereRascunho(bool Valida);
    // A parte da janela do envio: confere os campos e o destinatário e pede a confirmação.
    bool ConfereEnvio();
    // Trabalho do envio: o rascunho com o cliente ligado e, numa requisição só (uma transação do
    // servidor), a linha, a ligação com o ticket, o item respondido e o histórico.
    TResultado GravaEnvio(bool FecharCaso);
    // Depois de um envio gravado: o aviso RESPONDEU_EMAIL, a composição vazia e AoEnviar.
    void AposEnvio(qint64 IDRespondido, int CaixaRespondido, bool FecharCaso);
    qint64 IDRespondido() const { return respondido_ ? respondido_->ID : 0; }
    int CaixaRespondido() const { return respondido_ ? respondido_->ID_Caixa : 0; }
    // Trabalho do "Fechar": guarda o rascunho, ou desfaz o que esta aba criou (ver FechaAsync).
    TResultado Descarta(bool GuardarRascunho);
    // Trabalho do encaminhamento: o texto e os anexos do item (pela conexão do trabalho).
    static TResultadoDe<TEncaminhamento> LeEncaminhamento(qint64 IDEmail);
    void AplicaEncaminhamento(const TEncaminhamento& E);
    // Trabalho da saída de "Para:" com um endereço: o cliente dono dele.
    static TResultadoDe<TDonoEndereco> ConsultaDono(const QString& Endereco);
    // A parte da janela da saída de "Para:" antes da consulta: falso quando o texto é recusado (a
    // mensagem já apareceu); Endereco recebe o endereço a consultar ("" sem endereço).
    bool ConferePara(QString& Endereco);
    // A parte da janela depois da consulta (a pergunta do cliente novo). Verdadeiro: o foco sai.
    bool AplicaDono(const TDonoEndereco& Dono);

    // Campos da tela.
    QString Para, Cc, Cco, Assunto, Corpo;
    // Posição do cursor no corpo (linha e coluna, a partir de 0) depois de montar o corpo.
    int LinhaCursor = 0, ColunaCursor = 0;
    bool DeVisivel = false;
    bool ParaEditavel = false;
    QList<TCaixaEnvio> CaixasEnvio;
    QList<TAnexoComposicao> Anexos;

    qint64 De() const { return de_; }
    // Escolhe outra caixa em "De:": muda a caixa do ticket e troca o assunto pelo padrão dela. O
    // padrão de uma caixa da lista "De:" já está aqui e Pronto recebe o sucesso na hora; o de outra
    // caixa vem num trabalho (uma escolha mais nova passa a mais velha) e, na falha, o assunto fica
    // como estava. Falso quando nada muda (a composição abrindo ou sem ticket).
    bool MudaCaixaAsync(TTrabalhos& Trabalhos, qint64 IDCaixa, TPronto Pronto);
    // Título da aba: "Novo Email" até haver assunto ou destinatário (só para o que não é resposta).
    QString TituloAba() const;

    // "Alterar" ao lado de "Para:": o campo fica editável e o cliente será identificado de novo.
    void LiberaPara();
    // Texto colado em "Para:", "Cc:" ou "Cco:": o texto normalizado que substitui o do campo.
    static QString TextoColado(const QString& AreaTransferencia);

    bool ValidaCampos();

    // Insere o texto no corpo na linha e coluna dadas (a partir de 0).
    void IncluiTexto(const QString& Texto, int Linha, int Coluna);
    // Um arquivo escolhido pelo agente: recusado (com a mensagem) acima do limite de tamanho.
    bool AdicionaAnexo(const QString& Arquivo);
    void AdicionaListaAnexos(const QStringList& Arquivos);

    // Registros da composição (nulos depois do envio).
    const TSQLTicketsItem* Rascunho() const { return rascunho_.get(); }
    const TSQLTickets* Ticket() const { return ticket_.get(); }
    const TSQLTicketsItem* EmailSendoRespondido() const { return respondido_.get(); }
    const TSQLClientes* Cliente() const { return cliente_.get(); }
    bool EhResposta() const { return respondido_ && respondido_->ID != 0; }

    void LimpaVariaveis();
    // A aba fechou: o que ainda voltar dos trabalhos desta composição é tratado como de uma
    // composição que já não existe (a abertura que voltar depois se desfaz), mesmo antes de o
    // objeto ser destruído.
    void Encerra() { vida_.reset(); }

    // Peças do corpo, públicas para os testes.
    static QString ExtraiEmail(const QString& Texto);
    static QString PrimeiroNomeCliente(const QString& Nome);
    static QString TrocaVariaveis(const QString& Texto, const QString& NomeUsuario);
    static QString TextoAssinaturas(const QString& ListaIDs);

private:
    QDateTime Agora() const;
    bool PreparaRegistros(qint64 ID);
    bool CriaRascunho();
    void CarregaRascunho();
    void MontaCorpoEmail();
    void PoeAssuntoConformeCaixa();
    // O assunto padrão de uma caixa (sem quebras) no lugar do assunto.
    void PoeAssuntoPadrao(const QString& Padrao);
    bool LigaCliente();
    QString MontaListaAnexos(const QString& Pasta);
    bool ApagaRascunho();
    void VoltaEmailArquivado();

    TSessaoCliente& sessao_;
    std::unique_ptr<TSQLCaixas> caixa_;
    std::unique_ptr<TSQLTickets> ticket_;
    std::unique_ptr<TSQLTicketsItem> rascunho_;
    std::unique_ptr<TSQLClientes> cliente_;
    std::unique_ptr<TSQLTicketsItem> respondido_;
    qint64 de_ = 0;
    bool abrindo_ = false;
    bool enviando_ = false;
    bool criouRascunho_ = false; // o rascunho nasceu nesta aba
    bool criouTicket_ = false;   // o ticket também
    // Um item reaberto como estava antes (linha, corpo), para voltar sem mudança.
    std::unique_ptr<TSQLTicketsItem> original_;
    QString corpoOriginal_;
    // Nome dado pelo agente para um endereço sem cliente; o cliente nasce no salvar ou enviar.
    QString enderecoNovoCliente_, nomeNovoCliente_;
    // Os trabalhos pedidos guardam uma referência fraca: sem a composição, a volta não a toca.
    std::shared_ptr<int> vida_ = std::make_shared<int>(0);
    bool gravaAsync(TTrabalhos& Trabalhos, bool Salva, bool LigaCli, TPronto Pronto);
};
