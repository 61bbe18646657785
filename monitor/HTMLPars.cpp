#include "monitor/HTMLPars.h"

#include "monitor/untDecode.h"

#include <QHash>

namespace {

struct Entidade {
    const char* nome;
    int codigo;
};

// "&quot;", "&amp;", "&lt;", "&gt;" e as entidades Latin-1 do HTML 4, de "&nbsp;" (160) a
// "&yuml;" (255). Cada uma equivale à forma numérica "&#" + código + ";".
constexpr Entidade kEntidades[] = {
    {"&quot;", 34},    {"&amp;", 38},     {"&lt;", 60},      {"&gt;", 62},      {"&nbsp;", 160},
    {"&iexcl;", 161},  {"&cent;", 162},   {"&pound;", 163},  {"&curren;", 164}, {"&yen;", 165},
    {"&brvbar;", 166}, {"&sect;", 167},   {"&uml;", 168},    {"&copy;", 169},   {"&ordf;", 170},
    {"&laquo;", 171},  {"&not;", 172},    {"&shy;", 173},    {"&reg;", 174},    {"&macr;", 175},
    {"&deg;", 176},    {"&plusmn;", 177}, {"&sup2;", 178},   {"&sup3;", 179},   {"&acute;", 180},
    {"&micro;", 181},  {"&para;", 182},   {"&middot;", 183}, {"&cedil;", 184},  {"&sup1;", 185},
    {"&ordm;", 186},   {"&raquo;", 187},  {"&frac14;", 188}, {"&frac12;", 189}, {"&frac34;", 190},
    {"&iquest;", 191}, {"&Agrave;", 192}, {"&Aacute;", 193}, {"&Acirc;", 194},  {"&Atilde;", 195},
    {"&Auml;", 196},   {"&Aring;", 197},  {"&AElig;", 198},  {"&Ccedil;", 199}, {"&Egrave;", 200},
    {"&Eacute;", 201}, {"&Ecirc;", 202},  {"&Euml;", 203},   {"&Igrave;", 204}, {"&Iacute;", 205},
    {"&Icirc;", 206},  {"&Iuml;", 207},   {"&ETH;", 208},    {"&Ntilde;", 209}, {"&Ograve;", 210},
    {"&Oacute;", 211}, {"&Ocirc;", 212},  {"&Otilde;", 213}, {"&Ouml;", 214},   {"&times;", 215},
    {"&Oslash;", 216}, {"&Ugrave;", 217}, {"&Uacute;", 218}, {"&Ucirc;", 219},  {"&Uuml;", 220},
    {"&Yacute;", 221}, {"&THORN;", 222},  {"&szlig;", 223},  {"&agrave;", 224}, {"&aacute;", 225},
    {"&acirc;", 226},  {"&atilde;", 227}, {"&auml;", 228},   {"&aring;", 229},  {"&aelig;", 230},
    {"&ccedil;", 231}, {"&egrave;", 232}, {"&eacute;", 233}, {"&ecirc;", 234},  {"&euml;", 235},
    {"&igrave;", 236}, {"&iacute;", 237}, {"&icirc;", 238},  {"&iuml;", 239},   {"&eth;", 240},
    {"&ntilde;", 241}, {"&ograve;", 242}, {"&oacute;", 243}, {"&ocirc;", 244},  {"&otilde;", 245},
    {"&ouml;", 246},   {"&divide;", 247}, {"&oslash;", 248}, {"&ugrave;", 249}, {"&uacute;", 250},
    {"&ucirc;", 251},  {"&uuml;", 252},   {"&yacute;", 253}, {"&thorn;", 254},  {"&yuml;", 255},
};
static_assert(std::size(kEntidades) == 100);

// O maior texto que uma entidade substituível pode ter: "&frac14;", "&#xFF;" e semelhantes.
constexpr qsizetype kMaiorEntidade = 8;

const QHash<QString, int>& TabelaEntidades() {
    static const QHash<QString, int> tabela = [] {
        QHash<QString, int> t;
        for (const Entidade& e : kEntidades)
            t.insert(QString::fromLatin1(e.nome), e.codigo);
        return t;
    }();
    return tabela;
}

// O caractere de um código numérico de 0 a 255: Windows-1252, com 0 a 31 e 160 como espaço.
QChar CaractereDoCodigo(int codigo) {
    if (codigo < 32 || codigo == 160)
        return u' ';
    return CaractereWindows1252(static_cast<unsigned char>(codigo));
}

bool EhBranco(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

// Valor do número de "&#" + numero, ou -1 quando não é um código válido de 0 a 255.
int CodigoNumerico(QStringView numero) {
    if (numero.isEmpty() || numero.size() > 3)
        return -1;
    int base = 10;
    if (numero[0] == u'x' || numero[0] == u'X') {
        base = 16;
        numero = numero.mid(1);
        if (numero.isEmpty())
            return -1;
    }
    int v = 0;
    for (QChar c : numero) {
        const char16_t u = c.unicode();
        int d;
        if (u >= u'0' && u <= u'9')
            d = u - u'0';
        else if (base == 16 && u >= u'a' && u <= u'f')
            d = u - u'a' + 10;
        else if (base == 16 && u >= u'A' && u <= u'F')
            d = u - u'A' + 10;
        else
            return -1;
        v = v * base + d;
    }
    return v <= 255 ? v : -1;
}

QString ResolveEntidades(const QString& s) {
    const qsizetype n = s.size();
    QString r;
    r.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const qsizetype amp = s.indexOf(u'&', i);
        if (amp < 0) {
            r += QStringView(s).mid(i);
            break;
        }
        r += QStringView(s).mid(i, amp - i);
        // A entidade vai até o primeiro ";" ou espaço, inclusive (ou até o fim do texto). Nada
        // maior que kMaiorEntidade pode ser substituído, então a busca para aí.
        qsizetype fim = amp + 1;
        const qsizetype limite = std::min(n, amp + kMaiorEntidade + 1);
        while (fim < limite && s[fim] != u';' && s[fim] != u' ')
            ++fim;
        bool cabe = fim < n ? fim < limite : true;
        bool substituiu = false;
        if (cabe) {
            const bool pontoEVirgula = fim < n && s[fim] == u';';
            const qsizetype tamanho = fim - amp + (fim < n ? 1 : 0); // com o terminador
            if (tamanho > 2 && s[amp + 1] == u'#') {
                const int codigo = CodigoNumerico(QStringView(s).mid(amp + 2, fim - amp - 2));
                if (codigo >= 0) {
                    r += CaractereDoCodigo(codigo);
                    // O espaço que termina a entidade continua no texto.
                    i = pontoEVirgula ? fim + 1 : fim;
                    substituiu = true;
                }
            } else if (pontoEVirgula) {
                const auto it = TabelaEntidades().constFind(s.mid(amp, fim - amp + 1));
                if (it != TabelaEntidades().constEnd()) {
                    r += CaractereDoCodigo(it.value());
                    i = fim + 1;
                    substituiu = true;
                }
            }
        }
        if (!substituiu) {
            r += u'&';
            i = amp + 1;
        }
    }
    return r;
}

} // namespace

