/*
 * Builds in memory a complete starting layout: title, page header, six data columns, page footer
 * and summary. LayoutPadrao sets the page, works out the usable width and passes it to one
 * function per band; these put together components made by Rotulo, Linha and Sistema and return
 * the band by value. Positions are computed from that width, so the bands line up with each other.
 * Some texts are only placeholders for the design, replaced at print time by small scripts that
 * call PegaTitulo, PegaParametros or read a report parameter.
 */
#include "reports/untLayoutPadrao.h"

#include "common/untTextosUsuario.h"

using namespace report;

namespace {

// Returns a plain label that callers then adjust (type, colour, script) before adding it to a
// band. Adding copies it, so later changes to the local variable would not reach the band.
Component Rotulo(const QString& Nome, const QString& Texto, double X, double Y, double L, double A,
                 double Tamanho = 9, bool Negrito = false) {
    Component c;
    c.type = ComponentType::Label;
    c.name = Nome;
    c.text = Texto;
    c.left = X;
    c.top = Y;
    c.width = L;
    c.height = A;
    c.font.size = Tamanho;
    c.font.bold = Negrito;
    return c;
}

// The line starts at the left edge and takes the width given. The 0.5 height is just the box; Pos
// says on which side of it the line is drawn.
Component Linha(const QString& Nome, double Y, double L, LinePosition Pos = LinePosition::Top) {
    Component c;
    c.type = ComponentType::Line;
    c.name = Nome;
    c.left = 0;
    c.top = Y;
    c.width = L;
    c.height = 0.5;
    c.linePosition = Pos;
    c.penWidth = 0.3;
    return c;
}

// For values filled in while printing, such as date and page number; Formato gives their shape and
// no text is set.
Component Sistema(const QString& Nome, SystemVariableKind Tipo, const QString& Formato, double X, double Y,
                  double L, HAlign Alinha) {
    Component c;
    c.type = ComponentType::SystemVariable;
    c.name = Nome;
    c.variable = Tipo;
    c.format = Formato;
    c.left = X;
    c.top = Y;
    c.width = L;
    c.height = 4.5;
    c.font.size = 8;
    c.align = Alinha;
    return c;
}

Band BandaTitulo(double largura) {
    // Título: sub-relatório com o título e as condições do relatório.
    auto titulo = std::make_shared<ReportDef>();
    {
        Band b;
        b.type = BandType::Detail;
        b.height = 9;
        Component t = Rotulo(QStringLiteral("lbTitulo"), QStringLiteral("Título do relatório"), 0, 1, largura,
                             7, 14, true);
        // PegaTitulo gives an empty text when there is no title, and then the design text stays.
        t.onPrint = QStringLiteral("var t = PegaTitulo(); if (t !== '') this.text = t;");
        b.components.push_back(t);
        // The conditions go in a child band of the title's detail, apart from the title, because
        // their text can take several lines.
        Band filho;
        filho.type = BandType::Child;
        filho.height = 5;
        Component p = Rotulo(QStringLiteral("lbParametros"), QString(), 0, 0.5, largura, 4.5, 8);
        // Rotulo makes a label; as a memo with wordWrap and stretch the box can grow with the
        // text.
        p.type = ComponentType::Memo;
        p.wordWrap = true;
        p.stretch = true;
        p.font.color = QColor(0x40, 0x40, 0x40);
        // No test for empty here, unlike the title: without conditions the memo prints blank.
        p.onPrint = QStringLiteral("this.text = PegaParametros();");
        filho.components.push_back(p);
        // The child is added only once complete, and the detail is assigned after that, since each
        // step stores a copy.
        b.children.push_back(filho);
        titulo->detail = b;
    }
    Band bandaTitulo;
    bandaTitulo.type = BandType::Title;
    bandaTitulo.name = QStringLiteral("ppTitleBand");
    bandaTitulo.height = 16;
    Component sr;
    sr.type = ComponentType::SubReport;
    sr.name = QStringLiteral("srTitulo");
    sr.left = 0;
    sr.top = 0;
    sr.width = largura;
    // Equal to the two nested bands, 9 + 5, and fits in the 16 of the title band.
    sr.height = 14;
    // The nested report is held by a shared_ptr, so it outlives this function.
    sr.subReport = titulo;
    bandaTitulo.components.push_back(sr);
    return bandaTitulo;
}

Band Cabecalho(double largura, const QStringList& Campos) {
    // Cabeçalho.
    const double coluna = largura / 6;
    Band cab;
    cab.type = BandType::PageHeader;
    cab.name = QStringLiteral("ppHeaderBand");
    cab.height = 22;
    Component shp;
    shp.type = ComponentType::Shape;
    shp.name = QStringLiteral("shpCabecalho");
    // Hidden from the start: a layout fresh from here prints no header background.
    shp.visible = false;
    shp.shape = ShapeKind::RoundRect;
    shp.left = 0;
    shp.top = 0;
    shp.width = largura;
    shp.height = 21;
    shp.brushColor = QColor(0xE8, 0xEE, 0xF4);
    shp.penColor = QColor(0x80, 0x80, 0x80);
    cab.components.push_back(shp);
    Component desc = Rotulo(QStringLiteral("lbDescricao"), QStringLiteral("Descrição detalhada do relatório"),
                            2, 2, 130, 5, 9);
    desc.font.italic = true;
    desc.font.color = Qt::gray;
    // Na impressão, a descrição do relatório pedido (o texto acima fica para o desenho).
    desc.onPrint = QStringLiteral("var d = report.parameter('Descricao'); if (d) this.text = d;");
    cab.components.push_back(desc);
    // The date ends at largura - 32 and the page number starts at largura - 30, leaving a gap of 2
    // between them.
    cab.components.push_back(Sistema(QStringLiteral("lbData"), SystemVariableKind::Date,
                                     QStringLiteral("dd/mm/yyyy"), largura - 62, 2, 30, HAlign::Right));
    cab.components.push_back(Sistema(QStringLiteral("lbPgCabecalho"), SystemVariableKind::PageNumber,
                                     QStringLiteral("Página %1"), largura - 30, 2, 28, HAlign::Right));
    cab.components.push_back(Linha(QStringLiteral("lnCabecalho1"), 9, largura));
    // There are always six titles. Missing fields get a numbered placeholder and fields after the
    // sixth are ignored: with two fields, the titles from the third on are "Campo 3" to "Campo 6".
    for (int i = 0; i < 6; ++i)
        cab.components.push_back(
            Rotulo(QStringLiteral("lbCampo%1").arg(i + 1),
                   i < Campos.size() ? TituloDoCampo(Campos[i]) : QStringLiteral("Campo %1").arg(i + 1),
                   coluna * i + 1, 11, coluna - 2, 5, 9, true));
    // Together with the line at 9 it encloses the titles, which go from 11 to 16.
    cab.components.push_back(Linha(QStringLiteral("lnCabecalho2"), 17, largura));
    return cab;
}

Band Detalhe(double largura, const QStringList& Campos) {
    // Detalhe: seis dados e uma linha pontilhada cinza.
    const double coluna = largura / 6;
    Band det;
    det.type = BandType::Detail;
    det.name = QStringLiteral("ppDetailBand");
    det.height = 5.5;
    for (int i = 0; i < 6; ++i) {
        Component d;
        d.type = ComponentType::DataText;
        d.name = QStringLiteral("dbCampo%1").arg(i + 1);
        // The placeholder here has no space ("Campo3"), as it stands for a field name and not a
        // title.
        d.field = i < Campos.size() ? Campos[i] : QStringLiteral("Campo%1").arg(i + 1);
        // A margin of 1 on each side separates neighbouring columns: the second starts at about
        // 34.32 and is about 31.32 wide.
        d.left = coluna * i + 1;
        d.top = 0.5;
        d.width = coluna - 2;
        d.height = 4.5;
        d.font.size = 8;
        det.components.push_back(d);
    }
    // Below the data, which end at 5, and still inside the 5.5 of the band.
    Component pont = Linha(QStringLiteral("lnDetalhe"), 5.2, largura);
    pont.penStyle = PenStyle::Dot;
    pont.penColor = Qt::gray;
    pont.penWidth = 0.1;
    det.components.push_back(pont);
    return det;
}

Band Rodape(double largura) {
    // Rodapé.
    Band rod;
    rod.type = BandType::PageFooter;
    rod.name = QStringLiteral("ppFooterBand");
    rod.height = 8;
    rod.components.push_back(Linha(QStringLiteral("lnRodape"), 1, largura));
    Component vexor = Rotulo(QStringLiteral("lbVexor"), QStringLiteral("Vexor Desk"), 0, 2, 50, 4.5, 8, true);
    rod.components.push_back(vexor);
    // Centred by position: 60 wide, starting 30 before the middle. With the default width it goes
    // from about 70 to 130, clear of the label on the left (up to 50) and the date on the right
    // (from about 150).
    rod.components.push_back(Sistema(QStringLiteral("lbPagina"), SystemVariableKind::PageNofM,
                                     QStringLiteral("Página %1 de %2"), largura / 2 - 30, 2, 60,
                                     HAlign::Center));
    rod.components.push_back(Sistema(QStringLiteral("lbDataHora"), SystemVariableKind::DateTime,
                                     QStringLiteral("dd/mm/yyyy hh:nn:ss"), largura - 50, 2, 50,
                                     HAlign::Right));
    return rod;
}

Band Sumario(double largura) {
    // Sumário: o aviso (oculto) sobre os componentes dos estilos.
    Band sum;
    sum.type = BandType::Summary;
    sum.name = QStringLiteral("ppSummaryBand");
    sum.height = 12;
    Component aviso =
        Rotulo(QStringLiteral("mmAviso"),
               QStringLiteral("Atenção: os componentes do cabeçalho, do rodapé e o sub-relatório de "
                              "título recebem as cores dos estilos predefinidos. Apagá-los desativa "
                              "esses estilos neste relatório."),
               0, 1, largura, 10, 8, true);
    // A memo so that the long sentence wraps within the full width.
    aviso.type = ComponentType::Memo;
    aviso.wordWrap = true;
    aviso.visible = false;
    aviso.font.color = Qt::red;
    sum.components.push_back(aviso);
    return sum;
}

} // namespace

Layout LayoutPadrao(const QString& Pipeline, const QStringList& Campos) {
    Layout l;
    l.name = QStringLiteral("Relatório");
    // The footer prints "page x of y", and the total is known only after all pages have been laid
    // out once.
    l.twoPass = true;
    l.page.width = 210;
    l.page.height = 297;
    l.page.marginLeft = l.page.marginTop = l.page.marginRight = l.page.marginBottom = 5.027;
    // Usable width, 210 - 10.054 = 199.946. It has to follow the side margins set above.
    const double largura = l.page.width - 2 * 5.027;
    // A reference, so the bands assigned below go straight into the returned layout.
    ReportDef& r = l.report;
    r.pipeline = Pipeline;
    r.title = BandaTitulo(largura);
    r.pageHeader = Cabecalho(largura, Campos);
    r.detail = Detalhe(largura, Campos);
    r.pageFooter = Rodape(largura);
    r.summary = Sumario(largura);
    return l;
}
