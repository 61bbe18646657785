/*
 * Unpacks a zip archive into a folder while limiting the number of entries and the bytes written.
 * ExtraiZip walks the entries in order and has CaminhoSeguro turn each name into a relative path;
 * an unacceptable name is skipped, while a limit, read or write failure throws. Files completed
 * before an exception stay in the folder. The archive and entry handles are released by their
 * smart pointers on every way out.
 */
#include "tarvo/untZip.h"

#include "tarvo/untTarvoComum.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <memory>

namespace tarvo {

QString CaminhoSeguro(const QString& nomeEntrada) {
    QString nome = nomeEntrada;
    // Backslashes are converted first so that "..\x" is recognised below as a step to the parent
    // folder.
    nome.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (nome.isEmpty() || nome.startsWith(QLatin1Char('/')) || nome.contains(QChar(0)) ||
        (nome.size() >= 2 && nome.at(1) == QLatin1Char(':')))
        return {};
    QStringList partes;
    for (const QString& parte : nome.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // One ".." refuses the whole name, even where the result would stay inside, as in
        // "a/../b". Empty and "." parts are just dropped: "a//./b" becomes "a/b".
        if (parte == QLatin1String(".."))
            return {};
        if (parte != QLatin1String("."))
            partes << parte;
    }
    return partes.join(QLatin1Char('/'));
}

TResultadoExtracao ExtraiZip(const QString& arquivoZip, const QString& pasta) {
    int erro = 0;
    const QByteArray nativo = QFile::encodeName(arquivoZip);
    // zip_discard closes the archive without writing anything back to it.
    std::unique_ptr<zip_t, void (*)(zip_t*)> zip(zip_open(nativo.constData(), ZIP_RDONLY, &erro),
                                                 zip_discard);
    if (!zip) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, erro);
        const QString texto = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw ErroTarvo(QStringLiteral("Não foi possível abrir o arquivo %1: %2").arg(arquivoZip, texto));
    }
    const zip_int64_t total = zip_get_num_entries(zip.get(), 0);
    if (total > kMaximoEntradasZip)
        throw ErroTarvo(QStringLiteral("Arquivo %1 com entradas demais (%2)").arg(arquivoZip).arg(total));
    const QString destino = ComBarra(pasta);
    QDir().mkpath(destino);
    TResultadoExtracao resultado;
    // Runs across all entries, so the size limit applies to the archive as a whole and not to each
    // file.
    qint64 extraido = 0;
    for (zip_int64_t i = 0; i < total; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name)
            continue;
        const QString nome = QString::fromUtf8(st.name);
        // Recorded before the filters, so Entradas also holds the names that are skipped below.
        resultado.Entradas << nome;
        const QString relativo = CaminhoSeguro(nome);
        if (relativo.isEmpty())
            continue;
        // The original name is tested because CaminhoSeguro has already removed the final slash:
        // "dir/" came back as "dir". Folders are created but not listed in Extraidas.
        if (nome.endsWith(QLatin1Char('/')) || nome.endsWith(QLatin1Char('\\'))) {
            QDir().mkpath(destino + relativo);
            continue;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t atributos = 0;
        // For entries made on Unix the upper 16 bits hold the file mode. Masking with 0170000
        // leaves the type, and 0120000 is a symbolic link: 0120777 gives 0120000.
        if (zip_file_get_external_attributes(zip.get(), static_cast<zip_uint64_t>(i), 0, &opsys,
                                             &atributos) == 0 &&
            opsys == ZIP_OPSYS_UNIX && ((atributos >> 16) & 0170000) == 0120000)
            continue; // links simbólicos não são extraídos
        // The declared size allows a refusal before the output is created: with 100 MiB already
        // extracted, an entry declaring 40 MiB passes the 128 MiB limit. The loop below still
        // counts real bytes, because the declared size can be absent or wrong.
        if ((st.valid & ZIP_STAT_SIZE) && extraido + static_cast<qint64>(st.size) > kTamanhoMaximoExtraido)
            throw ErroTarvo(QStringLiteral("Conteúdo de %1 grande demais").arg(arquivoZip));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entrada(
            zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0), zip_fclose);
        if (!entrada)
            throw ErroTarvo(QStringLiteral("Não foi possível ler %1 em %2").arg(nome, arquivoZip));
        const QString caminho = destino + relativo;
        QDir().mkpath(QFileInfo(caminho).absolutePath());
        QFile::remove(caminho); // nunca escreve através de um link deixado na pasta
        QFile saida(caminho);
        if (!saida.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ErroTarvo(QStringLiteral("Não foi possível gravar %1").arg(caminho));
        char buffer[65536];
        zip_int64_t lidos = 0;
        while ((lidos = zip_fread(entrada.get(), buffer, sizeof buffer)) > 0) {
            // Counted before the write, so the block that passes the limit never reaches the disk,
            // and the partial file is removed.
            extraido += lidos;
            if (extraido > kTamanhoMaximoExtraido) {
                saida.close();
                QFile::remove(caminho);
                throw ErroTarvo(QStringLiteral("Conteúdo de %1 grande demais").arg(arquivoZip));
            }
            if (saida.write(buffer, lidos) != lidos)
                throw ErroTarvo(QStringLiteral("Não foi possível gravar %1").arg(caminho));
        }
        // zip_fread returns 0 at the end and a negative value on error, so only a file read to its
        // end is added to Extraidas.
        if (lidos < 0)
            throw ErroTarvo(QStringLiteral("Arquivo %1 corrompido (%2)").arg(arquivoZip, nome));
        resultado.Extraidas << relativo;
    }
    return resultado;
}

} // namespace tarvo
