// Texto, datas e números de untFuncoesGerais, e a etiqueta de protocolo dos tickets.
#include "common/untBaseConverter.h"
#include "common/untFuncoesGerais.h"

#include <QTime>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// ---------------------------------------------------------------------------------------------
// Convenções fixas do português do Brasil

constexpr QChar kSeparadorDecimal = u',';
constexpr QChar kSeparadorMilhar = u'.';
constexpr QChar kSeparadorData = u'/';
constexpr QChar kSeparadorHora = u':';

const QString kMeses[12] = {
    QStringLiteral("Janeiro"), QStringLiteral("Fevereiro"), QStringLiteral("Março"),
    QStringLiteral("Abril"),   QStringLiteral("Maio"),      QStringLiteral("Junho"),
    QStringLiteral("Julho"),   QStringLiteral("Agosto"),    QStringLiteral("Setembro"),
    QStringLiteral("Outubro"), QStringLiteral("Novembro"),  QStringLiteral("Dezembro")};

// Sunday comes first, to match IndiceDiaSemana. The names have no "-feira", and NomeDiaSemana
// takes their first three letters as the short form.
const QString kDiasSemana[7] = {QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                                QStringLiteral("Quarta"),  QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                                QStringLiteral("Sábado")};

// Nomes dos códigos de data ("mmm", "mmmm", "ddd", "dddd"), como o Windows os dá em pt-BR.
const QString kMesesCurtosFormato[12] = {QStringLiteral("jan"), QStringLiteral("fev"), QStringLiteral("mar"),
                                         QStringLiteral("abr"), QStringLiteral("mai"), QStringLiteral("jun"),
                                         QStringLiteral("jul"), QStringLiteral("ago"), QStringLiteral("set"),
                                         QStringLiteral("out"), QStringLiteral("nov"), QStringLiteral("dez")};
const QString kMesesLongosFormato[12] = {
    QStringLiteral("janeiro"), QStringLiteral("fevereiro"), QStringLiteral("março"),
    QStringLiteral("abril"),   QStringLiteral("maio"),      QStringLiteral("junho"),
    QStringLiteral("julho"),   QStringLiteral("agosto"),    QStringLiteral("setembro"),
    QStringLiteral("outubro"), QStringLiteral("novembro"),  QStringLiteral("dezembro")};
const QString kDiasCurtosFormato[7] = {QStringLiteral("dom"), QStringLiteral("seg"), QStringLiteral("ter"),
                                       QStringLiteral("qua"), QStringLiteral("qui"), QStringLiteral("sex"),
                                       QStringLiteral("sáb")};
const QString kDiasLongosFormato[7] = {QStringLiteral("domingo"),      QStringLiteral("segunda-feira"),
                                       QStringLiteral("terça-feira"),  QStringLiteral("quarta-feira"),
                                       QStringLiteral("quinta-feira"), QStringLiteral("sexta-feira"),
                                       QStringLiteral("sábado")};

// Day 0 of the day count, so day 1 is 31/12/1899. DataZero treats midnight of this day as "no
// date".
const QDate kDataZero(1899, 12, 30);
constexpr double kMsPorDia = 86400000.0;

// Contagem de dias desde 30/12/1899 (hora como fração) para a data e a hora gravadas, só para
// formatar: sem fuso (a hora local custa uma consulta ao fuso a cada valor e empurraria uma hora
// que cai na mudança do horário de verão).
QDateTime DeContagemDias(double valor) {
    // NaN and infinity become day zero at midnight, which fData can then show as an empty text.
    if (!std::isfinite(valor))
        return QDateTime(kDataZero, QTime(0, 0), Qt::UTC);
    const double dias = std::trunc(valor);
    // The fraction counts forward from midnight even for negative values: -1.25 is day -1
    // (29/12/1899) at 06:00, not 18:00 of the day before.
    qint64 ms = std::llround(std::fabs(valor - dias) * kMsPorDia);
    qint64 inteiros = static_cast<qint64>(dias);
    // Rounding can reach a full day: 1.999999999999 gives 86400000 ms, which is not a valid QTime.
    // It becomes 0 ms of day 2; a negative count moves one day further from zero instead.
    if (ms >= static_cast<qint64>(kMsPorDia)) {
        ms -= static_cast<qint64>(kMsPorDia);
        inteiros += valor >= 0 ? 1 : -1;
    }
    return QDateTime(kDataZero.addDays(inteiros), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)),
                     Qt::UTC);
}

// An invalid date counts as zero too, so callers need no separate test for it.
bool DataZero(const QDateTime& data) {
    return !data.isValid() || (data.date() == kDataZero && data.time().msecsSinceStartOfDay() == 0);
}

// Índice 0 (domingo) a 6 (sábado).
int IndiceDiaSemana(const QDate& data) {
    // Qt numbers Monday as 1 and Sunday as 7; the remainder sends Sunday to 0 and leaves the other
    // days as they are.
    return data.dayOfWeek() % 7;
}

