// The sixteen report script functions: their declarations, Extenso and JustPPMemo tables (also
// read back from a PDF), temporary variables per rendering on two threads at once, ExecSQL on a
// real database.
#include "model/dbRelatorios.h"
#include "platform/report/Devices.h"
#include "reports/untRapFunc001.h"
#include "support/banco_teste.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Goes through the registry by name, so a test exercises the same call path and argument check as
// a report script. An unregistered name throws with the name in it, instead of calling through an
// empty result.
QVariant chama(const char* nome, const QVariantList& args, report::ScriptContext* c = nullptr) {
    const auto f = report::FunctionRegistry::find(QString::fromLatin1(nome));
    if (!f)
        throw std::runtime_error(std::string("missing function ") + nome);
    return f->call(args, c);
}

// Writes the pages to a PDF in a temporary folder and has pdftotext send the text to its standard
// output ("-"). The folder goes away on return, so the output is read before that. If the tool
// cannot run, the text is empty and the callers' contains checks fail.
QString pdfTexto(const report::PageList& pl) {
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("r.pdf");
    report::writePdf(pl, arquivo);
    QProcess p;
    p.start("pdftotext", {"-layout", arquivo, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Builds a one-column table with one row per value. The variants go in with their own types, so
// one column can mix text such as "1234,56" with a number such as 2.5.
std::shared_ptr<orm::ResultTable> tabela(const QString& coluna, const QVariantList& valores) {
    auto t = std::make_shared<orm::ResultTable>();
    orm::Column c;
    c.name = coluna;
    t->addColumn(c);
    for (const QVariant& v : valores)
        t->appendRow()[0] = v;
    return t;
}

report::Layout layoutDeUmaColuna(const QString& detalheOnPrint, const QString& sumarioOnPrint = QString()) {
    using namespace report;
    Layout l;
    l.page.width = 200;
    l.page.height = 280;
    // Must equal the name given to DataSet::add in the tests, as must the field V and the column
    // name passed to tabela.
    l.report.pipeline = "dbT";
    Band d;
    d.type = BandType::Detail;
    d.height = 6;
    Component c;
    c.type = ComponentType::DataText;
    c.name = "dbV";
    c.field = "V";
    c.width = 190;
    c.height = 5;
    c.onPrint = detalheOnPrint;
    d.components.push_back(c);
    l.report.detail = d;
    // An empty summary script leaves the layout with no summary band at all, not with a blank one.
    if (!sumarioOnPrint.isEmpty()) {
        Band s;
        s.type = BandType::Summary;
        s.height = 6;
        Component t;
        t.type = ComponentType::Label;
        t.name = "lbTotal";
        t.width = 190;
        t.height = 5;
        t.onPrint = sumarioOnPrint;
        s.components.push_back(t);
        l.report.summary = s;
    }
    return l;
}

} // namespace

TEST(RapFunc, SixteenFunctionsWithTheirDeclarations) {
    RegistraFuncoesRelatorio();
    const std::pair<const char*, const char*> esperadas[] = {
        {"Extenso", "function Extenso(const S: string): string;"},
        {"SetTempVar", "function SetTempVar( VarName, Value : string ): string;"},
        {"GetTempVar", "function GetTempVar( VarName : string ): string;"},
        {"GetTempVarPos", "function GetTempVarPos( Pos : integer ): string;"},
        {"StringReplace", "function StringReplace( VarName, Oque, PeloQue : string ): string;"},
        {"VarToFloatDef", "function VarToFloatDef( Valor : variant ): extended;"},
        {"PegaPathLogo", "function PegaPathLogo: string;"},
        {"PoeTrail", "function PoeTrail( sTexto : string; FontSize, LabelWidth : integer; sNomeFonte : "
                     "string ): string;"},
        {"ValorToFloat", "function ValorToFloat( sValor : string ): extended;"},
        {"ExecSQL", "function ExecSQL( sSQL, sRetorno : string ): string;"},
        {"JustPPMemo", "function JustPPMemo( mCad : string; mMax : integer ): string;"},
        {"PegaNomeEmpresa", "function PegaNomeEmpresa: string;"},
        {"PegaRazaoEmpresa", "function PegaRazaoEmpresa: string;"},
        {"PegaParametros", "function PegaParametros: string;"},
        {"PegaTitulo", "function PegaTitulo: string;"},
        {"FileExists", "function FileExists( sPath : string ): string;"},
    };
    // The loop below only proves that the listed functions exist; the count is what catches a
    // seventeenth one added without its declaration being listed here.
    ASSERT_EQ(NomesFuncoesRelatorio().size(), 16);
    for (const auto& [nome, declaracao] : esperadas) {
        const auto f = report::FunctionRegistry::find(QString::fromLatin1(nome));
        ASSERT_TRUE(f) << nome;
        EXPECT_EQ(f->declaration, QString::fromLatin1(declaracao));
    }
    // Too few arguments is a clear error, naming the declaration.
    try {
        // One argument where three are declared. Reaching FAIL means the call was let through, and
        // an exception of another type would pass by the catch and fail the test too.
        chama("StringReplace", {"a"});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("StringReplace espera 3"), std::string::npos) << e.what();
    }
}

TEST(RapFunc, ExtensoSpellsAmountsWithTheirCents) {
    // With a comma present, dots are thousands separators; without one, a dot is the decimal mark,
    // so "1.234,56" and "1234.56" read the same. Cents are cut, not rounded: "19,999" gives 99 and
    // "0,001" gives nothing. "0,29" must stay 29, although 0.29 * 100 in binary floating point
    // falls just below it. Zero, negatives and 2147483647 give empty text; 2147483646 is the
    // largest value spelled here.
    const std::pair<const char*, const char*> casos[] = {
        {"1234", "Hum Mil Duzentos e Trinta e Quatro Reais"},
        {"2,50", "Dois Reais e Cinqüenta Centavos"},
        {"1,00", "Hum Real"},
        {"0,50", "Cinqüenta Centavos"},
        {"0,01", "Hum Centavo"},
        {"150", "Cento e Cinqüenta Reais"},
        {"1100", "Hum Mil Cem Reais"},
        {"1110", "Hum Mil Cento e Dez Reais"},
        {"1234,56", "Hum Mil Duzentos e Trinta e Quatro Reais e Cinqüenta e Seis Centavos"},
        {"1.234,56", "Hum Mil Duzentos e Trinta e Quatro Reais e Cinqüenta e Seis Centavos"},
        {"1234.56", "Hum Mil Duzentos e Trinta e Quatro Reais e Cinqüenta e Seis Centavos"},
        {"0,29", "Vinte e Nove Centavos"},
        {"19,999", "Dezenove Reais e Noventa e Nove Centavos"},
        {"1000000", "Hum Milhão Reais"},
        {"2000000,10", "Dois Milhões Reais e Dez Centavos"},
        {"1001000", "Hum Milhão Hum Mil Reais"},
        {"2147483646",
         "Dois Bilhões Cento e Quarenta e Sete Milhões Quatrocentos e Oitenta e Três Mil Seiscentos e "
         "Quarenta e Seis Reais"},
        {"2147483647", ""},
        {"0", ""},
        {"0,001", ""},
        {"-5", ""},
    };
    for (const auto& [valor, texto] : casos)
        EXPECT_EQ(Extenso(QString::fromLatin1(valor)), QString::fromUtf8(texto)) << valor;
    // Text that is no number throws, unlike the amounts out of range above, which give empty text.
    EXPECT_THROW(Extenso("doze"), std::invalid_argument);
}

TEST(RapFunc, ExtensoTableReadBackFromPdf) {
    report::DataSet dados;
    // The 2.5 is a double among strings: the component shows it as "2.5", so Extenso gets a dot as
    // the decimal mark.
    dados.add("dbT", tabela("V", {"1234,56", "0,50", "150", 2.5, "1100"}));
    // The script appends to its own text, so each printed line holds the input beside its result
    // and can be looked up as one string.
    const report::PageList pl =
        report::render(layoutDeUmaColuna("this.text = this.text + ' = ' + Extenso(this.text);"), dados);
    const QString texto = pdfTexto(pl);
    for (const char* linha :
         {"1234,56 = Hum Mil Duzentos e Trinta e Quatro Reais e Cinqüenta e Seis Centavos",
          "0,50 = Cinqüenta Centavos", "150 = Cento e Cinqüenta Reais",
          "2.5 = Dois Reais e Cinqüenta Centavos", "1100 = Hum Mil Cem Reais"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(linha))) << linha << "\n" << texto.toStdString();
}

TEST(RapFunc, JustPPMemoReturnsExactlyTheAskedLength) {
    // Blanks around the text are dropped, then the missing ones are shared among the gaps, the
    // first gap taking the odd one: "a b c" in 7 has 4 blanks for 2 gaps, two each; in 6 it has 3,
    // so two and one. A single word is padded on the right, and a text too long is cut. "a b" in
    // 10 puts 7 blanks in the gap and 1 at the end.
    struct Caso {
        const char* texto;
        int largura;
        const char* resultado;
    } casos[] = {
        {"a b c", 7, "a  b  c"},
        {"a b c", 6, "a  b c"},
        {"  a b  ", 4, "a  b"},
        {"abcdef", 3, "abc"},
        {"sem", 6, "sem   "},
        {"a b", 10, "a       b "},
        {"um dois tres", 16, "um   dois   tres"},
        {"x", 0, ""},
    };
    for (const Caso& c : casos) {
        const QString r = JustPPMemo(QString::fromLatin1(c.texto), c.largura);
        EXPECT_EQ(r, QString::fromLatin1(c.resultado)) << c.texto << " / " << c.largura;
        EXPECT_EQ(r.size(), std::max(0, c.largura));
    }
    // The text has 36 characters, so the widths from 1 to 79 cover both cutting and stretching.
    // Its accented letters also show that the length counts characters and not UTF-8 bytes.
    for (int largura = 1; largura < 80; ++largura)
        EXPECT_EQ(JustPPMemo("Relatório de chamados abertos no mês", largura).size(), largura);
    // In a rendering, with a fixed-pitch font: both lines begin and end at the same place in the PDF.
    report::DataSet dados;
    dados.add("dbT", tabela("V", {"a b c", "linha de texto justificada"}));
    report::Layout l = layoutDeUmaColuna("this.text = '[' + JustPPMemo(this.text, 30) + ']';");
    // Equal character counts give equal printed widths only in a fixed-pitch font; the brackets
    // added by the script mark where each line begins and ends.
    l.report.detail->components[0].font.family = "DejaVu Sans Mono";
    QTemporaryDir dir;
    report::writePdf(report::render(l, dados), dir.filePath("j.pdf"));
    QProcess p;
    p.start("pdftotext", {"-bbox", dir.filePath("j.pdf"), "-"});
    p.waitForFinished(60000);
    const QString bbox = QString::fromUtf8(p.readAllStandardOutput());
    // Finds the first word with exactly this text in the pdftotext -bbox output and returns its
    // left edge (group 1) or right edge (group 2), or -1 if it is absent. The word is escaped
    // because "[" has a meaning in a regular expression.
    auto borda = [&bbox](const QString& palavra, int grupo) {
        const QRegularExpression re(
            QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" "
                           "yMax=\"[0-9.]+\">%1</word>")
                .arg(QRegularExpression::escape(palavra)));
        const auto m = re.match(bbox);
        return m.hasMatch() ? m.captured(grupo).toDouble() : -1.0;
    };
    // Needed before the comparisons: two absent words would both give -1 and count as aligned.
    ASSERT_GT(borda("[a", 1), 0) << bbox.toStdString();
    EXPECT_NEAR(borda("[a", 1), borda("[linha", 1), 0.2);
    EXPECT_NEAR(borda("c]", 2), borda("justificada]", 2), 0.2);
    // "c]" is two characters wide, so half its width is one character. In 30 columns "a b c" has
    // 27 blanks for two gaps, 13 or 14 each, so the gap after "[a" must be wider than ten
    // characters.
    EXPECT_GT(borda("b", 1) - borda("[a", 2), 10 * (borda("c]", 2) - borda("c]", 1)) / 2);
}

