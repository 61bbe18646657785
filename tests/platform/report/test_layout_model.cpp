// The designer's layout model: band order, edits (add, remove, move, resize, align, place,
// properties) with undo and redo through a QUndoStack, and the layout JSON read and written back.
#include "report_fixture.h"

#include "platform/report/LayoutCommands.h"
#include "platform/report/LayoutModel.h"

#include <QUndoStack>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace report;
using namespace report_test;

namespace {

// Every band kind and component kind, a group, a child band and a sub-report with its own group.
const char* kFull = R"({
  "pipeline": "dbT", "sort": [{"field": "N", "ascending": false}],
  "bands": [
    {"type": "title", "name": "bTitulo", "height": 15, "components": [
      {"type": "subReport", "name": "srTitulo", "width": 80, "height": 10, "report": {
        "pipeline": "dbS",
        "bands": [{"type": "detail", "height": 6, "components": [
          {"type": "dataText", "name": "dbS1", "field": "S", "width": 30, "height": 5}]}],
        "groups": [{"name": "gS", "field": "S", "footer": {"height": 4}}]}}]},
    {"type": "pageHeader", "height": 20, "components": [
      {"type": "label", "name": "lbA", "text": "A", "left": 10, "top": 2, "width": 20, "height": 5},
      {"type": "label", "name": "lbB", "text": "B", "left": 40, "top": 8, "width": 30, "height": 6},
      {"type": "shape", "name": "shpC", "shape": "roundRect", "brushStyle": "clear", "left": 5, "top": 1,
       "width": 10, "height": 10},
      {"type": "line", "name": "lnD", "position": "bottom", "penStyle": "dot", "penColor": "#808080",
       "width": 70, "height": 1}]},
    {"type": "detail", "height": 8, "beforePrint": "this.height = 8;", "components": [
      {"type": "dataText", "name": "dbN", "field": "N", "format": "#,##0", "width": 20, "height": 5},
      {"type": "dataMemo", "name": "dbM", "pipeline": "dbT", "field": "Nome", "left": 25, "width": 40,
       "height": 5, "stretch": true},
      {"type": "memo", "name": "mmE", "text": "linha 1\nlinha 2", "left": 66, "width": 10, "height": 5}],
     "children": [{"type": "child", "name": "bFilho", "height": 4, "components": [
      {"type": "image", "name": "imF", "text": "logo.png", "width": 10, "height": 4}]}]},
    {"type": "summary", "height": 10, "components": [
      {"type": "calc", "name": "clG", "field": "N", "function": "average", "reset": "group:gN",
       "format": "#,##0.00", "width": 30, "height": 5}]},
    {"type": "pageFooter", "height": 10, "printOnFirstPage": false, "components": [
      {"type": "systemVariable", "name": "svH", "variable": "pageNofM", "format": "Página %1 de %2",
       "width": 40, "height": 5, "onPrint": "this.text = this.text;"}]}
  ],
  "groups": [{"name": "gN", "field": "N", "newPage": true,
              "header": {"height": 7, "components": [
                {"type": "dataText", "name": "dbGH", "field": "N", "width": 20, "height": 5}]},
              "footer": {"height": 5}}]
})";

// The script text given here is also what MergedReportSettingsKeepTheLastValueAndUndoAtOnce
// expects back after its undo, so a change to it has to be made in both places.
Layout full() {
    return layout(kFull, 200, true, "var x = 1;");
}

