#include "client/logic/untConfigCliente.h"

#include "common/untFuncoesGerais.h"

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

bool SobDepurador() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& linha : status.readAll().split('\n'))
        if (linha.startsWith("TracerPid:"))
            return linha.mid(10).trimmed().toLongLong() != 0;
    return false;
}