THTMLToken::~THTMLToken() = default;

void THTMLParam::setKey(const QString& texto) {
    Raw = texto;
    const qsizetype igual = texto.indexOf(u'=');
    if (igual < 0) {
        Value.clear();
        FKey = texto.toUpper();
        return;
    }
    Value = texto.mid(igual + 1);
    if (Value.size() > 1 && Value.startsWith(u'"') && Value.endsWith(u'"'))
        Value = Value.mid(1, Value.size() - 2);
    FKey = texto.left(igual).toUpper();
}

void THTMLTag::setName(const QString& texto) {
    Raw = texto;
    Params.clear();
    const qsizetype n = texto.size();
    qsizetype i = 0;
    while (i < n && !EhBranco(texto[i]))
        ++i;
    FName = texto.left(i).toUpper();
    // O resto é cortado nos espaços fora de aspas duplas.
    bool entreAspas = false;
    qsizetype inicio = i;
    for (; i <= n; ++i) {
        if (i < n && texto[i] == u'"')
            entreAspas = !entreAspas;
        if (i == n || (!entreAspas && EhBranco(texto[i]))) {
            if (i > inicio) {
                THTMLParam p;
                p.setKey(texto.mid(inicio, i - inicio));
                Params.append(std::move(p));
            }
            inicio = i + 1;
        }
    }
}

void THTMLText::setLine(const QString& texto) {
    Raw = texto;
    QString s(texto.size(), Qt::Uninitialized);
    QChar* d = s.data();
    bool ultimoBranco = false;
    for (QChar c : texto) {
        if (c == u'\n')
            c = u' ';
        if (c == u' ') {
            if (ultimoBranco)
                continue;
            ultimoBranco = true;
        } else {
            ultimoBranco = false;
        }
        *d++ = c;
    }
    s.resize(d - s.constData());
    FLine = s.contains(u'&') ? ResolveEntidades(s) : s;
}

