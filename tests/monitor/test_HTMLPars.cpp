#include "monitor/HTMLPars.h"

#include "impressao_qt.h"

#include <gtest/gtest.h>

namespace {

// Os itens do HTML numa lista legível: "T:" + Line para texto, "<" + Name + ">" para tags.
QStringList Itens(const QString& html) {
    THTMLParser p;
    p.Lines = html.split(u'\n');
    p.Execute();
    QStringList r;
    for (const auto& item : p.parsed) {
        if (const auto* t = dynamic_cast<const THTMLText*>(item.get()))
            r << QStringLiteral("T:") + t->Line();
        else if (const auto* tag = dynamic_cast<const THTMLTag*>(item.get()))
            r << u'<' + tag->Name() + u'>';
    }
    return r;
}

// Só os textos não vazios.
QStringList Textos(const QString& html) {
    QStringList r;
    for (const QString& i : Itens(html))
        if (i.startsWith(u"T:") && i.size() > 2)
            r << i.mid(2);
    return r;
}

TEST(THTMLParserTest, ParagrafoComEspacoInseparavel) {
    EXPECT_EQ(Itens(QStringLiteral("<p>Olá&nbsp;mundo</p>")),
              QStringList({"T:", "<P>", "T:Olá mundo", "</P>", "T:"}));
}

TEST(THTMLParserTest, QuebrasDeLinhaDoTextoViramEspaco) {
    EXPECT_EQ(Itens(QStringLiteral("<p>linha um\nlinha   dois</p>")),
              QStringList({"T:", "<P>", "T:linha um linha dois", "</P>", "T:"}));
}

TEST(THTMLParserTest, EstiloEScriptNaoGeramTexto) {
    EXPECT_EQ(Textos(QStringLiteral("<style>p { color: red }</style>Texto")),
              QStringList({"Texto "})); // a quebra de linha final vira espaço
    // Um "<" dentro do script não o termina; o texto depois do script continua aparecendo.
    EXPECT_EQ(Itens(QStringLiteral("<script>if (a<b) x();</script>depois")),
              QStringList({"T:", "<SCRIPT>", "</SCRIPT>", "T:depois "}));
    EXPECT_EQ(Textos(QStringLiteral("antes<script>var s = \"<p>nao</p>\"; if (a > b) {}</script>depois")),
              QStringList({"antes", "depois "}));
}

TEST(THTMLParserTest, FechamentoDoScript) {
    struct Caso {
        const char* html;
        QStringList textos;
    };
    const Caso casos[] = {
        // "</scripts>" não fecha; "</SCRIPT>" em maiúsculas fecha.
        {"<SCRIPT>x = \"</scripts>\"; y = 1 > 0;</SCRIPT>fim", {"fim "}},
        // Script em várias linhas, com comentário HTML dentro.
        {"<script>\n<!--\nfunction f() { return 1 < 2; }\n//-->\n</script>\n<p>fim</p>", {"fim"}},
        // Tag de fechamento com espaço antes do ">", ou quebrada em linhas.
        {"<script>a()</script >fim", {"fim "}},
        {"<script\n src=\"x.js\"></script\n>fim", {"fim "}},
        // Dois scripts seguidos.
        {"<script>a<b</script>meio<script>c>d</script>fim", {"meio", "fim "}},
        // Um script que não fecha engole o resto.
        {"antes<script>x = 1; <p>texto</p>", {"antes"}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(Textos(QString::fromUtf8(c.html)), c.textos) << c.html;
}

TEST(THTMLParserTest, EstiloComSeletorMaiorQueNaoVazaTexto) {
    EXPECT_EQ(Textos(QStringLiteral("<style>\ntd > a { color: blue; }\n</style><p>ok</p>")),
              QStringList({"ok"}));
}

TEST(THTMLParserTest, MaiorQueNoTextoEhTexto) {
    EXPECT_EQ(Itens(QStringLiteral("<p>1 > 0</p>")), QStringList({"T:", "<P>", "T:1 > 0", "</P>", "T:"}));
}

TEST(THTMLParserTest, ComentarioComMaiorQueEhUmaTag) {
    THTMLParser p;
    p.Lines = QStringList({"antes<!-- a > b -->depois"});
    p.Execute();
    ASSERT_EQ(p.parsed.size(), 3u);
    const auto* tag = dynamic_cast<const THTMLTag*>(p.parsed[1].get());
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->Name(), "!--");
    EXPECT_EQ(tag->Raw, "!-- a  b --");
    EXPECT_EQ(dynamic_cast<const THTMLText*>(p.parsed[2].get())->Line(), "depois ");
}

TEST(THTMLParserTest, ComentarioCondicionalEmVariasLinhas) {
    EXPECT_EQ(
        Textos(QStringLiteral("<!--[if gte mso 9]><xml>\n<o:x a=\"1\" />\n</xml><![endif]-->\n<p>fim</p>")),
        QStringList({"fim"}));
}

TEST(THTMLParserTest, AtributosDaTag) {
    THTMLParser p;
    p.Lines = QStringList({R"(<a href="dois termos" target=_blank NOWRAP title="">x</a>)"});
    p.Execute();
    const auto* a = dynamic_cast<const THTMLTag*>(p.parsed[1].get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Name(), "A");
    EXPECT_EQ(a->Raw, R"(a href="dois termos" target=_blank NOWRAP title="")");
    ASSERT_EQ(a->Params.size(), 4);
    EXPECT_EQ(a->Params[0].Key(), "HREF");
    EXPECT_EQ(a->Params[0].Value, "dois termos");
    EXPECT_EQ(a->Params[0].Raw, R"(href="dois termos")");
    EXPECT_EQ(a->Params[1].Key(), "TARGET");
    EXPECT_EQ(a->Params[1].Value, "_blank");
    EXPECT_EQ(a->Params[2].Key(), "NOWRAP");
    EXPECT_EQ(a->Params[2].Value, "");
    EXPECT_EQ(a->Params[3].Key(), "TITLE");
    EXPECT_EQ(a->Params[3].Value, "");
}

TEST(THTMLParserTest, TagEmVariasLinhas) {
    THTMLParser p;
    p.Lines = QStringList({"<a", "href=\"x\"", "class=y>texto</a>"});
    p.Execute();
    const auto* a = dynamic_cast<const THTMLTag*>(p.parsed[1].get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Name(), "A");
    ASSERT_EQ(a->Params.size(), 2);
    EXPECT_EQ(a->Params[0].Key(), "HREF");
    EXPECT_EQ(a->Params[1].Key(), "CLASS");
    // Um STYLE com atributo na linha seguinte continua sendo STYLE.
    EXPECT_EQ(Textos(QStringLiteral("<style\ntype=\"text/css\">p { x: y }</style>ok")), QStringList({"ok "}));
}

TEST(THTMLParserTest, ExecutarDeNovoNaoHerdaEstado) {
    // A primeira execução termina dentro de um script; a segunda começa do zero.
    THTMLParser p;
    p.Lines = QStringList({"<script>a<b", "<p>x</p>"});
    p.Execute();
    p.Lines = QStringList({"<p>y</p>"});
    p.Execute();
    ASSERT_EQ(p.parsed.size(), 5u);
    EXPECT_EQ(dynamic_cast<const THTMLText*>(p.parsed[2].get())->Line(), "y");
}

struct CasoEntidade {
    const char* entrada;
    const char* esperado;
};

TEST(THTMLTextTest, Entidades) {
    const CasoEntidade casos[] = {
        {"caf&#233;", "café"},
        {"caf&#xE9;", "café"},
        {"caf&#XE9;", "café"},
        {"&#8364;", "&#8364;"}, // mais de três dígitos: fica
        {"&#0233;", "&#0233;"},
        {"&#x100;", "&#x100;"},
        {"&#256;", "&#256;"}, // acima de 255: fica
        {"&Eacute;", "É"},
        {"&EACUTE;", "&EACUTE;"}, // nomes diferenciam maiúsculas
        {"&eacute", "&eacute"},   // sem ";" não é entidade nomeada
        {"&quot;&amp;&lt;&gt;", "\"&<>"},
        {"&amp;lt;", "&lt;"},             // o resultado de uma troca não é lido de novo
        {"&nbsp;|&#160;", " | "},         // 160 vira espaço
        {"a&#9;b&#0;c&#31;d", "a b c d"}, // 0 a 31 viram espaço
        {"&#128;&#150;&#159;", "€–Ÿ"},    // 128 a 159 como no Windows-1252
        {"&#127;", "\x7f"},
        {"&yuml;&frac14;&AElig;&szlig;", "ÿ¼Æß"},
        {"caf&#233 com", "café com"}, // terminada por espaço: o espaço fica
        {"fim&#65", "fimA"},          // terminada pelo fim do texto
        {"&#x;&#;&#xG1;&", "&#x;&#;&#xG1;&"},
        {"R&D", "R&D"},
        {"&&amp;", "&&"},
        {"&#65abcdefghijk", "&#65abcdefghijk"},
        {"&frac14;&#xFF;", "¼ÿ"},
    };
    for (const CasoEntidade& c : casos) {
        THTMLText t;
        t.setLine(QString::fromUtf8(c.entrada));
        EXPECT_EQ(t.Line(), QString::fromUtf8(c.esperado)) << c.entrada;
        EXPECT_EQ(t.Raw, QString::fromUtf8(c.entrada));
    }
}

TEST(THTMLTextTest, AsCemEntidadesDaTabela) {
    // As quatro básicas e as 96 do Latin-1, na ordem dos códigos 160 a 255.
    const char* const latin1[] = {
        "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
        "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
        "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
        "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
        "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
        "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
        "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
        "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
        "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
        "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
    static_assert(std::size(latin1) == 96);
    for (int i = 0; i < 96; ++i) {
        THTMLText t;
        t.setLine(u'&' + QLatin1String(latin1[i]) + u';');
        EXPECT_EQ(t.Line(), QString(QChar(i == 0 ? u' ' : char16_t(160 + i)))) << latin1[i];
    }
}

} // namespace
