// The report engine over in-memory result tables: pagination, groups and totals, master-detail,
// page numbers, stretched memos, scripts and their watchdog, and the errors of bad layouts.
#include "report_fixture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <thread>

using namespace report;
using namespace report_test;

namespace {

// Builds a table with the integer column N running from 1 to n and the text column Nome holding
// "Linha 1", "Linha 2" and so on. N equals the row's position, so a test can spot a lost, repeated
// or misplaced row from its text alone. With n = 0 the loop adds nothing and the table has columns
// but no rows.
std::shared_ptr<orm::ResultTable> numbers(int n) {
    std::vector<std::vector<QVariant>> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back({i, QStringLiteral("Linha %1").arg(i)});
    return table({"N", "Nome"}, rows);
}

// Shared by several tests, which depend on two of its traits. The three bands of 10 mm give the
// page counts worked out below, and the layout holds no script, which the single-pass and
// no-engine tests need. Changing a height or adding a handler here breaks those tests.
const char* kPaged = R"({
  "pipeline": "dbT",
  "bands": [
    {"type": "pageHeader", "height": 10, "components": [
      {"type": "label", "name": "lbCab", "text": "Cabeçalho", "width": 60, "height": 5}]},
    {"type": "detail", "height": 10, "components": [
      {"type": "dataText", "name": "dbN", "field": "N", "width": 20, "height": 5},
      {"type": "dataText", "name": "dbNome", "field": "Nome", "left": 20, "width": 50, "height": 5}]},
    {"type": "pageFooter", "height": 10, "components": [
      {"type": "systemVariable", "name": "lbPagina", "variable": "pageNofM", "format": "Página %1 de %2",
       "width": 80, "height": 5}]}
  ]})";

} // namespace

TEST(ReportEngine, PaginatesDetailRowsBetweenHeaderAndFooter) {
    DataSet data;
    data.add("dbT", numbers(100));
    const PageList pl = render(layout(kPaged), data);
    // Body: 100 - 2*10 margins - 10 header - 10 footer = 60 mm, six rows of 10 mm a page.
    ASSERT_EQ(pl.pageCount(), 17);
    // Runs on across the pages instead of restarting, so a row dropped or printed twice at a page
    // break shifts the numbers after it and fails the comparison.
    int expected = 1;
    for (int p = 0; p < pl.pageCount(); ++p) {
        const auto rows = itemsOf(pl, p, "dbN");
        // Sixteen full pages take 16 * 6 = 96 rows, which leaves 4 for the seventeenth.
        ASSERT_EQ(int(rows.size()), p < 16 ? 6 : 4) << "page " << p + 1;
        for (const Item* it : rows) {
            EXPECT_EQ(it->text, QString::number(expected++));
            // The body starts at 20 mm: the 10 mm margin plus the 10 mm page header. The small
            // tolerance absorbs rounding from adding up band heights.
            EXPECT_GE(it->rect.top(), 20.0 - 1e-6);
            // Adds the band's height of 10, not the item's own 5, because the whole band has to
            // fit above the footer at 80 mm.
            EXPECT_LE(it->rect.top() + 10, 80.0 + 1e-6);
        }
        ASSERT_EQ(itemsOf(pl, p, "lbCab").size(), 1u);
        EXPECT_DOUBLE_EQ(itemsOf(pl, p, "lbCab")[0]->rect.top(), 10.0);
        ASSERT_EQ(itemsOf(pl, p, "lbPagina").size(), 1u);
        // The footer keeps its place at 100 - 10 margin - 10 height = 80 mm, also on the last
        // page, where the four rows end at 60 mm.
        EXPECT_DOUBLE_EQ(itemsOf(pl, p, "lbPagina")[0]->rect.top(), 80.0);
        EXPECT_EQ(itemsOf(pl, p, "lbPagina")[0]->text, QStringLiteral("Página %1 de 17").arg(p + 1));
    }
    // After row 100 the counter has moved one past it. This catches rows missing at the end, which
    // the comparisons inside the loop cannot see.
    EXPECT_EQ(expected, 101);
}

// Prints the same page count in two ways, through a script and through a system variable, and
// renders with two passes and then with one. The script gets the count just in the two-pass case,
// while the variable is right in both.
TEST(ReportEngine, PageCountIsKnownToScriptsOnlyInTheSecondPass) {
    DataSet data;
    data.add("dbT", numbers(13));
    const QString rep = R"({
      "pipeline": "dbT",
      "bands": [
        {"type": "detail", "height": 10, "components": [
          {"type": "dataText", "name": "dbN", "field": "N", "width": 20, "height": 5}]},
        {"type": "pageFooter", "height": 10, "components": [
          {"type": "label", "name": "lbConta", "width": 80, "height": 5,
           "onPrint": "this.text = 'p' + report.pageNumber + '/' + report.pageCount + ' pass ' + report.pass;"},
          {"type": "systemVariable", "name": "lbPag", "variable": "pageNofM", "top": 5, "width": 80, "height": 5}]}
      ]})";
    // Body 70 mm: seven rows a page, two pages.
    const PageList two = render(layout(rep, 100, true), data);
    // The texts come from the second pass, so what the scripts wrote in the first one does not
    // reach the pages. With 13 rows, the pages hold 7 and 6.
    EXPECT_EQ(textsOf(two, "lbConta"), QStringList({"p1/2 pass 2", "p2/2 pass 2"}));
    EXPECT_EQ(textsOf(two, "lbPag"), QStringList({"Page 1 of 2", "Page 2 of 2"}));
    // One pass: the page count is filled in afterwards, but a script cannot know it.
    const PageList one = render(layout(rep, 100, false), data);
    EXPECT_EQ(textsOf(one, "lbPag"), QStringList({"Page 1 of 2", "Page 2 of 2"}));
    // In a single pass the script reads a page count of 0 on both pages, since its text is fixed
    // before the last page exists.
    EXPECT_EQ(textsOf(one, "lbConta"), QStringList({"p1/0 pass 1", "p2/0 pass 1"}));
}

