/*
 * Builds the three inputs of a report run in memory: the data, the layout and the context. They
 * are tied together by plain strings: the pipelines and columns created in dados() are the names
 * that the fields, links and scripts in layout() use, so a rename has to be made in both. The rows
 * are computed from the ticket number alone, so the same count gives the same data on each run.
 * The scripts also share state while printing: the detail rows add to a temporary variable that
 * the summary reads at the end, which makes the print order matter.
 */
#pragma once
// The demo report: the default layout over a pipeline of tickets, with a group by category and
// its totals, a sub-report of each ticket's items (master-detail) and scripts that call the sixteen
// report functions and change components per row. Shared by the tests and the benchmark program.
#include "reports/untLayoutPadrao.h"
#include "reports/untRapFunc001.h"

#include <QDir>
#include <QImage>

#include <memory>

namespace demo {

// The list is created once and shared. dados() picks from it by the remainder of the ticket
// number, so ticket 1 gets "Rede" and ticket 8 gets "Hardware".
inline const QStringList& categorias() {
    static const QStringList c = {"Hardware", "Rede",      "E-mail",   "Impressoras",
                                  "Sistemas", "Telefonia", "Cadastro", "Financeiro"};
    return c;
}

// Gives a repeatable amount from 0 to below 1000 for a ticket number. For 25, 37 * 25 = 925 and 25
// hundredths make 925.25, which is above the 900 that layout() prints in red.
inline double valor(int n) {
    return double((n * 37) % 1000) + double(n % 100) / 100.0;
}

// n tickets; every 25th ticket has two items.
inline report::DataSet dados(int n) {
    auto tickets = std::make_shared<orm::ResultTable>();
    // The order of the columns sets the indexes r[0] to r[6] used below, so a new column belongs
    // at the end or the indexes must change with it.
    for (const char* c : {"ID", "Assunto", "Cliente", "Status", "Abertura", "Valor", "Categoria"}) {
        orm::Column col;
        col.name = QString::fromLatin1(c);
        tickets->addColumn(col);
    }
    auto itens = std::make_shared<orm::ResultTable>();
    for (const char* c : {"ID_Ticket", "Data", "Texto"}) {
        orm::Column col;
        col.name = QString::fromLatin1(c);
        itens->addColumn(col);
    }
    static const char* const status[] = {"Aberto", "Fechado", "Pendente"};
    tickets->reserve(size_t(n));
    for (int i = 1; i <= n; ++i) {
        // The reference stays in use while item rows are added, which is fine because those go to
        // the other table.
        orm::ResultTable::Row& r = tickets->appendRow();
        r[0] = i;
        r[1] = QStringLiteral("Chamado #%1").arg(i);
        r[2] = QStringLiteral("Cliente %1").arg(i % 37 + 1);
        r[3] = QString::fromLatin1(status[i % 3]);
        // The day is at most 28, so the date exists in each month. Ticket 25 gets month 2, day 26
        // and hour 1: 2026-02-26T01:15:00.
        r[4] = QStringLiteral("2026-%1-%2T%3:15:00")
                   .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                   .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                   .arg(i % 24, 2, 10, QLatin1Char('0'));
        r[5] = valor(i);
        r[6] = categorias()[i % categorias().size()];
        if (i % 25 == 0)
            for (int k = 1; k <= 2; ++k) {
                // With 1000 tickets, 40 of them get items, which makes 80 item rows. The others
                // have nothing for the sub-report.
                orm::ResultTable::Row& it = itens->appendRow();
                it[0] = i;
                // The digit k completes the hour, so the two items of a ticket fall at 11:00 and
                // 12:00 and sorting by date keeps them in order.
                it[1] =
                    QStringLiteral("2026-%1-10T1%2:00:00").arg(i % 12 + 1, 2, 10, QLatin1Char('0')).arg(k);
                it[2] = QStringLiteral("Resposta %1 ao chamado %2").arg(k).arg(i);
            }
    }
    report::DataSet d;
    d.add("dbTickets", tickets);
    d.add("dbItens", itens);
    // Ties ID in the ticket table to ID_Ticket in the item table. Both pipeline names must be
    // those just added.
    d.links.push_back({"dbTickets", "ID", "dbItens", "ID_Ticket", false});
    return d;
}

// Sets only what the kinds of component have in common: type, name, place and font size. It serves
// images, shapes and lines as well as texts, and the caller fills in the rest.
inline report::Component texto(report::ComponentType t, const QString& name, double x, double y, double w,
                               double h, double size = 8) {
    report::Component c;
    c.type = t;
    c.name = name;
    c.left = x;
    c.top = y;
    c.width = w;
    c.height = h;
    c.font.size = size;
    return c;
}

// Returns a pointer into the band's own list, so changes go straight into the layout. Use it
// before adding components to the band, as layout() does, since adding may move the elements. An
// unknown name gives nullptr.
inline report::Component* porNome(report::Band& b, const QString& name) {
    for (report::Component& c : b.components)
        if (c.name == name)
            return &c;
    return nullptr;
}

inline report::Layout layout() {
    using namespace report;
    // The standard layout names its columns by position, so dbCampo2 is Assunto, dbCampo4 Status,
    // dbCampo5 Abertura and dbCampo6 Valor. Changing this list shifts the names used below.
    Layout l = LayoutPadrao("dbTickets", {"ID", "Assunto", "Cliente", "Status", "Abertura", "Valor"});
    l.name = QStringLiteral("Demonstração");
    ReportDef& r = l.report;
    // The category comes first because the group below breaks when that field changes. Unsorted
    // rows would open the same category many times.
    r.sort = {{"Categoria", true}, {"ID", true}};
    const double largura = l.page.width - l.page.marginLeft - l.page.marginRight;

    // Header: company texts and the logo, when the program's folder has one.
    Band& cab = *r.pageHeader;
    Component empresa = texto(ComponentType::Label, "lbEmpresa", 2, 6, 120, 3.5, 7);
    // The separator is added only when there is a company name to follow it.
    empresa.onPrint =
        "var r = PegaRazaoEmpresa(); this.text = PegaNomeEmpresa() + (r !== '' ? ' - ' + r : '');";
    cab.components.push_back(empresa);
    Component logo = texto(ComponentType::Image, "imLogo", 104, 1, 20, 7);
    // FileExists answers with the text 'S', not with a boolean. The image file is set only when
    // the check passes, so an absent logo leaves the space blank.
    logo.beforePrint = "var l = PegaPathLogo(); this.visible = l !== '' && FileExists(l) === 'S';"
                       " if (this.visible) this.imageFile = l;";
    cab.components.push_back(logo);

    // Detail: value in red above 900, pending status in orange, "#" spelled out.
    Band& det = *r.detail;
    // Inside this function the name now means the component and hides the function valor() above.
    Component* valor = porNome(det, "dbCampo6");
    valor->format = "#,##0.00";
    valor->align = HAlign::Right;
    // Both colours are written on each row, so a red value does not carry over to the next one.
    valor->beforePrint = "var alto = dbTickets.Valor > 900; this.fontColor = alto ? '#c00000' : '#000000';"
                         " this.fontBold = alto;";
    // Adds the row's value to a running total kept as text with a decimal comma, 925.25 being
    // stored as 925,25. It has to run once for each printed row, or the total in the summary will
    // differ from the calculated one.
    valor->onPrint =
        "SetTempVar('Total', String(VarToFloatDef(GetTempVar('Total')) + this.value).replace('.', ','));";
    porNome(det, "dbCampo2")->onPrint = "this.text = StringReplace(this.text, '#', 'nº ');";
    porNome(det, "dbCampo4")->onPrint = "this.fontColor = this.text === 'Pendente' ? '#d07000' : '#000000';";
    porNome(det, "dbCampo5")->format = "dd/mm/yyyy hh:nn";
    // Items of the ticket, below its row.
    auto itens = std::make_shared<ReportDef>();
    // The sub-report reads the item pipeline, and the link made in dados() limits it to the items
    // of the current ticket.
    itens->pipeline = "dbItens";
    itens->sort = {{"Data", true}};
    Band tituloItens;
    tituloItens.type = BandType::Title;
    tituloItens.height = 4;
    Component rot = texto(ComponentType::Label, "lbItens", 0, 0, 60, 4, 7);
    rot.text = "Itens do chamado:";
    rot.font.bold = true;
    tituloItens.components.push_back(rot);
    itens->title = tituloItens;
    Band detItens;
    detItens.type = BandType::Detail;
    detItens.height = 4;
    Component data = texto(ComponentType::DataText, "dbItemData", 0, 0, 28, 4, 7);
    data.field = "Data";
    data.format = "dd/mm/yyyy hh:nn";
    detItens.components.push_back(data);
    Component txt = texto(ComponentType::DataText, "dbItemTexto", 30, 0, 120, 4, 7);
    txt.field = "Texto";
    txt.font.italic = true;
    txt.font.color = QColor(0x50, 0x50, 0x50);
    detItens.components.push_back(txt);
    itens->detail = detItens;
    // Starts 10 in from the left and is 10 narrower, so it still ends at the right margin.
    Component sr = texto(ComponentType::SubReport, "srItens", 10, 5.5, largura - 10, 4);
    sr.subReport = itens;
    det.components.push_back(sr);

    // Group by category with its totals.
    Group g;
    // The reset of the group's calculated fields refers to this name as "group:grpCategoria", so
    // the two must be changed together.
    g.name = "grpCategoria";
    g.field = "Categoria";
    Band gh;
    gh.type = BandType::GroupHeader;
    gh.height = 8;
    // The background is added ahead of the category text that lies over it.
    Component fundo = texto(ComponentType::Shape, "shGrupo", 0, 1, largura, 6);
    fundo.brushColor = QColor(0xdd, 0xe6, 0xf0);
    fundo.penStyle = PenStyle::None;
    gh.components.push_back(fundo);
    Component cat = texto(ComponentType::DataText, "dbCategoria", 2, 2, 100, 5, 10);
    cat.field = "Categoria";
    cat.font.bold = true;
    cat.onPrint = "this.text = 'Categoria: ' + this.text;";
    gh.components.push_back(cat);
    g.header = gh;
    Band gf;
    gf.type = BandType::GroupFooter;
    gf.height = 14;
    Component conta = texto(ComponentType::Calc, "clContaGrupo", 0, 1, 60, 4.5, 8);
    conta.function = CalcFunction::Count;
    // Starts the count again for each category. The clTotal field in the summary sets no such
    // reset and covers the whole report.
    conta.reset = "group:grpCategoria";
    conta.onPrint = "this.text = this.text + ' chamados';";
    conta.font.bold = true;
    gf.components.push_back(conta);
    // The calculation function is left at its default here, while the count beside it sets its
    // own. The average below divides this result by that count.
    Component soma = texto(ComponentType::Calc, "clSomaGrupo", largura - 70, 1, 70, 4.5, 8);
    soma.field = "Valor";
    soma.reset = "group:grpCategoria";
    soma.format = "#,##0.00";
    soma.align = HAlign::Right;
    soma.font.bold = true;
    gf.components.push_back(soma);
    // After the sum: components of one height are laid out in the order they were added.
    Component media = texto(ComponentType::Label, "lbMediaGrupo", 60, 1, 60, 4.5, 8);
    // The sum is read from its formatted text and has to be converted back. The count is read from
    // value, because its text already carries the word 'chamados'. A sum of 1500 over 4 tickets
    // prints as 375,00.
    media.onPrint = "this.text = 'Média: ' + (ValorToFloat(clSomaGrupo.text) / clContaGrupo.value)"
                    ".toFixed(2).replace('.', ',');";
    gf.components.push_back(media);
    Component ext = texto(ComponentType::Memo, "mmExtensoGrupo", 0, 6, largura, 4.5, 8);
    // Wrapping and stretching go together: an amount in words can need more than one line, and the
    // memo then grows beyond its 4.5.
    ext.wordWrap = true;
    ext.stretch = true;
    ext.font.italic = true;
    ext.onPrint = "this.text = 'Total por extenso: ' + Extenso(clSomaGrupo.text);";
    gf.components.push_back(ext);
    Component lin = texto(ComponentType::Line, "lnGrupo", 0, 12, largura, 0.5);
    gf.components.push_back(lin);
    g.footer = gf;
    // The group is moved into the report, so g must not be used after this line.
    r.groups.push_back(std::move(g));

    // Footer: the mark with PoeTrail (which adds nothing).
    porNome(*r.pageFooter, "lbVexor")->onPrint =
        "this.text = 'Vexor Desk' + PoeTrail(this.text, 8, 50, 'Arial');";

    // Summary: totals, the same total kept by the scripts, a justified paragraph, a query.
    Band& sum = *r.summary;
    // Leaves room for the four components, the last of which starts at 32 and ends at 36.5.
    sum.height = 48;
    Component total = texto(ComponentType::Calc, "clTotal", 0, 1, largura, 5, 10);
    total.field = "Valor";
    total.format = "Total geral: R$ #,##0.00";
    total.font.bold = true;
    sum.components.push_back(total);
    Component porScript = texto(ComponentType::Memo, "mmTotalScript", 0, 7, largura, 4.5, 8);
    porScript.wordWrap = true;
    porScript.stretch = true;
    // Runs after the detail rows have built up the total. The second part takes the first
    // temporary variable as a name=value text and prints the name before the equals sign.
    porScript.onPrint = "this.text = 'Somado pelos scripts: ' + Extenso(GetTempVar('Total')) +"
                        " ' (' + GetTempVarPos(0).split('=')[0] + ')';";
    sum.components.push_back(porScript);
    Component just = texto(ComponentType::Memo, "mmJustificado", 0, 17, 120, 4, 8);
    // Justifying by adding spaces gives an even right edge only in a font where all characters
    // have the same width.
    just.font.family = "DejaVu Sans Mono";
    just.wordWrap = true;
    just.stretch = true;
    // The three lines are shorter than the 40 passed to JustPPMemo. The doubled backslash reaches
    // the script as \n, the line break that joins them.
    just.onPrint =
        "this.text = ['Relatório de demonstração do motor de', 'relatórios com grupos, totais e',"
        " 'sub-relatórios por chamado.'].map(function (s) { return JustPPMemo(s, 40); }).join('\\n');";
    sum.components.push_back(just);
    Component sql = texto(ComponentType::Label, "lbConsulta", 0, 32, largura, 4.5, 8);
    // The alias N in the query and the second argument must agree, since the result is picked by
    // column name.
    sql.onPrint =
        "this.text = 'Relatórios cadastrados: ' + ExecSQL('select count(*) as N from Relatorios', 'N');";
    sum.components.push_back(sql);
    return l;
}

// A context with the rendering's texts; logoFolder gets a small logo.png.
inline std::shared_ptr<TContextoRelatorio> contexto(orm::Rest* dados, const QString& logoFolder) {
    // Keeps the given pointer without taking ownership, so whoever passes it must keep the object
    // alive as long as the context is used. Inside this function the parameter hides dados()
    // above.
    auto c = std::make_shared<TContextoRelatorio>();
    c->sTitulo = QStringLiteral("Chamados por categoria");
    c->sParametros_Descricao =
        QStringLiteral("Abertos entre 01/01/2026 e 31/12/2026 e Status diferente de Cancelado");
    c->sNomeEmpresa = QStringLiteral("Relatório de todas as empresas");
    c->Dados = dados;
    // An empty folder name writes no file and leaves the program folder of the context as it was
    // created.
    if (!logoFolder.isEmpty()) {
        QImage logo(160, 56, QImage::Format_RGB32);
        logo.fill(QColor(0x1f, 0x4e, 0x79));
        // Paints a checkerboard of 10-pixel squares on the inner part of the image. The point (20,
        // 20) gives 2 + 2 = 4, which is even, and is painted, while (30, 20) gives 5 and keeps the
        // background.
        for (int y = 18; y < 38; ++y)
            for (int x = 20; x < 140; ++x)
                if ((x / 10 + y / 10) % 2 == 0)
                    logo.setPixelColor(x, y, QColor(0xf0, 0xb4, 0x00));
        // Replaces a logo.png already in that folder. The file is written before the folder is put
        // in the context, so it is there when the header script looks for it.
        logo.save(QDir(logoFolder).filePath("logo.png"));
        c->sPastaPrograma = logoFolder;
    }
    return c;
}

} // namespace demo
