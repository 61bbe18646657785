/*
 * Supplies the pieces a mailbox connection test needs around its mail session: settings converted
 * for the session, a filter that keeps credentials out of the log, and readable lines about the
 * server's certificates. The filter prepares its list of secrets once and checks each line against
 * it. The certificate functions just read the session's state, so they are useful once the
 * connection attempt has ended.
 */
#include "client/email/logic/untTestaCaixaComum.h"

#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"

#include <QSslCertificate>

// Any index other than 1 or 2, negative ones included, gives a session without TLS.
mail::TlsMode ModoTLS(int Indice) {
    switch (Indice) {
    case 1:
        return mail::TlsMode::Implicit;
    case 2:
        return mail::TlsMode::Explicit;
    default:
        return mail::TlsMode::None;
    }
}

QString ArquivoCACaixas() {
    return TslCFG(QStringLiteral("ArquivoCAEmail"), QString()).trimmed();
}

// For user "ana" and password "abc" the list holds "abc", "YWJj", "AGFuYQBhYmM=", the longer form
// with the user in front, and "YW5h". The plain user name is not in it, so it stays visible in the
// log.
TFiltroLogTeste::TFiltroLogTeste(const QString& Usuario, const QString& Senha, bool TiraPass)
    : tiraPass_(TiraPass) {
    const QByteArray u = Usuario.toUtf8();
    const QByteArray s = Senha.toUtf8();
    if (!s.isEmpty()) {
        segredos_ << Senha << QString::fromLatin1(s.toBase64());
        // AUTH PLAIN: "\0usuário\0senha" (e com o usuário também na frente).
        segredos_ << QString::fromLatin1((QByteArray(1, '\0') + u + '\0' + s).toBase64());
        segredos_ << QString::fromLatin1((u + '\0' + u + '\0' + s).toBase64());
    }
    if (!u.isEmpty())
        segredos_ << QString::fromLatin1(u.toBase64());
}

// The "pass" test ignores case, while secrets must match exactly. The length limit affects just
// the raw password, since the Base64 of even one byte has four characters.
bool TFiltroLogTeste::Mostra(const QString& Linha) const {
    if (tiraPass_ && Linha.toLower().contains(QLatin1String("pass")))
        return false;
    for (const QString& s : segredos_)
        // Um segredo de um ou dois caracteres apareceria em qualquer linha: a sessão já nunca o
        // escreve, e ele não apaga o log inteiro.
        if (s.size() >= 3 && Linha.contains(s))
            return false;
    return true;
}

namespace {

// Builds a one-line name such as "/O=Example/CN=mail", with a separate entry for each value of a
// repeated attribute.
QString UmaLinha(const QSslCertificate& c, bool Emissor) {
    QString texto;
    const QList<QByteArray> atributos = Emissor ? c.issuerInfoAttributes() : c.subjectInfoAttributes();
    for (const QByteArray& a : atributos) {
        const QStringList valores = Emissor ? c.issuerInfo(a) : c.subjectInfo(a);
        for (const QString& v : valores)
            texto += QLatin1Char('/') + QString::fromLatin1(a) + QLatin1Char('=') + v;
    }
    return texto;
}

} // namespace

// When the session has no peer chain, the certificates are gathered from the TLS errors instead,
// without duplicates, so a refused handshake can still be explained. Depth is then just the
// position in that list.
QStringList LinhasCertificados(const mail::MailSession& Sessao) {
    QList<QSslCertificate> cadeia = Sessao.peerCertificateChain();
    const QList<QSslError> erros = Sessao.tlsErrors();
    if (cadeia.isEmpty())
        for (const QSslError& e : erros)
            if (!e.certificate().isNull() && !cadeia.contains(e.certificate()))
                cadeia << e.certificate();
    QStringList linhas;
    for (int i = 0; i < cadeia.size(); ++i) {
        const QSslCertificate& c = cadeia.at(i);
        QStringList resultado;
        for (const QSslError& e : erros)
            if (e.certificate() == c)
                resultado << e.errorString();
        linhas << QStringLiteral("Received certificate - Depth: %1").arg(i)
               << QStringLiteral("Subject: \"%1\"").arg(UmaLinha(c, false))
               << QStringLiteral("Issuer:  \"%1\"").arg(UmaLinha(c, true))
               << QStringLiteral("Verify result: ") +
                      (resultado.isEmpty() ? QStringLiteral("ok") : resultado.join(QStringLiteral("; ")));
    }
    return linhas;
}

// The mismatch is looked for first, so an encrypted session with a name error is still reported as
// failed.
QString LinhaConferenciaNome(const mail::MailSession& Sessao) {
    for (const QSslError& e : Sessao.tlsErrors())
        if (e.error() == QSslError::HostNameMismatch)
            return QStringLiteral(
                       "! Post connection check **failed** - Hostname \"%1\" not found in peer certificate")
                .arg(Sessao.server().host.trimmed());
    if (Sessao.isEncrypted())
        return QStringLiteral("! Post connection check ok");
    return QString();
}

bool SenhaEhAMarca(const QString& Senha) {
    return Senha == MarcaSenhaDefinida;
}

QString TextoDigiteASenha() {
    return QStringLiteral("A senha guardada da caixa não sai do servidor: digite a senha no cadastro para "
                          "testar.");
}