// Only scripts need the first of two passes: a two-pass layout without them is rendered once (the
// caller's context starts one pass) and gives the same pages, page counts included.
TEST(ReportEngine, ATwoPassLayoutWithoutScriptsIsRenderedOnce) {
    // A context that records the number of each pass as it starts, so the test can see how often
    // the engine went through the data and not just what came out.
    struct Passes : ScriptContext {
        std::vector<int> started;
        void startPass(int pass) override { started.push_back(pass); }
    };
    DataSet data;
    data.add("dbT", numbers(100));
    RenderOptions opt;
    // A fixed clock keeps the moment of rendering out of the byte comparison below, so a
    // difference there comes from the pages themselves.
    opt.now = QDateTime(QDate(2026, 12, 17), QTime(8, 0));
    auto passes = std::make_shared<Passes>();
    // The same object serves the three renderings of this test, and its list grows with each one.
    // That is why it is checked before the second rendering and cleared before the third.
    opt.context = passes;
    const PageList once = render(layout(kPaged, 100, true), data, opt);
    EXPECT_EQ(passes->started, std::vector<int>({1}));
    EXPECT_EQ(textsOf(once, "lbPagina").last(), QStringLiteral("Página 17 de 17"));
    // Compares the binary form, so positions and fonts kept in it count as well as texts. This
    // rendering also adds a pass to the shared list, after the check above has been made.
    EXPECT_EQ(once.toBinary(), render(layout(kPaged, 100, false), data, opt).toBinary());
    // A script anywhere may read the page count: two passes.
    passes->started.clear();
    // The script never mentions the page count. Its mere presence is enough to bring the first
    // pass back.
    render(layout(kPaged, 100, true, QStringLiteral("var x = 1;")), data, opt);
    EXPECT_EQ(passes->started, std::vector<int>({1, 2}));
}

// Feeds unsorted rows through a sorted, grouped layout and checks the totals at three levels:
// running within a group, closing a group, and over the whole report. The groups are A with 1, 2,
// 3, then B with 10.5 and 20, then C with 7.
TEST(ReportEngine, GroupsPrintHeadersFootersAndTotalsInSortedOrder) {
    DataSet data;
    // The groups are mixed on purpose. Without the sort, a group would break at each change of
    // Grupo, and A and B would appear more than once.
    data.add("dbV",
             table({"Grupo", "Valor"}, {{"B", 10.5}, {"A", 1}, {"C", 7}, {"A", 2}, {"B", 20}, {"A", 3}}));
    const QString rep = R"({
      "pipeline": "dbV",
      "sort": [{"field": "Grupo"}],
      "groups": [{"name": "grpGrupo", "field": "Grupo",
        "header": {"height": 5, "components": [
          {"type": "dataText", "name": "dbGrupo", "field": "Grupo", "width": 30, "height": 5}]},
        "footer": {"height": 5, "components": [
          {"type": "calc", "name": "clSoma", "field": "Valor", "function": "sum", "reset": "group:grpGrupo",
           "format": "#,##0.00", "width": 20, "height": 5},
          {"type": "calc", "name": "clConta", "function": "count", "reset": "group:grpGrupo", "left": 20,
           "width": 10, "height": 5},
          {"type": "calc", "name": "clMedia", "field": "Valor", "function": "average", "reset": "group:grpGrupo",
           "format": "0.00", "left": 30, "width": 10, "height": 5},
          {"type": "calc", "name": "clMax", "field": "Valor", "function": "max", "reset": "group:grpGrupo",
           "left": 40, "width": 10, "height": 5}]}}],
      "bands": [
        {"type": "detail", "height": 5, "components": [
          {"type": "dataText", "name": "dbValor", "field": "Valor", "width": 20, "height": 5},
          {"type": "calc", "name": "clCorrente", "field": "Valor", "reset": "group:grpGrupo", "left": 20,
           "width": 20, "height": 5}]},
        {"type": "summary", "height": 5, "components": [
          {"type": "calc", "name": "clTotal", "field": "Valor", "function": "sum", "format": "R$ #,##0.00",
           "width": 40, "height": 5},
          {"type": "calc", "name": "clMin", "field": "Valor", "function": "min", "left": 40, "width": 20,
           "height": 5}]}
      ]})";
    RenderOptions opt;
    opt.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
    // At 200 mm everything fits on one page: three groups with 5 mm headers and footers, six rows
    // of 5 mm and a 5 mm summary make 65 mm. Page breaks therefore cannot disturb the order
    // checked below.
    const PageList pl = render(layout(rep, 200), data, opt);
    ASSERT_EQ(pl.pageCount(), 1);
    EXPECT_EQ(textsOf(pl, "dbGrupo"), QStringList({"A", "B", "C"}));
    // Within a group the rows keep their order from the table, because the sort looks at Grupo
    // alone. The decimal comma comes from the Brazilian locale, even without a format.
    EXPECT_EQ(textsOf(pl, "dbValor"), QStringList({"1", "2", "3", "10,5", "20", "7"}));
    // clCorrente names no function and acts as a sum. Placed in the detail band, it prints the
    // total so far: 1, then 1 + 2 = 3, then 6, and starts again at 10.5 when group B begins.
    EXPECT_EQ(textsOf(pl, "clCorrente"), QStringList({"1", "3", "6", "10,5", "30,5", "7"}));
    EXPECT_EQ(textsOf(pl, "clSoma"), QStringList({"6,00", "30,50", "7,00"}));
    EXPECT_EQ(textsOf(pl, "clConta"), QStringList({"3", "2", "1"}));
    // The averages divide by the rows of the group: 6 / 3 = 2 for A and 30.5 / 2 = 15.25 for B.
    EXPECT_EQ(textsOf(pl, "clMedia"), QStringList({"2,00", "15,25", "7,00"}));
    EXPECT_EQ(textsOf(pl, "clMax"), QStringList({"3", "20", "7"}));
    // Without a reset the sum runs over all groups: 6 + 30.5 + 7 = 43.5.
    EXPECT_EQ(textsOf(pl, "clTotal"), QStringList({"R$ 43,50"}));
    EXPECT_EQ(textsOf(pl, "clMin"), QStringList({"1"}));
    // The group footer comes right after its group's last detail row.
    const QStringList all = pl.pageTexts(0);
    // The list search matches whole texts, so "B" finds the header of group B and not part of
    // another text. Both texts are known to be present from the checks above; a missing one would
    // give -1 and could make the comparison pass wrongly.
    EXPECT_LT(all.indexOf("6,00"), all.indexOf("B"));
    // Spreadsheets keep the numbers behind the texts.
    ASSERT_TRUE(itemsOf(pl, 0, "clTotal")[0]->number.has_value());
    // The item holds the plain value 43.5 beside its text "R$ 43,50", so an export need not parse
    // a currency text written for one locale.
    EXPECT_DOUBLE_EQ(*itemsOf(pl, 0, "clTotal")[0]->number, 43.5);
    // The option's sort field replaces the layout's order.
    opt.sortField = "Valor";
    const PageList byValue = render(layout(rep, 200), data, opt);
    // The order is numeric: compared as text, "10,5" would come before "2". The groups now follow
    // the values too, giving A, C and then B.
    EXPECT_EQ(textsOf(byValue, "dbValor"), QStringList({"1", "2", "3", "7", "10,5", "20"}));
}

