// The report designer's canvas with the mouse and the keys: a field dropped from the data tree
// becomes a data text, moved by the mouse it prints at its new place (read back from the PDF);
// selection with Shift, arrow keys, alignment, deletion and undo; the palette and the property
// editor over the same undo stack.
#include "platform/report/Devices.h"
#include "platform/report/Engine.h"
#include "platform/report/LayoutModel.h"
#include "reports/designer/untDesignerCanvas.h"
#include "reports/designer/untDesignerPaleta.h"
#include "reports/designer/untDesignerPropriedades.h"
#include "reports/untLayoutPadrao.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <memory>

using report::BandType;

namespace {

const char* kLayout = R"({"format": "vdesk-report-layout", "version": 1,
  "page": {"width": 100, "height": 100, "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10}},
  "report": {"pipeline": "dbX", "bands": [
    {"type": "pageHeader", "height": 12, "components": [
      {"type": "label", "name": "lbA", "text": "A", "left": 10, "top": 2, "width": 20, "height": 5},
      {"type": "label", "name": "lbB", "text": "B", "left": 40, "top": 6, "width": 30, "height": 5}]},
    {"type": "detail", "height": 10},
    {"type": "summary", "height": 10}]}})";

// The designer's parts as the designer window holds them.
struct Designer {
    report::LayoutModel model;
    QUndoStack stack;
    TDesignerCanvas canvas{&model, &stack};
    Designer() {
        EXPECT_TRUE(model.load(kLayout));
        canvas.resize(900, 700);
        canvas.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    }
    int band(BandType t) const {
        for (const report::BandInfo& b : model.bands())
            if (b.type == t)
                return b.id;
        return -1;
    }
    int id(const char* name) const { return model.componentByName(QString::fromLatin1(name)); }
    QPoint at(BandType t, QPointF mm) const { return canvas.pontoNaTela(band(t), mm); }

    void mouse(QEvent::Type type, QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {}) {
        QMouseEvent e(type, QPointF(p), canvas.viewport()->mapToGlobal(QPointF(p)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, mods);
        QApplication::sendEvent(canvas.viewport(), &e);
    }
    void click(QPoint p, Qt::KeyboardModifiers mods = {}) {
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, p, Qt::NoButton, mods);
    }
    // Presses at `from`, moves there in steps and releases at `to`.
    void drag(QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 5; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * i / 5, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    bool drop(QPoint p, const char* mime, const QByteArray& data) {
        QMimeData m;
        m.setData(QString::fromLatin1(mime), data);
        QDragEnterEvent enter(p, Qt::CopyAction, &m, Qt::LeftButton, {});
        QApplication::sendEvent(canvas.viewport(), &enter);
        QDragMoveEvent move(p, Qt::CopyAction, &m, Qt::LeftButton, {});
        QApplication::sendEvent(canvas.viewport(), &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(QPointF(p), Qt::CopyAction, &m, Qt::LeftButton, {});
        QApplication::sendEvent(canvas.viewport(), &drop);
        return drop.isAccepted();
    }
    void key(int k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&canvas, Qt::Key(k), mods); }
};

struct Word {
    QString text;
    double x = 0, y = 0; // mm, top left
};

// The words of a PDF's first page with their boxes, as pdftotext -bbox reads them.
std::vector<Word> pdfWords(const QString& file) {
    QProcess p;
    p.start("pdftotext", {"-bbox", "-f", "1", "-l", "1", file, "-"});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression re(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re");
    std::vector<Word> out;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.push_back(
            {m.captured(3), m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72});
    }
    return out;
}

} // namespace

