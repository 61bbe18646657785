#include "common/untBaseConverter.h"

#include "common/untFuncoesGerais.h"

#include <QCoreApplication>

#include <limits>

namespace {

constexpr qint64 kMaiorNumero = std::numeric_limits<qint32>::max();

// Caixa de informação simples, com o nome do programa como título.
void Informa(const QString& Texto) {
    Mensagem(Texto, QCoreApplication::applicationName(), MB_OK | MB_ICONINFORMATION);
}

QChar Digito(qint64 Valor) {
    return QChar(static_cast<char16_t>(Valor < 10 ? u'0' + Valor : u'A' + (Valor - 10)));
}

} // namespace

void TBaseConverter::SetBase(quint8 Valor) {
    if (Valor < 2 || Valor > 36) {
        Informa(QStringLiteral("Invalid Base."));
        return;
    }
    fBase = Valor;
}

void TBaseConverter::SetWidth(quint8 Valor) {
    if (Valor > 32) {
        Informa(QStringLiteral("Width must be between 0 and 36."));
        return;
    }
    fWidth = Valor;
}

QString TBaseConverter::BaseNum() const {
    // Em 64 bits: o valor absoluto de qualquer número de 32 bits e as potências da base que o
    // ultrapassam cabem sem transbordar.
    const qint64 base = fBase;
    qint64 resto = fNumber < 0 ? -qint64(fNumber) : qint64(fNumber);

    // Menor expoente p >= 1 com base^p > número: o número tem p dígitos.
    int digitos = 1;
    qint64 potencia = base;
    while (potencia <= resto) {
        potencia *= base;
        ++digitos;
    }

    QString texto;
    if (fNumber < 0)
        texto += u'-';
    if (fWidth > digitos)
        texto += QString(fWidth - digitos, fFooChar);
    for (potencia /= base; potencia >= base; potencia /= base) {
        const qint64 digito = resto / potencia;
        texto += Digito(digito);
        resto -= digito * potencia;
    }
    texto += Digito(resto);
    return texto;
}

void TBaseConverter::SetBaseNum(const QString& Valor) {
    qint64 soma = 0;
    qint64 peso = 1;          // base^posição, enquanto couber
    bool pesoExcedeu = false; // base^posição já passou do maior número
    for (qsizetype i = Valor.size() - 1; i >= 0; --i) {
        const QChar c = Valor[i];
        qint64 digito;
        if (c >= u'0' && c <= u'9')
            digito = c.unicode() - u'0';
        else if (c >= u'A' && c <= u'Z')
            digito = c.unicode() - u'A' + 10;
        else {
            Informa(QStringLiteral("Invalid Input:") + c);
            return;
        }
        if (digito != 0) {
            if (pesoExcedeu || digito * peso > kMaiorNumero || soma + digito * peso > kMaiorNumero) {
                Informa(QStringLiteral("Number too large."));
                return;
            }
            soma += digito * peso;
        }
        if (!pesoExcedeu) {
            peso *= fBase;
            pesoExcedeu = peso > kMaiorNumero;
        }
    }
    fNumber = static_cast<qint32>(soma);
}
