// Texto, datas e números de untFuncoesGerais.
#include "common/untFuncoesGerais.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <string>

namespace {

// Gives UTF-8, so accented results compare directly with the literals and print readably when a
// test fails.
std::string s(const QString& t) {
    return t.toStdString();
}

// Positions count from 1 and 0 means not found. The question mark stands for exactly one
// character, and inicio is the first position where a match may begin: a?c in xxabcx is found at 3
// when starting from 1 or 3, and not when starting from 4. An inicio of 0 or an empty pattern also
// gives 0.
TEST(ScanF, PosicoesComCuringa) {
    struct Caso {
        const char* texto;
        const char* padrao;
        int inicio;
        int posicao;
    };
    const Caso casos[] = {
        {"xxabcx", "a?c", 1, 3}, {"xxabcx", "a?c", 3, 3}, {"xxabcx", "a?c", 4, 0}, {"abcabc", "abc", 2, 4},
        {"abc", "?", 3, 3},      {"abc", "abc", 0, 0},    {"abc", "c", 4, 0},      {"abc", "", 1, 0},
        {"abc", "bcd", 2, 0},    {"", "a", 1, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.texto << " / " << c.padrao << " / " << c.inicio);
        // The byte and the QString overloads must agree on each row.
        EXPECT_EQ(ScanF(QByteArray(c.texto), QByteArray(c.padrao), c.inicio), c.posicao);
        EXPECT_EQ(ScanF(QString::fromLatin1(c.texto), QString::fromLatin1(c.padrao), c.inicio), c.posicao);
    }
}

// Here inicio limits where the match may end, and the result is still where it begins. In abcabc
// the second abc ends at 6, so inicio 5 gives the first one, at 1, and inicio 6 gives 4. Zero
// searches from the end of the text, and so does a value past it, such as 99.
TEST(ScanReverso, UltimaOcorrenciaQueTerminaAteOInicio) {
    struct Caso {
        const char* texto;
        const char* padrao;
        int inicio;
        int posicao;
    };
    const Caso casos[] = {
        {"abcabc", "abc", 0, 4}, {"abcabc", "abc", 5, 1}, {"abcabc", "abc", 6, 4}, {"abcabc", "a?c", 99, 4},
        {"abcabc", "abc", 2, 0}, {"abc", "x", 0, 0},      {"abc", "", 0, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.texto << " / " << c.padrao << " / " << c.inicio);
        EXPECT_EQ(ScanReverso(QByteArray(c.texto), QByteArray(c.padrao), c.inicio), c.posicao);
        EXPECT_EQ(ScanReverso(QString::fromLatin1(c.texto), QString::fromLatin1(c.padrao), c.inicio),
                  c.posicao);
    }
}

// A separator closes a part, so one at the end adds no empty part: 1.2. gives two parts and a lone
// dot gives one empty part. An empty text gives none.
TEST(Split, PartesNaOrdemComAsVazias) {
    struct Caso {
        const char* texto;
        QStringList partes;
    };
    const Caso casos[] = {
        {"1.2.", {"1", "2"}}, {"1.2", {"1", "2"}}, {"1..2", {"1", "", "2"}}, {"", {}},
        {".", {""}},          {".5", {"", "5"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        // Starts with an old entry to prove that Split replaces the contents of the list instead
        // of appending to them.
        QStringList lista{"antigo"};
        Split(u'.', QString::fromLatin1(c.texto), lista);
        EXPECT_EQ(lista, c.partes);
    }
}

// Parts count from 1, and a number outside the text gives an empty string instead of an error. A
// caller therefore cannot tell an empty part, as in the second one of a|, from one that does not
// exist.
TEST(PegaParte, ParteNDoTexto) {
    struct Caso {
        const char* texto;
        int n;
        const char* parte;
    };
    const Caso casos[] = {
        {"a|b|c", 1, "a"}, {"a|b|c", 2, "b"}, {"a|b|c", 3, "c"}, {"a|b|c", 4, ""}, {"a|b|c", 0, ""},
        {"abc", 1, "abc"}, {"abc", 2, ""},    {"a|", 2, ""},     {"|b", 1, ""},    {"a||c", 3, "c"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.texto << " #" << c.n);
        EXPECT_EQ(PegaParte(QString::fromLatin1(c.texto), u'|', c.n), QString::fromLatin1(c.parte));
    }
}

TEST(TextosCurtos, PlBoolIifEIndice) {
    EXPECT_EQ(pl(2), "\r\n\r\n");
    EXPECT_EQ(pl(0), "");
    EXPECT_EQ(BoolParaTexto(true), "1");
    EXPECT_EQ(BoolParaTexto(false), "0");
    EXPECT_EQ(iif(true, QString("s"), "n"), "s");
    EXPECT_EQ(iif(false, 1, 2), 2);

    // The second argument is the highest index to look at, and it may exceed the list. Case and
    // outer spaces are ignored on both sides, and the first match wins: ABC gives 0 although index
    // 2 matches as well.
    const QStringList lista{" Abc ", "def", "abc"};
    EXPECT_EQ(IndiceNoArray(lista, 2, "ABC"), 0);
    EXPECT_EQ(IndiceNoArray(lista, 2, " def"), 1);
    EXPECT_EQ(IndiceNoArray(lista, 0, "def"), -1); // além do maior índice
    EXPECT_EQ(IndiceNoArray(lista, 99, "xyz"), -1);
}

// Os números saem sempre com as convenções do Brasil, seja qual for a do processo.
class FormatosEmDuasLocalidades : public ::testing::TestWithParam<QLocale> {
protected:
    void SetUp() override {
        // Copies the current default, so it has to run before setDefault replaces it.
        anterior_ = QLocale();
        QLocale::setDefault(GetParam());
        const std::string nome = GetParam().name().toStdString() + ".UTF-8";
        std::setlocale(LC_ALL, nome.c_str()); // pode não existir na máquina; o QLocale basta
    }
    // Both settings belong to the whole process, and leaving them changed would alter the tests
    // that run afterwards.
    void TearDown() override {
        QLocale::setDefault(anterior_);
        std::setlocale(LC_ALL, "C");
    }

private:
    QLocale anterior_;
};

// Below 1073741824 bytes the size is shown in Kb, with 1 as the minimum, and from there on in Mb.
// The unit is chosen from the bytes before rounding, so 1073741823 still reads 1.048.576 Kb and
// one more byte reads 1.024 Mb.
TEST_P(FormatosEmDuasLocalidades, FormataTamanhoNosLimites) {
    struct Caso {
        double bytes;
        const char* texto;
    };
    const Caso casos[] = {
        {0, "1 Kb"},
        {1023, "1 Kb"},
        {1024, "1 Kb"},
        {1536, "2 Kb"}, // 1,5: metade para o par
        {2048, "2 Kb"},
        {2560, "2 Kb"}, // 2,5: metade para o par
        {5.0 * 1048576, "5.120 Kb"},
        {1073741823, "1.048.576 Kb"},
        {1073741824, "1.024 Mb"},
        {1610612736.0 * 2, "3.072 Mb"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.bytes);
        EXPECT_EQ(s(FormataTamanho(c.bytes)), c.texto);
    }
}

// The format uses a point for decimals and a comma for thousands, and the result swaps them. A 0
// forces a digit, while # leaves out one that is not needed, so 0.5 in #.## loses its leading
// zero. Up to three sections separated by semicolons serve positive, negative and zero values.
// Halves round away from zero on the decimal digits: 2.675 gives 2,68 even though the stored
// double is slightly below it. A negative value that rounds to zero loses its sign.
TEST_P(FormatosEmDuasLocalidades, fValorComOsCodigosDeFormato) {
    struct Caso {
        double valor;
        const char* formato;
        const char* texto;
    };
    const Caso casos[] = {
        {1234.5, "default", "1.234,50"},
        {-1234.567, "default", "-1.234,57"},
        {0, "default", "0,00"},
        {-0.001, "0.00", "0,00"},
        {0.125, "0.00", "0,13"},
        {2.675, "0.00", "2,68"},
        {1234567, "#,##0", "1.234.567"},
        {999.999, "#,##0.00", "1.000,00"},
        {5, "0", "5"},
        {7, "000", "007"},
        {0.5, "#.##", ",5"},
        {1.256, "0.0#", "1,26"},
        {1.2, "0.0#", "1,2"},
        {1.5, "\"R$ \"#,##0.00", "R$ 1,50"},
        {-1, "0.00;(0.00)", "(1,00)"},
        {0, "0.00;(0.00);\"zero\"", "zero"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.valor << " em " << c.formato);
        EXPECT_EQ(s(fValor(c.valor, QString::fromUtf8(c.formato))), c.texto);
    }
}

// Month and day names come out in Portuguese under both locales. Single d and m are not padded,
// and text in single or double quotes is copied as it stands.
TEST_P(FormatosEmDuasLocalidades, DatasComOsCodigosDeFormato) {
    const QDateTime quarta(QDate(2025, 3, 5), QTime(14, 7, 9));
    struct Caso {
        const char* formato;
        const char* texto;
    };
    const Caso casos[] = {
        {"default", "05/03/2025"},
        {"dd/mm/yyyy hh:nn", "05/03/2025 14:07"},
        {"hh:mm", "14:07"}, // "m" depois de "h" são minutos
        {"d/m/yy", "5/3/25"},
        {"dddd, d 'de' mmmm 'de' yyyy", "quarta-feira, 5 de março de 2025"},
        {"ddd mmm", "qua mar"},
        {"yyyy", "2025"},
        {"yyyy-mm-dd\"T\"hh:nn:ss", "2025-03-05T14:07:09"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.formato);
        EXPECT_EQ(s(fData(quarta, QString::fromUtf8(c.formato))), c.texto);
    }
    EXPECT_EQ(s(fDataHora(quarta)), "05/03/2025 14:07:09");

    // Datas dos registros (dias desde 30/12/1899, hora como fração) e a data zero.
    const double dias = QDate(1899, 12, 30).daysTo(QDate(2025, 3, 5)) + 0.5;
    // The added 0.5 is half a day, hence 12:00:00. With the last argument true, a zero or invalid
    // date gives an empty text; with false, zero prints as its base day, 30/12/1899.
    EXPECT_EQ(s(fDataHora(dias, "default")), "05/03/2025 12:00:00");
    EXPECT_EQ(fData(0.0, "default", true), "");
    EXPECT_EQ(fDataHora(QDateTime(), "default", true), "");
    EXPECT_EQ(s(fData(0.0, "default", false)), "30/12/1899");
}

// The expected texts do not vary with the parameter, so running each test under en_US and pt_BR
// shows that the process locale has no influence. The locale name becomes the test suffix, which
// googletest restricts to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Localidades, FormatosEmDuasLocalidades,
                         ::testing::Values(QLocale(QLocale::English, QLocale::UnitedStates),
                                           QLocale(QLocale::Portuguese, QLocale::Brazil)),
                         [](const auto& info) { return info.param.name().toStdString(); });

// The mode picks the time part: 0 keeps it, 1 uses the start of the day, 2 its last second, and 7
// writes the date alone. Modes 1 and 2 together delimit a whole day. The output includes the
// double quotes, whereas SQLParaData is given the text without them.
TEST(DatasSQL, ModosEConversaoDeVolta) {
    const QDateTime data(QDate(2025, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(s(DataParaSQL(0, data)), "\"2025-03-05T14:07:09\"");
    EXPECT_EQ(s(DataParaSQL(1, data)), "\"2025-03-05T00:00:00\"");
    EXPECT_EQ(s(DataParaSQL(2, data)), "\"2025-03-05T23:59:59\"");
    EXPECT_EQ(s(DataParaSQL(7, data)), "\"2025-03-05\"");
    EXPECT_EQ(s(DiaParaSQL(QDate(2025, 3, 5))), "\"2025-03-05\"");

    EXPECT_EQ(SQLParaData("2025-03-05"), QDateTime(QDate(2025, 3, 5), QTime(0, 0)));
    EXPECT_EQ(SQLParaData("2025-03-05T14:07:09"), data);
    // A time must be complete down to the seconds, and the date must exist in the calendar:
    // 2025-02-30 has the right shape and still throws.
    for (const char* invalido : {"", "2025-03", "2025-03-0", "2025-03-05T14", "2025-03-05T14:07",
                                 "abcd-03-05", "2025-13-05", "2025-02-30", "2025-03-05T25:00:00"}) {
        SCOPED_TRACE(invalido);
        EXPECT_THROW(SQLParaData(QString::fromLatin1(invalido)), std::invalid_argument);
    }
}

// Day numbers run from 1 for Sunday to 7 for Saturday and repeat every seven, so 8 is Sunday again
// and 0 falls on Saturday.
TEST(NomesDeCalendario, MesesEDiasDaSemana) {
    const char* meses[] = {"Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
                           "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(s(NomeMes(QDate(2025, m, 10))), meses[m - 1]);

    const char* dias[] = {"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};
    for (int d = 1; d <= 7; ++d) {
        EXPECT_EQ(s(NomeDiaSemana(d)), dias[d - 1]);
        EXPECT_EQ(s(NomeDiaSemana(d + 7)), dias[d - 1]);
        // The cut is made on the QString, by characters. Cutting the UTF-8 bytes of Sábado at
        // three would leave Sá.
        EXPECT_EQ(NomeDiaSemana(d, true), QString::fromUtf8(dias[d - 1]).left(3));
    }
    EXPECT_EQ(s(NomeDiaSemana(0)), "Sábado"); // 30/12/1899
    // 2 de março de 2025 foi um domingo.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(s(NomeDiaSemanaData(QDate(2025, 3, 2).addDays(i))), dias[i]);
    EXPECT_EQ(s(NomeDiaSemanaData(QDate(2025, 3, 2), true)), "Dom");
    EXPECT_EQ(s(NomeDiaSemanaData(QDate(2025, 3, 8), true)), "Sáb");
}

// The step is total divided by partes, without the fraction and at least 1: 10 in 3 parts gives 3,
// so 3 is a step and 4 is not, and 5 in 10 parts makes 3 a step. The fraction of atual is dropped
// too, so 20.9 counts as 20. With zero parts, 50 of 100 is no step and 100 is.
TEST(EhPassoProgresso, MultiplosDoPasso) {
    struct Caso {
        int partes;
        int total;
        double atual;
        bool passo;
    };
    const Caso casos[] = {
        {10, 100, 0, true},  {10, 100, 10, true}, {10, 100, 15, false}, {10, 100, 20.9, true},
        {10, 5, 3, true},    {3, 10, 3, true},    {3, 10, 4, false},    {0, 100, 50, false},
        {0, 100, 100, true}, {0, 0, 0, true},     {-2, 10, 5, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.partes << " partes, " << c.total << " total, " << c.atual);
        EXPECT_EQ(EhPassoProgresso(c.partes, c.total, c.atual), c.passo);
    }
}

// A single ampersand disappears and a doubled one becomes one, as in menu captions. The letters â
// and Â stay as they are, unlike ê and ô, which lose the accent.
TEST(TiraAcentos, MapaECaracteresE) {
    struct Caso {
        const char* texto;
        const char* resultado;
    };
    const Caso casos[] = {
        {"Ação & Cia", "Acao  Cia"},
        {"&&", "&"},
        {"&á", "a"},
        {"âÂ", "âÂ"},
        {"áÁàÀãÃäÄéÉèÈëËÊêíÍìÌïÏóÓòÒõÕöÖÔôúÚùÙüÜçÇ", "aAaAaAaAeEeEeEEeiIiIiIoOoOoOoOOouUuUuUcC"},
        {"fim&", "fim"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(s(TiraAcentos(QString::fromUtf8(c.texto))), c.resultado);
    }
    // Without a second argument a built-in set of punctuation and the space are removed; with one,
    // the characters to remove are those given.
    EXPECT_EQ(s(TiraCaracteresEspeciais("a-b c(d)[e]{f}\"g\\h|i,j.k:l;m")), "abcdefghijklm");
    EXPECT_EQ(s(TiraCaracteresEspeciais("axbycz", "xyz")), "abc");
}

TEST(EmailValido, Enderecos) {
    struct Caso {
        const char* endereco;
        bool valido;
    };
    const Caso casos[] = {
        {"joao.silva@mail.empresa.com.br", true},
        {"  a@b.com  ", true},
        {"a_b-c@b.c1", true},
        {"a@b.com\r\n", true}, // aparado
        {"a@com", false},      // domínio sem ponto
        {"a.b@com", false},    // três partes, mas o domínio não tem ponto
        {"a@@b.com", false},
        {"a@b@c.com", false},
        {"a@b.c", false}, // domínio de topo de um caractere
        {"a..b@c.com", false},
        {"a@b..com", false},
        {"@b.com", false},
        {"a@.com", false},
        {"a@b.com.", false},
        {"a b@c.com", false},
        {"<a@b.com>", false},
        {"a@b.com?x", false},
        {"a@b\n.com", false},
        {"a@-.com", false},
        {"a@b.c_m", true},
        {"a@b.c+m", false},
        {"", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.endereco);
        EXPECT_EQ(EmailValido(QString::fromUtf8(c.endereco)), c.valido);
    }
}

// The result joins the addresses with semicolons. A name not yet quoted gets quotes, and the space
// before the angle bracket ends up inside them. A line break is dropped after a comma or semicolon
// but does not separate addresses by itself: two addresses with just a break between them give an
// empty result, as an invalid address does.
TEST(NormalizaEnderecos, NomesListasEQuebrasDeLinha) {
    struct Caso {
        const char* texto;
        const char* resultado;
    };
    const Caso casos[] = {
        {"joao@x.com", "joao@x.com"},
        {"João Silva <joao@x.com>", "\"João Silva \"<joao@x.com>"},
        {"João Silva < joao@x.com >", "\"João Silva \"<joao@x.com>"},
        {"\"Já Citado\" <a@x.com>", "\"Já Citado\" <a@x.com>"},
        {"a@x.com<b@y.com>", "\"a@x.com\"<b@y.com>"},
        {"joao@x.com, maria@y.com", "joao@x.com;maria@y.com"},
        {"<a@x.com><b@y.com>", "<a@x.com>;<b@y.com>"},
        {"a@x.com, b@y.com, c@z.com", "a@x.com;b@y.com;c@z.com"},
        {"invalido", ""},
        {"a@com", ""},
        {"", ""},
        {"a@x.com\r\n", "a@x.com"},
        {"a@x.com,\r\nb@y.com", "a@x.com;b@y.com"},
        {"a@x.com\r\nb@y.com", ""},
        {"Nome <a@x.com>\r\nBcc: evil@x.com", ""},
        {"a@x.com;\r\nBcc:evil@x.com", "a@x.com;Bcc:evil@x.com"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        const QString resultado = NormalizaEnderecos(QString::fromUtf8(c.texto));
        EXPECT_EQ(s(resultado), c.resultado);
        // Checked on each row, because a line break inside a mail header value would end that
        // header.
        EXPECT_FALSE(resultado.contains(u'\r') || resultado.contains(u'\n'));
    }
}

// The corners a and b belong to the rectangle themselves; one pixel beyond, such as x 9 or y 41,
// is outside.
TEST(PontoNoRetangulo, BordasIncluidas) {
    const QPoint a(10, 20), b(30, 40);
    EXPECT_TRUE(PontoNoRetangulo({10, 20}, a, b));
    EXPECT_TRUE(PontoNoRetangulo({30, 40}, a, b));
    EXPECT_TRUE(PontoNoRetangulo({15, 25}, a, b));
    EXPECT_FALSE(PontoNoRetangulo({9, 25}, a, b));
    EXPECT_FALSE(PontoNoRetangulo({15, 41}, a, b));
}

} // namespace