TEST(DesignerCanvas, DroppedFieldMovedByMousePrintsAtItsNewPlace) {
    Designer d;
    const int detail = d.band(BandType::Detail);
    // A field of the data tree dropped on the detail band: a data text bound to it, on the grid.
    ASSERT_TRUE(d.drop(d.at(BandType::Detail, {10.3, 2.2}), TDesignerCanvas::MimeCampo, "dbX.Campo"));
    ASSERT_EQ(d.model.componentsOf(detail).size(), 1u);
    const int id = d.model.componentsOf(detail).front();
    const report::Component& c = d.model.component(id);
    EXPECT_EQ(c.type, report::ComponentType::DataText);
    EXPECT_EQ(c.pipeline, "dbX");
    EXPECT_EQ(c.field, "Campo");
    EXPECT_EQ(d.model.geometry(id).topLeft(), QPointF(10, 2));
    EXPECT_EQ(d.canvas.selecionados(), QList<int>{id});
    // Not a field: refused; on a band's title strip: refused.
    EXPECT_FALSE(d.drop(d.at(BandType::Detail, {50, 2}), TDesignerCanvas::MimeCampo, "semponto"));
    EXPECT_FALSE(d.drop(d.at(BandType::Detail, {50, -2}), TDesignerCanvas::MimeCampo, "dbX.Campo"));
    EXPECT_EQ(d.model.componentsOf(detail).size(), 1u);

    // Dragged by the mouse 20 mm right and 1 mm down, onto the grid.
    d.drag(d.at(BandType::Detail, {12, 4}), d.at(BandType::Detail, {32.2, 5.1}));
    EXPECT_EQ(d.model.geometry(id).topLeft(), QPointF(30, 3));
    d.stack.undo();
    EXPECT_EQ(d.model.geometry(id).topLeft(), QPointF(10, 2));
    d.stack.redo();

    // Saved, rendered by the engine over two rows, printed where it now stands: 10 mm margin + 30 mm
    // across, 10 mm margin + 12 mm page header + 3 mm down, the second row one detail band lower.
    const report::Layout saved = report::Layout::fromJson(d.model.save());
    auto table = std::make_shared<orm::ResultTable>();
    orm::Column col;
    col.name = "Campo";
    table->addColumn(col);
    table->appendRow()[0] = QStringLiteral("Alfa");
    table->appendRow()[0] = QStringLiteral("Beta");
    report::DataSet data;
    data.add("dbX", table);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("r.pdf");
    report::writePdf(report::render(saved, data), pdf);
    const std::vector<Word> words = pdfWords(pdf);
    auto find = [&](const QString& t) {
        for (const Word& w : words)
            if (w.text == t)
                return w;
        ADD_FAILURE() << "not in the PDF: " << t.toStdString();
        return Word{};
    };
    const Word alfa = find("Alfa"), beta = find("Beta");
    EXPECT_NEAR(alfa.x, 40, 1.0);
    EXPECT_NEAR(alfa.y, 25, 1.5);
    EXPECT_NEAR(beta.x, 40, 1.0);
    EXPECT_NEAR(beta.y, 35, 1.5);
}

TEST(DesignerCanvas, SelectsWithShiftMovesResizesAlignsAndDeletesByKeys) {
    Designer d;
    const QByteArray before = d.model.save();
    const int a = d.id("lbA"), b = d.id("lbB");
    d.click(d.at(BandType::PageHeader, {45, 8}));
    d.click(d.at(BandType::PageHeader, {12, 4}), Qt::ShiftModifier);
    ASSERT_EQ(d.canvas.selecionados(), (QList<int>{b, a}));
    for (QAction* acao : d.canvas.acoesDeAlinhamento())
        EXPECT_TRUE(acao->isEnabled()) << acao->text().toStdString();
    d.key(Qt::Key_Right);
    d.key(Qt::Key_Right);
    EXPECT_EQ(d.model.geometry(a), QRectF(12, 2, 20, 5));
    EXPECT_EQ(d.model.geometry(b), QRectF(42, 6, 30, 5));
    d.key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(d.model.geometry(a), QRectF(12, 2, 20, 6));
    d.canvas.alinha(report::Alignment::Top); // on the first chosen: lbB
    EXPECT_EQ(d.model.geometry(a).top(), 6);
    // Ctrl+click takes one out of the selection.
    d.click(d.at(BandType::PageHeader, {45, 8}), Qt::ControlModifier);
    EXPECT_EQ(d.canvas.selecionados(), QList<int>{a});
    EXPECT_FALSE(d.canvas.acoesDeAlinhamento().front()->isEnabled()); // one alone: nothing to align on
    EXPECT_TRUE(d.canvas.acaoApagar()->isEnabled());
    d.key(Qt::Key_Delete);
    EXPECT_FALSE(d.canvas.acaoApagar()->isEnabled());
    EXPECT_FALSE(d.model.isAttached(a));
    // The arrow steps are one undo; five undos bring the layout back.
    EXPECT_EQ(d.stack.count(), 4);
    while (d.stack.canUndo())
        d.stack.undo();
    EXPECT_EQ(d.model.save(), before);
}

