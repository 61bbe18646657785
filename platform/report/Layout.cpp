/*
 * Turns the JSON text of a report layout into a checked Layout and writes a Layout back as JSON.
 * Layout::fromJson checks the format mark and the version, reads the page, then goes down through
 * readReport and readBand, which call each other for sub-reports. One ParseState travels along
 * that whole descent, so a name is unique across the layout, sub-reports included. A rule that is
 * broken throws LayoutError, in most cases with the path of the offending key. Layout::toJson
 * takes the way back through writeReport and writeBand, and both directions share the same name
 * lists, so an enum value is read under the text it was written with.
 */
#include "platform/report/Layout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

namespace report {

namespace {

// Declared without a body, so that using choice() or name() on an enum that has no name list fails
// to compile instead of failing at run time.
template <typename E> struct Names;

// Variadic because the names are separated by commas. The list is a static inside the function: it
// is built once, on first use, and is then shared by reading and writing.
#define REPORT_NAMES(E, ...)                                                                                 \
    template <> struct Names<E> {                                                                            \
        static const QStringList& list() {                                                                   \
            static const QStringList l = {__VA_ARGS__};                                                      \
            return l;                                                                                        \
        }                                                                                                    \
    };

// The position of a text in its list is the numeric value of the enum member, so each list must
// keep the order of its enum. A text inserted in the middle without the same change in the enum
// would shift the meaning of those after it, both when reading and when writing.
REPORT_NAMES(BandType, "title", "pageHeader", "groupHeader", "groupFooter", "detail", "pageFooter", "summary",
             "child")
REPORT_NAMES(ComponentType, "label", "dataText", "memo", "dataMemo", "line", "shape", "image",
             "systemVariable", "calc", "subReport")
REPORT_NAMES(HAlign, "left", "center", "right", "justify")
REPORT_NAMES(SystemVariableKind, "pageNumber", "pageCount", "pageNofM", "date", "time", "dateTime")
REPORT_NAMES(CalcFunction, "sum", "count", "min", "max", "average")
REPORT_NAMES(ShapeKind, "rectangle", "square", "roundRect", "roundSquare", "ellipse", "circle")
REPORT_NAMES(PenStyle, "solid", "dash", "dot", "dashDot", "none")
REPORT_NAMES(BrushStyle, "solid", "clear", "horizontal", "vertical", "fDiagonal", "bDiagonal", "cross",
             "diagCross")
REPORT_NAMES(LinePosition, "top", "bottom", "left", "right")

// One per thread: a shared QRegularExpression takes a lock of its own on each match, and layouts
// are read on the report service's threads at once.
const QRegularExpression& identifierPattern() {
    // Anchored at both ends, so the whole name has to fit: "_total1" passes, while "1st" and "net
    // total" do not.
    thread_local const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re;
}

// Reads one JSON object, naming its place in every error.
class Reader {
public:
    Reader(const QJsonObject& o, QString path) : o_(o), path_(std::move(path)) {}

    // Both markers are filled by one arg call, so a "%1" that happens to stand in a text quoted
    // from the layout is left as it is and not taken for a marker.
    [[noreturn]] void fail(const QString& key, const QString& what) const {
        throw LayoutError(QStringLiteral("layout: %1: %2").arg(at(key), what).toStdString());
    }
    // Paths grow by one step for each nested reader, which gives places such as
    // "report.bands[0].components[2].field". At the top level the path is empty and the key stands
    // alone, without a leading dot.
    QString at(const QString& key) const { return path_.isEmpty() ? key : path_ + QLatin1Char('.') + key; }
    bool has(const QString& key) const { return o_.contains(key); }
    QJsonValue raw(const QString& key) const { return o_.value(key); }