// Runs one nested layout under both settings of the link's skip flag. The detail rows arrive mixed
// and ticket 2 has none, so the output shows the matching by key as well as the treatment of an
// empty master.
TEST(ReportEngine, MasterDetailPrintsEachMastersRowsAndSkipsEmptyOnes) {
    const auto tickets = table({"ID", "Assunto"}, {{1, "Impressora"}, {2, "Sem itens"}, {3, "Rede"}});
    const auto itens = table({"ID_Ticket", "Texto"}, {{3, "r1"}, {1, "i1"}, {1, "i2"}, {3, "r2"}, {3, "r3"}});
    const QString rep = R"({
      "pipeline": "dbTickets",
      "bands": [
        {"type": "detail", "height": 6, "components": [
          {"type": "dataText", "name": "dbAssunto", "field": "Assunto", "width": 40, "height": 5},
          {"type": "subReport", "name": "srItens", "top": 5, "left": 5, "width": 70, "height": 5, "report": {
            "pipeline": "dbItens",
            "bands": [
              {"type": "detail", "height": 4, "components": [
                {"type": "dataText", "name": "dbTexto", "field": "Texto", "width": 30, "height": 4},
                {"type": "dataText", "name": "dbDoTicket", "pipeline": "dbTickets", "field": "ID", "left": 30,
                 "width": 10, "height": 4}]},
              {"type": "summary", "height": 4, "components": [
                {"type": "calc", "name": "clItens", "function": "count", "width": 20, "height": 4}]}]}}]}
      ]})";
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skip when empty" : "print when empty");
        DataSet data;
        data.add("dbTickets", tickets);
        data.add("dbItens", itens);
        // The link ties ID in dbTickets to ID_Ticket in dbItens. Its last value decides whether a
        // master without matching rows is left out altogether or still prints its own band.
        data.links.push_back({"dbTickets", "ID", "dbItens", "ID_Ticket", skip});
        const PageList pl = render(layout(rep, 200), data);
        ASSERT_EQ(pl.pageCount(), 1);
        // Read the list as master, then pairs of detail text and ticket ID, then the count. For
        // "Impressora" that is i1 with 1, i2 with 1, and 2 items. The ID comes from the outer
        // pipeline, so it also proves that the inner report sees the current master row.
        EXPECT_EQ(pl.pageTexts(0), skip ? QStringList({"Impressora", "i1", "1", "i2", "1", "2", "Rede", "r1",
                                                       "3", "r2", "3", "r3", "3", "3"})
                                        : QStringList({"Impressora", "i1", "1", "i2", "1", "2", "Sem itens",
                                                       "Rede", "r1", "3", "r2", "3", "r3", "3", "3"}));
        const QString pdf = pdfText(pl);
        EXPECT_EQ(pdf.contains("Sem itens"), !skip);
        // How the PDF text is spaced depends on where the pieces stand on the page, so the pattern
        // accepts whatever white space lies between them and checks just the order.
        EXPECT_TRUE(pdf.contains(QRegularExpression("Rede\\s+r1\\s+3\\s+r2\\s+3\\s+r3\\s+3\\s+3")))
            << pdf.toStdString();
        // (a master without detail rows prints no sub-report at all, not even its summary)
        // The sub-report is indented by its position in the band and starts below the band's content.
        const Item* first = itemsOf(pl, 0, "dbTexto").front();
        // The 10 mm page margin plus the sub-report's own left of 5 mm.
        EXPECT_DOUBLE_EQ(first->rect.left(), 10 + 5.0);
        // The first master is "Impressora" under both settings, so its first detail row stands at
        // the 10 mm margin plus the sub-report's top of 5 mm.
        EXPECT_DOUBLE_EQ(first->rect.top(), 10 + 5.0);
    }
}