TEST(DesignerCanvas, RubberBandResizeByTheEdgeAndBandHeight) {
    Designer d;
    const int a = d.id("lbA"), b = d.id("lbB");
    // A rubber band with Shift adds to the selection; without, it replaces it.
    d.click(d.at(BandType::PageHeader, {12, 4}));
    d.mouse(QEvent::MouseButtonPress, d.at(BandType::PageHeader, {38, 5}), Qt::LeftButton, Qt::ShiftModifier);
    d.mouse(QEvent::MouseMove, d.at(BandType::PageHeader, {50, 9}), Qt::LeftButton, Qt::ShiftModifier);
    d.mouse(QEvent::MouseButtonRelease, d.at(BandType::PageHeader, {50, 9}), Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(d.canvas.selecionados(), (QList<int>{a, b}));
    d.drag(d.at(BandType::PageHeader, {38, 5}), d.at(BandType::PageHeader, {50, 9}));
    EXPECT_EQ(d.canvas.selecionados(), QList<int>{b});
    // A rubber band over both labels of the page header.
    d.drag(d.at(BandType::PageHeader, {5, 0.5}), d.at(BandType::PageHeader, {75, 11}));
    EXPECT_EQ(d.canvas.selecionados().size(), 2);
    // The right edge of a selected component resizes the whole selection.
    d.drag(d.at(BandType::PageHeader, {30, 4}), d.at(BandType::PageHeader, {35, 4}));
    EXPECT_EQ(d.model.geometry(a), QRectF(10, 2, 25, 5));
    EXPECT_EQ(d.model.geometry(b), QRectF(40, 6, 35, 5));
    // The bottom edge of a band changes its height; a component dragged onto the summary moves to it.
    const int detail = d.band(BandType::Detail);
    d.drag(d.at(BandType::Detail, {60, 10}), d.at(BandType::Detail, {60, 16}));
    EXPECT_EQ(d.model.band(detail).height, 16);
    d.click(d.at(BandType::PageHeader, {12, 4}));
    d.drag(d.at(BandType::PageHeader, {12, 4}), d.at(BandType::Summary, {6, 4}));
    EXPECT_EQ(d.model.bandOf(a), d.band(BandType::Summary));
    EXPECT_EQ(d.model.geometry(a).topLeft(), QPointF(4, 2));
    const report::Layout saved = report::Layout::fromJson(d.model.save());
    EXPECT_EQ(saved.report.summary->components.at(0).name, "lbA");
    EXPECT_EQ(saved.report.detail->height, 16);
}

TEST(DesignerCanvas, PaletteInsertsEveryKindAndThePropertyEditorEditsTheSelection) {
    Designer d;
    TDesignerPaleta paleta;
    TDesignerPropriedades props(&d.canvas);
    QObject::connect(&paleta, &TDesignerPaleta::componenteEscolhido, &d.canvas,
                     &TDesignerCanvas::insereNoProximoClique);
    const int summary = d.band(BandType::Summary);
    double x = 0;
    for (report::ComponentType t : TDesignerPaleta::tipos()) {
        paleta.botao(t)->click();
        d.click(d.at(BandType::Summary, {x, 1}));
        x += 6;
    }
    ASSERT_EQ(d.model.componentsOf(summary).size(), size_t(TDesignerPaleta::tipos().size()));
    // A sub-report brings its own detail band. Data components wait for their field: until then
    // the layout says why it cannot be saved.
    EXPECT_EQ(d.model.bands().size(), 4u);
    EXPECT_TRUE(d.model.check().contains("needs a field")) << d.model.check().toStdString();
    for (int id : d.model.componentsOf(summary))
        if (d.model.component(id).type == report::ComponentType::DataText ||
            d.model.component(id).type == report::ComponentType::DataMemo ||
            d.model.component(id).type == report::ComponentType::Calc) {
            d.canvas.seleciona({id});
            EXPECT_TRUE(props.muda("field", "Campo"));
        }
    EXPECT_TRUE(d.model.check().isEmpty()) << d.model.check().toStdString();
    // From the palette by drag and drop too.
    EXPECT_TRUE(d.drop(d.at(BandType::Detail, {3, 3}), TDesignerCanvas::MimeComponente, "shape"));
    EXPECT_EQ(d.model.component(d.model.componentsOf(d.band(BandType::Detail)).front()).type,
              report::ComponentType::Shape);

    // Two labels: the editor shows what they share and sets it on both.
    d.canvas.seleciona({d.id("lbA"), d.id("lbB")});
    EXPECT_FALSE(props.propriedades().contains("name"));
    EXPECT_TRUE(props.propriedades().contains("font.size"));
    EXPECT_FALSE(props.valor("text").isValid()); // "A" and "B"
    EXPECT_TRUE(props.muda("font.size", 14.0));
    EXPECT_EQ(d.model.component(d.id("lbA")).font.size, 14);
    EXPECT_EQ(d.model.component(d.id("lbB")).font.size, 14);
    // One: a colour typed in its cell; a name already used is refused and said.
    d.canvas.seleciona({d.id("lbA")});
    auto typeColour = [&](const QString& text) {
        const int row = int(props.propriedades().indexOf("font.color"));
        auto* edit = props.tabela()->cellWidget(row, 1)->findChild<QLineEdit*>();
        edit->setText(text);
        Q_EMIT edit->editingFinished();
        QCoreApplication::processEvents();
    };
    typeColour("red");
    EXPECT_EQ(d.model.component(d.id("lbA")).font.color, QColor(Qt::red));
    typeColour("vermelhoo");
    EXPECT_EQ(d.model.component(d.id("lbA")).font.color, QColor(Qt::red));
    EXPECT_TRUE(props.erro().contains("font.color")) << props.erro().toStdString();
    d.stack.undo();
    EXPECT_FALSE(props.muda("name", "lbB"));
    EXPECT_FALSE(props.erro().isEmpty());
    EXPECT_EQ(d.model.component(d.id("lbA")).name, "lbA");
    d.stack.undo();
    EXPECT_EQ(d.model.component(d.id("lbA")).font.size, 10);
    // The title of a band shows the band's properties.
    d.click(d.at(BandType::Detail, {20, -2}));
    EXPECT_EQ(d.canvas.bandaSelecionada(), d.band(BandType::Detail));
    EXPECT_EQ(props.valor("height").toDouble(), 10.0);
    d.canvas.seleciona({d.id("lbA")});
    EXPECT_EQ(d.canvas.bandaSelecionada(), -1);
    EXPECT_TRUE(props.propriedades().contains("text"));
    d.click(d.at(BandType::Detail, {20, -2}));
    EXPECT_TRUE(props.muda("height", 20.0));
    EXPECT_EQ(d.model.band(d.band(BandType::Detail)).height, 20);
    // A fraction shows with the Portuguese decimal comma, and typed with one it is taken.
    EXPECT_TRUE(props.muda("height", 5.027));
    {
        const int row = int(props.propriedades().indexOf("height"));
        QTableWidgetItem* cell = props.tabela()->item(row, 1);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(), QStringLiteral("5,027"));
        cell->setText(QStringLiteral("7,5"));
        QCoreApplication::processEvents();
        EXPECT_EQ(d.model.band(d.band(BandType::Detail)).height, 7.5);
    }
    // Nothing selected: the report's own properties.
    d.key(Qt::Key_Escape);
    EXPECT_EQ(d.canvas.bandaSelecionada(), -1);
    EXPECT_TRUE(props.propriedades().contains("page.width"));
    EXPECT_TRUE(props.muda("page.width", 120.0));
    EXPECT_EQ(d.model.bandWidth(), 100.0);
    EXPECT_FALSE(props.muda("page.width", 15.0)); // the margins would leave no room
    EXPECT_FALSE(props.erro().isEmpty());
}