// Each test builds its own Fixture, so no edit or undo step carries over from one table row to the
// next. The stack is declared after the model and is therefore destroyed first: commands pushed
// with a pointer to the model are gone before the model is.
struct Fixture {
    LayoutModel model;
    QUndoStack stack;
    Fixture() { model.setLayout(full()); }
    // Looks the name up at each call, so the id is current even after an edit. A name the model
    // doesn't hold gives -1 and no test failure here, so a mistyped name in a table row shows up
    // only in a later check.
    int id(const char* name) const { return model.componentByName(QString::fromLatin1(name)); }
    // Keeps the ids in the order the names are given. The align cases depend on it, because the
    // first component stays put and the others follow it: with {"lbB", "lbA"} and
    // Alignment::Right, lbB ends at 40 + 30 = 70, so lbA, 20 wide, goes to left 70 - 20 = 50.
    // Swapping the names would move lbB instead.
    QList<int> ids(std::initializer_list<const char*> names) const {
        QList<int> out;
        for (const char* n : names)
            out << id(n);
        return out;
    }
    // Takes the first band of the type in the main report only. The level test matters for Detail
    // and GroupFooter: srTitulo's bands come earlier in the list than the main report's, so
    // without it those two lookups would land inside the sub-report. Gives -1 when the main report
    // has no such band.
    int bandOfType(BandType t) const {
        for (const BandInfo& b : model.bands())
            if (b.type == t && b.level == 0)
                return b.id;
        return -1;
    }
};

// Turns a band into a short text, so that a whole band order can be compared as one string. A
// group's name follows a colon and a sub-report's component name goes in front, as in
// "srTitulo/groupFooter:gS". The band must come from the model passed in, since its component id
// is looked up there.
QString describe(const BandInfo& b, const LayoutModel& m) {
    QString s = bandTypeName(b.type);
    if (!b.group.isEmpty())
        s += ":" + b.group;
    if (b.subReportComponent >= 0)
        s = m.component(b.subReportComponent).name + "/" + s;
    return s;
}

QRectF r(double x, double y, double w, double h) {
    return QRectF(x, y, w, h);
}

} // namespace

TEST(LayoutModel, ASavedLayoutLoadsEqual) {
    const Layout original = full();
    LayoutModel m;
    m.setLayout(original);
    // The saved text is compared whole with the layout's own JSON, so a field that the model drops
    // or alters on the way shows up without being named here.
    EXPECT_EQ(m.save(), original.toJson());
    LayoutModel again;
    QString error;
    ASSERT_TRUE(again.load(m.save(), &error)) << error.toStdString();
    // The second model got its content from text alone, so this covers load as well as save.
    EXPECT_EQ(again.save(), original.toJson());
    EXPECT_TRUE(m.check().isEmpty());
    // A text that is not a layout leaves the model as it was.
    EXPECT_FALSE(again.load("{\"format\": \"x\"}", &error));
    EXPECT_TRUE(error.contains("format")) << error.toStdString();
    EXPECT_EQ(again.save(), original.toJson());
}

// kFull lists its groups apart from its bands, so the expected order is something the model has to
// work out. A sub-report's bands follow directly after the band that holds it, a group's header
// and footer enclose the detail, and a child band comes right after its parent.
TEST(LayoutModel, ListsBandsInTheOrderTheDesignerStacksThem) {
    LayoutModel m;
    m.setLayout(full());
    QStringList order;
    for (const BandInfo& b : m.bands())
        order << describe(b, m);
    EXPECT_EQ(order.join(", ").toStdString(),
              "title, srTitulo/detail, srTitulo/groupFooter:gS, pageHeader, groupHeader:gN, detail, child, "
              "groupFooter:gN, summary, pageFooter");
    EXPECT_DOUBLE_EQ(m.bandWidth(), 80.0);
}