// A memo of 60 lines outgrows its page, and the test follows the cut in both the page list and the
// PDF. A second, short record checks that normal printing resumes after the split.
TEST(ReportEngine, StretchedMemoSplitsAcrossPagesBetweenLines) {
    QStringList lines;
    for (int i = 1; i <= 60; ++i)
        lines << QStringLiteral("linha %1 do memorando").arg(i);
    DataSet data;
    data.add("dbM", table({"Titulo", "Corpo"}, {{"Primeiro", lines.join('\n')}, {"Segundo", "curto"}}));
    const QString rep = R"({
      "pipeline": "dbM",
      "bands": [
        {"type": "detail", "height": 12, "components": [
          {"type": "dataText", "name": "dbTitulo", "field": "Titulo", "width": 40, "height": 5},
          {"type": "dataMemo", "name": "dbCorpo", "field": "Corpo", "top": 5, "width": 80, "height": 5,
           "stretch": true},
          {"type": "label", "name": "lbDepois", "text": "fim", "top": 10, "width": 20, "height": 2}]},
        {"type": "pageFooter", "height": 5, "components": [
          {"type": "systemVariable", "name": "lbPagina", "variable": "pageNofM", "width": 80, "height": 5}]}
      ]})";
    const PageList pl = render(layout(rep, 120), data);
    ASSERT_GE(pl.pageCount(), 3);
    // The memo yields one item per line, so comparing the whole list shows that no line was lost,
    // repeated or reordered at a page break.
    EXPECT_EQ(textsOf(pl, "dbCorpo"), lines + QStringList{"curto"});
    // The lowest point a memo line may reach is 105 mm: the page height less the bottom margin and
    // the footer.
    const double bodyBottom = 120 - 10 - 5;
    for (int p = 0; p < pl.pageCount(); ++p)
        for (const Item* it : itemsOf(pl, p, "dbCorpo"))
            EXPECT_LE(it->rect.bottom(), bodyBottom + 1e-6) << it->text.toStdString();
    // Read back from the PDF: the memo goes on from one page to the next.
    const int page = [&] {
        for (int p = 0; p < pl.pageCount(); ++p)
            if (!itemsOf(pl, p, "dbCorpo").empty() &&
                itemsOf(pl, p, "dbCorpo").back()->text != lines.last() && p + 1 < pl.pageCount())
                return p;
        return -1;
    }();
    ASSERT_GE(page, 0);
    const QString cut = itemsOf(pl, page, "dbCorpo").back()->text;
    const QString next = lines.at(lines.indexOf(cut) + 1);
    // Page numbers for the PDF text start at 1, while the page list counts from 0. So page + 1 is
    // the page with the cut and page + 2 the one after it.
    EXPECT_TRUE(pdfText(pl, page + 1).contains(cut));
    EXPECT_FALSE(pdfText(pl, page + 1).contains(next + "\n"));
    // This layout has no page header, so the continued memo must be the first text on the next
    // page.
    EXPECT_TRUE(pdfText(pl, page + 2).trimmed().startsWith(next)) << pdfText(pl, page + 2).toStdString();
    EXPECT_TRUE(
        pdfText(pl, page + 1).contains(QStringLiteral("Page %1 of %2").arg(page + 1).arg(pl.pageCount())));
    // The label below the memo moved down with it, onto the memo's last page, under its last line.
    EXPECT_EQ(textsOf(pl, "lbDepois").size(), 2u);
    for (int p = 0; p < pl.pageCount(); ++p)
        for (const Item* it : itemsOf(pl, p, "dbCorpo"))
            if (it->text == lines.last()) {
                // Should the second record start on the same page, there are two labels here. The
                // first in the list belongs to the long memo.
                const auto depois = itemsOf(pl, p, "lbDepois");
                ASSERT_FALSE(depois.empty()) << "page " << p + 1;
                // In the layout the label sits at 10 mm, exactly where the unstretched memo ends
                // (5 + 5). Any growth of the memo has to push it down, or the two would overlap.
                EXPECT_GE(depois.front()->rect.top(), it->rect.bottom() - 1e-6);
            }
}