TEST(DesignerCanvas, AddsBandsAndGroupsThatTakeDrops) {
    Designer d;
    const QByteArray before = d.model.save();
    EXPECT_TRUE(d.canvas.adicionaBanda(BandType::Title));
    EXPECT_FALSE(d.canvas.adicionaBanda(BandType::Title));
    EXPECT_TRUE(d.canvas.adicionaGrupo("gCampo", "Campo"));
    ASSERT_NE(d.band(BandType::GroupHeader), -1);
    // The new bands are on the canvas: a field dropped on the group header lands in it.
    ASSERT_TRUE(d.drop(d.at(BandType::GroupHeader, {5, 1}), TDesignerCanvas::MimeCampo, "dbX.Campo"));
    EXPECT_EQ(d.model.componentsOf(d.band(BandType::GroupHeader)).size(), 1u);
    const report::Layout saved = report::Layout::fromJson(d.model.save());
    ASSERT_EQ(saved.report.groups.size(), 1u);
    EXPECT_EQ(saved.report.groups[0].header->components.at(0).field, "Campo");
    EXPECT_TRUE(saved.report.title.has_value());
    EXPECT_TRUE(d.canvas.removeBanda(d.band(BandType::Summary)));
    EXPECT_EQ(d.band(BandType::Summary), -1);
    while (d.stack.canUndo())
        d.stack.undo();
    EXPECT_EQ(d.model.save(), before);
}

