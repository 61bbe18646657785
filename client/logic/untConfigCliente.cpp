/*
 * Reads and writes the client's settings in one section of an ini file, and keeps the service
 * password there sealed with a key file from the same data folder. Password calls pass through the
 * sealed box and then the general setting functions. A separate check reads the process status to
 * detect a debugger.
 */
#include "client/logic/untConfigCliente.h"

#include "common/untFuncoesGerais.h"
#include "platform/crypto/SecretBox.h"

#include <QDir>
#include <QFile>

QString ArquivoConfigCliente() {
    return PathAppData() + QStringLiteral("cfg_cliente.ini");
}

QString LeConfigCliente(const QString& Chave, const QString& Padrao) {
    return LeValorIni(ArquivoConfigCliente(), QStringLiteral("Configuracoes"), Chave, Padrao);
}

void GravaConfigCliente(const QString& Chave, const QString& Valor) {
    const QString arquivo = ArquivoConfigCliente();
    QDir().mkpath(PathAppData());
    if (!GravaValorIni(arquivo, QStringLiteral("Configuracoes"), Chave, Valor))
        Loga(QStringLiteral("Não foi possível gravar %1 em cfg_cliente.ini").arg(Chave));
    // Guarda a senha do serviço: só o dono lê, mesmo quando o arquivo veio de fora.
    QFile::setPermissions(arquivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

namespace {

crypto::SecretBox CofreCliente() {
    return crypto::SecretBox(PathAppData() + QStringLiteral("user.key"));
}

} // namespace

QString LeSenhaServicoCliente() {
    const QString guardada = LeConfigCliente(QStringLiteral("SenhaAdmin"), SenhaAdminPadrao);
    QString erro;
    // A failure to open is logged and becomes an empty string, so callers see no error, only an
    // empty password.
    const std::optional<QString> senha = CofreCliente().openOrPlain(guardada, &erro);
    if (!senha) {
        Loga(QStringLiteral("A senha do serviço guardada em cfg_cliente.ini não pôde ser aberta: ") + erro);
        return QString();
    }
    return *senha;
}

QString LeSenhaServicoGuardada() {
    // Tests the raw setting with an empty default, because LeSenhaServicoCliente would substitute
    // SenhaAdminPadrao for an absent key and make it look stored.
    if (LeConfigCliente(QStringLiteral("SenhaAdmin"), QString()).isEmpty())
        return QString();
    return LeSenhaServicoCliente();
}

bool GravaSenhaServicoCliente(const QString& Senha) {
    QString erro;
    const std::optional<QString> selada = CofreCliente().seal(Senha, &erro);
    // Leaving before the write keeps the previously stored value intact.
    if (!selada) {
        Loga(QStringLiteral("A senha do serviço não foi gravada: ") + erro);
        return false;
    }
    GravaConfigCliente(QStringLiteral("SenhaAdmin"), *selada);
    return true;
}

bool SobDepurador() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& linha : status.readAll().split('\n'))
        if (linha.startsWith("TracerPid:"))
            return linha.mid(10).trimmed().toLongLong() != 0;
    return false;
}