// ---------------------------------------------------------------------------------------------
// Códigos de formato de número ("#,##0.00")

struct SecaoNumero {
    QString prefixo;        // texto antes do primeiro marcador de dígito
    QString sufixo;         // texto depois do último
    int minimoInteiros = 0; // quantos "0" antes da vírgula decimal
    bool milhar = false;    // "," entre os marcadores
    int minimoDecimais = 0; // até o último "0" depois do ponto decimal
    int maximoDecimais = 0; // quantos marcadores depois do ponto decimal
    // Set by "0" or "#" alone. A section that has only "," or "." still counts as having no
    // digits, and AplicaSecao then prints just its texts.
    bool temMarcadores = false;
};

// Divide o formato em seções separadas por ";" fora de aspas.
QStringList SecoesFormato(const QString& formato) {
    QStringList secoes;
    QString atual;
    QChar aspas;
    for (const QChar c : formato) {
        // Quote marks are copied into the section, because LeSecao parses them again to tell
        // literal text from markers.
        if (!aspas.isNull()) {
            if (c == aspas)
                aspas = QChar();
        } else if (c == u'"' || c == u'\'') {
            aspas = c;
        } else if (c == u';') {
            secoes << atual;
            atual.clear();
            continue;
        }
        atual += c;
    }
    // Added even when empty, so the list has at least one entry and FormataNumero can read
    // secoes[0] without a test. "0;" gives two sections, the second one empty.
    secoes << atual;
    return secoes;
}

// Os marcadores são "0", "#", "," e "."; o texto antes do primeiro e depois do último sai como
// está (sem as aspas). Literais entre marcadores não são reproduzidos.
SecaoNumero LeSecao(const QString& secao) {
    SecaoNumero r;
    bool estrutura = false; // já houve um marcador
    bool decimal = false;
    int decimais = 0;
    QString literal;
    QChar aspas;
    for (const QChar c : secao) {
        if (!aspas.isNull()) {
            if (c == aspas)
                aspas = QChar();
            else
                literal += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            aspas = c;
            continue;
        }
        if (c != u'0' && c != u'#' && c != u',' && c != u'.') {
            literal += c;
            continue;
        }
        if (!estrutura)
            r.prefixo = literal;
        // Emptied at each marker, so after the loop literal holds just the text that follows the
        // last marker, which becomes the suffix.
        literal.clear();
        estrutura = true;
        if (c == u'.') {
            decimal = true;
        } else if (c == u',') {
            // A comma after the decimal point does not turn grouping on.
            r.milhar = r.milhar || !decimal;
        } else {
            r.temMarcadores = true;
            if (decimal) {
                ++decimais;
                // Keeps the position of the last "0", not a count of zeros: "0.0#" gives a minimum
                // of 1 and a maximum of 2, while "0.#0" gives 2 and 2.
                if (c == u'0')
                    r.minimoDecimais = decimais;
            } else if (c == u'0') {
                ++r.minimoInteiros;
            }
        }
    }
    r.maximoDecimais = decimais;
    if (estrutura)
        r.sufixo = literal;
    else
        r.prefixo = literal;
    return r;
}

// Os dígitos de round(valor * 10^decimais), com a metade para longe do zero, tomados os 15
// dígitos significativos do valor (um valor como 2,675 arredonda para 2,68, como se lê).
QString DigitosArredondados(double valor, int decimais) {
    // valor must not be negative: a minus sign would be taken as the first digit below.
    // FormataNumero passes the absolute value.
    if (valor == 0.0)
        return QStringLiteral("0");
    const QString cientifico = QString::number(valor, 'e', 14); // d.dddddddddddddde±XX
    const QString digitos = cientifico.left(1) + cientifico.mid(2, 14);
    const int expoente = cientifico.mid(cientifico.indexOf(u'e') + 1).toInt();
    // For 2.675 with 2 decimals the digits are 267500000000000 and the exponent is 0, so 3 digits
    // stay before the cut. The next digit is 5, and 267 becomes 268. The result has no decimal
    // mark; AplicaSecao places it.
    const int inteiros = expoente + 1 + decimais; // dígitos antes do corte
    // Here the value is below a tenth of the last decimal kept, so it cannot round up: 0.0004 with
    // 2 decimals gives -1. A result of exactly 0 goes on, because 0.005 still has to round to 1.
    if (inteiros < 0)
        return QStringLiteral("0");
    // Beyond the 15 known digits the number is filled with zeros: 1e20 with 2 decimals needs 23
    // digits, so 8 zeros are added.
    if (inteiros >= digitos.size())
        return digitos + QString(inteiros - digitos.size(), u'0');
    QString r = digitos.left(inteiros);
    if (digitos[inteiros] >= u'5') {
        // Carries to the left through the nines: 9.996 with 2 decimals is cut to 999, turns into
        // 000, and gets a leading 1, giving 1000, that is 10,00. With no digits before the cut the
        // loop does not run and the result is just "1".
        int i = r.size() - 1;
        for (; i >= 0; --i) {
            if (r[i] == u'9') {
                r[i] = u'0';
            } else {
                r[i] = QChar(r[i].unicode() + 1);
                break;
            }
        }
        if (i < 0)
            r.prepend(u'1');
    }
    return r.isEmpty() ? QStringLiteral("0") : r;
}