TEST(RapFunc, TemporaryVariablesMatchTheWholeNameInAnyCase) {
    TContextoRelatorio c;
    // A variable never set reads as "0", which lets a script add to a total without setting it
    // first.
    EXPECT_EQ(chama("GetTempVar", {"Total"}, &c).toString(), "0");
    // SubTotal is stored before Total on purpose: a search for "Total" inside the stored names
    // would find this one first.
    chama("SetTempVar", {"SubTotal", "5"}, &c);
    chama("SetTempVar", {"Total", 10}, &c);
    EXPECT_EQ(chama("GetTempVar", {"TOTAL"}, &c).toString(), "10");
    EXPECT_EQ(chama("GetTempVar", {"subtotal"}, &c).toString(), "5");
    // Setting a name in another case replaces the entry in its place and takes the new spelling,
    // so position 1 below reads "total=11" and no third entry appears.
    chama("SetTempVar", {"total", "11"}, &c);
    EXPECT_EQ(chama("GetTempVar", {"Total"}, &c).toString(), "11");
    EXPECT_EQ(chama("GetTempVar", {"SubTotal"}, &c).toString(), "5");
    EXPECT_EQ(chama("GetTempVarPos", {0}, &c).toString(), "SubTotal=5");
    EXPECT_EQ(chama("GetTempVarPos", {1}, &c).toString(), "total=11");
    // Positions count from zero in the order of first setting; one past the end or below zero
    // gives "0", as an unknown name does.
    EXPECT_EQ(chama("GetTempVarPos", {2}, &c).toString(), "0");
    EXPECT_EQ(chama("GetTempVarPos", {-1}, &c).toString(), "0");
    // Without a report context the variables cannot be kept: a clear error.
    EXPECT_THROW(chama("GetTempVar", {"Total"}, nullptr), std::runtime_error);
}

