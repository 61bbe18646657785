/*
 * Hashes passwords with libsodium's crypto_pwhash_str and checks typed ones against the stored
 * value, which ConfereSenha treats as a hash or as plain text according to its prefix.
 */
#include "common/untSenhas.h"

#include <sodium.h>

#include <stdexcept>

namespace {

// sodium_init returns 1 when the library is already running, so repeating this before each use
// costs little and only a negative result is a failure.
void IniciaSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium não pôde ser iniciada");
}

} // namespace

QString GeraHashSenha(const QString& Senha) {
    IniciaSodium();
    char resumo[crypto_pwhash_STRBYTES];
    const QByteArray senha = Senha.toUtf8();
    if (crypto_pwhash_str(resumo, senha.constData(), static_cast<unsigned long long>(senha.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("sem memória para o resumo da senha");
    return QString::fromLatin1(resumo);
}

bool SenhaEmResumo(const QString& Guardada) {
    return Guardada.startsWith(QLatin1String("$argon2id$")) ||
           Guardada.startsWith(QLatin1String("$argon2i$"));
}

bool ConfereSenha(const QString& Digitada, const QString& Guardada) {
    IniciaSodium();
    const QByteArray digitada = Digitada.toUtf8();
    // The hash text carries its own salt and cost limits, so verification needs nothing else.
    if (SenhaEmResumo(Guardada)) {
        const QByteArray resumo = Guardada.toLatin1();
        return crypto_pwhash_str_verify(resumo.constData(), digitada.constData(),
                                        static_cast<unsigned long long>(digitada.size())) == 0;
    }
    const QByteArray guardada = Guardada.toUtf8();
    // sodium_memcmp takes a single length, so the sizes must match first.
    return guardada.size() == digitada.size() &&
           sodium_memcmp(guardada.constData(), digitada.constData(), size_t(digitada.size())) == 0;
}