// A dot goes in wherever the digits still to come are a multiple of three: "1234567" gives
// "1.234.567". The test on i keeps a dot from opening the text.
QString AgrupaMilhar(const QString& inteiros) {
    QString r;
    const qsizetype n = inteiros.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            r += kSeparadorMilhar;
        r += inteiros[i];
    }
    return r;
}

// Números sem marcadores de dígito no formato: a forma geral (até 15 dígitos significativos).
QString FormaGeral(double valor) {
    // From 1e15 on, "g" with 15 digits switches to exponent form, so such a value comes out as
    // "1e+15".
    QString r = QString::number(valor, 'g', 15);
    r.replace(u'.', kSeparadorDecimal);
    return r;
}

// Builds the text for one section from a value without sign. With "#,##0.00", 1234.5 gives the
// digits 123450, split into 1234 and 50, and then "1.234,50". The sign comes before the prefix, so
// "R$ 0.00" with a minus gives "-R$ 1,00" for 1.
QString AplicaSecao(const SecaoNumero& s, double absoluto, const QString& sinal) {
    // A section with only text replaces the number, and sinal is dropped as well.
    if (!s.temMarcadores)
        return s.prefixo + s.sufixo;
    const QString digitos = DigitosArredondados(absoluto, s.maximoDecimais);
    QString inteiros =
        digitos.size() > s.maximoDecimais ? digitos.left(digitos.size() - s.maximoDecimais) : QString();
    QString fracao = digitos.right(std::min<qsizetype>(digitos.size(), s.maximoDecimais));
    // Restores the zeros that the digit string lacks: 0.05 with 2 decimals arrives as "5" and must
    // become "05", or it would print as 0,5.
    fracao = QString(s.maximoDecimais - fracao.size(), u'0') + fracao;
    // Optional decimals go only while they are zeros: under "0.0#", 1.5 arrives as "50" and is cut
    // to "5", while 1.25 keeps both digits.
    while (fracao.size() > s.minimoDecimais && fracao.endsWith(u'0'))
        fracao.chop(1);
    // Clears zeros first so that the format alone decides how many appear: zero prints as "0"
    // under "0" and as no digit at all under "#".
    while (inteiros.startsWith(u'0'))
        inteiros.remove(0, 1);
    if (inteiros.size() < s.minimoInteiros)
        inteiros = QString(s.minimoInteiros - inteiros.size(), u'0') + inteiros;
    // Grouping comes after the padding, so padded zeros are grouped as well: 5 under "0,000" gives
    // "0.005".
    if (s.milhar)
        inteiros = AgrupaMilhar(inteiros);
    QString r = sinal + s.prefixo + inteiros;
    if (!fracao.isEmpty())
        r += kSeparadorDecimal + fracao;
    return r + s.sufixo;
}

// O número num formato de seções "positivo;negativo;zero".
QString FormataNumero(double valor, const QString& formato) {
    if (std::isnan(valor))
        return QStringLiteral("NAN");
    if (std::isinf(valor))
        return valor > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (formato.isEmpty())
        return FormaGeral(valor);

    const QStringList secoes = SecoesFormato(formato);
    const SecaoNumero positivo = LeSecao(secoes[0]);
    const double absoluto = std::fabs(valor);
    // Zero is judged after rounding with the positive section's decimals, so -0.001 under "0.00"
    // counts as zero and prints "0,00" without a minus.
    const QString arredondado = DigitosArredondados(absoluto, positivo.maximoDecimais);
    const bool zero = arredondado.count(u'0') == arredondado.size();

    if (zero && secoes.size() >= 3 && !secoes[2].isEmpty())
        return AplicaSecao(LeSecao(secoes[2]), 0.0, QString());
    if (valor < 0 && !zero) {
        // A negative section brings its own sign, so none is passed: "0.00;(0.00)" prints -5 as
        // "(5,00)". If that section is missing or empty, the positive one is used with a minus in
        // front.
        if (secoes.size() >= 2 && !secoes[1].isEmpty())
            return AplicaSecao(LeSecao(secoes[1]), absoluto, QString());
        return AplicaSecao(positivo, absoluto, QStringLiteral("-"));
    }
    return AplicaSecao(positivo, absoluto, QString());
}

// ---------------------------------------------------------------------------------------------
// Códigos de formato de data ("dd/mm/yyyy hh:nn:ss")