// One row of the edit table. The edit only works out a LayoutChange, and the test body pushes it.
// The expected map may be partial: components left out of it aren't checked by geometry, and an
// empty map leaves just the comparisons of the saved text.
struct EditCase {
    const char* name;
    std::function<LayoutChange(Fixture&)> edit;
    std::map<QString, QRectF> expected; // geometry after the edit
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the row's
// name in failure messages. It has to stay in the same namespace as EditCase to be found.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutModelEdits : public ::testing::TestWithParam<EditCase> {};

// Takes the saved text before and after the edit, then expects undo to give the first and redo the
// second, character for character. A step that restores the geometry but loses a property, a name
// or the order of components fails here too.
TEST_P(LayoutModelEdits, AppliesUndoesAndRedoes) {
    const EditCase& c = GetParam();
    Fixture f;
    const QByteArray before = f.model.save();
    ASSERT_TRUE(pushChange(&f.stack, &f.model, c.edit(f), c.name));
    for (const auto& [name, rect] : c.expected) {
        const int id = f.model.componentByName(name);
        // Stops the test when a name is missing: the lookup gives -1 then, and the geometry of
        // that id would say nothing about the edit.
        ASSERT_GT(id, 0) << name.toStdString();
        EXPECT_EQ(f.model.geometry(id), rect) << name.toStdString();
    }
    const QByteArray after = f.model.save();
    // Without this, an edit that changed nothing would pass the undo and redo comparisons below.
    EXPECT_NE(after, before);
    EXPECT_TRUE(f.model.check().isEmpty()) << f.model.check().toStdString();
    f.stack.undo();
    EXPECT_EQ(f.model.save(), before);
    f.stack.redo();
    EXPECT_EQ(f.model.save(), after);
}

// A move is limited for the selection as a whole. Asked to go -8, -5, shpC at 5, 1 has room for
// only -5, -1, so lbA moves by the same amount, from 10, 2 to 5, 1, and their distance is kept.
// Resizing adds to each size but stops at 0.5. Centring on shpC, whose middle is at 10, would put
// lbB, 30 wide, at -5, so it stops at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutModelEdits,
    ::testing::Values(
        EditCase{"MoveTwo", [](Fixture& f) { return f.model.move(f.ids({"lbA", "lbB"}), 5, 3); },
                 {{"lbA", r(15, 5, 20, 5)}, {"lbB", r(45, 11, 30, 6)}, {"shpC", r(5, 1, 10, 10)}}},
        EditCase{"MovePastTheEdgeStopsTheWholeSelection",
                 [](Fixture& f) { return f.model.move(f.ids({"lbA", "shpC"}), -8, -5); },
                 {{"lbA", r(5, 1, 20, 5)}, {"shpC", r(0, 0, 10, 10)}}},
        EditCase{"Resize", [](Fixture& f) { return f.model.resize(f.ids({"lbA", "lbB"}), 4, -2); },
                 {{"lbA", r(10, 2, 24, 3)}, {"lbB", r(40, 8, 34, 4)}}},
        EditCase{"ResizeKeepsAMinimum", [](Fixture& f) { return f.model.resize(f.ids({"lbA"}), -50, -50); },
                 {{"lbA", r(10, 2, 0.5, 0.5)}}},
        EditCase{"AlignLeft", [](Fixture& f) { return f.model.align(f.ids({"lbB", "lbA", "shpC"}), Alignment::Left); },
                 {{"lbA", r(40, 2, 20, 5)}, {"shpC", r(40, 1, 10, 10)}, {"lbB", r(40, 8, 30, 6)}}},
        EditCase{"AlignRight", [](Fixture& f) { return f.model.align(f.ids({"lbB", "lbA"}), Alignment::Right); },
                 {{"lbA", r(50, 2, 20, 5)}}},
        EditCase{"AlignTop", [](Fixture& f) { return f.model.align(f.ids({"lbB", "lbA"}), Alignment::Top); },
                 {{"lbA", r(10, 8, 20, 5)}}},
        EditCase{"AlignBottom", [](Fixture& f) { return f.model.align(f.ids({"lbB", "lbA"}), Alignment::Bottom); },
                 {{"lbA", r(10, 9, 20, 5)}}},
        EditCase{"AlignHorizontalCentre",
                 [](Fixture& f) { return f.model.align(f.ids({"lbB", "lbA"}), Alignment::HorizontalCenter); },
                 {{"lbA", r(45, 2, 20, 5)}}},
        EditCase{"AlignVerticalCentre",
                 [](Fixture& f) { return f.model.align(f.ids({"lbB", "shpC"}), Alignment::VerticalCenter); },
                 {{"shpC", r(5, 6, 10, 10)}}},
        EditCase{"AlignCentreStopsAtTheEdge",
                 [](Fixture& f) { return f.model.align(f.ids({"shpC", "lbB"}), Alignment::HorizontalCenter); },
                 {{"lbB", r(0, 8, 30, 6)}}},
        EditCase{"SameWidth", [](Fixture& f) { return f.model.align(f.ids({"lbB", "lbA", "shpC"}), Alignment::SameWidth); },
                 {{"lbA", r(10, 2, 30, 5)}, {"shpC", r(5, 1, 30, 10)}}},
        EditCase{"SameHeight", [](Fixture& f) { return f.model.align(f.ids({"lbB", "lbA"}), Alignment::SameHeight); },
                 {{"lbA", r(10, 2, 20, 6)}}},
        EditCase{"PlaceInAnotherBand",
                 [](Fixture& f) {
                     // Each entry names a component, its target band and its new rectangle, so one
                     // call can change band and position together. Here lbA leaves the page header
                     // for the summary.
                     return f.model.place({{f.id("lbA"), f.bandOfType(BandType::Summary), r(3, 4, 20, 5)}});
                 },
                 {{"lbA", r(3, 4, 20, 5)}}},
        EditCase{"AddDataText",
                 [](Fixture& f) {
                     // Name, width and height are left unset on purpose: the row expects the
                     // component under the name dataText1 with a size of 20 by 5, at the left and
                     // top given here.
                     Component c;
                     c.type = ComponentType::DataText;
                     c.pipeline = "dbX";
                     c.field = "Campo";
                     c.left = 12;
                     c.top = 1;
                     return f.model.add(f.bandOfType(BandType::Detail), c);
                 },
                 {{"dataText1", r(12, 1, 20, 5)}}},
        EditCase{"RemoveTwo", [](Fixture& f) { return f.model.remove(f.ids({"lbA", "dbM"})); }, {}},
        EditCase{"SetFontSizeOnTwo",
                 [](Fixture& f) { return f.model.setProperty(f.ids({"lbA", "lbB"}), "font.size", 14.0); },
                 {{"lbA", r(10, 2, 20, 5)}}},
        EditCase{"ReportPageWidth",
                 [](Fixture& f) { return f.model.setReportProperty("page.width", 120.0); }, {}},
        EditCase{"ReportScript",
                 [](Fixture& f) { return f.model.setReportProperty("script", "var total = 0;"); }, {}},
        EditCase{"SetBandHeight",
                 [](Fixture& f) { return f.model.setBandProperty(f.bandOfType(BandType::Detail), "height", 12.5); },
                 {}}),
    [](const ::testing::TestParamInfo<EditCase>& i) { return std::string(i.param.name); });