// Covers the ways a handler can reach things: its own component through this, another component or
// band by name, and a field by value(), by brackets or as a property. Hiding the band for "médio"
// removes that row from the page.
TEST(ReportEngine, ScriptsChangeComponentsPerRowAndReachThemByName) {
    DataSet data;
    data.add("dbV", table({"Nome", "Valor"}, {{"baixo", 10}, {"alto", 90}, {"médio", 50}}));
    const QString rep = R"({
      "pipeline": "dbV",
      "bands": [
        {"type": "detail", "name": "bdDetalhe", "height": 5,
         "beforePrint": "bdDetalhe.visible = dbV.value('Nome') !== 'médio';",
         "components": [
          {"type": "dataText", "name": "dbNome", "field": "Nome", "width": 30, "height": 5,
           "beforePrint": "this.fontColor = dbV['Valor'] > 50 ? '#ff0000' : '#000000'; lbMarca.visible = dbV.Valor > 50;",
           "onPrint": "this.text = this.text.toUpperCase() + ' (' + contador() + ')';"},
          {"type": "label", "name": "lbMarca", "text": "!", "left": 30, "width": 5, "height": 5}]}
      ]})";
    // The report script defines the counter once, and its variable lives on between rows, which
    // lets the handlers number the rows they print.
    const PageList pl =
        render(layout(rep, 100, false, "var n = 0; function contador() { return ++n; }"), data);
    // The handler reads this.text with the field's value already in it, then replaces it. The
    // upper case text therefore comes from the data and the number from the shared counter.
    EXPECT_EQ(textsOf(pl, "dbNome"), QStringList({"BAIXO (1)", "ALTO (2)"}));
    EXPECT_EQ(itemsOf(pl, 0, "dbNome")[0]->font.color, QColor(Qt::black));
    EXPECT_EQ(itemsOf(pl, 0, "dbNome")[1]->font.color, QColor(Qt::red));
    // lbMarca shows only on the row above 50.
    ASSERT_EQ(itemsOf(pl, 0, "lbMarca").size(), 1u);
    // Having the same top as the second name ties the mark to the row "alto". The mark's
    // visibility is set again for each printed row, so hiding it for "baixo" does not carry over.
    EXPECT_DOUBLE_EQ(itemsOf(pl, 0, "lbMarca")[0]->rect.top(), itemsOf(pl, 0, "dbNome")[1]->rect.top());
}

TEST(ReportEngine, WatchdogStopsARunawayScript) {
    DataSet data;
    data.add("dbT", numbers(3));
    const QString rep = R"({
      "pipeline": "dbT",
      "bands": [{"type": "detail", "height": 5, "components": [
        {"type": "dataText", "name": "dbN", "field": "N", "width": 20, "height": 5,
         "onPrint": "if (dbT.value('N') == 2) { while (true) {} }"}]}]})";
    RenderOptions opt;
    // Short enough to keep the test quick. The same limit also applies to the later rendering,
    // which must finish within it.
    opt.scriptTimeoutMs = 200;
    try {
        render(layout(rep), data, opt);
        // FAIL returns from the test and throws nothing, so the handler below cannot mistake it
        // for the expected error.
        FAIL() << "the runaway script was not stopped";
    } catch (const RenderError& e) {
        // The message must name the component and its event, which is how the author of a layout
        // finds the endless loop.
        EXPECT_NE(std::string(e.what()).find("dbN.onPrint was stopped"), std::string::npos) << e.what();
    }
    // The next rendering runs normally.
    const QString ok = QString(rep).replace("while (true) {}", "this.text = 'dois';");
    EXPECT_EQ(textsOf(render(layout(ok), data, opt), "dbN"), QStringList({"1", "dois", "3"}));
}

TEST(ReportEngine, ScriptFunctionsAreCalledAndTheirFailuresFailTheRendering) {
    // The registry is shared by the whole process, so the function is visible to other renderings
    // until it is removed at the end of this test.
    FunctionRegistry::add(
        {"Dobro", "function Dobro(N: integer): integer;", [](const QVariantList& a, ScriptContext*) {
             // A missing argument reads as 0 here and not as an error. A negative one throws,
             // which stands for a native function failing in the middle of a rendering.
             if (a.value(0).toInt() < 0)
                 throw std::invalid_argument("negative");
             return QVariant(a.value(0).toInt() * 2);
         }});
    DataSet data;
    data.add("dbT", table({"N"}, {{4}, {-1}}));
    const QString rep = R"({"pipeline": "dbT", "bands": [{"type": "detail", "height": 5, "components": [
        {"type": "dataText", "name": "dbN", "field": "N", "width": 20, "height": 5,
         "onPrint": "this.text = String(Dobro(dbT.N));"}]}]})";
    try {
        render(layout(rep), data);
        FAIL() << "no error";
    } catch (const RenderError& e) {
        // The exception thrown in C++ passes through the script and comes out as a RenderError,
        // with the function's name put before its text.
        EXPECT_NE(std::string(e.what()).find("Dobro: negative"), std::string::npos) << e.what();
    }
    // Adding under a name already in use replaces the table: the next result is 8 and 10, with no
    // trace of the row -1.
    data.add("dbT", table({"N"}, {{4}, {5}}));
    EXPECT_EQ(textsOf(render(layout(rep), data), "dbN"), QStringList({"8", "10"}));
    // Cleans up the shared registry so that later tests do not find the function. An early return
    // from an assertion above would skip this step.
    FunctionRegistry::remove("Dobro");
    EXPECT_FALSE(FunctionRegistry::find("Dobro"));
}

// What one rendering's scripts leave behind, and what the next rendering on the same thread
// (which reuses the thread's script engine) must see instead.
struct LeftBehind {
    const char* name;
    const char* reportScript; // run first, at the top level
    const char* onPrint;      // run for the one row
    const char* probe;        // read by the next rendering
    const char* fresh;        // what it reads on a new engine
};

// GoogleTest finds this function by the type of its argument and prints the case's name instead of
// the raw bytes of the struct.
void PrintTo(const LeftBehind& c, std::ostream* os) {
    *os << c.name;
}

