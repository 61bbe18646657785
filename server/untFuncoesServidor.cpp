/*
 * Helper routines of the server: zip writing through libzip, small text and size formatting, and
 * the listing of the tables in its SQLite database. The zip code reports failures by exception,
 * through one function that also discards the unfinished archive. The table listing instead
 * returns an empty list when its query fails, so a caller cannot tell that from a database without
 * tables.
 */
#include "server/untFuncoesServidor.h"

#include "common/untFuncoesGerais.h"
#include "server/dmDados_Servidor.h"
#include "server/untGlobais_Servidor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <stdexcept>

namespace {

[[noreturn]] void FalhaZip(zip_t* Zip, const QString& Destino, const QString& Motivo) {
    // Read before the discard, which frees the handle that holds the error text.
    const QString detalhe = Zip ? QString::fromUtf8(zip_strerror(Zip)) : QString();
    if (Zip)
        zip_discard(Zip);
    // The arg() with several arguments fills the markers in one pass, so a "%2" inside a path is
    // not replaced.
    throw std::runtime_error(
        QStringLiteral("Não foi possível compactar em %1: %2%3")
            .arg(Destino, Motivo, detalhe.isEmpty() ? QString() : QStringLiteral(" (") + detalhe + u')')
            .toStdString());
}

} // namespace

void CompactarArquivos(const QStringList& Arquivos, const QString& Destino) {
    int erro = 0;
    zip_t* zip = zip_open(QFile::encodeName(Destino).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    if (!zip) {
        zip_error_t z;
        // With no archive open there is no handle to ask, so the text comes from the error code
        // and is copied before the error structure is released.
        zip_error_init_with_code(&z, erro);
        const QString motivo = QString::fromUtf8(zip_error_strerror(&z));
        zip_error_fini(&z);
        FalhaZip(nullptr, Destino, motivo);
    }
    for (const QString& arquivo : Arquivos) {
        // Drops a trailing slash, without which fileName() would be empty: "dir/a/" becomes
        // "dir/a" and gives "a".
        const QString limpo = QDir::cleanPath(arquivo);
        const QString nome = QFileInfo(limpo).fileName();
        if (nome.isEmpty() || nome == QLatin1String(".") || nome == QLatin1String(".."))
            FalhaZip(zip, Destino, QStringLiteral("nome de arquivo inválido: ") + arquivo);
        // Only describes the file; libzip reads the contents in zip_close, so the files must stay
        // in place until then.
        zip_source_t* fonte = zip_source_file(zip, QFile::encodeName(limpo).constData(), 0, 0);
        if (!fonte)
            FalhaZip(zip, Destino, arquivo);
        if (zip_file_add(zip, nome.toUtf8().constData(), fonte, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // The archive takes ownership of the source only when the add succeeds; after a
            // failure it must be freed here.
            zip_source_free(fonte);
            FalhaZip(zip, Destino, arquivo);
        }
    }
    // A failed close leaves the archive open, so FalhaZip can still read its error and discard it.
    if (zip_close(zip) != 0)
        FalhaZip(zip, Destino, QStringLiteral("erro ao gravar o arquivo"));
}

bool ContemCaracteres(const QString& Texto, const QString& Caracteres) {
    for (const QChar c : Caracteres)
        if (Texto.contains(c))
            return true;
    return false;
}

// For example, "a  b " with two spaces in the middle gives "a", "" and "b"; the final space adds
// nothing.
bool ParseWords(const QString& Texto, QStringList& Lista, bool Limpar) {
    if (Texto.isEmpty())
        return false;
    if (Limpar)
        Lista.clear();
    QString parte;
    for (const QChar c : Texto) {
        if (c == u' ') {
            Lista.append(parte);
            parte.clear();
        } else {
            parte.append(c);
        }
    }
    if (!parte.isEmpty())
        Lista.append(parte);
    return true;
}

QString TiraCRLF(QString& Texto) {
    // With the CR removed first, a CR LF pair becomes one space, while a lone CR vanishes and
    // joins its neighbours.
    Texto.remove(QChar(13));
    Texto.replace(QChar(10), QChar(u' '));
    return Texto;
}

// The comparisons are strict: 1024 is still shown in bytes, while 1536 is passed on as 1.5 in KB.
QString FormataTamanhoArquivo(qint64 Tamanho) {
    constexpr double KB = 1024.0;
    constexpr double MB = KB * 1024.0;
    constexpr double GB = MB * 1024.0;
    const double t = static_cast<double>(Tamanho);
    if (t > GB)
        return fValor(t / GB, QStringLiteral("#.## GB"));
    if (t > MB)
        return fValor(t / MB, QStringLiteral("#.## MB"));
    if (t > KB)
        return fValor(t / KB, QStringLiteral("#.## KB"));
    return fValor(t, QStringLiteral("#.## bytes"));
}

QStringList PegaNomeTabelas(bool Filtrar) {
    QStringList nomes;
    // The escape makes the underscore literal; in LIKE a bare one matches any character, and a
    // table named "sqliteX1" would be hidden too.
    const auto tabelas = DM->Dados().query(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
    if (!tabelas)
        return nomes;
    const QString protegidas = NomesTabelasProtegidas.toUpper();
    for (int i = 0; i < tabelas->rowCount(); ++i) {
        const QString nome = tabelas->value(i, 0).toString();
        const QString maiusculo = nome.toUpper();
        // The angle brackets force a whole-name match: "<USUARIO>" is not found in "<USUARIOS>".
        // Both sides are in upper case, so case does not matter.
        if (Filtrar &&
            (protegidas.contains(u'<' + maiusculo + u'>') || maiusculo.contains(QLatin1String("PIVOT"))))
            continue;
        nomes.append(nome);
    }
    return nomes;
}