TEST(LayoutModel, UndoneRemovalPutsComponentsBackInTheirOrder) {
    Fixture f;
    const QByteArray before = f.model.save();
    // The band is looked up first, because after the removal lbA no longer leads to it.
    const int header = f.model.bandOf(f.id("lbA"));
    // The names are given in an order other than the band's own (lbA, lbB, shpC, lnD). Undo must
    // put each component back at its old place in the band, whatever the order of the selection
    // was.
    ASSERT_TRUE(pushChange(&f.stack, &f.model, f.model.remove(f.ids({"lnD", "lbA", "shpC"})), "apagar"));
    EXPECT_EQ(f.model.componentsOf(header).size(), 1u);
    EXPECT_EQ(f.model.componentByName("lbA"), -1);
    f.stack.undo();
    EXPECT_EQ(f.model.save(), before);
    // The saved text already agrees at this point; this checks the model's own list of ids, in
    // order.
    EXPECT_EQ(f.model.componentsOf(header),
              (std::vector<int>{f.id("lbA"), f.id("lbB"), f.id("shpC"), f.id("lnD")}));
}

TEST(LayoutModel, AddedSubReportBringsItsBandsAndUndoTakesThemAway) {
    Fixture f;
    const size_t bands = f.model.bands().size();
    int signals = 0;
    // Counts the notices that the band list changed. Two are expected by the end of the test: one
    // when the sub-report arrives with its band and one when undo takes it out. The label's own
    // add and undo leave the band list as it is and must not add to the count.
    QObject::connect(&f.model, &LayoutModel::bandsChanged, [&] { ++signals; });
    Component c;
    c.type = ComponentType::SubReport;
    ASSERT_TRUE(pushChange(&f.stack, &f.model, f.model.add(f.bandOfType(BandType::Summary), c), "sub"));
    EXPECT_EQ(f.model.bands().size(), bands + 1);
    // The new band is followed only by the page footer. The list had 10 bands, with the summary at
    // index 8 and the page footer at 9; now the sub-report's detail stands at index 9, which is
    // bands - 1, and the page footer moves to 10.
    EXPECT_EQ(f.model.bands()[bands - 1].type, BandType::Detail);
    EXPECT_EQ(f.model.bands()[bands - 1].level, 1);
    // Components dropped into the sub-report's band are saved inside it.
    Component t;
    t.type = ComponentType::Label;
    t.text = "dentro";
    ASSERT_TRUE(pushChange(&f.stack, &f.model, f.model.add(f.model.bands()[bands - 1].id, t), "rótulo"));
    const Layout saved = Layout::fromJson(f.model.save());
    // The summary already held clG, and an added component goes to the end of its band, so the
    // sub-report is the last one.
    const Component& sub = saved.report.summary->components.back();
    ASSERT_TRUE(sub.subReport && sub.subReport->detail);
    EXPECT_EQ(sub.name, "subReport1");
    EXPECT_EQ(sub.subReport->detail->components.at(0).text, "dentro");
    // Steps are undone in reverse: first the label inside the sub-report, then the sub-report
    // itself with its band.
    f.stack.undo();
    f.stack.undo();
    EXPECT_EQ(f.model.bands().size(), bands);
    EXPECT_EQ(signals, 2);
}