class ReportScriptState : public ::testing::TestWithParam<LeftBehind> {
protected:
    // Makes a layout with one label that carries the given handler. Building it from JSON objects
    // lets Qt escape quotes and line breaks in the script, which pasting it into a text would not
    // do.
    static QString label(const QString& onPrint) {
        QJsonObject c{
            {"type", "label"}, {"name", "lbSonda"}, {"width", 60}, {"height", 5}, {"onPrint", onPrint}};
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{"pipeline", "dbT"},
                                      {"bands", QJsonArray{QJsonObject{{"type", "detail"},
                                                                       {"height", 5},
                                                                       {"components", QJsonArray{c}}}}}})
                .toJson());
    }
    // Renders a small report whose label shows the value of the expression, and returns that one
    // text. String() turns undefined into the word "undefined", so a missing global can be
    // compared like any other result.
    static QStringList probe(const DataSet& data, const char* expression) {
        return textsOf(render(layout(label(QStringLiteral("this.text = String(%1);").arg(expression))), data),
                       "lbSonda");
    }
};

// Probes a fresh state, renders a layout that leaves something behind, then probes again. The
// first probe proves that the expected value is right before the engine is touched, so a later
// difference must come from the rendering between them.
TEST_P(ReportScriptState, IsNotSeenByTheNextRendering) {
    const LeftBehind& c = GetParam();
    DataSet data;
    data.add("dbT", numbers(1));
    // The probe on this thread's engine before anything was left in it.
    ASSERT_EQ(probe(data, c.probe), QStringList{c.fresh});
    // Two passes are asked for, so the leftovers are made in both, by the report script as well as
    // by the handler.
    const Layout dirty = layout(label(c.onPrint), 100, true, c.reportScript);
    try {
        render(dirty, data);
    } catch (const RenderError&) {
        // A failed rendering leaves nothing behind either.
    }
    EXPECT_EQ(probe(data, c.probe), QStringList{c.fresh});
    // Nor on another thread, whose engine is its own.
    QStringList there;
    // Joined at once, so the variables captured by reference outlive the thread and the result is
    // complete when it is read.
    std::thread([&] { there = probe(data, c.probe); }).join();
    EXPECT_EQ(there, QStringList{c.fresh});
}

// The cases range from plain globals to changed prototypes, replaced or redefined built-ins and a
// frozen object, which deleting new globals alone would not undo. A case's name becomes part of
// the test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportScriptState,
    ::testing::Values(
        LeftBehind{"GlobalSetByAHandler", "", "deixado = 'vazou';", "typeof deixado", "undefined"},
        LeftBehind{"GlobalSetThroughThis", "this.deixado = 'vazou';", "", "typeof deixado", "undefined"},
        LeftBehind{"VarOfTheReportScript", "var deixado = 'vazou';", "", "typeof deixado", "undefined"},
        LeftBehind{"FunctionOfTheReportScript", "function deixado() { return 1; }", "", "typeof deixado",
                   "undefined"},
        LeftBehind{"GlobalOfAFailedRendering", "", "deixado = 'vazou'; throw new Error('falhou');",
                   "typeof deixado", "undefined"},
        LeftBehind{"MethodAddedToAPrototype", "String.prototype.deixado = function () { return 1; };", "",
                   "typeof ''.deixado", "undefined"},
        LeftBehind{"PropertyAddedToObjectPrototype", "", "Object.prototype.deixado = 1;", "({}).deixado",
                   "undefined"},
        LeftBehind{"BuiltInReplaced", "Math.max = function () { return 'vazou'; };", "", "Math.max(1, 2)",
                   "2"},
        LeftBehind{"BuiltInRedefinedAsAGetter",
                   "Object.defineProperty(Array.prototype, 'join', { get: function () { return 1; } });", "",
                   "[1, 2].join('-')", "1-2"},
        LeftBehind{"PropertyHungOnABuiltInMethod", "", "Math.max.deixado = 'vazou';", "Math.max.deixado",
                   "undefined"},
        LeftBehind{"PipelineObjectKept", "", "guardado = dbT;", "typeof guardado", "undefined"},
        LeftBehind{"FrozenBuiltIn", "Object.freeze(JSON);", "", "Object.isFrozen(JSON)", "false"}),
    [](const ::testing::TestParamInfo<LeftBehind>& i) { return std::string(i.param.name); });

