/*
 * Turns the encoded forms of mail text back into bytes and QString. DecodificaPalavra scans a
 * header for "=?" marks, and LePalavra checks each candidate and undoes its B, Q or U encoding
 * into raw bytes. Those bytes stay in their own charset until neighbouring words have been joined,
 * and only then does TextoNoCharset convert them. The fallback for text that cannot be read in its
 * declared charset is Windows-1252, which gives a character for each byte. The functions share
 * only constant tables and keep no state between calls.
 */
#include "monitor/untDecode.h"

#include <QStringDecoder>

#include <array>
#include <stdexcept>
#include <vector>

namespace {

// Códigos 128 a 159 do Windows-1252; 0x81, 0x8D, 0x8F, 0x90 e 0x9D são indefinidos e ficam como estão.
constexpr std::array<char16_t, 32> kWindows1252Alto = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// One character per byte, so the result has the length of the input and the conversion cannot
// fail.
QString TextoWindows1252(const QByteArray& bytes) {
    QString r(bytes.size(), Qt::Uninitialized);
    QChar* d = r.data();
    for (char b : bytes)
        *d++ = CaractereWindows1252(static_cast<unsigned char>(b));
    return r;
}

bool EhBrancoDeCabecalho(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Lower-case digits give -1, which is why DecodificaQuotedPrintable leaves "=e9" as it is while
// "=E9" becomes one character.
int ValorHexa(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Valor de cada caractere ASCII no alfabeto Base64, -1 fora dele.
constexpr std::array<signed char, 128> kValorBase64 = [] {
    // Zero is a real value here (the letter "A"), so every entry must start at -1 to mark
    // characters outside the alphabet.
    std::array<signed char, 128> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<signed char>(i);
        t['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<signed char>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    return t;
}();

// "UTF-8*pt" becomes "utf-8". DecodificaPalavra compares these normalized names to decide whether
// two words may share one conversion.
QString NomeCharset(QStringView charset) {
    // A RFC 2231 permite um idioma depois do charset, após "*".
    const qsizetype estrela = charset.indexOf(u'*');
    if (estrela >= 0)
        charset = charset.left(estrela);
    return charset.trimmed().toString().toLower();
}

// The comparison is exact and the list is in lower case, so the name must have gone through
// NomeCharset first.
bool EhLatin1(const QString& nome) {
    static const char* const kNomes[] = {
        "iso-8859-1", "iso8859-1",      "iso88591",     "iso_8859-1",  "iso_8859-1:1987", "latin1",
        "l1",         "cp819",          "ibm819",       "csisolatin1", "iso-ir-100",      "us-ascii",
        "ascii",      "ansi_x3.4-1968", "windows-1252", "cp1252",      "x-cp1252"};
    for (const char* n : kNomes)
        if (nome == QLatin1String(n))
            return true;
    return false;
}

// Uma palavra codificada achada no texto do cabeçalho.
struct PalavraCodificada {
    qsizetype inicio = 0; // posição do "=?"
    qsizetype fim = 0;    // posição depois do "?="
    QString charset;      // nome normalizado
    // Still in the word's charset: converting here would break a character split between two
    // words.
    QByteArray bytes;
};

// Texto Q: "_" é espaço, depois quoted-printable. O texto só tem ASCII imprimível.
QByteArray DecodificaTextoQ(QStringView texto) {
    QString t = texto.toString();
    // This must come before the "=XX" codes are decoded: in "a_b=5Fc" the first underscore becomes
    // a space, while the coded one survives, giving "a b_c". Each decoded character is at most
    // 255, so toLatin1 then gives back the exact bytes.
    t.replace(u'_', u' ');
    return DecodificaQuotedPrintable(t).toLatin1();
}

// Lê a palavra codificada que começa em `pos` (onde está o "=?"). False quando está malformada.
bool LePalavra(const QString& s, qsizetype pos, PalavraCodificada& p) {
    const qsizetype n = s.size();
    const qsizetype fimCharset = s.indexOf(u'?', pos + 2);
    if (fimCharset < 0)
        return false;
    for (qsizetype i = pos + 2; i < fimCharset; ++i)
        if (s[i].unicode() <= u' ' || s[i].unicode() >= 0x7F)
            return false;
    const qsizetype fimCodificacao = s.indexOf(u'?', fimCharset + 1);
    // The distance between the two "?" is 2 with an encoding letter and 1 without it; anything
    // longer is malformed.
    if (fimCodificacao < 0 || fimCodificacao - fimCharset > 2)
        return false;
    // The search starts after the "?" that closes the encoding. In "=?utf-8?Q?=41?=" that "?" and
    // the "=" of "=41" would otherwise be taken for the end of the word.
    const qsizetype fimTexto = s.indexOf(u"?=", fimCodificacao + 1);
    if (fimTexto < 0)
        return false;
    const QStringView texto = QStringView(s).mid(fimCodificacao + 1, fimTexto - fimCodificacao - 1);
    for (QChar c : texto)
        if (c.unicode() <= u' ' || c.unicode() >= 0x7F)
            return false;

    const char16_t codificacao =
        fimCodificacao - fimCharset == 2 ? QChar(s[fimCharset + 1]).toUpper().unicode() : u'Q';
    switch (codificacao) {
    case u'B': {
        bool ok = false;
        p.bytes = DecodificaBase64(texto, &ok);
        if (!ok)
            return false;
        break;
    }
    case u'Q':
        p.bytes = DecodificaTextoQ(texto);
        break;
    case u'U':
        try {
            // The first character of the text is the byte count, as in a uuencoded line. A
            // character outside the code throws, and the catch turns that into a malformed word,
            // so one bad word does not stop the rest of the header.
            p.bytes = DecodificaLinhaUU(texto);
        } catch (const std::runtime_error&) {
            return false;
        }
        break;
    default:
        return false;
    }
    p.inicio = pos;
    p.fim = fimTexto + 2;
    Q_ASSERT(p.fim <= n);
    p.charset = NomeCharset(QStringView(s).mid(pos + 2, fimCharset - pos - 2));
    return true;
}

} // namespace

// Only 0x80 to 0x9F need the table: 0x80 is index 0 and gives U+20AC, 0x9F is index 31 and gives
// U+0178. Every other byte equals its Unicode code.
QChar CaractereWindows1252(unsigned char codigo) {
    if (codigo >= 0x80 && codigo < 0xA0)
        return QChar(kWindows1252Alto[codigo - 0x80]);
    return QChar(codigo);
}

// An empty charset name also means Windows-1252. The strict check for invalid input applies to
// UTF-8 alone; other charsets known to Qt return whatever their decoder produces.
QString TextoNoCharset(const QByteArray& bytes, QStringView charset) {
    const QString nome = NomeCharset(charset);
    if (nome.isEmpty() || EhLatin1(nome))
        return TextoWindows1252(bytes);
    if (nome == u"utf-8" || nome == u"utf8") {
        QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() returns a lazy object, and storing it in a QString is what runs the conversion,
        // so hasError() is meaningful only after this line. A single error discards the whole
        // result and all the bytes are read again as Windows-1252.
        QString r = d.decode(bytes);
        return d.hasError() ? TextoWindows1252(bytes) : r;
    }
    QStringDecoder d(nome.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (!d.isValid())
        return TextoWindows1252(bytes);
    return d.decode(bytes);
}

// Works in two passes: the first collects the well-formed words with their positions, the second
// rebuilds the text from the words and the stretches between them.
QString DecodificaPalavra(const QString& Palavra) {
    const QString s = Palavra.trimmed();
    if (!s.contains(u"=?"))
        return s;

    std::vector<PalavraCodificada> palavras;
    qsizetype pos = s.indexOf(u"=?");
    while (pos >= 0) {
        PalavraCodificada p;
        if (LePalavra(s, pos, p)) {
            palavras.push_back(std::move(p));
            pos = s.indexOf(u"=?", palavras.back().fim);
        } else {
            // Advances one character only, so that a valid word starting inside the rejected
            // stretch is still found.
            pos = s.indexOf(u"=?", pos + 1);
        }
    }
    if (palavras.empty())
        return s;

    QString r;
    r.reserve(s.size());
    qsizetype i = 0;
    QByteArray pendente;
    QString charsetPendente;
    bool temPendente = false;
    auto descarrega = [&] {
        if (temPendente)
            r += TextoNoCharset(pendente, charsetPendente);
        pendente.clear();
        temPendente = false;
    };
    for (PalavraCodificada& p : palavras) {
        const QStringView entre = QStringView(s).mid(i, p.inicio - i);
        bool soBrancos = true;
        for (QChar c : entre)
            if (!EhBrancoDeCabecalho(c)) {
                soBrancos = false;
                break;
            }
        // Espaço entre duas palavras codificadas não faz parte do texto (RFC 2047, 6.2).
        if (!(temPendente && soBrancos)) {
            // The pending bytes come before this stretch in the header, so they must be written
            // out first.
            descarrega();
            r += entre;
        }
        // Blanks between the words are already gone at this point; a different charset only
        // prevents the bytes from being converted together.
        if (temPendente && p.charset != charsetPendente)
            descarrega();
        if (!temPendente) {
            charsetPendente = p.charset;
            temPendente = true;
        }
        // With "=?utf-8?Q?=C3?= =?utf-8?Q?=A9?=" the bytes C3 and A9 meet here and convert to a
        // single "é".
        pendente += p.bytes;
        i = p.fim;
    }
    descarrega();
    r += QStringView(s).mid(i);
    return r;
}

// Each step writes at most as many characters as it reads, so a buffer of the input's size is
// enough and is trimmed at the end. "a=3Db" gives 3 * 16 + 13 = 61, that is "a=b".
QString DecodificaQuotedPrintable(const QString& Texto) {
    const qsizetype n = Texto.size();
    QString r(n, Qt::Uninitialized);
    QChar* d = r.data();
    const QChar* t = Texto.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = t[i];
        if (c != u'=') {
            *d++ = c;
            continue;
        }
        if (i + 1 >= n)
            break; // um "=" no fim sai
        const QChar c1 = t[i + 1];
        if (i + 2 < n) {
            const QChar c2 = t[i + 2];
            const int alto = ValorHexa(c1), baixo = ValorHexa(c2);
            if (alto >= 0 && baixo >= 0) {
                *d++ = QChar(alto * 16 + baixo);
                i += 2;
                continue;
            }
            // Tested before the single break below, otherwise the second character of a CR LF pair
            // would stay in the text.
            if ((c1 == u'\r' && c2 == u'\n') || (c1 == u'\n' && c2 == u'\r')) {
                i += 2;
                continue;
            }
        }
        if (c1 == u'\r' || c1 == u'\n') {
            i += 1;
            continue;
        }
        *d++ = c;
    }
    r.resize(d - r.constData());
    return r;
}

QByteArray DecodificaBase64(QStringView Texto, bool* ok) {
    // Four characters give three bytes, and the extra three cover an incomplete last group: 7
    // characters reserve 6 bytes and write at most 5.
    QByteArray r(Texto.size() / 4 * 3 + 3, Qt::Uninitialized);
    char* d = r.data();
    quint32 acumulado = 0;
    int bits = 0;
    int naGrupo = 0; // caracteres do grupo de quatro em curso
    bool preenchendo = false;
    bool valido = true;
    for (QChar c : Texto) {
        const char16_t u = c.unicode();
        const int v = u < 128 ? kValorBase64[u] : -1;
        if (v >= 0 && !preenchendo) {
            // At most 6 bits are waiting when a character arrives, so 32 bits are ample and older
            // bits may fall off the top. "TWE=" brings 19, 22 and 4: after 12 bits 0x4D comes out,
            // after 10 bits 0x61, and the 2 bits left over are dropped, giving "Ma".
            acumulado = (acumulado << 6) | quint32(v);
            bits += 6;
            naGrupo = (naGrupo + 1) & 3;
            if (bits >= 8) {
                bits -= 8;
                *d++ = char((acumulado >> bits) & 0xFF);
            }
            continue;
        }
        if (u == u' ' || u == u'\t' || u == u'\r' || u == u'\n')
            continue;
        // "=" completa um grupo que tem dois ou três caracteres.
        if (u == u'=' && (preenchendo || naGrupo >= 2)) {
            // From here on only blanks and more "=" are accepted; a further letter of the alphabet
            // makes the text invalid.
            preenchendo = true;
            continue;
        }
        valido = false;
        break;
    }
    // Um grupo de um caractere não forma byte.
    if (valido && naGrupo == 1)
        valido = false;
    if (ok)
        *ok = valido;
    // Bytes decoded before the bad character are dropped too, so the caller never gets a partial
    // result.
    if (!valido)
        return {};
    r.resize(d - r.constData());
    return r;
}

int ValorCaractereUU(QChar c) {
    const char16_t u = c.unicode();
    if (u == u' ' || u == u'`')
        return 0;
    if (u >= u'!' && u <= u'_')
        return u - u' ';
    throw std::runtime_error("UUCODE: Message format error");
}

// "#0V%T" shows the path: "#" asks for 3 bytes, the other four characters are worth 16, 54, 5 and
// 52, and their 24 bits split into "Cat".
QByteArray DecodificaLinhaUU(QStringView Linha) {
    if (Linha.isEmpty())
        return {};
    // The count is between 0 and 63, which also bounds the allocation.
    const int n = ValorCaractereUU(Linha[0]);
    QByteArray r(n, Qt::Uninitialized);
    char* d = r.data();
    const qsizetype disponiveis = Linha.size() - 1;
    // Cada quatro caracteres dão três bytes; só os grupos que a contagem pede são lidos.
    for (int feitos = 0, g = 0; feitos < n; ++g) {
        quint32 v = 0;
        for (int k = 0; k < 4; ++k) {
            const qsizetype idx = qsizetype(g) * 4 + k;
            v = (v << 6) | quint32(idx < disponiveis ? ValorCaractereUU(Linha[1 + idx]) : 0);
        }
        // The highest byte goes first, and the loop stops at the count, so filler bytes of the
        // last group are not written.
        for (int k = 2; k >= 0 && feitos < n; --k, ++feitos)
            *d++ = char((v >> (8 * k)) & 0xFF);
    }
    return r;
}
