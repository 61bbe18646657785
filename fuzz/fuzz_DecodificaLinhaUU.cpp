// DecodificaLinhaUU sobre linhas quaisquer, e a volta de bytes codificados.
#include "monitor/untDecode.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

// Zero becomes a backtick instead of the space that 0 + 32 would give; the other values just
// shift, so 1 is '!' and 63 is '_'.
char CaractereUU(unsigned v) {
    return v == 0 ? '`' : char(v + 32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString linha = QString::fromLatin1(bytes);
    try {
        const QByteArray r = DecodificaLinhaUU(linha);
        // The first character alone fixes the size of the result, however many characters follow
        // it; a std::runtime_error is the other accepted outcome.
        if (!linha.isEmpty() && r.size() != ValorCaractereUU(linha[0]))
            std::abort();
    } catch (const std::runtime_error&) {
    }

    // Os primeiros 45 bytes numa linha uuencoded voltam iguais.
    const QByteArray parte = bytes.left(45);
    QByteArray codificada(1, CaractereUU(unsigned(parte.size())));
    for (qsizetype i = 0; i < parte.size(); i += 3) {
        const unsigned b0 = uchar(parte[i]);
        // Bytes missing from the last group are encoded as zero, and the length character makes
        // the decoder drop them: 4 bytes give '$' plus 8 characters.
        const unsigned b1 = i + 1 < parte.size() ? uchar(parte[i + 1]) : 0;
        const unsigned b2 = i + 2 < parte.size() ? uchar(parte[i + 2]) : 0;
        const unsigned v = (b0 << 16) | (b1 << 8) | b2;
        for (int k = 3; k >= 0; --k)
            codificada += CaractereUU((v >> (6 * k)) & 63);
    }
    if (DecodificaLinhaUU(QString::fromLatin1(codificada)) != parte)
        std::abort();
    return 0;
}