// Watches the count of engines made, to pin down when one is kept and when it is replaced. The
// handler counts rows in a global, so a leftover from an earlier run would show as 4 instead of 1.
TEST(ReportEngine, ScriptEngineIsReusedOnlyWhenItIsClean) {
    DataSet data;
    data.add("dbT", numbers(3));
    const QString rep = R"({"pipeline": "dbT", "bands": [{"type": "detail", "height": 5, "components": [
        {"type": "dataText", "name": "dbN", "field": "N", "width": 20, "height": 5,
         "onPrint": "conta = (typeof conta === 'undefined' ? 0 : conta) + 1; this.text = String(conta);"}]}]})";
    // Each pass starts without the globals of the pass before: the printed pass counts from one.
    EXPECT_EQ(textsOf(render(layout(rep), data), "dbN"), QStringList({"1", "2", "3"}));
    // Taken after a first rendering, so that an engine made for this thread at that point is
    // already in the number.
    const quint64 made = scriptEnginesMade();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(textsOf(render(layout(rep), data), "dbN"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(scriptEnginesMade(), made) << "clean renderings reuse the thread's engine";
    // A global that cannot be deleted: the engine is dropped and the next rendering makes another.
    render(layout(rep, 100, true, "var fixo = 1;"), data);
    // Asks for more than before and not for an exact number, since how many engines this rendering
    // makes is not part of the rule.
    EXPECT_GT(scriptEnginesMade(), made);
    // This rendering takes up the cost of the dropped engine. The count is read after it, so the
    // one that follows must add nothing.
    render(layout(rep), data);
    const quint64 again = scriptEnginesMade();
    render(layout(rep), data);
    EXPECT_EQ(scriptEnginesMade(), again);
    // A layout without scripts needs no engine at all.
    const quint64 before = scriptEnginesMade();
    // A new thread starts without an engine of its own. On the current thread a needless use would
    // go unnoticed, because the existing engine would serve it and the count would not move.
    std::thread([&] { render(layout(kPaged), data); }).join();
    EXPECT_EQ(scriptEnginesMade(), before);
}

// One faulty layout and a piece of the message it must give. The piece usually holds the path to
// the faulty value, with positions counted from 0, so the second band is bands[1].
struct BadLayout {
    const char* name;
    QByteArray json;
    const char* message;
};

void PrintTo(const BadLayout& b, std::ostream* os) {
    *os << b.name;
}

class ReportBadLayout : public ::testing::TestWithParam<BadLayout> {};

// No data is involved: these faults must be found while the layout is read, before anything is
// rendered.
TEST_P(ReportBadLayout, GivesAClearError) {
    try {
        Layout::fromJson(GetParam().json);
        FAIL() << "accepted";
    } catch (const LayoutError& e) {
        // Looks for a fragment, so the wording around it may change as long as the place and the
        // reason stay.
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// Puts a report object into a complete layout document, so a case can show just the part that is
// wrong. Cases about the outer document itself are written out in full instead.
QByteArray wrap(const char* report) {
    return layoutJson(QString::fromUtf8(report));
}

// The first four cases break the outer document and the rest break the report inside it. Each one
// holds a single fault, so the expected message does not depend on which check runs first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportBadLayout,
    ::testing::Values(
        BadLayout{"NotJson", "{\"format\": ", "not valid JSON"},
        BadLayout{"WrongFormat", R"({"format": "x", "version": 1, "report": {}})",
                  "format: \"vdesk-report-layout\""},
        BadLayout{"NewerVersion", R"({"format": "vdesk-report-layout", "version": 9, "report": {}})",
                  "version 9 is newer"},
        BadLayout{"NoReport", R"({"format": "vdesk-report-layout", "version": 1})",
                  "report: an object is expected"},
        BadLayout{"UnknownBand", wrap(R"({"bands": [{"type": "footer"}]})"),
                  "report.bands[0].type: unknown value"},
        BadLayout{"UnknownComponent",
                  wrap(R"({"bands": [{"type": "detail", "components": [{"type": "chart"}]}]})"),
                  "report.bands[0].components[0].type: unknown value \"chart\""},
        BadLayout{
            "DataTextWithoutField",
            wrap(R"({"pipeline": "p", "bands": [{"type": "detail", "components": [{"type": "dataText"}]}]})"),
            "components[0].field: a dataText needs a field"},
        BadLayout{"NameTwice",
                  wrap(R"({"bands": [{"type": "detail", "components": [{"type": "label", "name": "a"},
                                                                       {"type": "label", "name": "a"}]}]})"),
                  "the name \"a\" is used twice"},
        BadLayout{"GroupBandAlone", wrap(R"({"bands": [{"type": "groupHeader"}]})"), "it belongs to a group"},
        BadLayout{"TwoDetails", wrap(R"({"bands": [{"type": "detail"}, {"type": "detail"}]})"),
                  "bands[1]: a second detail band"},
        BadLayout{"ResetOnUnknownGroup",
                  wrap(R"({"pipeline": "p", "bands": [{"type": "summary", "components": [
                        {"type": "calc", "name": "c", "function": "count", "reset": "group:x"}]}]})"),
                  "resets on the unknown group \"x\""},
        BadLayout{"BadColour", wrap(R"({"bands": [{"type": "detail", "components": [
                        {"type": "label", "font": {"color": "greenish"}}]}]})"),
                  "components[0].font.color: \"greenish\" is not a colour"},
        BadLayout{"NegativeHeight", wrap(R"({"bands": [{"type": "detail", "height": -4}]})"),
                  "bands[0].height: may not be negative"},
        BadLayout{"TextForNumber", wrap(R"({"bands": [{"type": "detail", "height": "10"}]})"),
                  "bands[0].height: a number is expected"}),
    [](const ::testing::TestParamInfo<BadLayout>& i) { return std::string(i.param.name); });

