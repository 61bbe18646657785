/*
 * Drives one SMTP session through connection, greeting and login, and logs each step. Conectar
 * starts a run; each finished request then comes back to PedidoTerminou, which issues the next one
 * or ends the run through Para. The session's trace and the step results share one filtered log.
 * Host, port, TLS mode and credentials must be set before Conectar, directly or through DaCaixa.
 */
#include "client/email/logic/untTestaSMTPLogica.h"

TTestaSMTP::TTestaSMTP(QObject* parent) : QObject(parent), sessao_(new mail::SmtpSession(this)) {
    connect(sessao_, &mail::MailSession::trace, this, &TTestaSMTP::AdicionaLog);
    connect(sessao_, &mail::MailSession::requestDone, this, &TTestaSMTP::PedidoTerminou);
}

TTestaSMTP::~TTestaSMTP() {
    // The session is a child object that outlives this destructor body, so it is disconnected
    // first; otherwise a signal raised by abort could call into an object being destroyed.
    sessao_->disconnect(this);
    sessao_->abort();
}

quint16 TTestaSMTP::PortaDoTexto(const QString& Texto) {
    const QString t = Texto.trimmed();
    if (t.compare(QLatin1String("smtp"), Qt::CaseInsensitive) == 0)
        return 25;
    return quint16(t.toUInt());
}

void TTestaSMTP::AdicionaLog(const QString& Linha) {
    if (!filtro_.Mostra(Linha))
        return;
    // Antes de acrescentar, as mais antigas saem enquanto houver mais de 200.
    while (log_.size() > kMaxLinhasLog)
        log_.removeFirst();
    log_ << Linha;
    Q_EMIT LinhaLog(Linha);
}

void TTestaSMTP::Para() {
    // Cleared before the signal, so a slot on Parou already sees Terminado() as true.
    rodando_ = false;
    Q_EMIT Parou();
}

void TTestaSMTP::DaCaixa(const TSQLCaixas& Caixa) {
    Host = Caixa.SMTP_Host;
    Porta = Caixa.SMTP_Porta;
    TipoSSL = Caixa.SMTP_SSLTipo;
    const TSQLCaixas::TContaSMTP conta = Caixa.ContaSMTP();
    Usuario = conta.Usuario;
    Senha = conta.Senha;
    if (conta.Autentica) {
        // A type that was already chosen is kept; Login only fills an empty choice.
        if (!Autenticacao)
            Autenticacao = mail::SmtpSession::AuthMethod::Login;
    } else {
        Autenticacao.reset();
    }
}

void TTestaSMTP::Conectar() {
    if (Autenticacao && SenhaEhAMarca(Senha)) {
        AdicionaLog(TextoDigiteASenha());
        Para();
        return;
    }
    filtro_ = TFiltroLogTeste(Usuario, Senha, false);
    rodando_ = true;
    if (sessao_->isConnected() && !sessao_->isBusy() && sessao_->quit()) {
        // Set only once quit() has accepted, so this relies on the Quit result arriving after
        // quit() returns.
        ligaDepoisDoQuit_ = true;
        return;
    }
    sessao_->abort();
    Liga();
}

void TTestaSMTP::Liga() {
    mail::ServerSettings s;
    s.host = Host.trimmed();
    s.tls = ModoTLS(TipoSSL);
    s.port = PortaDoTexto(Porta);
    s.caFile = ArquivoCA;
    s.timeoutMs = TempoLimiteMs;
    sessao_->setServer(s);
    sessao_->setCredentials(Usuario, Senha);
    if (!sessao_->connectToHost()) {
        AdicionaLog(QStringLiteral("RequestDone Rq=%1 Error=%2")
                        .arg(int(mail::SmtpSession::Connect))
                        .arg(sessao_->errorText()));
        Para();
    }
}

void TTestaSMTP::PedidoTerminou(int Pedido, mail::Result Resultado) {
    if (Pedido == mail::SmtpSession::Quit && ligaDepoisDoQuit_) {
        // The result of QUIT is not examined: the new connection goes ahead either way.
        ligaDepoisDoQuit_ = false;
        Liga();
        return;
    }
    if (Pedido == mail::SmtpSession::Connect) {
        // Logged before the result is checked, so the certificates received also appear when the
        // connection fails.
        for (const QString& l : LinhasCertificados(*sessao_))
            AdicionaLog(l);
        if (const QString nome = LinhaConferenciaNome(*sessao_); !nome.isEmpty())
            AdicionaLog(nome);
    }
    if (Resultado != mail::Result::Ok) {
        AdicionaLog(QStringLiteral("RequestDone Rq=%1 Error=%2").arg(Pedido).arg(sessao_->errorText()));
        Para();
        return;
    }
    QString fase;
    if (Pedido == mail::SmtpSession::Connect)
        fase = QStringLiteral("Conectando");
    else if (Pedido == mail::SmtpSession::Ehlo)
        fase = QStringLiteral("Ehlo");
    else if (Pedido == mail::SmtpSession::Auth)
        fase = QStringLiteral("Autorizando");
    AdicionaLog(QStringLiteral("Fase: %1. Resultado: Sucesso!!").arg(fase));
    bool seguiu = false;
    switch (Pedido) {
    case mail::SmtpSession::Connect:
        seguiu = Autenticacao ? sessao_->ehlo() : sessao_->helo();
        break;
    case mail::SmtpSession::Ehlo:
        // The optional is tested first, so it is not dereferenced when empty.
        seguiu = Autenticacao && sessao_->auth(*Autenticacao);
        break;
    default:
        break;
    }
    // Nothing follows AUTH, so a fully successful run also ends here.
    if (!seguiu)
        Para();
}
