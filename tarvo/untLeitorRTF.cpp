#include "tarvo/untLeitorRTF.h"

#include "tarvo/untTarvoComum.h"

#include <QStringDecoder>

#include <vector>

namespace tarvo {

namespace {

// Windows-1252 de 0x80 a 0x9F; os demais bytes valem o mesmo ponto em Unicode.
char16_t De1252(unsigned char c) {
    // Indexed by c - 0x80, so 0x93 reads entry 19, U+201C. Entries without a printable character
    // keep the byte's own value.
    static const char16_t tabela[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                        0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return (c >= 0x80 && c <= 0x9F) ? tabela[c - 0x80] : char16_t(c);
}

// Names groups whose content is not body text. The comparison is exact and case-sensitive, so
// variants such as headerl need their own entry.
bool EhDestinoIgnorado(const QByteArray& palavra) {
    static const char* const ignorados[] = {
        "fonttbl",   "colortbl",  "stylesheet",   "info",      "pict",     "header",    "footer",
        "headerl",   "headerr",   "footerl",      "footerr",   "object",   "listtable", "rsidtbl",
        "generator", "themedata", "latentstyles", "datastore", "xmlnstbl", "filetbl"};
    for (const char* n : ignorados)
        if (palavra == n)
            return true;
    return false;
}

struct Estado {
    // Inherited by nested groups when the state is copied, and dropped again when the group
    // closes.
    bool ignora = false;
    int pulosUnicode = 1; // \ucN
};

} // namespace

QString RtfParaTexto(const QByteArray& rtf) {
    if (!rtf.trimmed().startsWith("{\\rtf"))
        throw ErroTarvo(QStringLiteral("O arquivo não está no formato RTF"));
    QString texto;
    std::vector<Estado> pilha{Estado{}};
    int pular = 0; // caracteres a pular depois de um \uN
    const qsizetype n = rtf.size();
    qsizetype i = 0;
    // The skip is counted even inside an ignored group, so a fallback character there does not eat
    // text that follows the group.
    auto emite = [&](char16_t c) {
        if (pular > 0) {
            --pular;
            return;
        }
        if (!pilha.back().ignora)
            texto += QChar(c);
    };
    while (i < n) {
        const char c = rtf.at(i);
        if (c == '{') {
            // Copying the current state lets the new group inherit it, while changes made inside
            // vanish with the pop.
            pilha.push_back(pilha.back());
            ++i;
        } else if (c == '}') {
            // The bottom state stays in place, so surplus closing braces cannot leave the stack
            // empty for the later back() calls.
            if (pilha.size() > 1)
                pilha.pop_back();
            ++i;
        } else if (c == '\\') {
            ++i;
            if (i >= n)
                break;
            const char d = rtf.at(i);
            if (d == '\\' || d == '{' || d == '}') {
                emite(char16_t(d));
                ++i;
            } else if (d == '\'') {
                // i stands on the apostrophe, so the two digits follow it and the advance of 3
                // passes all three characters. The sequence \'e9 gives U+00E9; invalid digits give
                // nothing but are still passed over.
                const QByteArray hex = rtf.mid(i + 1, 2);
                bool ok = false;
                const int v = hex.toInt(&ok, 16);
                if (ok)
                    emite(De1252(static_cast<unsigned char>(v)));
                i += 3;
            } else if (d == '*') {
                // In RTF, \* marks a destination that a reader may skip if it does not know it;
                // here every such group is skipped.
                pilha.back().ignora = true;
                ++i;
            } else if (d == '~') {
                emite(0xA0);
                ++i;
            } else if (d == '-' || d == '_') {
                ++i;
            } else if (d == '\r' || d == '\n') {
                // A backslash before a line break counts as a paragraph end. With CR LF, the CR
                // emits the newline and the LF is then dropped as a source break, so only one
                // results.
                emite(u'\n');
                ++i;
            } else if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')) {
                qsizetype j = i;
                while (j < n &&
                       ((rtf.at(j) >= 'a' && rtf.at(j) <= 'z') || (rtf.at(j) >= 'A' && rtf.at(j) <= 'Z')))
                    ++j;
                const QByteArray palavra = rtf.mid(i, j - i);
                qsizetype k = j;
                if (k < n && (rtf.at(k) == '-' || (rtf.at(k) >= '0' && rtf.at(k) <= '9'))) {
                    ++k;
                    while (k < n && rtf.at(k) >= '0' && rtf.at(k) <= '9')
                        ++k;
                }
                const bool temNumero = k > j;
                const int numero = temNumero ? rtf.mid(j, k - j).toInt() : 0;
                // One space after a control word is its delimiter and not text; a second space
                // would be kept.
                if (k < n && rtf.at(k) == ' ')
                    ++k;
                i = k;
                if (EhDestinoIgnorado(palavra)) {
                    pilha.back().ignora = true;
                } else if (palavra == "par" || palavra == "line" || palavra == "sect" || palavra == "page") {
                    emite(u'\n');
                } else if (palavra == "tab") {
                    emite(u'\t');
                } else if (palavra == "emdash") {
                    emite(0x2014);
                } else if (palavra == "endash") {
                    emite(0x2013);
                } else if (palavra == "bullet") {
                    emite(0x2022);
                } else if (palavra == "lquote") {
                    emite(0x2018);
                } else if (palavra == "rquote") {
                    emite(0x2019);
                } else if (palavra == "ldblquote") {
                    emite(0x201C);
                } else if (palavra == "rdblquote") {
                    emite(0x201D);
                } else if (palavra == "uc" && temNumero) {
                    pilha.back().pulosUnicode = qMax(0, numero);
                } else if (palavra == "u" && temNumero) {
                    pular = 0;
                    // RTF writes the number as a signed 16-bit value, so -3913 stands for 65536 -
                    // 3913 = 61623.
                    emite(char16_t(numero < 0 ? numero + 65536 : numero));
                    pular = pilha.back().pulosUnicode;
                }
            } else {
                ++i; // símbolo de controle desconhecido
            }
        } else if (c == '\r' || c == '\n') {
            ++i; // quebras no fonte não são texto
        } else {
            emite(De1252(static_cast<unsigned char>(c)));
            ++i;
        }
    }
    // Removes the empty lines left by closing paragraph marks; line breaks inside the text stay.
    while (texto.endsWith(QLatin1Char('\n')))
        texto.chop(1);
    return texto;
}

} // namespace tarvo
