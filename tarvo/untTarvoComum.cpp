/*
 * Holds the file, folder, log and configuration helpers that the rest of the library builds on.
 * Files are handled as lists of lines: they are read whole, split, and written back through
 * GravaLinhas, which replaces the target in one step. Paths and service roots pass through
 * ComBarra, so callers can append names directly. The one piece of shared state is the mutex in
 * GravaLog.
 */
#include "tarvo/untTarvoComum.h"

#include "common/untFuncoesGerais.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

QString ComBarra(const QString& pasta) {
    QString p = pasta;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.isEmpty() && !p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

QMap<QString, QString> LeArquivoNomeValor(const QString& arquivo) {
    QMap<QString, QString> mapa;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return mapa;
    for (const QString& linha : SeparaLinhas(LeTextoArquivo(f.readAll()))) {
        const qsizetype igual = linha.indexOf(QLatin1Char('='));
        // Skips lines without '=' and also those that begin with it, which have no name.
        if (igual <= 0)
            continue;
        const QString nome = linha.left(igual).trimmed().toLower();
        // The first occurrence of a name wins. Only the first '=' splits the line, so "senha=a=b"
        // gives "a=b", and the value is left untrimmed for the caller to decide.
        if (!mapa.contains(nome))
            mapa.insert(nome, linha.mid(igual + 1));
    }
    return mapa;
}

QString Valor(const QMap<QString, QString>& mapa, const QString& nome) {
    return mapa.value(nome.toLower());
}

bool GravaLinhas(const QString& arquivo, const QStringList& linhas, bool somenteDono) {
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Permissions are narrowed before any content is written, so the data is not readable by
    // others even while the temporary file is being filled.
    if (somenteDono)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray dados;
    for (const QString& l : linhas)
        dados += l.toUtf8() + "\r\n";
    f.write(dados);
    // commit also fails when an earlier write failed, which is why the result of write is not
    // tested. On failure the previous file stays in place.
    return f.commit();
}

QString PastaTemporaria(const QString& pastaBiblioteca) {
    // With an empty folder the path would be "tmpVAWS/" relative to the current directory.
    if (pastaBiblioteca.isEmpty())
        throw ErroTarvo(QStringLiteral("Pasta da biblioteca não informada"));
    const QString pasta = ComBarra(pastaBiblioteca) + QStringLiteral("tmpVAWS/");
    // cleanPath drops the final "/". With it, lstat would follow a link to its target and the link
    // test below would miss it.
    const QByteArray nativo = QFile::encodeName(QDir::cleanPath(pasta));
    QDir().mkpath(ComBarra(pastaBiblioteca));
    // mkdir creates just the last level, hence the mkpath before it. EEXIST is accepted because
    // the checks below examine whatever is already there.
    if (::mkdir(nativo.constData(), 0700) != 0 && errno != EEXIST)
        throw ErroTarvo(QStringLiteral("Não foi possível criar a pasta temporária %1").arg(pasta));
    struct stat st {};
    if (::lstat(nativo.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw ErroTarvo(
            QStringLiteral("Pasta temporária recusada (não é uma pasta do usuário): %1").arg(pasta));
    // Tightens a folder that existed with wider access: 0755 & 0077 is 0055, not zero, so it is
    // changed to 0700.
    if ((st.st_mode & 0077) != 0 && ::chmod(nativo.constData(), 0700) != 0)
        throw ErroTarvo(QStringLiteral("Pasta temporária recusada (permissões): %1").arg(pasta));
    return pasta;
}

void GravaLog(const QString& pastaBiblioteca, const QString& funcao, const QString& mensagem) {
    static std::mutex trava;
    try {
        if (pastaBiblioteca.isEmpty())
            return;
        // The lock covers reading, adding and rewriting; otherwise two threads could start from
        // the same content and one line would be lost.
        std::scoped_lock lock(trava);
        const QString arquivo = ComBarra(pastaBiblioteca) + QStringLiteral("tarvo.log");
        QStringList linhas;
        {
            QFile f(arquivo);
            if (f.open(QIODevice::ReadOnly))
                linhas = SeparaLinhas(LeTextoArquivo(f.readAll()));
        }
        QString texto = mensagem;
        // Line breaks in the message become spaces, since the limit below counts lines and not
        // messages.
        texto.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        linhas.prepend(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) +
                       QLatin1Char(' ') + funcao + QStringLiteral("() > ") + texto);
        while (linhas.size() > kMaximoLinhasLog)
            linhas.removeLast();
        GravaLinhas(arquivo, linhas);
    } catch (...) {
    }
}

TConfiguracaoTarvo TConfiguracaoTarvo::Le(const QString& pastaBiblioteca) {
    const auto mapa = LeArquivoNomeValor(ComBarra(pastaBiblioteca) + QStringLiteral("tarvo.cfg"));
    TConfiguracaoTarvo c;
    c.EnderecoProducao = Valor(mapa, QStringLiteral("EnderecoProducao")).trimmed();
    c.EnderecoHomologacao = Valor(mapa, QStringLiteral("EnderecoHomologacao")).trimmed();
    c.CertificadosCA = Valor(mapa, QStringLiteral("CertificadosCA")).trimmed();
    if (c.EnderecoProducao.isEmpty())
        c.EnderecoProducao = QString::fromLatin1(kEnderecoProducaoPadrao);
    if (c.EnderecoHomologacao.isEmpty())
        c.EnderecoHomologacao = QString::fromLatin1(kEnderecoHomologacaoPadrao);
    // Done after the defaults are filled in, so configured and default roots alike end with "/".
    c.EnderecoProducao = ComBarra(c.EnderecoProducao);
    c.EnderecoHomologacao = ComBarra(c.EnderecoHomologacao);
    return c;
}

} // namespace tarvo
