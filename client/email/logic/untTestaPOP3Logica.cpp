/*
 * Tests a POP3 mailbox by connecting and logging in, reporting through a log and a status label.
 * Conectar prepares the filters and the session and starts the connection; from there
 * PedidoTerminou drives the test, each finished request starting the next: connect, user,
 * password. A failure at any step sets the label and stops the sequence. Session traces and the
 * test's own lines both end in AdicionaLog, which drops those containing a secret.
 */
#include "client/email/logic/untTestaPOP3Logica.h"

TTestaPOP3::TTestaPOP3(QObject* parent) : QObject(parent), sessao_(new mail::Pop3Session(this)) {
    // Protocol traces pass two filters: filtro_ also drops lines containing "pass", then
    // AdicionaLog applies segredos_. The test's own lines meet just the second, so a server reply
    // that mentions a password problem can still appear in the failure line.
    connect(sessao_, &mail::MailSession::trace, this, [this](const QString& Linha) {
        if (filtro_.Mostra(Linha))
            AdicionaLog(Linha);
    });
    connect(sessao_, &mail::MailSession::requestDone, this, &TTestaPOP3::PedidoTerminou);
}

// Disconnecting comes before abort so that signals raised while closing can't reach an object
// being destroyed. The session itself is freed as a child of this object.
TTestaPOP3::~TTestaPOP3() {
    sessao_->disconnect(this);
    sessao_->abort();
}

void TTestaPOP3::AdicionaLog(const QString& Linha) {
    if (!segredos_.Mostra(Linha))
        return;
    log_ << Linha;
    Q_EMIT LinhaLog(Linha);
}

void TTestaPOP3::PoeRotulo(const QString& Texto) {
    rotulo_ = Texto;
    Q_EMIT RotuloMudou(Texto);
}

// rodando_ is cleared before the signal, so a slot that checks it already sees the test as
// stopped. The session is not closed here; the next Conectar or the destructor aborts it.
void TTestaPOP3::Para() {
    rodando_ = false;
    Q_EMIT Parou();
}

// Aborts any earlier session first, so the test can be repeated on the same object. The two
// refusals below are told through the label alone: rodando_ isn't set and Parou isn't emitted.
void TTestaPOP3::Conectar() {
    const QString comando = QStringLiteral("Connect");
    sessao_->abort();
    if (SenhaEhAMarca(Senha)) {
        PoeRotulo(QStringLiteral("Falha: ") + TextoDigiteASenha());
        return;
    }
    // Both filters must be rebuilt before connecting, because traces can arrive as soon as the
    // session starts and would otherwise be checked against the previous credentials.
    filtro_ = TFiltroLogTeste(Usuario, Senha, true);
    segredos_ = TFiltroLogTeste(Usuario, Senha, false);
    mail::ServerSettings s;
    s.host = Host.trimmed();
    // Text that isn't a number becomes port 0.
    s.port = quint16(Porta.trimmed().toUInt());
    s.tls = ModoTLS(TipoSSL);
    s.caFile = ArquivoCA;
    s.timeoutMs = TempoLimiteMs;
    sessao_->setServer(s);
    sessao_->setCredentials(Usuario, Senha);
    // O rótulo diz o resultado do teste inteiro, não o do pedido que só começou a conexão.
    PoeRotulo(QStringLiteral("Conectando..."));
    if (!sessao_->connectToHost()) {
        PoeRotulo(
            QStringLiteral("Falha: não foi possível conectar ao servidor (%1)").arg(sessao_->errorText()));
        return;
    }
    rodando_ = true;
}

// Only a server refusal depends on the request: at User it blames the user name, at Pass either
// user or password, since the reply doesn't tell which was wrong.
QString TTestaPOP3::MotivoFalha(int Pedido, mail::Result Resultado) {
    switch (Resultado) {
    case mail::Result::ConnectFailed:
        return QStringLiteral("não foi possível conectar ao servidor (endereço ou porta errados, ou o "
                              "servidor recusou a conexão)");
    case mail::Result::Timeout:
        return QStringLiteral("o servidor não respondeu a tempo");
    case mail::Result::TlsFailed:
        return QStringLiteral("a conexão segura falhou (certificado ou nome do servidor não conferem)");
    case mail::Result::ConnectionLost:
        return QStringLiteral("o servidor fechou a conexão");
    case mail::Result::ServerError:
        return Pedido == mail::Pop3Session::User   ? QStringLiteral("o servidor recusou o usuário")
               : Pedido == mail::Pop3Session::Pass ? QStringLiteral("o servidor recusou o usuário ou a senha")
                                                   : QStringLiteral("o servidor recusou o pedido");
    default:
        return QStringLiteral("o servidor respondeu algo inesperado");
    }
}

void TTestaPOP3::PedidoTerminou(int Pedido, mail::Result Resultado) {
    if (Pedido == mail::Pop3Session::Connect) {
        // The success line follows the real order of events: explicit TLS has a plain connection
        // before the certificates arrive, while implicit TLS receives them before the connection
        // is ready.
        const bool explicita = sessao_->server().tls == mail::TlsMode::Explicit;
        if (Resultado == mail::Result::Ok && explicita)
            AdicionaLog(QStringLiteral("Conexão com o servidor: OK!!"));
        // Logged before the failure check, so a connection refused over its certificate still
        // shows which one and why.
        for (const QString& l : LinhasCertificados(*sessao_))
            AdicionaLog(l);
        if (const QString nome = LinhaConferenciaNome(*sessao_); !nome.isEmpty())
            AdicionaLog(nome);
        if (Resultado == mail::Result::Ok && !explicita)
            AdicionaLog(QStringLiteral("Conexão com o servidor: OK!!"));
    }
    if (Resultado != mail::Result::Ok) {
        AdicionaLog(
            QStringLiteral("Request Done Rq=%1 Error=%2 LastResponse=\"%3\" ErrorMessage=\"%4\" Connected=%5")
                .arg(Pedido)
                .arg(int(Resultado))
                .arg(sessao_->lastResponse(), sessao_->errorText(),
                     sessao_->isConnected() ? QStringLiteral("True") : QStringLiteral("False")));
        PoeRotulo(QStringLiteral("Falha: ") + MotivoFalha(Pedido, Resultado));
        Para();
        return;
    }
    // Reached after success alone. If user() or pass() reports that it couldn't start, no next
    // step is awaited and Para ends the test.
    switch (Pedido) {
    case mail::Pop3Session::Connect:
        if (!sessao_->user())
            Para();
        return;
    case mail::Pop3Session::User:
        AdicionaLog(QStringLiteral("Usuário: OK!!"));
        if (!sessao_->pass())
            Para();
        return;
    case mail::Pop3Session::Pass:
        AdicionaLog(QStringLiteral("Senha: OK!!"));
        PoeRotulo(QStringLiteral("Teste concluído: o servidor aceitou o usuário e a senha."));
        Para();
        return;
    default:
        Para();
        return;
    }
}