struct PropertyCase {
    const char* name;
    const char* component;
    const char* property;
    QVariant value;
    // A QVariant that holds an invalid QColor is itself valid. That is why the Transparent row,
    // which expects QColor(), counts as an accepted edit, while a plain QVariant() marks a
    // refusal.
    QVariant expected; // invalid: the edit is refused
};

void PrintTo(const PropertyCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutModelProperties : public ::testing::TestWithParam<PropertyCase> {};

// Follows one of two paths. A refused value must give an empty change with an error text, and
// pushing that change must fail and leave the model alone. An accepted value must read back as
// expected from the edited model and again from a model loaded from its saved text.
TEST_P(LayoutModelProperties, SetsOrRefuses) {
    const PropertyCase& c = GetParam();
    Fixture f;
    const QByteArray before = f.model.save();
    const LayoutChange ch = f.model.setProperty(f.ids({c.component}), c.property, c.value);
    if (!c.expected.isValid()) {
        EXPECT_TRUE(ch.isEmpty());
        EXPECT_FALSE(ch.error.isEmpty());
        EXPECT_FALSE(pushChange(&f.stack, &f.model, ch, "x"));
        EXPECT_EQ(f.model.save(), before);
        return;
    }
    // The id is taken before the push because the Rename row changes the very name it is looked up
    // by; afterwards the id still leads to the component.
    const int id = f.id(c.component);
    ASSERT_TRUE(pushChange(&f.stack, &f.model, ch, "x")) << ch.error.toStdString();
    EXPECT_EQ(LayoutModel::property(f.model.component(id), c.property), c.expected);
    // What the property editor sets is what the layout file keeps.
    LayoutModel again;
    ASSERT_TRUE(again.load(f.model.save()));
    // Ids belong to one model, so the component is found in the reloaded model by its current
    // name, which is lbNovo after the Rename row.
    const QString name = f.model.component(id).name;
    EXPECT_EQ(LayoutModel::property(again.component(again.componentByName(name)), c.property), c.expected);
}

// Components, groups and bands share one set of names, so lbA can take neither lbB, gN nor bFilho.
// Some values change type on the way: the colour is set as the text "red" and read back as a
// QColor.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutModelProperties,
    ::testing::Values(PropertyCase{"Text", "lbA", "text", "Olá", "Olá"},
                      PropertyCase{"ColourByName", "lbA", "font.color", "red", QColor(Qt::red)},
                      PropertyCase{"Transparent", "lbA", "backColor", "transparent", QColor()},
                      PropertyCase{"NotAColour", "lbA", "font.color", "vermelhoo", QVariant()},
                      PropertyCase{"Choice", "lnD", "penStyle", "dashDot", "dashDot"},
                      PropertyCase{"UnknownChoice", "lnD", "penStyle", "wavy", QVariant()},
                      PropertyCase{"NegativeNumber", "lbA", "left", -3.0, QVariant()},
                      PropertyCase{"ZeroFontSize", "lbA", "font.size", 0.0, QVariant()},
                      PropertyCase{"Rename", "lbA", "name", "lbNovo", "lbNovo"},
                      PropertyCase{"NameOfAnother", "lbA", "name", "lbB", QVariant()},
                      PropertyCase{"NameOfAGroup", "lbA", "name", "gN", QVariant()},
                      PropertyCase{"NameOfABand", "lbA", "name", "bFilho", QVariant()},
                      PropertyCase{"NotAName", "lbA", "name", "1x", QVariant()},
                      PropertyCase{"UnknownProperty", "lbA", "colour", "red", QVariant()},
                      PropertyCase{"ResetOnGroup", "clG", "reset", "group:gN", "group:gN"},
                      PropertyCase{"BadReset", "clG", "reset", "sempre", QVariant()},
                      PropertyCase{"SubReportPipeline", "srTitulo", "report.pipeline", "dbOutra", "dbOutra"}),
    [](const ::testing::TestParamInfo<PropertyCase>& i) { return std::string(i.param.name); });

