// DecodificaBase64 sobre texto qualquer, e a volta de bytes codificados.
#include "monitor/untDecode.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    bool ok = false;
    const QByteArray r = DecodificaBase64(QString::fromLatin1(bytes), &ok);
    // A refused input must come back empty, so a caller that ignores ok never gets half-decoded
    // bytes.
    if (!ok && !r.isEmpty())
        std::abort();
    // Four characters carry three bytes, and the 3 leaves room for rounding: 7 characters allow 7
    // * 3 / 4 + 3 = 8 bytes.
    if (ok && r.size() > bytes.size() * 3 / 4 + 3)
        std::abort();

    const QByteArray codificado = bytes.toBase64();
    if (DecodificaBase64(QString::fromLatin1(codificado), &ok) != bytes || !ok)
        std::abort();
    // Dropping the padding must not matter: the byte "A" has to decode from "QQ" as it does from
    // "QQ==".
    if (DecodificaBase64(QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals)), &ok) != bytes ||
        !ok)
        std::abort();
    return 0;
}