TEST(RapFunc, TemporaryVariablesOfTwoRenderingsAtOnceNeverMix) {
    // Each rendering adds its rows into "Total" and prints it in the summary; both run at once,
    // in two passes (the second pass starts from empty variables).
    const report::Layout l =
        layoutDeUmaColuna("SetTempVar('Total', String(VarToFloatDef(GetTempVar('Total')) + this.value));",
                          "this.text = 'Total: ' + GetTempVar('total');");
    // The sum of 1 to 300 is 300 * 301 / 2 = 45150, and the second table's is a thousand times
    // that. Variables kept from the first pass would double a total to 90300.
    QVariantList a, b;
    for (int i = 1; i <= 300; ++i) {
        a << i;
        b << i * 1000;
    }
    report::DataSet da, db;
    da.add("dbT", tabela("V", a));
    db.add("dbT", tabela("V", b));
    report::PageList pa, pb;
    std::string erro;
    // An exception leaving a thread's function would end the whole program, so it is caught here
    // and its text is checked after the joins.
    auto roda = [&l, &erro](const report::DataSet& d, report::PageList& saida) {
        try {
            report::RenderOptions o;
            // The context holds the temporary variables, so each rendering gets its own, while
            // both threads read the same layout.
            o.context = std::make_shared<TContextoRelatorio>();
            saida = report::render(l, d, o);
        } catch (const std::exception& e) {
            erro = e.what();
        }
    };
    std::thread t1(roda, std::cref(da), std::ref(pa));
    std::thread t2(roda, std::cref(db), std::ref(pb));
    t1.join();
    t2.join();
    ASSERT_EQ(erro, "");
    EXPECT_TRUE(pdfTexto(pa).contains("Total: 45150"));
    EXPECT_TRUE(pdfTexto(pb).contains("Total: 45150000"));
}