    // Only a missing key gives the default. An explicit null is not a number and fails, as does a
    // number written as text. The default itself is returned without the range check.
    double number(const QString& key, double def, bool positive = false) const {
        const QJsonValue v = o_.value(key);
        if (v.isUndefined())
            return def;
        if (!v.isDouble())
            fail(key, QStringLiteral("a number is expected"));
        const double d = v.toDouble();
        // Negative values are refused everywhere, so positions and margins cannot be below zero.
        // Zero passes unless the caller asks for a positive number, as page sizes and font sizes
        // do.
        if (d < 0 || (positive && d <= 0))
            fail(key,
                 positive ? QStringLiteral("must be above zero") : QStringLiteral("may not be negative"));
        return d;
    }
    bool boolean(const QString& key, bool def) const {
        const QJsonValue v = o_.value(key);
        if (v.isUndefined())
            return def;
        if (!v.isBool())
            fail(key, QStringLiteral("true or false is expected"));
        return v.toBool();
    }
    // More lenient than the number and boolean readers: null counts as missing here. An empty text
    // is returned as it stands and does not become the default, so callers that need a value must
    // test for empty themselves.
    QString text(const QString& key, const QString& def = QString()) const {
        const QJsonValue v = o_.value(key);
        if (v.isUndefined() || v.isNull())
            return def;
        if (!v.isString())
            fail(key, QStringLiteral("a text is expected"));
        return v.toString();
    }
    // An invalid QColor stands for "no colour" in the layout. "transparent" is turned into it here
    // and colorText turns it back, so the two must agree on that word.
    QColor color(const QString& key, const QColor& def) const {
        const QString t = text(key);
        if (t.isEmpty())
            return def;
        if (t == QLatin1String("transparent"))
            return QColor();
        const QColor c = QColor::fromString(t);
        if (!c.isValid())
            fail(key, QStringLiteral("\"%1\" is not a colour").arg(t));
        return c;
    }
    // A missing, null or empty text gives the default; a text outside the list fails, and the
    // message lists the accepted ones. The comparison regards case, so "Left" is not "left".
    template <typename E> E choice(const QString& key, E def) const {
        const QString t = text(key);
        if (t.isEmpty())
            return def;
        // The index found is cast straight to the enum: "right" stands at index 2 of the HAlign
        // list and so becomes the member with the value 2.
        const int i = Names<E>::list().indexOf(t);
        if (i < 0)
            fail(key,
                 QStringLiteral("unknown value \"%1\" (one of: %2)").arg(t, Names<E>::list().join(", ")));
        return static_cast<E>(i);
    }
    // Has no default, unlike the other readers: a missing key fails too. Callers with an optional
    // object ask has() first; the root report and the definition of a sub-report are required and
    // are read directly.
    QJsonObject object(const QString& key) const {
        const QJsonValue v = o_.value(key);
        if (!v.isObject())
            fail(key, QStringLiteral("an object is expected"));
        return v.toObject();
    }
    // A missing list reads as an empty one, so the loops over bands, groups, components and
    // children need no case of their own for it.
    QJsonArray array(const QString& key) const {
        const QJsonValue v = o_.value(key);
        if (v.isUndefined())
            return {};
        if (!v.isArray())
            fail(key, QStringLiteral("a list is expected"));
        return v.toArray();
    }
    // Throws by itself instead of through fail(), because the place it names is the list entry and
    // not a key of this object, for example "report.groups[1]".
    QJsonObject element(const QJsonArray& a, const QString& key, int i) const {
        if (!a.at(i).isObject())
            throw LayoutError(
                QStringLiteral("layout: %1[%2]: an object is expected").arg(at(key)).arg(i).toStdString());
        return a.at(i).toObject();
    }

private:
    const QJsonObject& o_;
    QString path_;
};

// The names taken so far in one call of Layout::fromJson. It is passed by reference through every
// level of the reading; a fresh one for a sub-report would let that report repeat a name of its
// parent.
struct ParseState {
    QSet<QString> names;
    // Bands, components and groups all claim from the same set, so a band and a component cannot
    // share a name either. Empty names are not recorded, which allows any number of unnamed
    // elements. Names that differ only in case count as different.
    void claim(const Reader& r, const QString& name) {
        if (name.isEmpty())
            return;
        if (!identifierPattern().match(name).hasMatch())
            r.fail(QStringLiteral("name"),
                   QStringLiteral("\"%1\" is not a valid name (letters, digits, _)").arg(name));
        if (names.contains(name))
            r.fail(QStringLiteral("name"), QStringLiteral("the name \"%1\" is used twice").arg(name));
        names.insert(name);
    }
};

// Without a "font" key the component gets the defaults of Font. With one, family and size fall
// back to those defaults one by one, while the styles fall back to off and the colour to black.
Font readFont(const Reader& r) {
    Font f;
    if (!r.has(QStringLiteral("font")))
        return f;
    const QJsonObject o = r.object(QStringLiteral("font"));
    const Reader fr(o, r.at(QStringLiteral("font")));
    f.family = fr.text(QStringLiteral("family"), f.family);
    f.size = fr.number(QStringLiteral("size"), f.size, true);
    f.bold = fr.boolean(QStringLiteral("bold"), false);
    f.italic = fr.boolean(QStringLiteral("italic"), false);
    f.underline = fr.boolean(QStringLiteral("underline"), false);
    f.color = fr.color(QStringLiteral("color"), Qt::black);
    return f;
}

// Declared ahead because the two readers are mutually recursive: a band may hold a sub-report,
// whose own bands are read by readBand again.
ReportDef readReport(const QJsonObject& o, const QString& path, ParseState& st, bool main);

// Reads a band with its components and, by calling itself, its child bands. "expected" is set
// where the place already decides the type (children, group header, group footer) and is empty for
// the entries of a report's "bands" list, which must name their type.
Band readBand(const QJsonObject& o, const QString& path, ParseState& st, std::optional<BandType> expected) {
    const Reader r(o, path);
    Band b;
    if (expected && !r.has(QStringLiteral("type")))
        b.type = *expected;
    else if (!r.has(QStringLiteral("type")))
        r.fail(QStringLiteral("type"), QStringLiteral("the band type is missing"));
    else
        b.type = r.choice(QStringLiteral("type"), BandType::Detail);
    // A type that is written out must still agree with the place: a "detail" band under "children"
    // is refused, and so is a "groupFooter" under "header".
    if (expected && b.type != *expected)
        r.fail(QStringLiteral("type"),
               QStringLiteral("a %1 band is expected here").arg(bandTypeName(*expected)));
    b.name = r.text(QStringLiteral("name"));
    st.claim(r, b.name);
    b.height = r.number(QStringLiteral("height"), b.height);
    b.visible = r.boolean(QStringLiteral("visible"), true);
    b.printOnFirstPage = r.boolean(QStringLiteral("printOnFirstPage"), true);
    b.printOnLastPage = r.boolean(QStringLiteral("printOnLastPage"), true);
    b.beforePrint = r.text(QStringLiteral("beforePrint"));
    const QJsonArray comps = r.array(QStringLiteral("components"));
    for (int i = 0; i < comps.size(); ++i) {
        const QString cpath = r.at(QStringLiteral("components[%1]").arg(i));
        const QJsonObject co = r.element(comps, QStringLiteral("components"), i);
        const Reader cr(co, cpath);
        Component c;
        // Checked ahead of choice(), which would otherwise take a missing type for its default and
        // quietly make a label of the component.
        if (!cr.has(QStringLiteral("type")))
            cr.fail(QStringLiteral("type"), QStringLiteral("the component type is missing"));
        c.type = cr.choice(QStringLiteral("type"), ComponentType::Label);
        c.name = cr.text(QStringLiteral("name"));
        st.claim(cr, c.name);
        // From here on the properties are read alike for every component type. A value of the
        // wrong kind therefore fails even where the type does not use that property.
        c.left = cr.number(QStringLiteral("left"), 0);
        c.top = cr.number(QStringLiteral("top"), 0);
        c.width = cr.number(QStringLiteral("width"), c.width);
        c.height = cr.number(QStringLiteral("height"), c.height);
        c.visible = cr.boolean(QStringLiteral("visible"), true);
        c.font = readFont(cr);
        c.align = cr.choice(QStringLiteral("align"), HAlign::Left);
        c.backColor = cr.color(QStringLiteral("backColor"), QColor());
        c.text = cr.text(QStringLiteral("text"));
        c.pipeline = cr.text(QStringLiteral("pipeline"));
        c.field = cr.text(QStringLiteral("field"));
        c.format = cr.text(QStringLiteral("format"));
        // The default depends on the type, so the type has to be read before this line: memos wrap
        // unless told otherwise, other components only when asked.
        c.wordWrap = cr.boolean(QStringLiteral("wordWrap"),
                                c.type == ComponentType::Memo || c.type == ComponentType::DataMemo);
        c.stretch = cr.boolean(QStringLiteral("stretch"), false);
        c.linePosition = cr.choice(QStringLiteral("position"), LinePosition::Top);
        c.penColor = cr.color(QStringLiteral("penColor"), Qt::black);
        c.penWidth = cr.number(QStringLiteral("penWidth"), c.penWidth);
        c.penStyle = cr.choice(QStringLiteral("penStyle"), PenStyle::Solid);
        c.shape = cr.choice(QStringLiteral("shape"), ShapeKind::Rectangle);
        c.brushColor = cr.color(QStringLiteral("brushColor"), Qt::white);
        c.brushStyle = cr.choice(QStringLiteral("brushStyle"), BrushStyle::Solid);
        if (cr.has(QStringLiteral("image"))) {
            const QByteArray b64 = cr.text(QStringLiteral("image")).toLatin1();
            c.imageData = QByteArray::fromBase64(b64);
            // Decoding signals no error here, so the result is compared with the input: text that
            // yields no bytes at all is refused, while an empty text simply means that there is no
            // image.
            if (c.imageData.isEmpty() && !b64.isEmpty())
                cr.fail(QStringLiteral("image"), QStringLiteral("base64 image data is expected"));
        }
        c.keepAspect = cr.boolean(QStringLiteral("keepAspect"), true);
        c.variable = cr.choice(QStringLiteral("variable"), SystemVariableKind::PageNumber);
        c.function = cr.choice(QStringLiteral("function"), CalcFunction::Sum);
        // "report" is the default for every type, but the value is checked only for calculated
        // values.
        c.reset = cr.text(QStringLiteral("reset"), QStringLiteral("report"));
        c.beforePrint = cr.text(QStringLiteral("beforePrint"));
        c.onPrint = cr.text(QStringLiteral("onPrint"));
        // A count is the one calculation accepted without a field; sum, min, max and average need
        // one to take their values from.
        const bool needsField = c.type == ComponentType::DataText || c.type == ComponentType::DataMemo ||
                                (c.type == ComponentType::Calc && c.function != CalcFunction::Count);
        if (needsField && c.field.isEmpty())
            cr.fail(QStringLiteral("field"),
                    QStringLiteral("a %1 needs a field").arg(componentTypeName(c.type)));
        // Only the form is checked here, since the groups of the report are not read yet. The name
        // after "group:" is looked up later by checkResets, which also catches a bare "group:",
        // because no group has an empty name.
        if (c.type == ComponentType::Calc && c.reset != QLatin1String("report") &&
            c.reset != QLatin1String("page") && !c.reset.startsWith(QLatin1String("group:")))
            cr.fail(QStringLiteral("reset"),
                    QStringLiteral("\"report\", \"page\" or \"group:<name>\" is expected"));
        // The nested report gets the same ParseState and is read with main = false, so it may not
        // have a page header or page footer. A sub-report component without a "report" object
        // fails.
        if (c.type == ComponentType::SubReport) {
            const QJsonObject so = cr.object(QStringLiteral("report"));
            c.subReport =
                std::make_shared<ReportDef>(readReport(so, cr.at(QStringLiteral("report")), st, false));
        }
        b.components.push_back(std::move(c));
    }
    const QJsonArray kids = r.array(QStringLiteral("children"));
    // Child bands may leave out their type, and they can have children of their own to any depth,
    // since each goes through this same function.
    for (int i = 0; i < kids.size(); ++i)
        b.children.push_back(readBand(r.element(kids, QStringLiteral("children"), i),
                                      r.at(QStringLiteral("children[%1]").arg(i)), st, BandType::Child));
    return b;
}

// Looks up the groups named by calculated values in a band and its child bands. It does not go
// into sub-reports: readReport has already checked those against their own groups, so a value in a
// sub-report cannot reset on a group of the report around it.
void checkResets(const ReportDef& rep, const Band& b, const QString& path) {
    for (const Component& c : b.components) {
        if (c.type != ComponentType::Calc || !c.reset.startsWith(QLatin1String("group:")))
            continue;
        // Skips the six characters of "group:", so "group:region" looks for the group "region".
        // The case of the name counts.
        const QString g = c.reset.mid(6);
        bool found = false;
        for (const Group& grp : rep.groups)
            found = found || grp.name == g;
        // The path given is that of the report, not of the band, which is why the message also
        // carries the component's name.
        if (!found)
            throw LayoutError(
                QStringLiteral("layout: %1: the calculated value %2 resets on the unknown group \"%3\"")
                    .arg(path, c.name.isEmpty() ? QStringLiteral("(unnamed)") : c.name, g)
                    .toStdString());
    }
    for (const Band& k : b.children)
        checkResets(rep, k, path);
}

// Reads the main report or a sub-report: sort order, bands, groups, and last the checks that need
// all of them together. "main" is true only for the call from Layout::fromJson.
ReportDef readReport(const QJsonObject& o, const QString& path, ParseState& st, bool main) {
    const Reader r(o, path);
    ReportDef rep;
    rep.pipeline = r.text(QStringLiteral("pipeline"));
    const QJsonArray sort = r.array(QStringLiteral("sort"));
    for (int i = 0; i < sort.size(); ++i) {
        const Reader sr(r.element(sort, QStringLiteral("sort"), i), r.at(QStringLiteral("sort[%1]").arg(i)));
        SortField f{sr.text(QStringLiteral("field")), sr.boolean(QStringLiteral("ascending"), true)};
        if (f.field.isEmpty())
            sr.fail(QStringLiteral("field"), QStringLiteral("a sort field is needed"));
        rep.sort.push_back(f);
    }
    const QJsonArray bands = r.array(QStringLiteral("bands"));
    for (int i = 0; i < bands.size(); ++i) {
        const QString bpath = r.at(QStringLiteral("bands[%1]").arg(i));
        Band b = readBand(r.element(bands, QStringLiteral("bands"), i), bpath, st, std::nullopt);
        // Points at the member that this type of band fills and stays null when the type is not
        // allowed here. The order of the bands in the list therefore does not matter, only their
        // types.
        std::optional<Band>* slot = nullptr;
        switch (b.type) {
        case BandType::Title:
            slot = &rep.title;
            break;
        case BandType::PageHeader:
            // Page headers and footers belong to the page, which only the main report controls, so
            // in a sub-report they are left without a slot and refused below.
            slot = main ? &rep.pageHeader : nullptr;
            break;
        case BandType::Detail:
            slot = &rep.detail;
            break;
        case BandType::PageFooter:
            slot = main ? &rep.pageFooter : nullptr;
            break;
        case BandType::Summary:
            slot = &rep.summary;
            break;
        default:
            break;
        }
        // Also reached by "child" bands, which have to stand under "children", and by group
        // headers and footers, for which the message adds a hint where they belong.
        if (!slot)
            throw LayoutError(QStringLiteral("layout: %1.type: a %2 band cannot stand here%3")
                                  .arg(bpath, bandTypeName(b.type),
                                       b.type == BandType::GroupHeader || b.type == BandType::GroupFooter
                                           ? QStringLiteral(" (it belongs to a group)")
                                           : QString())
                                  .toStdString());
        // Each type can occur once per report. Without this test a second band would silently
        // replace the first, whose names would stay claimed.
        if (slot->has_value())
            throw LayoutError(QStringLiteral("layout: %1: a second %2 band")
                                  .arg(bpath, bandTypeName(b.type))
                                  .toStdString());
        *slot = std::move(b);
    }
    const QJsonArray groups = r.array(QStringLiteral("groups"));
    for (int i = 0; i < groups.size(); ++i) {
        const QString gpath = r.at(QStringLiteral("groups[%1]").arg(i));
        const QJsonObject go = r.element(groups, QStringLiteral("groups"), i);
        const Reader gr(go, gpath);
        Group g;
        g.name = gr.text(QStringLiteral("name"));
        if (g.name.isEmpty())
            gr.fail(QStringLiteral("name"), QStringLiteral("a group needs a name"));
        // A group name comes out of the same pool as band and component names, so a group "region"
        // rules out a component "region" anywhere in the layout.
        st.claim(gr, g.name);
        g.field = gr.text(QStringLiteral("field"));
        if (g.field.isEmpty())
            gr.fail(QStringLiteral("field"), QStringLiteral("a group needs a field"));
        g.newPage = gr.boolean(QStringLiteral("newPage"), false);
        // Header and footer are independent and optional. They can leave out their type, because
        // the key they stand under settles it.
        if (gr.has(QStringLiteral("header")))
            g.header = readBand(gr.object(QStringLiteral("header")), gr.at(QStringLiteral("header")), st,
                                BandType::GroupHeader);
        if (gr.has(QStringLiteral("footer")))
            g.footer = readBand(gr.object(QStringLiteral("footer")), gr.at(QStringLiteral("footer")), st,
                                BandType::GroupFooter);
        rep.groups.push_back(std::move(g));
    }
    // Has to come after the groups are read: the bands were read first, when the group names were
    // still unknown.
    for (const std::optional<Band>* b :
         {&rep.title, &rep.pageHeader, &rep.detail, &rep.pageFooter, &rep.summary})
        if (b->has_value())
            checkResets(rep, **b, path);
    for (const Group& g : rep.groups) {
        if (g.header)
            checkResets(rep, *g.header, path);
        if (g.footer)
            checkResets(rep, *g.footer, path);
    }
    // A group breaks on a field of the report's rows, so it makes no sense without a pipeline to
    // supply them. A report without groups may leave the pipeline out.
    if (!rep.groups.empty() && rep.pipeline.isEmpty())
        r.fail(QStringLiteral("pipeline"), QStringLiteral("groups need a pipeline"));
    return rep;
}

// ---- writing ----

template <typename E> QString name(E e) {
    // The reverse of Reader::choice. It relies on the enum value being a valid index into its
    // list, so a new enum member needs its text in the list before it can be written.
    return Names<E>::list().at(int(e));
}

// Opaque colours are written as #rrggbb and others as #aarrggbb, so the alpha value survives. Both
// forms are read back by QColor::fromString in Reader::color.
QString colorText(const QColor& c) {
    if (!c.isValid())
        return QStringLiteral("transparent");
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

QJsonObject writeReport(const ReportDef& rep);

// Writes flags only when they differ from what readBand assumes for a missing key, such as visible
// = true. If a default changes in readBand, the condition here has to change with it, or saved
// layouts would be read back differently.
QJsonObject writeBand(const Band& b) {
    QJsonObject o;
    o[QStringLiteral("type")] = name(b.type);
    if (!b.name.isEmpty())
        o[QStringLiteral("name")] = b.name;
    o[QStringLiteral("height")] = b.height;
    if (!b.visible)
        o[QStringLiteral("visible")] = false;
    if (!b.printOnFirstPage)
        o[QStringLiteral("printOnFirstPage")] = false;
    if (!b.printOnLastPage)
        o[QStringLiteral("printOnLastPage")] = false;
    if (!b.beforePrint.isEmpty())
        o[QStringLiteral("beforePrint")] = b.beforePrint;
    QJsonArray comps;
    for (const Component& c : b.components) {
        QJsonObject co;
        co[QStringLiteral("type")] = name(c.type);
        if (!c.name.isEmpty())
            co[QStringLiteral("name")] = c.name;
        co[QStringLiteral("left")] = c.left;
        co[QStringLiteral("top")] = c.top;
        co[QStringLiteral("width")] = c.width;
        co[QStringLiteral("height")] = c.height;
        if (!c.visible)
            co[QStringLiteral("visible")] = false;
        // Written in full even when it equals the defaults, so a saved layout keeps its look if
        // the defaults of Font change.
        co[QStringLiteral("font")] = QJsonObject{{QStringLiteral("family"), c.font.family},
                                                 {QStringLiteral("size"), c.font.size},
                                                 {QStringLiteral("bold"), c.font.bold},
                                                 {QStringLiteral("italic"), c.font.italic},
                                                 {QStringLiteral("underline"), c.font.underline},
                                                 {QStringLiteral("color"), colorText(c.font.color)}};
        co[QStringLiteral("align")] = name(c.align);
        co[QStringLiteral("backColor")] = colorText(c.backColor);
        // Leaves out empty texts. For the keys written through it, readBand gives an empty text
        // when they are missing, so nothing is lost.
        auto put = [&co](const char* k, const QString& v) {
            if (!v.isEmpty())
                co[QLatin1String(k)] = v;
        };
        put("text", c.text);
        put("pipeline", c.pipeline);
        put("field", c.field);
        put("format", c.format);
        co[QStringLiteral("wordWrap")] = c.wordWrap;
        co[QStringLiteral("stretch")] = c.stretch;
        // Only the properties that belong to the component's type are written. A pen colour given
        // to a label, for instance, is read and kept in memory but is gone after saving.
        switch (c.type) {
        case ComponentType::Line:
            co[QStringLiteral("position")] = name(c.linePosition);
            // A line has the same pen properties as a shape, plus its position, so it goes on into
            // the shape's case.
            [[fallthrough]];
        case ComponentType::Shape:
            co[QStringLiteral("penColor")] = colorText(c.penColor);
            co[QStringLiteral("penWidth")] = c.penWidth;
            co[QStringLiteral("penStyle")] = name(c.penStyle);
            // Keeps the outline and brush properties out of lines, which also arrive here through
            // the fallthrough.
            if (c.type == ComponentType::Shape) {
                co[QStringLiteral("shape")] = name(c.shape);
                co[QStringLiteral("brushColor")] = colorText(c.brushColor);
                co[QStringLiteral("brushStyle")] = name(c.brushStyle);
            }
            break;
        case ComponentType::Image:
            if (!c.imageData.isEmpty())
                co[QStringLiteral("image")] = QString::fromLatin1(c.imageData.toBase64());
            co[QStringLiteral("keepAspect")] = c.keepAspect;
            break;
        case ComponentType::SystemVariable:
            co[QStringLiteral("variable")] = name(c.variable);
            break;
        case ComponentType::Calc:
            co[QStringLiteral("function")] = name(c.function);
            co[QStringLiteral("reset")] = c.reset;
            break;
        case ComponentType::SubReport:
            // The nested definition is written in place and recursively, inside its component,
            // which is where readBand looks for it.
            if (c.subReport)
                co[QStringLiteral("report")] = writeReport(*c.subReport);
            break;
        default:
            break;
        }
        put("beforePrint", c.beforePrint);
        put("onPrint", c.onPrint);
        comps.append(co);
    }
    if (!comps.isEmpty())
        o[QStringLiteral("components")] = comps;
    QJsonArray kids;
    for (const Band& k : b.children)
        kids.append(writeBand(k));
    if (!kids.isEmpty())
        o[QStringLiteral("children")] = kids;
    return o;
}

// The mirror of readReport, used for the main report and for sub-reports. An empty pipeline, sort
// or group list is left out, while "bands" is written even when empty; readReport accepts both
// forms.
QJsonObject writeReport(const ReportDef& rep) {
    QJsonObject o;
    if (!rep.pipeline.isEmpty())
        o[QStringLiteral("pipeline")] = rep.pipeline;
    QJsonArray sort;
    for (const SortField& s : rep.sort)
        sort.append(
            QJsonObject{{QStringLiteral("field"), s.field}, {QStringLiteral("ascending"), s.ascending}});
    if (!sort.isEmpty())
        o[QStringLiteral("sort")] = sort;
    QJsonArray bands;
    // The bands come out in this fixed order whatever order they were read in. That changes
    // nothing on reading, where the type picks the slot.
    for (const std::optional<Band>* b :
         {&rep.title, &rep.pageHeader, &rep.detail, &rep.pageFooter, &rep.summary})
        if (b->has_value())
            bands.append(writeBand(**b));
    o[QStringLiteral("bands")] = bands;
    QJsonArray groups;
    for (const Group& g : rep.groups) {
        QJsonObject go{{QStringLiteral("name"), g.name}, {QStringLiteral("field"), g.field}};
        if (g.newPage)
            go[QStringLiteral("newPage")] = true;
        if (g.header)
            go[QStringLiteral("header")] = writeBand(*g.header);
        if (g.footer)
            go[QStringLiteral("footer")] = writeBand(*g.footer);
        groups.append(go);
    }
    if (!groups.isEmpty())
        o[QStringLiteral("groups")] = groups;
    return o;
}

} // namespace

// These two stand outside the unnamed namespace so that other code can link to them; the error
// messages above use them as well.
QString bandTypeName(BandType t) {
    return name(t);
}
QString componentTypeName(ComponentType t) {
    return name(t);
}

// The order of the steps matters for the messages: a foreign or newer file is turned down by its
// format and version before its contents are looked at, and so does not fail on some detail of the
// layout.
Layout Layout::fromJson(const QByteArray& json) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError)
        throw LayoutError(QStringLiteral("layout: not valid JSON at offset %1: %2")
                              .arg(err.offset)
                              .arg(err.errorString())
                              .toStdString());
    if (!doc.isObject())
        throw LayoutError("layout: a JSON object is expected");
    const QJsonObject o = doc.object();
    // The empty path makes top-level keys appear bare in errors, such as "layout: version: ...".
    const Reader r(o, QString());
    if (r.text(QStringLiteral("format")) != QLatin1String(kLayoutFormat))
        r.fail(QStringLiteral("format"), QStringLiteral("\"%1\" is expected").arg(kLayoutFormat));
    const QJsonValue v = o.value(QStringLiteral("version"));
    // toInt() gives 0 for a number that is not whole or does not fit an int, so the comparison
    // refuses 1.5 (1.5 against 0). A plain 0 passes the comparison and is caught by the last
    // condition.
    if (!v.isDouble() || v.toDouble() != double(v.toInt()) || v.toInt() < 1)
        r.fail(QStringLiteral("version"), QStringLiteral("a version number is expected"));
    // Older versions are accepted and read by the same code. Only newer ones are refused, since
    // they might hold things this reader would silently drop.
    if (v.toInt() > kLayoutVersion)
        r.fail(QStringLiteral("version"), QStringLiteral("version %1 is newer than this program reads (%2)")
                                              .arg(v.toInt())
                                              .arg(kLayoutVersion));
    Layout l;
    l.name = r.text(QStringLiteral("name"));
    l.twoPass = r.boolean(QStringLiteral("twoPass"), true);
    l.script = r.text(QStringLiteral("script"));
    // Sizes and margins that are left out keep the defaults of the page, each on its own, so a
    // layout can change just the width or a single margin.
    if (r.has(QStringLiteral("page"))) {
        const QJsonObject po = r.object(QStringLiteral("page"));
        const Reader pr(po, QStringLiteral("page"));
        l.page.width = pr.number(QStringLiteral("width"), l.page.width, true);
        l.page.height = pr.number(QStringLiteral("height"), l.page.height, true);
        if (pr.has(QStringLiteral("margins"))) {
            const QJsonObject mo = pr.object(QStringLiteral("margins"));
            const Reader mr(mo, QStringLiteral("page.margins"));
            l.page.marginLeft = mr.number(QStringLiteral("left"), l.page.marginLeft);
            l.page.marginTop = mr.number(QStringLiteral("top"), l.page.marginTop);
            l.page.marginRight = mr.number(QStringLiteral("right"), l.page.marginRight);
            l.page.marginBottom = mr.number(QStringLiteral("bottom"), l.page.marginBottom);
        }
        // Margins that use up the page exactly are refused too: a width of 210 with margins of 100
        // and 110 leaves 0. The test also runs when only the page size is given, because the
        // default margins may not fit a small page.
        if (l.page.marginLeft + l.page.marginRight >= l.page.width ||
            l.page.marginTop + l.page.marginBottom >= l.page.height)
            pr.fail(QStringLiteral("margins"), QStringLiteral("the margins leave no room on the page"));
    }
    ParseState st;
    l.report = readReport(r.object(QStringLiteral("report")), QStringLiteral("report"), st, true);
    // Adds up the heights that the two page bands take and compares them with the page between the
    // margins. With a height of 297 and margins of 10 and 10, 277 remain; a header of 200 and a
    // footer of 77 fill that exactly and are refused, since no detail row could be placed.
    double fixed = 0;
    if (l.report.pageHeader)
        fixed += l.report.pageHeader->height;
    if (l.report.pageFooter)
        fixed += l.report.pageFooter->height;
    if (fixed >= l.page.height - l.page.marginTop - l.page.marginBottom)
        throw LayoutError(
            "layout: report: the page header and footer leave no room for the body of the page");
    return l;
}

// Writes the current version number whatever version the layout was read from, so saving an older
// layout brings it up to date. twoPass and the page are written even when they equal the defaults.
QByteArray Layout::toJson() const {
    QJsonObject o;
    o[QStringLiteral("format")] = QLatin1String(kLayoutFormat);
    o[QStringLiteral("version")] = kLayoutVersion;
    if (!name.isEmpty())
        o[QStringLiteral("name")] = name;
    o[QStringLiteral("twoPass")] = twoPass;
    if (!script.isEmpty())
        o[QStringLiteral("script")] = script;
    o[QStringLiteral("page")] =
        QJsonObject{{QStringLiteral("width"), page.width},
                    {QStringLiteral("height"), page.height},
                    {QStringLiteral("margins"), QJsonObject{{QStringLiteral("left"), page.marginLeft},
                                                            {QStringLiteral("top"), page.marginTop},
                                                            {QStringLiteral("right"), page.marginRight},
                                                            {QStringLiteral("bottom"), page.marginBottom}}}};
    o[QStringLiteral("report")] = writeReport(report);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

} // namespace report
