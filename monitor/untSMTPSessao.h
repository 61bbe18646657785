// untSMTPSessao: a sessão SMTP de uma caixa, sem janela. A janela TfrmSMTP (untSMTP) só mostra o
// que esta classe anuncia; os testes a dirigem direto.
//
// Uma sessão: carrega a fila de saída da caixa (Localizacao tilSaida, Status tisNormal; as de
// Prioridade maior primeiro) -> (POP antes do SMTP) -> conecta -> HELO, ou EHLO + AUTH -> para
// cada item: MAIL FROM -> RCPT TO (um por destinatário) -> DATA -> arquiva e anuncia
// "ENVIOU_EMAIL_SAIDA" -> próximo -> QUIT. Um item recusado fica com Status tisErroSMTP (uma
// auto-resposta é apagada) e a sessão segue depois de um RSET. Sem conexão ou sem autenticação
// a fila fica como estava.
//
// A mensagem é montada com o GMime: UTF-8, corpo quoted-printable (as linhas nunca são cortadas),
// cabeçalhos em RFC 2047 quando precisam; valores que vieram de e-mails recebidos nunca levam CR
// ou LF a um cabeçalho. Para, Cc e Cco são listas de endereços ("Nome <a@b>" dá a@b no RCPT).
// Os anexos (linhas de Anexos) são arquivos da pasta do item; uma linha que sai da pasta é pulada
// e registrada.
#pragma once

#include "model/dbCaixas.h"
#include "model/dbTickets.h"
#include "platform/mail/Pop3Session.h"
#include "platform/mail/SmtpSession.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// O que vai numa mensagem de saída.
struct TMensagemSaida {
    QString De;           // cabeçalho From (lista de endereços)
    QString Para;         // cabeçalho To (lista de endereços)
    QString CopiaCarbono; // cabeçalho Cc
    QString Assunto;
    QString Corpo;                             // o texto; quebras de linha em qualquer forma
    QStringList Anexos;                        // caminhos completos dos arquivos
    QList<QPair<QString, QString>> Cabecalhos; // cabeçalhos a mais, na ordem (nome, valor)
};

// A mensagem pronta para o DATA (cabeçalho e corpo, linhas terminadas em CR LF).
QByteArray MontaMensagemSaida(const TMensagemSaida& Mensagem);

// Os endereços (a@b) de uma lista de destinatários: elementos separados por ";" ou ",", cada um
// um endereço com ou sem nome de exibição. Elementos sem "@" ou inutilizáveis num envelope ficam
// de fora.
QStringList EnderecosDaLista(const QString& Lista);

// Um valor de cabeçalho sem CR, LF ou outros controles (viram espaço).
QString LimpaValorCabecalho(const QString& Valor);

// A linha do rodapé dos itens com protocolo.
QString RodapeProtocolo(const QString& Protocolo);

class TSessaoSMTP : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeOutCliente = 15000;
    static constexpr int MaxLinhasLog = 2000;

    enum class TMecanismo { Nenhum, Plain, Login, CramMd5 };

    explicit TSessaoSMTP(QObject* Dono = nullptr);
    ~TSessaoSMTP() override;

    // Guarda o ID e carrega a caixa.
    void SetIDCaixa(qint64 ID);
    qint64 IDCaixa() const { return FIDCaixa; }
    const TSQLCaixas& Caixa() const { return *FCaixa; }

    // Certificados de AC confiáveis no lugar dos do sistema (os testes entregam a sua AC).
    QString ArquivoCA;
    // Texto que vai no log de erros junto com o erro (o título da janela).
    QString Titulo;
    // Importação da saída do sistema Tandem, para a caixa do "DetourTandem_IDCaixa"; o programa
    // instala quando tem a ponte.
    std::function<void()> ImportaSaidaTandem;

    // Inicia uma sessão: EnviaEsteItem 0 manda a fila toda; um ID manda só aquele item. Uma
    // sessão em andamento (inclusive o POP antes do SMTP) não é iniciada de novo.
    void Conecta(int EnviaEsteItem);
    // O cliente SMTP está conectado (EnviandoEmail).
    bool EnviandoEmail() const;
    // Uma sessão está em andamento, do início do Conecta até o fim do QUIT.
    bool EmSessao() const { return FEmSessao; }

    // O log (as linhas como aparecem em mmo1), no máximo MaxLinhasLog.
    const QStringList& Log() const { return FLog; }
    int ContadorDeEmails() const { return iContadorDeEmails; }
    TMecanismo Mecanismo() const { return FMecanismo; }
    mail::SmtpSession& Cliente() { return *SMTP; }

    // Endereços do item atual.
    QString sDe, sPara, sCopiaCarbono, sCopiaOculta;
    QStringList Destinatarios;

Q_SIGNALS:
    void LinhaLog(const QString& Linha);
    void EmailAtual(const QString& Corpo, const QString& Anexos); // mmoEmail, mmoAnexos
    void Erro();                                                  // o ícone de erro do painel
    void Conectado();                                             // liga o pisca do SMTP no painel
    void Fechado();                                               // desliga o pisca e esconde o ícone SMTP
    void SessaoTerminada(); // a sessão acabou (QUIT, falha ou fila vazia)

private:
    void EscreveLog(const QString& Linha);
    void PedidoFeito(int Rq, mail::Result Resultado);
    void ErroNoPedido(int Rq);
    void EnviaProximo();
    void DefineDestinatarios();
    bool PreparaItem();
    void ItemEnviado();
    void FalhaItem(bool LogaErro);
    void Autentica(TMecanismo Mecanismo);
    void RsetOuReconecta();
    void Encerra();
    void Termina();
    void ConectaSMTP();
    void IniciaPOP3AntesSMTP();
    void POP3Feito(int Rq, mail::Result Resultado);
    void Pede(bool Iniciou);
    void RegistraErro(const QString& Texto);

    mail::SmtpSession* SMTP = nullptr;
    mail::Pop3Session* POP3 = nullptr;
    std::unique_ptr<TSQLCaixas> FCaixa;
    qint64 FIDCaixa = 0;
    std::unique_ptr<TSQLTicketsItem> EmailsEnvio; // a fila carregada; a linha atual nos campos
    bool FTemItemAtual = false;
    bool FEmSessao = false;
    bool bPOP3Conectado = false;
    int FErroPOP3 = 0;
    int iContadorDeEmails = 0;
    TMecanismo FMecanismo = TMecanismo::Nenhum; // mantido de uma sessão para outra
    QByteArray FMensagem;
    QStringList FLog;
};