class RapFuncBanco : public BancoTeste {};

TEST_F(RapFuncBanco, ExecSqlReadsOneValueAndNeverWrites) {
    ASSERT_TRUE(db->execute("insert into Relatorios (Nome, Pasta) values ('Chamados', 'Suporte@')"));
    TContextoRelatorio c;
    // A plain pointer: the fixture keeps the database, and ExecSQL reaches it through the context.
    c.Dados = db.get();
    EXPECT_EQ(
        chama("ExecSQL", {"select Nome from Relatorios where Pasta = 'Suporte@'", "Nome"}, &c).toString(),
        "Chamados");
    // The column to return is matched by name without regard to case.
    EXPECT_EQ(
        chama("ExecSQL", {"select Nome from Relatorios where Pasta = 'Suporte@'", "NOME"}, &c).toString(),
        "Chamados");
    EXPECT_EQ(chama("ExecSQL", {"select count(*) as N from Relatorios", "N"}, &c).toString(), "1");
    // An unknown column, no row, a write, two statements, a syntax error: all empty, nothing changed.
    for (const char* sql : {"select Nome from Relatorios where ID < 0", "delete from Relatorios",
                            "select 1 as Nome; delete from Relatorios", "selec Nome frm Relatorios",
                            "update Relatorios set Nome = 'x'"})
        EXPECT_EQ(chama("ExecSQL", {sql, "Nome"}, &c).toString(), "") << sql;
    EXPECT_EQ(chama("ExecSQL", {"select Nome from Relatorios", "Outra"}, &c).toString(), "");
    // The count shows that neither delete ran; the name read next shows that the update did not
    // either, which a count would miss.
    EXPECT_EQ(Linhas(TSQLRelatorios::Def()), 1);
    EXPECT_EQ(chama("ExecSQL", {"select Nome from Relatorios", "Nome"}, &c).toString(), "Chamados");
}