// The last argument of pushChange is a merge key: steps with the same key and the same selection
// join the step before them. Four moves by 1 take lbA from left 10 to 14 yet leave one entry on
// the stack, and its undo goes back past all four.
TEST(LayoutModel, ArrowKeyStepsMergeIntoOneUndo) {
    Fixture f;
    const QByteArray before = f.model.save();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(pushChange(&f.stack, &f.model, f.model.move(f.ids({"lbA", "lbB"}), 1, 0), "mover", 1));
    EXPECT_EQ(f.model.geometry(f.id("lbA")), r(14, 2, 20, 5));
    EXPECT_EQ(f.stack.count(), 1);
    f.stack.undo();
    EXPECT_EQ(f.model.save(), before);
    // A different selection starts a new step.
    ASSERT_TRUE(pushChange(&f.stack, &f.model, f.model.move(f.ids({"lbA"}), 1, 0), "mover", 1));
    ASSERT_TRUE(pushChange(&f.stack, &f.model, f.model.move(f.ids({"lbB"}), 1, 0), "mover", 1));
    // The first push after the undo dropped the undone step from the stack, as QUndoStack does, so
    // the two entries are the move of lbA and the move of lbB. They share a key and stay apart
    // because their selections differ.
    EXPECT_EQ(f.stack.count(), 2);
}