TEST(DesignerCanvas, DefaultLayoutKeepsTheComponentsTheStylesPaint) {
    report::LayoutModel model;
    QUndoStack stack;
    TDesignerCanvas canvas(&model, &stack);
    model.setLayout(LayoutPadrao());
    EXPECT_EQ(model.save(), LayoutPadrao().toJson());
    // The bands' titles name their kind; the layout's own band names ("ppTitleBand") stay hidden.
    for (const report::BandInfo& b : model.bands()) {
        const QString titulo = canvas.tituloDaBanda(b.id);
        EXPECT_FALSE(titulo.isEmpty());
        EXPECT_FALSE(titulo.contains(QLatin1String("(pp"))) << titulo.toStdString();
    }
    for (const char* nome : {"srTitulo", "lbDescricao", "lbPgCabecalho", "lbData", "lnCabecalho1",
                             "lnCabecalho2", "shpCabecalho", "lnRodape", "lbVexor", "lbPagina", "lbDataHora"})
        EXPECT_GT(model.componentByName(nome), 0) << nome;
    // Moving one of them keeps its name; the canvas selects it by its id.
    const int data = model.componentByName("lbData");
    canvas.seleciona({data});
    QTest::keyClick(&canvas, Qt::Key_Left);
    EXPECT_EQ(canvas.selecionados(), QList<int>{data});
    EXPECT_TRUE(report::Layout::fromJson(model.save()).toJson().contains("\"name\": \"lbData\""));
}