TEST(RapFunc, NumbersFilesAndTheRenderingsTexts) {
    // Null or unreadable values become 0 here, while ValorToFloat throws on text it cannot read,
    // such as "R$ 5".
    EXPECT_EQ(VarToFloatDef(QVariant()), 0);
    EXPECT_EQ(VarToFloatDef("1.234,5"), 1234.5);
    EXPECT_EQ(VarToFloatDef("12,5"), 12.5);
    EXPECT_EQ(VarToFloatDef("abc"), 0);
    EXPECT_EQ(VarToFloatDef(7), 7);
    EXPECT_EQ(ValorToFloat("1.234.567,89"), 1234567.89);
    EXPECT_THROW(ValorToFloat("R$ 5"), std::invalid_argument);
    EXPECT_EQ(chama("StringReplace", {"a-b-c", "-", "+"}).toString(), "a+b+c");
    // The search minds case, so only the small letters change, and an empty search text leaves the
    // input as it is.
    EXPECT_EQ(chama("StringReplace", {"aAa", "a", "x"}).toString(), "xAx");
    EXPECT_EQ(chama("StringReplace", {"abc", "", "x"}).toString(), "abc");
    EXPECT_EQ(chama("PoeTrail", {"texto", 10, 100, "Arial"}).toString(), "");

    QTemporaryDir dir;
    EXPECT_EQ(chama("FileExists", {dir.filePath("nada.txt")}).toString(), "N");
    // Answers are the letters "S" and "N", and a folder counts as "N" although its path exists.
    EXPECT_EQ(chama("FileExists", {dir.path()}).toString(), "N");
    TContextoRelatorio c;
    c.sPastaPrograma = dir.path();
    // The same call before and after the file is created: the logo is looked for in sPastaPrograma
    // each time, and an empty file is enough to be found.
    EXPECT_EQ(chama("PegaPathLogo", {}, &c).toString(), "");
    QFile logo(dir.filePath("logo.png"));
    ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
    logo.close();
    EXPECT_EQ(chama("PegaPathLogo", {}, &c).toString(), dir.filePath("logo.png"));
    EXPECT_EQ(chama("FileExists", {dir.filePath("logo.png")}).toString(), "S");

    c.sTitulo = "Título";
    c.sParametros_Descricao = "Status igual a Aberto";
    c.sNomeEmpresa = "Relatório de várias empresas";
    c.sRazaoEmpresa = "Códigos: 1,2";
    EXPECT_EQ(chama("PegaTitulo", {}, &c).toString(), "Título");
    EXPECT_EQ(chama("PegaParametros", {}, &c).toString(), "Status igual a Aberto");
    EXPECT_EQ(chama("PegaNomeEmpresa", {}, &c).toString(), "Relatório de várias empresas");
    EXPECT_EQ(chama("PegaRazaoEmpresa", {}, &c).toString(), "Códigos: 1,2");
    // Without a context the title is empty text, whereas GetTempVar throws.
    EXPECT_EQ(chama("PegaTitulo", {}, nullptr).toString(), "");
}
