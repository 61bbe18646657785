#include "monitor/untDecode.h"

#include <gtest/gtest.h>

#include "impressao_qt.h"

#include <stdexcept>

namespace {

struct CasoPalavra {
    const char* entrada; // UTF-8
    const char* esperado;
};

TEST(DecodificaPalavraTest, Casos) {
    const CasoPalavra casos[] = {
        // Q em ISO-8859-1, "_" como espaço.
        CasoPalavra{"=?iso-8859-1?Q?Ol=E1_mundo?=", "Olá mundo"},
        CasoPalavra{"=?ISO-8859-1?q?Ol=E1_mundo?=", "Olá mundo"},
        // Base64 em UTF-8: o charset é aplicado.
        CasoPalavra{"=?UTF-8?B?T2zDoSBtdW5kbw==?=", "Olá mundo"},
        CasoPalavra{"=?utf-8?b?T2zDoSBtdW5kbw?=", "Olá mundo"},
        // Um caractere UTF-8 partido entre duas palavras (B e Q), com dobra de linha entre elas.
        CasoPalavra{"=?UTF-8?B?T2zD?= =?utf-8?B?oSBtdW5kbw==?=", "Olá mundo"},
        CasoPalavra{"=?utf-8?Q?Ol=C3?=\r\n =?utf-8?Q?=A1?=", "Olá"},
        CasoPalavra{"=?utf-8?B?T2zD?=\t=?utf-8?Q?=A1?=", "Olá"},
        // Charsets diferentes lado a lado: cada um no seu, o espaço entre as palavras some.
        CasoPalavra{"=?iso-8859-1?Q?=E9?= =?utf-8?Q?=C3=A9?=", "éé"},
        // Texto comum em volta das palavras fica, com seus espaços.
        CasoPalavra{"Re: =?utf-8?Q?Ol=C3=A1?= mundo", "Re: Olá mundo"},
        CasoPalavra{"=?utf-8?Q?a?= b =?utf-8?Q?c?=", "a b c"},
        // ISO-8859-1 e US-ASCII lidos como Windows-1252.
        CasoPalavra{"=?iso-8859-1?Q?=80_=96_=93=94_=E1?=", "€ – “” á"},
        CasoPalavra{"=?us-ascii?Q?=80?=", "€"},
        // Outros charsets conhecidos.
        CasoPalavra{"=?iso-8859-15?Q?=A4?=", "€"},
        CasoPalavra{"=?koi8-r?B?8NLJ18XU?=", "Привет"},
        CasoPalavra{"=?utf-8*pt-br?Q?Ol=C3=A1?=", "Olá"},
        // Charset desconhecido, vazio, ou UTF-8 inválido: bytes lidos como Windows-1252.
        CasoPalavra{"=?x-desconhecido?Q?Ol=E1?=", "Olá"},
        CasoPalavra{"=??Q?Ol=E1?=", "Olá"},
        CasoPalavra{"=?utf-8?Q?Ol=E1?=", "Olá"},
        // Sem a letra da codificação vale Q.
        CasoPalavra{"=?iso-8859-1??Ol=E1?=", "Olá"},
        // Uuencode.
        CasoPalavra{"=?iso-8859-1?U?#3VSA?=", "Olá"},
        // Fora da forma, ou com texto que não decodifica: fica como está (aparado).
        CasoPalavra{"  Assunto simples  ", "Assunto simples"},
        CasoPalavra{"=?", "=?"},
        CasoPalavra{"=?utf-8?B?###?=", "=?utf-8?B?###?="},
        CasoPalavra{"=?utf-8?B?Y?=", "=?utf-8?B?Y?="},
        CasoPalavra{"=?utf-8?Q?sem fim", "=?utf-8?Q?sem fim"},
        CasoPalavra{"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
        CasoPalavra{"=?utf-8?QQ?abc?=", "=?utf-8?QQ?abc?="},
        CasoPalavra{"=?utf-8?U?#abc{?=", "=?utf-8?U?#abc{?="},
        CasoPalavra{"=?utf 8?Q?abc?=", "=?utf 8?Q?abc?="},
        CasoPalavra{"=?utf-8?Q?com espaço?=", "=?utf-8?Q?com espaço?="},
        // Uma palavra malformada não impede as outras.
        CasoPalavra{"=?utf-8?B?YQ?= =?ruim", "a =?ruim"},
        CasoPalavra{"=?=?utf-8?Q?x?=", "=?x"},
    };
    for (const CasoPalavra& c : casos)
        EXPECT_EQ(DecodificaPalavra(QString::fromUtf8(c.entrada)), QString::fromUtf8(c.esperado))
            << "entrada: " << c.entrada;
}

struct CasoQP {
    const char* entrada;
    QString esperado;
};

TEST(DecodificaQuotedPrintableTest, Casos) {
    const CasoQP casos[] = {
        {"a=3Db", "a=b"},
        {"a=3db", "a=3db"}, // hexadecimal só em maiúsculas
        {"linha=\r\nseguinte", "linhaseguinte"},
        {"linha=\n\rseguinte", "linhaseguinte"},
        {"linha=\nseguinte", "linhaseguinte"},
        {"linha=\rseguinte", "linhaseguinte"},
        {"fim=", "fim"},
        {"= x", "= x"},
        {"=4", "=4"},
        {"==41", "=A"},
        {"=3D41", "=41"},                      // o resultado de uma troca não é lido de novo
        {"Ol=E1", QStringLiteral("Ol\u00E1")}, // o código vira o caractere de mesmo número
        {"=80=FF", QString(QChar(0x80)) + QChar(0xFF)},
        {"", ""},
    };
    for (const CasoQP& c : casos)
        EXPECT_EQ(DecodificaQuotedPrintable(QString::fromLatin1(c.entrada)), c.esperado) << c.entrada;
}

TEST(DecodificaBase64Test, Casos) {
    struct Caso {
        const char* entrada;
        bool valido;
        QByteArray esperado;
    };
    const Caso casos[] = {
        {"", true, ""},
        {"YQ==", true, "a"},
        {"YWI=", true, "ab"},
        {"YWJj", true, "abc"},
        {"YWJjZA", true, "abcd"},         // "=" pode faltar
        {"YWJj\r\nZGVm", true, "abcdef"}, // quebras de linha são puladas
        {"YW Jj", true, "abc"},
        {"YW*j", false, ""},
        {"Y", false, ""}, // um caractere não forma byte
        {"=YQ", false, ""},
        {"YQ==YQ", false, ""}, // nada depois do preenchimento
    };
    for (const Caso& c : casos) {
        bool ok = !c.valido;
        EXPECT_EQ(DecodificaBase64(QString::fromLatin1(c.entrada), &ok), c.esperado) << c.entrada;
        EXPECT_EQ(ok, c.valido) << c.entrada;
    }
}

TEST(DecodificaBase64Test, TodosOsBytesEmTodosOsTamanhos) {
    QByteArray todos;
    for (int i = 0; i < 256; ++i)
        todos += char(i);
    for (int n = 0; n <= 256; ++n) {
        const QByteArray original = todos.left(n);
        bool ok = false;
        EXPECT_EQ(DecodificaBase64(QString::fromLatin1(original.toBase64()), &ok), original) << n;
        EXPECT_TRUE(ok);
        EXPECT_EQ(DecodificaBase64(QString::fromLatin1(original.toBase64(QByteArray::OmitTrailingEquals))),
                  original)
            << n;
    }
}

TEST(DecodificaLinhaUUTest, Casos) {
    struct Caso {
        const char* linha;
        QByteArray esperado;
    };
    QByteArray de0a44;
    for (int i = 0; i < 45; ++i)
        de0a44 += char(i);
    const Caso casos[] = {
        {"#0V%T", "Cat"},
        {"#3VSA", "Ol\xE1"},
        {"!80  ", "a"},
        {"!80``", "a"}, // "`" vale 0 como o espaço
        {"!80", "a"},   // espaços finais cortados
        {"", ""},
        {"`", ""},
        {"M  $\" P0%!@<(\"0H+# T.#Q 1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL", de0a44},
        {"#0V%TXYZ", "Cat"}, // caracteres além da contagem não são lidos
    };
    for (const Caso& c : casos)
        EXPECT_EQ(DecodificaLinhaUU(QString::fromLatin1(c.linha)), c.esperado) << c.linha;
}

TEST(DecodificaLinhaUUTest, CaractereForaDaCodificacaoLancaErro) {
    for (const char* linha : {"#0v%T", "a", "#0V%\x7f", "#0V{T"}) {
        try {
            DecodificaLinhaUU(QString::fromLatin1(linha));
            ADD_FAILURE() << "sem exceção: " << linha;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "UUCODE: Message format error");
        }
    }
}

TEST(ValorCaractereUUTest, Valores) {
    EXPECT_EQ(ValorCaractereUU(u' '), 0);
    EXPECT_EQ(ValorCaractereUU(u'`'), 0);
    EXPECT_EQ(ValorCaractereUU(u'!'), 1);
    EXPECT_EQ(ValorCaractereUU(u'M'), 45);
    EXPECT_EQ(ValorCaractereUU(u'_'), 63);
    EXPECT_THROW(ValorCaractereUU(u'a'), std::runtime_error);
    EXPECT_THROW(ValorCaractereUU(QChar(0x1F)), std::runtime_error);
    EXPECT_THROW(ValorCaractereUU(QChar(0x00C1)), std::runtime_error);
}

} // namespace