struct BandCase {
    const char* name;
    std::function<LayoutChange(Fixture&)> edit;
    const char* order; // bands after the edit; empty: the edit is refused
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutModelBands : public ::testing::TestWithParam<BandCase> {};

// Checks an accepted edit three ways: the live band order, the saved text loaded into a fresh
// model and saved again, and undo and redo. A refused edit ends early, once it has given an error
// and its push has failed.
TEST_P(LayoutModelBands, AddsAndRemovesBandsAndGroupsWithUndo) {
    const BandCase& c = GetParam();
    Fixture f;
    const QByteArray before = f.model.save();
    const LayoutChange ch = c.edit(f);
    if (QByteArray(c.order).isEmpty()) {
        EXPECT_FALSE(ch.error.isEmpty());
        EXPECT_FALSE(pushChange(&f.stack, &f.model, ch, "x"));
        return;
    }
    ASSERT_TRUE(pushChange(&f.stack, &f.model, ch, "x")) << ch.error.toStdString();
    QStringList order;
    for (const BandInfo& b : f.model.bands())
        order << describe(b, f.model);
    EXPECT_EQ(order.join(", ").toStdString(), c.order);
    const QByteArray after = f.model.save();
    // The saved layout holds the same bands.
    LayoutModel again;
    ASSERT_TRUE(again.load(after)) << after.toStdString();
    EXPECT_EQ(again.save(), after);
    f.stack.undo();
    EXPECT_EQ(f.model.save(), before);
    f.stack.redo();
    EXPECT_EQ(f.model.save(), after);
}

// addBand works on the main report unless it is given a sub-report's component id. A sub-report
// may get a summary but no page header, and a second title is refused. Removing the title also
// takes srTitulo's two bands. A new group becomes the innermost one: gNovo's header comes after
// gN's and its footer before it. A field of blanks counts as no field.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutModelBands,
    ::testing::Values(
        BandCase{"RemoveTitleWithItsSubReport",
                 [](Fixture& f) { return f.model.removeBand(f.bandOfType(BandType::Title)); },
                 "pageHeader, groupHeader:gN, detail, child, groupFooter:gN, summary, pageFooter"},
        BandCase{"SecondTitle", [](Fixture& f) { return f.model.addBand(BandType::Title); }, ""},
        BandCase{"PageHeaderInASubReport",
                 [](Fixture& f) { return f.model.addBand(BandType::PageHeader, f.id("srTitulo")); }, ""},
        BandCase{
            "SummaryInASubReport",
            [](Fixture& f) { return f.model.addBand(BandType::Summary, f.id("srTitulo")); },
            "title, srTitulo/detail, srTitulo/groupFooter:gS, srTitulo/summary, pageHeader, groupHeader:gN, "
            "detail, child, groupFooter:gN, summary, pageFooter"},
        BandCase{
            "ChildAfterTheDetail",
            [](Fixture& f) { return f.model.addChildBand(f.bandOfType(BandType::Detail)); },
            "title, srTitulo/detail, srTitulo/groupFooter:gS, pageHeader, groupHeader:gN, detail, child, "
            "child, groupFooter:gN, summary, pageFooter"},
        BandCase{"RemoveChild", [](Fixture& f) { return f.model.removeBand(f.bandOfType(BandType::Child)); },
                 "title, srTitulo/detail, srTitulo/groupFooter:gS, pageHeader, groupHeader:gN, detail, "
                 "groupFooter:gN, summary, pageFooter"},
        BandCase{
            "RemoveGroupFooter",
            [](Fixture& f) { return f.model.removeBand(f.bandOfType(BandType::GroupFooter)); },
            "title, srTitulo/detail, srTitulo/groupFooter:gS, pageHeader, groupHeader:gN, detail, child, "
            "summary, pageFooter"},
        BandCase{"InnerGroup", [](Fixture& f) { return f.model.addGroup("gNovo", "Nome"); },
                 "title, srTitulo/detail, srTitulo/groupFooter:gS, pageHeader, groupHeader:gN, "
                 "groupHeader:gNovo, detail, child, groupFooter:gNovo, groupFooter:gN, summary, pageFooter"},
        BandCase{"GroupWithATakenName", [](Fixture& f) { return f.model.addGroup("lbA", "Nome"); }, ""},
        BandCase{"GroupWithoutField", [](Fixture& f) { return f.model.addGroup("gX", " "); }, ""}),
    [](const ::testing::TestParamInfo<BandCase>& i) { return std::string(i.param.name); });

TEST(LayoutModel, RemovedGroupLeavesItsCalculatedValueToTheCheck) {
    Fixture f;
    // The group at index 0 is gN, which clG names in its reset "group:gN". The removal is accepted
    // all the same, and the reference left behind is reported by check() until undo brings the
    // group back.
    ASSERT_TRUE(pushChange(&f.stack, &f.model, f.model.removeGroup(0), "grupo"));
    EXPECT_TRUE(f.model.check().contains("unknown group")) << f.model.check().toStdString();
    f.stack.undo();
    EXPECT_TRUE(f.model.check().isEmpty());
    // Groups need the report's pipeline.
    LayoutModel semPipeline;
    EXPECT_FALSE(semPipeline.addGroup("g", "N").error.isEmpty());
}