THTMLParser::THTMLParser() = default;
THTMLParser::~THTMLParser() = default;

void THTMLParser::EmiteTexto() {
    if (isTag)
        return;
    auto t = std::make_unique<THTMLText>();
    t->setLine(Text);
    Text.clear();
    parsed.push_back(std::move(t));
}

void THTMLParser::EmiteTag() {
    isTag = false;
    auto t = std::make_unique<THTMLTag>();
    t->setName(Tag.trimmed());
    const QString& nome = t->Name();
    if (nome == u"SCRIPT") {
        ++iCountScript;
        iInicioBusca = 0;
    }
    if (iCountScript > 0 && nome == u"/SCRIPT")
        --iCountScript;
    if (nome.size() == LastTag.size() + 1 && nome.startsWith(u'/') && QStringView(nome).mid(1) == LastTag)
        LastTag.clear();
    else if (nome != LastTag)
        LastTag = nome;
    if (iCountScript > 0)
        isTag = true;
    Tag.clear();
    parsed.push_back(std::move(t));
}

// Dentro de um script, num ">": quando o texto desde o ">" anterior tem o fechamento "</script"
// (seguido de espaço, "/" ou do próprio ">"), o corpo do script é descartado e a tag de
// fechamento é emitida.
bool THTMLParser::FechaScript() {
    static const QString kFim = QStringLiteral("</script");
    qsizetype k = Tag.indexOf(kFim, iInicioBusca, Qt::CaseInsensitive);
    while (k >= 0) {
        const qsizetype depois = k + kFim.size();
        if (depois == Tag.size() || EhBranco(Tag[depois]) || Tag[depois] == u'/') {
            Tag.remove(0, k + 1);
            EmiteTag();
            return true;
        }
        k = Tag.indexOf(kFim, k + 1, Qt::CaseInsensitive);
    }
    return false;
}

void THTMLParser::Execute() {
    parsed.clear();
    Text.clear();
    Tag.clear();
    isTag = false;
    LastTag.clear();
    iCountScript = 0;
    iInicioBusca = 0;
    bool comentario = false;

    for (const QString& linha : std::as_const(Lines)) {
        const qsizetype n = linha.size();
        const QChar* l = linha.constData();
        for (qsizetype i = 0; i < n; ++i) {
            if (iCountScript > 0) {
                // O corpo do script é texto cru até o fechamento: um "<" dentro dele não abre
                // nada. Só um ">" pode encerrá-lo.
                qsizetype j = i;
                while (j < n && l[j] != u'>')
                    ++j;
                Tag.append(l + i, j - i);
                i = j;
                if (i == n)
                    break;
                if (!FechaScript()) {
                    Tag += u'>';
                    iInicioBusca = Tag.size();
                }
                continue;
            }
            const QChar c = l[i];
            if (c == u'<') {
                if (n - i >= 4 && l[i + 1] == u'!' && l[i + 2] == u'-')
                    comentario = true;
                EmiteTexto();
                isTag = true;
            } else if (c == u'>' && isTag) {
                if (!comentario) {
                    EmiteTag();
                } else if (Tag.endsWith(u'-')) {
                    EmiteTag();
                    comentario = false;
                }
                // Dentro de um comentário, outro ">" é descartado e o comentário continua.
            } else if (isTag) {
                qsizetype j = i;
                while (j < n && l[j] != u'<' && l[j] != u'>')
                    ++j;
                Tag.append(l + i, j - i);
                i = j - 1;
            } else {
                // Texto até o próximo "<" (um ">" fora de tag é texto); dentro de STYLE e SCRIPT
                // o texto é descartado.
                qsizetype j = i;
                while (j < n && l[j] != u'<')
                    ++j;
                if (LastTag != u"STYLE" && LastTag != u"SCRIPT")
                    Text.append(l + i, j - i);
                i = j - 1;
            }
        }
        if (iCountScript > 0)
            Tag += u'\n';
        else if (isTag)
            Tag += u' '; // uma tag pode seguir em várias linhas: a quebra separa as palavras
        else if (!Text.isEmpty())
            Text += u'\n';
    }
    if (iCountScript > 0) {
        // O texto acabou dentro de um script: o corpo é descartado.
        Tag.clear();
    } else if (isTag) {
        if (!Tag.trimmed().isEmpty())
            EmiteTag();
    } else {
        EmiteTexto();
    }
}
