// DecodificaPalavra sobre texto qualquer, e a volta de palavras montadas a partir dos bytes.
#include "monitor/untDecode.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString texto = QString::fromUtf8(bytes);
    const QString r = DecodificaPalavra(texto);
    if (!texto.contains(u"=?") && r != texto.trimmed())
        std::abort();

    // Os bytes como palavra B em ISO-8859-1 voltam como o texto Windows-1252 desses bytes.
    const QString palavra =
        QStringLiteral("=?iso-8859-1?B?") + QString::fromLatin1(bytes.toBase64()) + QStringLiteral("?=");
    if (DecodificaPalavra(palavra) != TextoNoCharset(bytes, u"windows-1252"))
        std::abort();

    // Partidos em duas palavras UTF-8, os bytes se juntam antes da conversão.
    const qsizetype meio = bytes.size() / 2;
    const QString duas = QStringLiteral("=?utf-8?B?") + QString::fromLatin1(bytes.left(meio).toBase64()) +
                         QStringLiteral("?= =?UTF-8?B?") + QString::fromLatin1(bytes.mid(meio).toBase64()) +
                         QStringLiteral("?=");
    if (DecodificaPalavra(duas) != TextoNoCharset(bytes, u"utf-8"))
        std::abort();
    return 0;
}