// Report settings pushed one after another under one merge key are one step: the last value stays,
// one undo brings back the first.
TEST(LayoutModel, MergedReportSettingsKeepTheLastValueAndUndoAtOnce) {
    Fixture f;
    for (const char* script : {"v", "va", "var y = 2;"})
        ASSERT_TRUE(pushChange(&f.stack, &f.model, f.model.setReportProperty("script", script), "s", 7));
    EXPECT_EQ(f.stack.count(), 1);
    EXPECT_EQ(f.model.reportProperty("script").toString(), "var y = 2;");
    f.stack.undo();
    // Undo goes back to the script that full() set, not to "v" or "va": the merged step keeps the
    // oldest value for undo and the newest for redo.
    EXPECT_EQ(f.model.reportProperty("script").toString(), "var x = 1;");
    f.stack.redo();
    EXPECT_EQ(f.model.reportProperty("script").toString(), "var y = 2;");
    // A group added under the same key is a step of its own.
    ASSERT_TRUE(pushChange(&f.stack, &f.model, f.model.addGroup("gNovo", "N"), "g", 7));
    // The key alone doesn't merge steps; they must also be of the same kind. The merged script
    // step is one entry and the new group the other.
    EXPECT_EQ(f.stack.count(), 2);
}

TEST(LayoutModel, ReportPropertiesRefuseAPageWithoutRoom) {
    Fixture f;
    EXPECT_FALSE(f.model.setReportProperty("page.marginLeft", 95.0).error.isEmpty());
    EXPECT_FALSE(f.model.setReportProperty("pipeline", "").error.isEmpty()); // it has a group
    EXPECT_FALSE(f.model.setReportProperty("paper", "A4").error.isEmpty());
    // A report setting undone after a group was added keeps the group.
    ASSERT_TRUE(pushChange(&f.stack, &f.model, f.model.setReportProperty("pipeline", "dbOutro"), "p"));
    ASSERT_TRUE(pushChange(&f.stack, &f.model, f.model.addGroup("gNovo", "N"), "g"));
    // The first undo takes gNovo out and the second restores the pipeline. Both steps touch the
    // same report settings, so each may put back only its own part: afterwards gN is the one group
    // left and the pipeline is dbT again. The two redos must bring back both changes.
    f.stack.undo();
    f.stack.undo();
    EXPECT_EQ(f.model.settings().report.pipeline, "dbT");
    EXPECT_EQ(f.model.settings().report.groups.size(), 1u);
    f.stack.redo();
    f.stack.redo();
    EXPECT_EQ(f.model.settings().report.groups.size(), 2u);
    EXPECT_EQ(Layout::fromJson(f.model.save()).report.pipeline, "dbOutro");
}

TEST(LayoutModel, ASubReportCannotGoIntoItsOwnBands) {
    Fixture f;
    // bandOfType can't be used here because it skips the bands of sub-reports. This finds the
    // detail band that belongs to srTitulo by its component id.
    int own = -1;
    for (const BandInfo& b : f.model.bands())
        if (b.subReportComponent == f.id("srTitulo") && b.type == BandType::Detail)
            own = b.id;
    ASSERT_GT(own, 0);
    // Accepting this would make the sub-report part of its own content, a loop with no place left
    // in the report's tree. The change must come back empty and with an error.
    const LayoutChange ch = f.model.place({{f.id("srTitulo"), own, r(0, 0, 50, 5)}});
    EXPECT_TRUE(ch.isEmpty());
    EXPECT_FALSE(ch.error.isEmpty());
    // Other components may go there.
    EXPECT_TRUE(pushChange(&f.stack, &f.model, f.model.place({{f.id("lbA"), own, r(0, 0, 20, 5)}}), "x"));
    // The two components are dbS1, which was there from the start, and lbA, which has left the
    // page header.
    EXPECT_EQ(
        Layout::fromJson(f.model.save()).report.title->components[0].subReport->detail->components.size(),
        2u);
}