TEST(ReportEngine, MissingDataAndBrokenScriptsNameTheirPlace) {
    DataSet data;
    data.add("dbT", numbers(2));
    // A report and the part of the message it must give. The cases run from faults in names and
    // script syntax to errors raised by a running handler. The \n in one handler stays as written
    // in the raw string and becomes a line break when the JSON is read, which gives the reported
    // line number something to count.
    struct Case {
        const char* report;
        const char* message;
    } cases[] = {
        {R"({"pipeline": "dbX", "bands": []})", "reads the pipeline \"dbX\", which the data does not hold"},
        {R"({"pipeline": "dbT", "bands": [{"type": "detail", "components": [
            {"type": "dataText", "name": "dbY", "field": "Y"}]}]})",
         "dbY reads the field \"Y\", which the pipeline dbT does not have"},
        {R"({"pipeline": "dbT", "bands": [{"type": "detail", "components": [
            {"type": "label", "name": "lbX", "beforePrint": "this.text = ;"}]}]})",
         "script error in lbX.beforePrint"},
        {R"({"pipeline": "dbT", "bands": [{"type": "detail", "components": [
            {"type": "label", "name": "lbX", "onPrint": "\nnaoExiste();"}]}]})",
         "script error in lbX.onPrint (line 3): ReferenceError: naoExiste is not defined"},
        {R"({"pipeline": "dbT", "bands": [{"type": "detail", "components": [
            {"type": "label", "name": "lbX", "onPrint": "this.text = dbT.value('Z');"}]}]})",
         "dbT has no field \"Z\""},
        {R"({"pipeline": "dbT", "bands": [{"type": "detail", "components": [
            {"type": "label", "name": "lbX", "onPrint": "this.fontColor = 'roxinho';"}]}]})",
         "\"roxinho\" is not a colour"},
    };
    // The same data serves all the cases, so a failed rendering must leave it usable for the next
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            render(layout(QString::fromUtf8(c.report)), data);
            // Unlike FAIL, this records the failure and goes on, so one accepted layout does not
            // hide the results of the cases after it.
            ADD_FAILURE() << "no error";
        } catch (const RenderError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Writes a layout and its pages to JSON and reads them back. The pages are rendered from the
// layout that was read back, so both conversions are put to use.
TEST(ReportEngine, LayoutAndPageListSurviveTheirJsonForms) {
    DataSet data;
    data.add("dbT", numbers(20));
    const Layout l = layout(kPaged);
    const Layout again = Layout::fromJson(l.toJson());
    // Compares the two written forms, which covers whatever fields the JSON holds without naming
    // them here.
    EXPECT_EQ(again.toJson(), l.toJson());
    const PageList pl = render(again, data);
    const PageList back = PageList::fromJson(pl.toJson());
    ASSERT_EQ(back.pageCount(), pl.pageCount());
    for (int p = 0; p < pl.pageCount(); ++p) {
        EXPECT_EQ(back.pageTexts(p), pl.pageTexts(p));
        // The counts must agree before the first items are compared. A first item exists on each
        // page, because the page header prints there.
        ASSERT_EQ(back.pages[size_t(p)].items.size(), pl.pages[size_t(p)].items.size());
        EXPECT_EQ(back.pages[size_t(p)].items[0].rect, pl.pages[size_t(p)].items[0].rect);
    }
    QByteArray newer = pl.toJson();
    // Relies on the compact form, without a space after the colon. If the writer's spacing
    // changed, nothing would be replaced and the check below would fail because no error is
    // thrown.
    newer.replace("\"version\":1", "\"version\":2");
    EXPECT_THROW(PageList::fromJson(newer), std::runtime_error);
}

// Checks values against patterns under the Brazilian locale, where the comma is the decimal sign
// and the point separates thousands. A pattern of "0" keeps a digit that "#" drops, so 0.5 with
// "#.##" gives ",5". The sign stays with the number, after the currency text: "R$ -3,00".
TEST(ReportEngine, FormatsNumbersAndDates) {
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    // A value, the pattern and the expected text. In a pattern mm is the month after dd but the
    // minutes after hh, as the two date and time cases show. Without a pattern, a time of 00:00:00
    // is left out, while 00:00:00.5 is not midnight and prints as 00:00.
    struct Case {
        QVariant value;
        const char* pattern;
        const char* text;
    } cases[] = {
        {1234.5, "#,##0.00", "1.234,50"},
        {1234.5, "0.00", "1234,50"},
        {0.5, "#.##", ",5"},
        {-3, "R$ #,##0.00", "R$ -3,00"},
        {42, "", "42"},
        {123456, "", "123456"},
        {2.25, "", "2,25"},
        {"2024-03-05T14:07:09", "dd/mm/yyyy hh:nn:ss", "05/03/2024 14:07:09"},
        {"2024-03-05T14:07:09", "dd/mm/yyyy hh:mm", "05/03/2024 14:07"},
        {"2024-03-05", "dd/mm/yyyy", "05/03/2024"},
        {QVariant(), "#,##0.00", ""},
        // A date sent as ISO text, without a pattern: the locale's date, its time only when set.
        {"2026-12-18T00:00:00", "", "18/12/2026"},
        {"2026-12-18T14:30:00", "", "18/12/2026 14:30"},
        {"Pedido 2026-12-18T00:00:00", "", "Pedido 2026-12-18T00:00:00"},
        // What reads as an ISO date and time: minutes, seconds and 1 to 3 decimals of a second;
        // one line break may end it. Anything else stays as it came.
        {"2026-12-18T14:30", "", "18/12/2026 14:30"},
        {"2026-12-18T14:30:05.123", "", "18/12/2026 14:30"},
        {"2026-12-18T00:00:00.5", "", "18/12/2026 00:00"},
        {"2026-12-18T00:00:00\n", "", "18/12/2026"},
        {"2026-12-18T14:30:05.", "", "2026-12-18T14:30:05."},
        {"2026-12-18T14:30:05.1234", "", "2026-12-18T14:30:05.1234"},
        {"2026-12-18T14:30:05Z", "", "2026-12-18T14:30:05Z"},
        {"2026-12-18 14:30:05", "", "2026-12-18 14:30:05"},
        {"2026-12-18T14:3", "", "2026-12-18T14:3"},
        {"2026-12-18T14:30:5", "", "2026-12-18T14:30:5"},
        {"02026-12-18T14:30", "", "02026-12-18T14:30"},
        {"2026-12-18T14:30\n\n", "", "2026-12-18T14:30\n\n"},
        {"2026-12-18t14:30", "", "2026-12-18t14:30"},
        {"\xef\xbc\x92026-12-18T14:30", "", "\xef\xbc\x92026-12-18T14:30"},
    };
    // The expected texts are read as UTF-8. A failure prints the pattern, which is empty in many
    // cases, so there the compared texts tell which case it was.
    for (const Case& c : cases)
        EXPECT_EQ(formatValue(c.value, c.pattern, br), QString::fromUtf8(c.text)) << c.pattern;
}
