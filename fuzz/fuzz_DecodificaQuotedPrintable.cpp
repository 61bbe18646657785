// DecodificaQuotedPrintable sobre texto qualquer, e a volta de bytes codificados.
#include "monitor/untDecode.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString texto = QString::fromLatin1(bytes);
    if (DecodificaQuotedPrintable(texto).size() > texto.size())
        std::abort();

    // Todo byte como "=" + hexadecimal, com quebras suaves no meio.
    QString codificado;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        codificado += u'=' + QString::number(uchar(bytes[i]), 16).toUpper().rightJustified(2, u'0');
        if (i % 25 == 24)
            codificado += QStringLiteral("=\r\n");
    }
    if (DecodificaQuotedPrintable(codificado) != texto)
        std::abort();
    return 0;
}