QString DoisDigitos(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Reads the format as runs of the same letter, ignoring case, and the length of a run picks the
// form: "d" gives 5, "dd" gives 05, "ddd" the short name. The date must be valid where month names
// are asked for, because they are indexed by month minus 1.
QString FormataDataHora(const QDateTime& dataHora, const QString& formato) {
    const QDate data = dataHora.date();
    const QTime hora = dataHora.time();
    QString r;
    bool anteriorFoiHora = false; // "m" logo depois de "h" são minutos
    const qsizetype n = formato.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = formato[i];
        if (c == u'"' || c == u'\'') {
            // Quoted text is copied without its quotes, and an unclosed quote takes the rest of
            // the format. anteriorFoiHora is left alone, so in "h'h'mm" the "mm" still means
            // minutes.
            const qsizetype fim = formato.indexOf(c, i + 1);
            r += formato.mid(i + 1, (fim < 0 ? n : fim) - i - 1);
            i = fim < 0 ? n : fim + 1;
            continue;
        }
        const QChar letra = c.toLower();
        qsizetype fim = i;
        while (fim < n && formato[fim].toLower() == letra)
            ++fim;
        const qsizetype vezes = fim - i;
        switch (letra.unicode()) {
        // Runs of five or more call this function again with a fixed format. Those formats hold at
        // most "dddd", so the recursion stops, and "de" is quoted there because its "d" would be
        // read as a day code.
        case u'd':
            if (vezes == 1)
                r += QString::number(data.day());
            else if (vezes == 2)
                r += DoisDigitos(data.day());
            else if (vezes == 3)
                r += kDiasCurtosFormato[IndiceDiaSemana(data)];
            else if (vezes == 4)
                r += kDiasLongosFormato[IndiceDiaSemana(data)];
            else if (vezes == 5)
                r += FormataDataHora(dataHora, QStringLiteral("dd/mm/yyyy"));
            else
                r += FormataDataHora(dataHora, QStringLiteral("dddd, d 'de' mmmm 'de' yyyy"));
            anteriorFoiHora = false;
            break;
        case u'm':
            // In "hh:mm" the "mm" gives minutes, since ":" does not clear the flag; in "dd/mm" it
            // gives the month. Three or more letters are a month name even after an hour.
            if (anteriorFoiHora && vezes <= 2) {
                r += vezes == 1 ? QString::number(hora.minute()) : DoisDigitos(hora.minute());
            } else if (vezes == 1) {
                r += QString::number(data.month());
            } else if (vezes == 2) {
                r += DoisDigitos(data.month());
            } else if (vezes == 3) {
                r += kMesesCurtosFormato[data.month() - 1];
            } else {
                r += kMesesLongosFormato[data.month() - 1];
            }
            anteriorFoiHora = false;
            break;
        case u'y':
            // One or two letters give the last two digits, so 2005 becomes 05; three or more give
            // four digits.
            r += vezes <= 2 ? DoisDigitos(data.year() % 100)
                            : QStringLiteral("%1").arg(data.year(), 4, 10, QLatin1Char('0'));
            anteriorFoiHora = false;
            break;
        case u'h':
            r += vezes == 1 ? QString::number(hora.hour()) : DoisDigitos(hora.hour());
            anteriorFoiHora = true;
            break;
        case u'n':
            r += vezes == 1 ? QString::number(hora.minute()) : DoisDigitos(hora.minute());
            anteriorFoiHora = false;
            break;
        case u's':
            r += vezes == 1 ? QString::number(hora.second()) : DoisDigitos(hora.second());
            anteriorFoiHora = false;
            break;
        case u'z':
            r += vezes < 3 ? QString::number(hora.msec())
                           : QStringLiteral("%1").arg(hora.msec(), 3, 10, QLatin1Char('0'));
            anteriorFoiHora = false;
            break;
        case u't':
            r += FormataDataHora(dataHora, vezes == 1 ? QStringLiteral("hh:nn") : QStringLiteral("hh:nn:ss"));
            anteriorFoiHora = false;
            break;
        case u'/':
            r += QString(vezes, kSeparadorData);
            break;
        case u':':
            r += QString(vezes, kSeparadorHora);
            break;
        default:
            // Copied from the format rather than from letra, which is in lower case, so capitals
            // in unquoted text survive.
            r += formato.mid(i, vezes);
            break;
        }
        i = fim;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Busca com "?"

template <class Texto> bool CasaEm(const Texto& texto, const Texto& padrao, qsizetype inicio) {
    // The caller must make sure that the pattern fits from inicio on, since no bounds are checked
    // here. A "?" in the pattern matches one character of any kind; a "?" in the text has no
    // special meaning.
    for (qsizetype j = 0; j < padrao.size(); ++j) {
        if (padrao[j] != '?' && padrao[j] != texto[inicio + j])
            return false;
    }
    return true;
}

// Positions start at 1, and 0 means not found. Searching "ABCAB" for "?B" from 2 tries "BC" and
// "CA", then matches "AB" and returns 4. An empty pattern, or one longer than the text left from
// inicio, gives 0.
template <class Texto> int ScanFDe(const Texto& texto, const Texto& padrao, int inicio) {
    const qsizetype tamanho = texto.size();
    if (inicio < 1 || inicio > tamanho || padrao.isEmpty() || padrao.size() > tamanho - inicio + 1)
        return 0;
    for (qsizetype i = inicio - 1; i + padrao.size() <= tamanho; ++i) {
        if (CasaEm(texto, padrao, i))
            return static_cast<int>(i + 1);
    }
    return 0;
}

// inicio limits where a match may end, not where it begins: in "ABAB", "AB" with inicio 3 skips
// the second pair and returns 1. An inicio of 0 searches the whole text, and a limit past the end
// is cut to the text size.
template <class Texto> int ScanReversoDe(const Texto& texto, const Texto& padrao, int inicio) {
    if (inicio < 0 || padrao.isEmpty())
        return 0;
    const qsizetype fim = inicio == 0 ? texto.size() : std::min<qsizetype>(inicio, texto.size());
    for (qsizetype i = fim - padrao.size(); i >= 0; --i) {
        if (CasaEm(texto, padrao, i))
            return static_cast<int>(i + 1);
    }
    return 0;
}

// Controles (C0, DEL e C1).
bool Controle(QChar c) {
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

// Apara espaços e controles das pontas.
QString Apara(const QString& texto) {
    // Cuts everything up to U+0020 at both ends. DEL and the C1 controls stay, and EmailValido
    // then refuses them through Controle.
    qsizetype inicio = 0;
    qsizetype fim = texto.size();
    while (inicio < fim && texto[inicio].unicode() <= 0x20)
        ++inicio;
    while (fim > inicio && texto[fim - 1].unicode() <= 0x20)
        --fim;
    return texto.mid(inicio, fim - inicio);
}

// Accepts ASCII letters, digits, "-" and "_", with at least one letter or digit, so "--" fails
// whatever the minimum size.
bool ParteEmailValida(const QString& parte, int tamanhoMinimo) {
    if (parte.size() < tamanhoMinimo)
        return false;
    bool letraOuDigito = false;
    for (const QChar c : parte) {
        const char16_t u = c.unicode();
        const bool alfanumerico =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!alfanumerico && u != u'-' && u != u'_')
            return false;
        letraOuDigito = letraOuDigito || alfanumerico;
    }
    return letraOuDigito;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Busca, partes e listas

int ScanF(const QByteArray& Texto, const QByteArray& Padrao, int Inicio) {
    // Positions here count bytes, while in the QString version they count UTF-16 units, so the two
    // results differ for the same accented text in UTF-8.
    return ScanFDe(Texto, Padrao, Inicio);
}

int ScanF(const QString& Texto, const QString& Padrao, int Inicio) {
    return ScanFDe(Texto, Padrao, Inicio);
}

int ScanReverso(const QByteArray& Texto, const QByteArray& Padrao, int Inicio) {
    return ScanReversoDe(Texto, Padrao, Inicio);
}

int ScanReverso(const QString& Texto, const QString& Padrao, int Inicio) {
    return ScanReversoDe(Texto, Padrao, Inicio);
}

// Empty parts in the middle are kept, but one after a final separator is not: "a;;b;" gives "a",
// "" and "b". Texto must not be an element of Lista, which is cleared before Texto is read.
void Split(QChar Separador, const QString& Texto, QStringList& Lista) {
    Lista.clear();
    if (Texto.isEmpty())
        return;
    qsizetype inicio = 0;
    for (qsizetype i = 0; i < Texto.size(); ++i) {
        if (Texto[i] == Separador) {
            Lista << Texto.mid(inicio, i - inicio);
            inicio = i + 1;
        }
    }
    if (inicio < Texto.size())
        Lista << Texto.mid(inicio);
}

QString pl(int Quantidade) {
    return Quantidade > 0 ? QStringLiteral("\r\n").repeated(Quantidade) : QString();
}

// Parts count from 1: part 2 of "a;b;c" is "b". A part that does not exist gives the same empty
// text as a part that is empty.
QString PegaParte(const QString& Texto, QChar Separador, int N) {
    if (N < 1)
        return QString();
    qsizetype inicio = 0;
    for (int parte = 1; parte < N; ++parte) {
        const qsizetype separador = Texto.indexOf(Separador, inicio);
        if (separador < 0)
            return QString();
        inicio = separador + 1;
    }
    const qsizetype fim = Texto.indexOf(Separador, inicio);
    return Texto.mid(inicio, fim < 0 ? -1 : fim - inicio);
}

QString BoolParaTexto(bool Valor) {
    return Valor ? QStringLiteral("1") : QStringLiteral("0");
}

// MaiorIndice is the last index to look at, inclusive, and is cut to the list size. Case and outer
// spaces are ignored on both sides; no match, an empty list or a negative limit gives -1.
int IndiceNoArray(const QStringList& Lista, int MaiorIndice, const QString& Texto) {
    const QString procurado = Texto.trimmed();
    const qsizetype ultimo = std::min<qsizetype>(MaiorIndice, Lista.size() - 1);
    for (qsizetype i = 0; i <= ultimo; ++i) {
        if (Lista[i].trimmed().compare(procurado, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Each ID stands between two dots, and the search includes both, so looking for 5 does not match
// inside ".15.".
bool ContemID(qint64 ID, const QString& Lista) {
    return Lista.contains(u'.' + QString::number(ID) + u'.');
}

// Does not look for an existing entry, so adding the same ID twice stores it twice. Adding 3 and
// then 15 to an empty list gives ".3..15.".
QString IncluiIDLista(qint64 ID, const QString& Lista) {
    return Lista + u'.' + QString::number(ID) + u'.';
}

// Removes every occurrence of the ID. One dot is left in its place, because a neighbour may share
// it: taking 3 out of ".3.15." must leave ".15.", or ContemID would no longer find 15.
QString RetiraIDLista(qint64 ID, const QString& Lista) {
    const QString marca = u'.' + QString::number(ID) + u'.';
    QString r = Lista;
    // IDs vizinhos dividindo um ponto (".3.3.") pedem mais de uma passada.
    while (r.contains(marca))
        r.replace(marca, QStringLiteral("."));
    // Dots left over after the last ID is gone are turned into an empty text, so an emptied list
    // is equal to a new one.
    bool soPontos = true;
    for (const QChar c : r)
        soPontos = soPontos && c == u'.';
    return soPontos ? QString() : r;
}

// ---------------------------------------------------------------------------------------------
// Números e datas

QString fValor(double Valor, const QString& Formato) {
    return FormataNumero(Valor, Formato == QLatin1String("default") ? QStringLiteral("#,##0.00") : Formato);
}

QString fData(const QDateTime& Data, const QString& Formato, bool VazioSeZero) {
    if (VazioSeZero && DataZero(Data))
        return QString();
    // An invalid date has month 0, which would index the name tables at -1. Day zero stands in for
    // it, and prints as 30/12/1899 in the default format.
    const QDateTime valor = Data.isValid() ? Data : QDateTime(kDataZero, QTime(0, 0));
    return FormataDataHora(valor,
                           Formato == QLatin1String("default") ? QStringLiteral("dd/mm/yyyy") : Formato);
}

QString fData(double Data, const QString& Formato, bool VazioSeZero) {
    return fData(DeContagemDias(Data), Formato, VazioSeZero);
}

// Swaps "default" for its own format before calling fData, which would otherwise read the word as
// a date without time.
QString fDataHora(const QDateTime& Data, const QString& Formato, bool VazioSeZero) {
    return fData(Data, Formato == QLatin1String("default") ? QStringLiteral("dd/mm/yyyy hh:nn:ss") : Formato,
                 VazioSeZero);
}

QString fDataHora(double Data, const QString& Formato, bool VazioSeZero) {
    return fDataHora(DeContagemDias(Data), Formato, VazioSeZero);
}

// Anything below 1024, zero included, shows as "1 Kb". Kb is used until 1073741824 bytes, so
// 5242880 gives "5.120 Kb"; from there on it is Mb, starting at "1.024 Mb".
QString FormataTamanho(double Bytes) {
    if (Bytes < 1024.0)
        return QStringLiteral("1 Kb");
    if (Bytes >= 1073741824.0)
        return FormataNumero(std::nearbyint(Bytes / 1048576.0), QStringLiteral("#,##0")) +
               QStringLiteral(" Mb");
    return FormataNumero(std::nearbyint(Bytes / 1024.0), QStringLiteral("#,##0")) + QStringLiteral(" Kb");
}

QString NomeMes(const QDate& Data) {
    return Data.isValid() ? kMeses[Data.month() - 1] : QString();
}

// The second remainder brings zero and negative days into range: Dia 0 gives -1, then 6, which is
// "Sábado", and Dia 8 gives 0, "Domingo" again. Short names are the first three letters.
QString NomeDiaSemana(int Dia, bool Curto) {
    // O dia 1 (31/12/1899) foi um domingo.
    const QString& nome = kDiasSemana[((Dia - 1) % 7 + 7) % 7];
    return Curto ? nome.left(3) : nome;
}

QString NomeDiaSemanaData(const QDate& Data, bool Curto) {
    // IndiceDiaSemana starts at 0 for Sunday and NomeDiaSemana at 1, hence the added 1.
    return NomeDiaSemana(IndiceDiaSemana(Data) + 1, Curto);
}

// The double quotes are part of the result. Modo 0 keeps the time to the second, 1 and 2 give the
// first and last second of the day, useful as the bounds of a range, and other values give the
// date alone.
QString DataParaSQL(int Modo, const QDateTime& Data) {
    const QString dia = FormataDataHora(Data, QStringLiteral("yyyy-mm-dd"));
    QString texto;
    switch (Modo) {
    case 0:
        texto = dia + u'T' + FormataDataHora(Data, QStringLiteral("hh:nn:ss"));
        break;
    case 1:
        texto = dia + QStringLiteral("T00:00:00");
        break;
    case 2:
        texto = dia + QStringLiteral("T23:59:59");
        break;
    default:
        texto = dia;
        break;
    }
    return u'"' + texto + u'"';
}

QString DiaParaSQL(const QDate& Data) {
    return u'"' + FormataDataHora(QDateTime(Data, QTime(0, 0)), QStringLiteral("yyyy-mm-dd")) + u'"';
}

// Reads fields by fixed position: in "2024-03-05T14:07:09" the year is at 1, the month at 6, the
// day at 9 and the hour at 12. Separators are not compared, and text after the last field is
// ignored. The quotes that DataParaSQL adds must be gone, since they would shift the positions.
// Bad input throws std::invalid_argument.
QDateTime SQLParaData(const QString& Texto) {
    const bool comHora = Texto.contains(u'T');
    const auto numero = [&Texto](int posicao, int tamanho) {
        // posicao a partir de 1, como no formato
        if (Texto.size() < posicao - 1 + tamanho)
            throw std::invalid_argument(
                QStringLiteral("Data inválida (texto curto demais): \"%1\"").arg(Texto).toStdString());
        int valor = 0;
        for (int i = 0; i < tamanho; ++i) {
            const QChar c = Texto[posicao - 1 + i];
            if (c < u'0' || c > u'9')
                throw std::invalid_argument(QStringLiteral("Data inválida: \"%1\"").arg(Texto).toStdString());
            valor = valor * 10 + (c.unicode() - u'0');
        }
        return valor;
    };
    const QDate data(numero(1, 4), numero(6, 2), numero(9, 2));
    QTime hora(0, 0);
    if (comHora)
        hora = QTime(numero(12, 2), numero(15, 2), numero(18, 2));
    // Digits alone do not make a date: 2024-02-31 passes numero and is stopped here.
    if (!data.isValid() || !hora.isValid())
        throw std::invalid_argument(QStringLiteral("Data inválida: \"%1\"").arg(Texto).toStdString());
    return QDateTime(data, hora);
}

// True when Atual falls on a step of Total / Partes: with 1000 and 20 the step is 50, so 150 is
// true and 175 false. Partes below 1 counts as 1, and a step below 1 becomes 1, which keeps the
// remainder from dividing by zero.
bool EhPassoProgresso(int Partes, int Total, double Atual) {
    const double passoReal = std::trunc(static_cast<double>(Total) / std::max(Partes, 1));
    const qint64 passo = passoReal < 1.0 ? 1 : static_cast<qint64>(passoReal);
    // Keeps the conversion below inside the range of qint64; converting a larger double, or NaN,
    // is undefined.
    if (!std::isfinite(Atual) || std::fabs(Atual) >= 9.0e18)
        return false;
    return static_cast<qint64>(std::trunc(Atual)) % passo == 0;
}

// ---------------------------------------------------------------------------------------------
// Texto

QString TiraAcentos(const QString& Texto) {
    // This string and the next are read in parallel by index, so both must keep the same length
    // and order when a letter is added. Letters not listed here stay unchanged.
    static const QString comAcento = QStringLiteral("áÁàÀãÃäÄéÉèÈëËÊêíÍìÌïÏóÓòÒõÕöÖÔôúÚùÙüÜçÇ");
    static const QString semAcento = QStringLiteral("aAaAaAaAeEeEeEEeiIiIiIoOoOoOoOOouUuUuUcC");
    QString r = Texto;
    for (qsizetype i = 0; i < r.size(); ++i) {
        // O caractere que ocupa o lugar de um "&" tirado não é testado de novo para "&".
        if (r[i] == u'&') {
            // Removing one "&" and skipping the test for the next turns "A&&B" into "A&B", while
            // "R&D" becomes "RD".
            r.remove(i, 1);
            if (i >= r.size())
                break;
        }
        const qsizetype p = comAcento.indexOf(r[i]);
        if (p >= 0)
            r[i] = semAcento[p];
    }
    return r;
}

QString TiraCaracteresEspeciais(const QString& Texto, const QString& Caracteres) {
    static const QString padrao = QStringLiteral("~`*()!@#$%^&*-+\\|?/<>:;\",.[]{}- ");
    // A list given by the caller replaces the default instead of adding to it. The default also
    // drops spaces, dots and hyphens, so "12.345-6" becomes "123456".
    const QString& lista = Caracteres.isEmpty() ? padrao : Caracteres;
    QString r;
    r.reserve(Texto.size());
    for (const QChar c : Texto) {
        if (!lista.contains(c))
            r += c;
    }
    return r;
}

bool EmailValido(const QString& Endereco) {
    const QString endereco = Apara(Endereco);
    QStringList partes;
    int arrobas = 0;
    qsizetype primeiraParteDominio = -1;
    QString atual;
    for (const QChar c : endereco) {
        if (Controle(c) || c == u' ' || c == u'<' || c == u'>' || c == u'?')
            return false;
        if (c == u'.' || c == u'@') {
            // Refuses a leading dot or "@" and two separators in a row. An empty last part passes
            // this loop and is refused by the size test at the end.
            if (atual.isEmpty())
                return false;
            partes << atual;
            atual.clear();
            if (c == u'@') {
                ++arrobas;
                primeiraParteDominio = partes.size();
            }
            continue;
        }
        atual += c;
    }
    partes << atual;
    if (arrobas != 1 || partes.size() < 3)
        return false;
    // O domínio (depois do "@") precisa de ao menos duas partes: "a.b@com" não tem domínio de
    // topo, por mais partes que o endereço tenha.
    if (partes.size() - primeiraParteDominio < 2)
        return false;
    // Only the last two parts are held to the strict character set; earlier ones may contain other
    // characters, such as "+".
    return ParteEmailValida(partes.last(), 2) && ParteEmailValida(partes[partes.size() - 2], 1);
}

// Tidies one or more recipients into "name"<address> form. A single address that fails EmailValido
// gives an empty text, but a list with ";" is returned without checking its addresses. The order
// matters: commas must be ";" before the list test, and the name must be quoted before the address
// is taken out.
QString NormalizaEnderecos(const QString& Texto) {
    QString s = Texto;
    for (QChar& c : s) {
        // Tabs and line breaks become spaces, so they do not reach the result and the later steps
        // deal with spaces alone.
        if (Controle(c))
            c = u' ';
    }

    // 1. "><" entre dois endereços ganha ";".
    for (int p = ScanF(s, QStringLiteral("><"), 1); p > 1; p = ScanF(s, QStringLiteral("><"), 1))
        s.insert(p, u';');

    // 2. Vírgulas separam destinatários como ";".
    s.replace(u',', u';');

    // 3. Nome de exibição entre aspas; espaços fora dele saem.
    if (!s.contains(u'"') && s.contains(u' ')) {
        const int espaco = ScanF(s, QStringLiteral(" "), 1);
        const int menor = ScanF(s, QStringLiteral("<"), 1);
        // Both positions start at 1 and 0 means absent, so without a "<" this is false and all
        // spaces go.
        if (espaco < menor) {
            const qsizetype aspas = menor - 1;
            s.insert(aspas, u'"');
            s = s.left(aspas + 1) + s.mid(aspas + 1).remove(u' ');
            s.prepend(u'"');
        } else {
            s.remove(u' ');
        }
    }

    // 4. A parte do endereço.
    QString endereco = s;
    const qsizetype menor = endereco.indexOf(u'<');
    if (menor >= 0) {
        endereco = endereco.mid(menor + 1);
        endereco.remove(u'>');
    }

    // 5. Vários destinatários voltam como estão; um só precisa ser válido.
    if (endereco.contains(u';'))
        return s;
    if (!EmailValido(endereco))
        return QString();
    if (s.count(u'@') > 1 && !s.startsWith(u'"')) {
        s.prepend(u'"');
        const qsizetype p = s.indexOf(u'<');
        s.insert(p < 0 ? 1 : p, u'"');
    }
    return s;
}

// Points on the edges count as inside. The corners must come in the stated order; if they are
// swapped, no point between them matches.
bool PontoNoRetangulo(const QPoint& Ponto, const QPoint& SuperiorEsquerdo, const QPoint& InferiorDireito) {
    return Ponto.x() >= SuperiorEsquerdo.x() && Ponto.x() <= InferiorDireito.x() &&
           Ponto.y() >= SuperiorEsquerdo.y() && Ponto.y() <= InferiorDireito.y();
}

// ---------------------------------------------------------------------------------------------
// Etiqueta de protocolo

QString ConverteBase(qint32 Numero, quint8 Base) {
    TBaseConverter conversor;
    conversor.SetBase(Base);
    conversor.SetNumber(Numero);
    return conversor.BaseNum();
}

QString GeraProtocolo(qint64 ID) {
    return GeraProtocolo(ID, QDate::currentDate());
}

// ID must be between 1 and 2147483647. The upper limit is below 36^6 = 2176782336, so the number
// fits in six base 36 digits and the label has a fixed length.
QString GeraProtocolo(qint64 ID, const QDate& Hoje) {
    if (ID < 1 || ID > std::numeric_limits<qint32>::max())
        throw std::invalid_argument(
            QStringLiteral("GeraProtocolo: ID de ticket inválido: %1").arg(ID).toStdString());
    QString digitos = ConverteBase(static_cast<qint32>(ID), 36);
    if (digitos.size() < 6)
        digitos.prepend(QString(6 - digitos.size(), u'0'));
    // The last two digits of the year are written in hexadecimal: 2026 gives 26, which is "1A". At
    // most this is 99, or "63", so two places are enough.
    const QString ano = QStringLiteral("%1").arg(Hoje.year() % 100, 2, 16, QLatin1Char('0')).toUpper();
    QString etiqueta = u'{' + ano + digitos + u'}';
    // Index 5 lies after the brace, the two year digits and the first two ID digits, so the eight
    // digits split four and four: ID 75 in 2024 is 23 in base 36 and gives {1800.0023}.
    etiqueta.insert(5, u'.');
    return etiqueta;
}
