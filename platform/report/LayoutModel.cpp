/*
 * Holds an editable report layout as flat tables of components, bands and reports that refer to
 * one another by index, and rebuilds the nested Layout on request. Loading splits a layout into
 * these tables. Methods such as move and setProperty check their input and return a LayoutChange
 * without altering the layout; run() then carries the change out in either direction and sends the
 * signals. Removed items stay in the tables, so their ids keep their meaning for undo until the
 * next setLayout. Report 0 is the main report.
 */
#include "platform/report/LayoutModel.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <map>

namespace report {

namespace {

// The JSON names of the choices the property editor offers (the same as the layout file's).
const QStringList& choicesOf(const QString& property) {
    static const QStringList none;
    // The order of each list follows its enum in Layout.h, since toChoice and choiceName turn a
    // list position into an enum value and back. For align, "right" stands at 2 and HAlign::Right
    // is 2; a new enum value needs its name at the same position.
    static const std::map<QString, QStringList> all = {
        {QStringLiteral("align"), {"left", "center", "right", "justify"}},
        {QStringLiteral("position"), {"top", "bottom", "left", "right"}},
        {QStringLiteral("penStyle"), {"solid", "dash", "dot", "dashDot", "none"}},
        {QStringLiteral("shape"), {"rectangle", "square", "roundRect", "roundSquare", "ellipse", "circle"}},
        {QStringLiteral("brushStyle"),
         {"solid", "clear", "horizontal", "vertical", "fDiagonal", "bDiagonal", "cross", "diagCross"}},
        {QStringLiteral("variable"), {"pageNumber", "pageCount", "pageNofM", "date", "time", "dateTime"}},
        {QStringLiteral("function"), {"sum", "count", "min", "max", "average"}},
    };
    const auto it = all.find(property);
    return it == all.end() ? none : it->second;
}

// An empty name passes, as components and bands may go unnamed; a caller that needs one tests for
// it, as addGroup does. Otherwise total_1 passes and 1total fails.
bool validName(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return name.isEmpty() || re.match(name).hasMatch();
}

// Accepts a QColor or text. Blank text and "transparent" succeed with an invalid QColor, the
// layout's mark for transparent, so a caller that needs a real colour must test isValid() itself.
// On failure out keeps its value.
bool toColor(const QVariant& v, QColor* out) {
    if (v.metaType().id() == QMetaType::QColor) {
        *out = v.value<QColor>();
        return true;
    }
    const QString t = v.toString().trimmed();
    if (t.isEmpty() || t == QLatin1String("transparent")) {
        *out = QColor();
        return true;
    }
    const QColor c = QColor::fromString(t);
    if (!c.isValid())
        return false;
    *out = c;
    return true;
}

bool toNumber(const QVariant& v, double* out) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d) || d < 0)
        return false;
    *out = d;
    return true;
}

// The name must match exactly, case included: "Left" is not found in the align list. On failure
// out keeps its value.
template <typename E> bool toChoice(const QString& property, const QVariant& v, E* out) {
    const int i = choicesOf(property).indexOf(v.toString());
    if (i < 0)
        return false;
    *out = static_cast<E>(i);
    return true;
}

template <typename E> QString choiceName(const QString& property, E e) {
    return choicesOf(property).value(int(e));
}

// The choices are looked up under the property's own name, so a Choice property must be listed in
// choicesOf under the same spelling or its list stays empty.
PropertyInfo prop(const char* name, PropertyKind kind) {
    PropertyInfo p{QString::fromLatin1(name), kind, {}};
    if (kind == PropertyKind::Choice)
        p.choices = choicesOf(p.name);
    return p;
}

bool sameGeometry(const Component& a, const Component& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

} // namespace

LayoutModel::LayoutModel(QObject* parent) : QObject(parent) {
    // Starting from an empty layout gives reports_ its entry 0, which layout() and bands() read
    // without a test.
    setLayout(Layout());
}

LayoutModel::~LayoutModel() = default;

// Placeholders fill index 0 of the component and band tables, so real ids start at 1 and loops
// over them do too. Numbering starts afresh here: ids and changes taken earlier no longer fit the
// model.
void LayoutModel::clear() {
    comps_.assign(1, CompNode());
    bands_.assign(1, BandNode());
    reports_.clear();
}

void LayoutModel::setLayout(const Layout& layout) {
    clear();
    settings_ = layout;
    // settings_ keeps what is not a band: the page, script, pipeline, sort order and the groups'
    // names and fields. The bands are dropped because the node tables hold them, and a second copy
    // would go stale with the first edit.
    ReportDef& shell = settings_.report;
    shell.title.reset();
    shell.pageHeader.reset();
    shell.detail.reset();
    shell.pageFooter.reset();
    shell.summary.reset();
    for (Group& g : shell.groups) {
        g.header.reset();
        g.footer.reset();
    }
    // Reads from the argument, as the bands in settings_ are gone by now. Owner -1 marks the main
    // report, which no component holds.
    buildReport(layout.report, -1, 0);
    Q_EMIT layoutReset();
}

// fromJson finishes before setLayout starts, so text that cannot be read leaves the current layout
// in place. error may be null; exceptions other than LayoutError pass through to the caller.
bool LayoutModel::load(const QByteArray& json, QString* error) {
    try {
        setLayout(Layout::fromJson(json));
        return true;
    } catch (const LayoutError& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

// Sends the saved text through the reader and drops the result, so the reader's own rules decide.
// An empty string means that the text can be read.
QString LayoutModel::check() const {
    try {
        Layout::fromJson(save());
        return QString();
    } catch (const LayoutError& e) {
        return QString::fromUtf8(e.what());
    }
}

// Takes effect at once, without a LayoutChange that could be reverted. Of the given report part
// only the pipeline and sort order are taken; the groups stay, because their positions have to
// match those in reports_[0].groups.
void LayoutModel::setSettings(const Layout& settings) {
    const ReportDef shell = settings_.report;
    settings_ = settings;
    settings_.report = shell;
    settings_.report.pipeline = settings.report.pipeline;
    settings_.report.sort = settings.report.sort;
    Q_EMIT settingsChanged();
}

std::vector<PropertyInfo> LayoutModel::reportProperties() {
    using K = PropertyKind;
    return {prop("name", K::Text),
            prop("pipeline", K::Text),
            prop("page.width", K::Number),
            prop("page.height", K::Number),
            prop("page.marginLeft", K::Number),
            prop("page.marginTop", K::Number),
            prop("page.marginRight", K::Number),
            prop("page.marginBottom", K::Number),
            prop("twoPass", K::Bool)};
}

QVariant LayoutModel::reportProperty(const QString& n) const {
    const Layout& l = settings_;
    if (n == QLatin1String("name"))
        return l.name;
    if (n == QLatin1String("pipeline"))
        return l.report.pipeline;
    if (n == QLatin1String("twoPass"))
        return l.twoPass;
    if (n == QLatin1String("script"))
        return l.script;
    const std::map<QString, double> page = {{"page.width", l.page.width},
                                            {"page.height", l.page.height},
                                            {"page.marginLeft", l.page.marginLeft},
                                            {"page.marginTop", l.page.marginTop},
                                            {"page.marginRight", l.page.marginRight},
                                            {"page.marginBottom", l.page.marginBottom}};
    const auto it = page.find(n);
    return it == page.end() ? QVariant() : QVariant(it->second);
}

// Works on a copy of the settings. With an error the change carries no settings edit, so there is
// nothing to run.
LayoutChange LayoutModel::setReportProperty(const QString& n, const QVariant& v) const {
    LayoutChange ch;
    Layout after = settings_;
    if (n == QLatin1String("name")) {
        after.name = v.toString();
    } else if (n == QLatin1String("pipeline")) {
        after.report.pipeline = v.toString().trimmed();
        // addGroup keeps the same rule from the other side. The text is trimmed first, so spaces
        // alone count as no pipeline.
        if (after.report.pipeline.isEmpty() && !after.report.groups.empty())
            ch.error = QStringLiteral("pipeline: groups need the report's pipeline");
    } else if (n == QLatin1String("twoPass")) {
        after.twoPass = v.toBool();
    } else if (n == QLatin1String("script")) {
        after.script = v.toString();
    } else {
        static const std::map<QString, double Page::*> page = {{"page.width", &Page::width},
                                                               {"page.height", &Page::height},
                                                               {"page.marginLeft", &Page::marginLeft},
                                                               {"page.marginTop", &Page::marginTop},
                                                               {"page.marginRight", &Page::marginRight},
                                                               {"page.marginBottom", &Page::marginBottom}};
        const auto it = page.find(n);
        double d = 0;
        if (it == page.end())
            ch.error = QStringLiteral("%1: unknown property").arg(n);
        else if (!toNumber(v, &d))
            ch.error = QStringLiteral("%1: a number not below zero is expected").arg(n);
        else {
            after.page.*(it->second) = d;
            // The page is tested as a whole, since one new value can clash with the others. With
            // width 210 and marginLeft 5, a marginRight of 204 leaves 1 mm and passes, while 205
            // makes 5 + 205 = 210 and is refused. A width or height of 0 gets past toNumber and is
            // caught here.
            const Page& p = after.page;
            if (p.width <= 0 || p.height <= 0 || p.marginLeft + p.marginRight >= p.width ||
                p.marginTop + p.marginBottom >= p.height)
                ch.error = QStringLiteral("%1: the margins leave no room on the page").arg(n);
        }
    }
    if (ch.error.isEmpty())
        ch.settings = LayoutChange::SettingsEdit{settings_, after};
    return ch;
}

// Turns one report definition into a node of band ids, nested sub-reports included, and returns
// its index. owner is the component that holds the report, or -1, and level is the nesting depth,
// 0 for the main report.
int LayoutModel::buildReport(const ReportDef& def, int owner, int level) {
    const int idx = int(reports_.size());
    reports_.emplace_back();
    reports_[idx].owner = owner;
    reports_[idx].level = level;
    BandInfo base;
    base.subReportComponent = owner;
    base.level = level;
    auto slot = [&](const std::optional<Band>& b, BandType type, const QString& group = QString()) {
        if (!b)
            return -1;
        BandInfo info = base;
        info.type = type;
        info.group = group;
        return buildBand(*b, info);
    };
    // Each result goes into a local first, and reports_[idx] is looked up anew for the write:
    // building a band can meet a sub-report and grow reports_, which can invalidate references
    // into it.
    const int title = slot(def.title, BandType::Title);
    reports_[idx].title = title;
    const int pageHeader = slot(def.pageHeader, BandType::PageHeader);
    reports_[idx].pageHeader = pageHeader;
    const int detail = slot(def.detail, BandType::Detail);
    reports_[idx].detail = detail;
    const int pageFooter = slot(def.pageFooter, BandType::PageFooter);
    reports_[idx].pageFooter = pageFooter;
    const int summary = slot(def.summary, BandType::Summary);
    reports_[idx].summary = summary;
    // A group gets a pair even when both bands are missing, so that position i here and position i
    // in the shell's groups mean the same group.
    for (const Group& g : def.groups) {
        const int h = slot(g.header, BandType::GroupHeader, g.name);
        const int f = slot(g.footer, BandType::GroupFooter, g.name);
        reports_[idx].groups.emplace_back(h, f);
    }
    return idx;
}

// Stores the band without its contents and records these as ids in comps and children. The band's
// own id is taken first, so that the contents can point back to it.
int LayoutModel::buildBand(const Band& b, BandInfo info) {
    const int id = int(bands_.size());
    bands_.emplace_back();
    info.id = id;
    bands_[id].info = info;
    bands_[id].b = b;
    bands_[id].b.components.clear();
    bands_[id].b.children.clear();
    for (const Component& c : b.components) {
        const int cid = createComponent(c, info.level);
        comps_[cid].band = id;
        bands_[id].comps.push_back(cid);
    }
    for (const Band& k : b.children) {
        // A child band inherits the level and the owning sub-report but not the group, which
        // belongs to the header or footer itself.
        BandInfo ki = info;
        ki.type = BandType::Child;
        ki.parentBand = id;
        ki.group.clear();
        const int kid = buildBand(k, ki);
        bands_[id].children.push_back(kid);
    }
    return id;
}

// Makes the component known without putting it in a band; buildBand links it directly, while add()
// leaves that to run().
int LayoutModel::createComponent(Component c, int level) {
    // The id has to exist before buildReport is called, because the nested bands record it as
    // their owner.
    const int id = int(comps_.size());
    comps_.emplace_back();
    if (c.type == ComponentType::SubReport) {
        // A sub-report that comes without a definition starts with a default detail band, so there
        // is a band to put components in.
        ReportDef shell;
        if (c.subReport)
            shell = *c.subReport;
        else
            shell.detail = Band{};
        // The nested bands go into the tables here. What stays in shell afterwards is the
        // pipeline, the sort order and the groups' names and fields, as settings_ does for the
        // main report.
        const int r = buildReport(shell, id, level + 1);
        comps_[id].report = r;
        shell.title.reset();
        shell.pageHeader.reset();
        shell.detail.reset();
        shell.pageFooter.reset();
        shell.summary.reset();
        for (Group& g : shell.groups) {
            g.header.reset();
            g.footer.reset();
        }
        c.subReport = std::make_shared<ReportDef>(std::move(shell));
    } else {
        c.subReport.reset();
    }
    comps_[id].c = std::move(c);
    return id;
}

Layout LayoutModel::layout() const {
    Layout l = settings_;
    l.report = assembleReport(reports_.at(0), settings_.report);
    return l;
}

// The inverse of buildReport: the shell supplies the pipeline, sort order and group names, and the
// node supplies the bands through their ids, -1 giving no band.
ReportDef LayoutModel::assembleReport(const ReportNode& node, const ReportDef& shell) const {
    ReportDef r = shell;
    auto band = [this](int id) { return id >= 0 ? std::optional<Band>(assembleBand(id)) : std::nullopt; };
    r.title = band(node.title);
    r.pageHeader = band(node.pageHeader);
    r.detail = band(node.detail);
    r.pageFooter = band(node.pageFooter);
    r.summary = band(node.summary);
    for (size_t i = 0; i < r.groups.size() && i < node.groups.size(); ++i) {
        r.groups[i].header = band(node.groups[i].first);
        r.groups[i].footer = band(node.groups[i].second);
    }
    return r;
}

Band LayoutModel::assembleBand(int id) const {
    const BandNode& n = bands_.at(size_t(id));
    Band b = n.b;
    for (int c : n.comps)
        b.components.push_back(assembleComponent(c));
    for (int k : n.children)
        b.children.push_back(assembleBand(k));
    return b;
}

Component LayoutModel::assembleComponent(int id) const {
    const CompNode& n = comps_.at(size_t(id));
    Component c = n.c;
    // Without a new ReportDef the copy would share the stored shell, and filling in the bands
    // would write them into the model's own component.
    if (n.report >= 0)
        c.subReport =
            std::make_shared<ReportDef>(assembleReport(reports_.at(size_t(n.report)), *n.c.subReport));
    return c;
}

std::vector<BandInfo> LayoutModel::bands() const {
    std::vector<BandInfo> out;
    listReport(reports_.at(0), out);
    return out;
}

// Orders the bands as a report reads from top to bottom, with the page footer last. Headers run
// from the outer group to the inner and footers the other way: groups A and B give header A,
// header B, detail, footer B, footer A.
void LayoutModel::listReport(const ReportNode& node, std::vector<BandInfo>& out) const {
    listBands(node.title, out);
    listBands(node.pageHeader, out);
    for (const auto& g : node.groups)
        listBands(g.first, out);
    listBands(node.detail, out);
    for (auto g = node.groups.rbegin(); g != node.groups.rend(); ++g)
        listBands(g->second, out);
    listBands(node.summary, out);
    listBands(node.pageFooter, out);
}

// The bands of a sub-report come straight after the band that holds it and before that band's own
// child bands. A negative id is an empty slot and adds nothing.
void LayoutModel::listBands(int band, std::vector<BandInfo>& out) const {
    if (band < 0)
        return;
    const BandNode& n = bands_.at(size_t(band));
    out.push_back(n.info);
    for (int c : n.comps)
        if (comps_[size_t(c)].report >= 0)
            listReport(reports_.at(size_t(comps_[size_t(c)].report)), out);
    for (int k : n.children)
        listBands(k, out);
}

const BandInfo& LayoutModel::bandInfo(int band) const {
    return bands_.at(size_t(band)).info;
}

// The returned Band has empty component and child lists; componentsOf() gives the component ids.
// addBand and addGroup can move the table, so the reference must not be kept across them.
const Band& LayoutModel::band(int band) const {
    return bands_.at(size_t(band)).b;
}

const std::vector<int>& LayoutModel::componentsOf(int band) const {
    return bands_.at(size_t(band)).comps;
}

// Throws std::out_of_range for an id outside the table. A sub-report shows only its shell here,
// without bands. add() can move the table and end the life of this reference.
const Component& LayoutModel::component(int id) const {
    return comps_.at(size_t(id)).c;
}

// Unlike component(), this takes any number: 0, a negative id or one past the end gives -1, as
// does a removed component.
int LayoutModel::bandOf(int id) const {
    return id > 0 && size_t(id) < comps_.size() ? comps_[size_t(id)].band : -1;
}

// Many components may be unnamed, so an empty name finds none. A removed component is passed over
// although its name stays reserved in nameTaken.
int LayoutModel::componentByName(const QString& name) const {
    if (name.isEmpty())
        return -1;
    for (size_t i = 1; i < comps_.size(); ++i)
        if (comps_[i].band >= 0 && comps_[i].c.name == name)
            return int(i);
    return -1;
}

QRectF LayoutModel::geometry(int id) const {
    const Component& c = component(id);
    return QRectF(c.left, c.top, c.width, c.height);
}

// The width between the margins: with the defaults 210 - 5 - 5 = 200 mm.
double LayoutModel::bandWidth() const {
    return settings_.page.width - settings_.page.marginLeft - settings_.page.marginRight;
}

// ---- edits ----

QString LayoutModel::freeName(ComponentType type) const {
    // Counts up from 1 until the type name with that number is unused, so with 1 and 2 taken the
    // result ends in 3. Removed components and bands are still in the tables and keep their names
    // reserved.
    const QString base = componentTypeName(type);
    QSet<QString> used;
    for (const CompNode& n : comps_)
        used.insert(n.c.name);
    for (const BandNode& n : bands_)
        used.insert(n.b.name);
    for (int i = 1;; ++i)
        if (!used.contains(base + QString::number(i)))
            return base + QString::number(i);
}

// Starts an edit with before and after alike; callers then change after alone. For a component in
// a band, index is its place in the band's list, which a revert needs to restore the order.
LayoutChange::ComponentEdit LayoutModel::editOf(int id) const {
    LayoutChange::ComponentEdit e;
    e.id = id;
    e.before.band = bandOf(id);
    if (e.before.band >= 0) {
        const auto& list = bands_[size_t(e.before.band)].comps;
        e.before.index = int(std::find(list.begin(), list.end(), id) - list.begin());
    }
    e.before.value = component(id);
    e.after = e.before;
    return e;
}

namespace {

// A name already held by another component, band or group (removed components count: an undo
// may bring them back).
template <typename Comps, typename Bands>
bool nameTaken(const QString& name, int except, const Comps& comps, const Bands& bands,
               const Layout& settings) {
    // An empty name does not clash. except is a component id to skip, so that a component can keep
    // its own name; -1 skips none.
    if (name.isEmpty())
        return false;
    for (size_t i = 1; i < comps.size(); ++i) {
        if (int(i) == except)
            continue;
        if (comps[i].c.name == name)
            return true;
        // The groups of a sub-report live in the shell held by its component; those of the main
        // report are in the settings, checked last.
        if (comps[i].c.subReport)
            for (const Group& g : comps[i].c.subReport->groups)
                if (g.name == name)
                    return true;
    }
    for (size_t i = 1; i < bands.size(); ++i)
        if (bands[i].b.name == name)
            return true;
    for (const Group& g : settings.report.groups)
        if (g.name == name)
            return true;
    return false;
}

} // namespace

// Stores the component at once to have an id for the change, which is why this method is not
// const, but the band's list stays as it is until run() executes the change.
LayoutChange LayoutModel::add(int band, Component c) {
    LayoutChange ch;
    if (band <= 0 || size_t(band) >= bands_.size()) {
        ch.error = QStringLiteral("no such band");
        return ch;
    }
    if (c.name.isEmpty())
        c.name = freeName(c.type);
    else if (!validName(c.name) || nameTaken(c.name, -1, comps_, bands_, settings_)) {
        ch.error = QStringLiteral("the name \"%1\" is not valid or already used").arg(c.name);
        return ch;
    }
    // Position and size are raised to the lowest allowed values instead of being refused: a left
    // of -3 becomes 0.
    c.left = std::max(0.0, c.left);
    c.top = std::max(0.0, c.top);
    c.width = std::max(kMinimumSize, c.width);
    c.height = std::max(kMinimumSize, c.height);
    const int id = createComponent(std::move(c), bands_[size_t(band)].info.level);
    LayoutChange::ComponentEdit e = editOf(id);
    // The edit leads from no band into this one, and index -1 asks run() to append.
    e.after.band = band;
    e.after.index = -1;
    ch.components.push_back(std::move(e));
    return ch;
}

// The edit just takes the component out of its band; its value, and the report of a sub-report,
// stay in the tables for a revert. Ids that are not attached are skipped.
LayoutChange LayoutModel::remove(const QList<int>& ids) const {
    LayoutChange ch;
    for (int id : ids) {
        if (!isAttached(id))
            continue;
        LayoutChange::ComponentEdit e = editOf(id);
        e.after.band = -1;
        e.after.index = -1;
        ch.components.push_back(std::move(e));
    }
    return ch;
}

LayoutChange LayoutModel::move(const QList<int>& ids, double dx, double dy) const {
    // The whole selection moves by one step: no component goes past the band's left or top edge.
    for (int id : ids)
        if (isAttached(id)) {
            // Each component limits the step for the whole selection, which keeps the distances.
            // With lefts 3 and 10 and dx -5, the first makes dx -3 and the second leaves it, so
            // they end at 0 and 7.
            dx = std::max(dx, -component(id).left);
            dy = std::max(dy, -component(id).top);
        }
    LayoutChange ch;
    // A step that the edge has used up gives an empty change, which pushChange does not put on the
    // stack.
    if (dx == 0 && dy == 0)
        return ch;
    for (int id : ids) {
        if (!isAttached(id))
            continue;
        LayoutChange::ComponentEdit e = editOf(id);
        e.after.value.left += dx;
        e.after.value.top += dy;
        ch.components.push_back(std::move(e));
    }
    return ch;
}

LayoutChange LayoutModel::resize(const QList<int>& ids, double dw, double dh) const {
    LayoutChange ch;
    for (int id : ids) {
        if (!isAttached(id))
            continue;
        LayoutChange::ComponentEdit e = editOf(id);
        // Each component stops at the minimum size by itself, so, unlike in move(), the steps
        // within a selection can differ.
        e.after.value.width = std::max(kMinimumSize, e.after.value.width + dw);
        e.after.value.height = std::max(kMinimumSize, e.after.value.height + dh);
        if (!sameGeometry(e.before.value, e.after.value))
            ch.components.push_back(std::move(e));
    }
    return ch;
}

LayoutChange LayoutModel::place(const std::vector<Placement>& placements) const {
    LayoutChange ch;
    for (const Placement& p : placements) {
        if (!isAttached(p.id) || p.band <= 0 || size_t(p.band) >= bands_.size())
            continue;
        // A sub-report cannot go into one of its own bands (it would hold itself).
        for (int b = p.band; b > 0;) {
            // Climbs from the target band to the component owning its report, then to that
            // component's band, until it reaches the main report, whose bands have an owner below
            // zero. Meeting p.id on the way means that the target lies inside the component being
            // placed, and the whole change is refused.
            const int owner = bands_[size_t(b)].info.subReportComponent;
            if (owner < 0)
                break;
            if (owner == p.id) {
                LayoutChange refused;
                refused.error = QStringLiteral("a sub-report cannot be placed inside itself");
                return refused;
            }
            b = comps_[size_t(owner)].band;
        }
        LayoutChange::ComponentEdit e = editOf(p.id);
        e.after.value.left = std::max(0.0, p.rect.left());
        e.after.value.top = std::max(0.0, p.rect.top());
        e.after.value.width = std::max(kMinimumSize, p.rect.width());
        e.after.value.height = std::max(kMinimumSize, p.rect.height());
        // A new band means appending at its end. Within the same band the index stays, and a
        // placement that changes nothing is skipped.
        if (p.band != e.before.band) {
            e.after.band = p.band;
            e.after.index = -1;
        } else if (sameGeometry(e.before.value, e.after.value)) {
            continue;
        }
        ch.components.push_back(std::move(e));
    }
    return ch;
}

// The first id is the reference and gets no edit itself; if it is not attached, the change is
// empty. Positions are compared as numbers within each band, even if the components are in
// different bands.
LayoutChange LayoutModel::align(const QList<int>& ids, Alignment how) const {
    LayoutChange ch;
    if (ids.isEmpty() || !isAttached(ids.first()))
        return ch;
    const QRectF ref = geometry(ids.first());
    for (int id : ids.mid(1)) {
        if (!isAttached(id))
            continue;
        LayoutChange::ComponentEdit e = editOf(id);
        Component& c = e.after.value;
        switch (how) {
        case Alignment::Left:
            c.left = ref.left();
            break;
        case Alignment::Right:
            // With the reference ending at 40 and a width of 12, left becomes 28. A component 50
            // wide would get -10, which the clamp after the switch turns into 0.
            c.left = ref.right() - c.width;
            break;
        case Alignment::Top:
            c.top = ref.top();
            break;
        case Alignment::Bottom:
            c.top = ref.bottom() - c.height;
            break;
        case Alignment::HorizontalCenter:
            c.left = ref.center().x() - c.width / 2;
            break;
        case Alignment::VerticalCenter:
            c.top = ref.center().y() - c.height / 2;
            break;
        case Alignment::SameWidth:
            c.width = ref.width();
            break;
        case Alignment::SameHeight:
            c.height = ref.height();
            break;
        }
        c.left = std::max(0.0, c.left);
        c.top = std::max(0.0, c.top);
        // c refers into e, so it must not be used once e has been moved.
        if (!sameGeometry(e.before.value, c))
            ch.components.push_back(std::move(e));
    }
    return ch;
}

// Applies the static setProperty to a copy of each component and collects the edits. The
// uniqueness of a name is tested here, since the static method sees one component and not the
// model.
LayoutChange LayoutModel::setProperty(const QList<int>& ids, const QString& name,
                                      const QVariant& value) const {
    LayoutChange ch;
    if (name == QLatin1String("name")) {
        const QString n = value.toString();
        if (ids.size() > 1 && !n.isEmpty()) {
            ch.error = QStringLiteral("one name cannot be given to several components");
            return ch;
        }
        if (!validName(n) || (!ids.isEmpty() && nameTaken(n, ids.first(), comps_, bands_, settings_))) {
            ch.error = QStringLiteral("the name \"%1\" is not valid or already used").arg(n);
            return ch;
        }
    }
    for (int id : ids) {
        if (!isAttached(id))
            continue;
        LayoutChange::ComponentEdit e = editOf(id);
        QString error;
        if (!setProperty(e.after.value, name, value, &error)) {
            // All or nothing: one failing component discards the edits collected so far, and the
            // model has not been touched yet.
            LayoutChange refused;
            refused.error = error;
            return refused;
        }
        ch.components.push_back(std::move(e));
    }
    return ch;
}

LayoutChange LayoutModel::setBandProperty(int band, const QString& name, const QVariant& value) const {
    LayoutChange ch;
    if (band <= 0 || size_t(band) >= bands_.size()) {
        ch.error = QStringLiteral("no such band");
        return ch;
    }
    LayoutChange::BandEdit e{band, bands_[size_t(band)].b, bands_[size_t(band)].b};
    if (name == QLatin1String("name")) {
        const QString n = value.toString();
        bool taken = !validName(n);
        if (!taken && !n.isEmpty()) {
            // Bands are compared here, with this one left out, and nameTaken gets an empty band
            // list: its except argument means a component id and could not skip the band.
            for (size_t i = 1; i < bands_.size(); ++i)
                taken = taken || (int(i) != band && bands_[i].b.name == n);
            taken = taken || nameTaken(n, -1, comps_, std::vector<BandNode>(), settings_);
        }
        if (taken) {
            ch.error = QStringLiteral("the name \"%1\" is not valid or already used").arg(n);
            return ch;
        }
    }
    if (!setBandProperty(e.after, name, value, &ch.error))
        return ch;
    ch.bands.push_back(std::move(e));
    return ch;
}

// Carries out a change or reverts it. Reverting swaps the roles of before and after through from
// and to, so both directions share the component steps. The values are not checked here, so a
// change has to be run against the state it was made for.
void LayoutModel::run(const LayoutChange& change, bool forward) {
    using Edit = LayoutChange::ComponentEdit;
    auto from = [forward](const Edit& e) -> const LayoutChange::Placement& {
        return forward ? e.before : e.after;
    };
    auto to = [forward](const Edit& e) -> const LayoutChange::Placement& {
        return forward ? e.after : e.before;
    };
    QList<int> removed, inserted, changed;
    // Set when the list given by bands() may differ. That includes a sub-report leaving or
    // entering a band, as its own bands go with it.
    bool bandList = false;
    // Out of their bands first, then into their new places in the order of their indexes, so that a
    // revert puts every component back at the index it had.
    for (const Edit& e : change.components) {
        if (from(e).band < 0 || from(e).band == to(e).band)
            continue;
        auto& list = bands_[size_t(from(e).band)].comps;
        list.erase(std::remove(list.begin(), list.end(), e.id), list.end());
        comps_[size_t(e.id)].band = -1;
        if (to(e).band < 0)
            removed << e.id;
        bandList = bandList || comps_[size_t(e.id)].report >= 0;
    }
    std::vector<const Edit*> entering;
    for (const Edit& e : change.components)
        if (to(e).band >= 0 && from(e).band != to(e).band)
            entering.push_back(&e);
    // Index -1 sorts last as INT_MAX and is appended. Say 7 and 8 were taken out of 7, 8, 9:
    // putting 8 at 1 first would give 9, 8 and then 7, 9, 8, while going by index gives 7, 9 and
    // then 7, 8, 9. The stable sort keeps appended components in the order of the change.
    std::stable_sort(entering.begin(), entering.end(), [&](const Edit* a, const Edit* b) {
        const int ia = to(*a).index < 0 ? INT_MAX : to(*a).index;
        const int ib = to(*b).index < 0 ? INT_MAX : to(*b).index;
        return ia < ib;
    });
    for (const Edit* e : entering) {
        auto& list = bands_[size_t(to(*e).band)].comps;
        const int at = to(*e).index;
        list.insert(at < 0 || size_t(at) > list.size() ? list.end() : list.begin() + at, e->id);
        comps_[size_t(e->id)].band = to(*e).band;
        if (from(*e).band < 0)
            inserted << e->id;
        else
            changed << e->id;
        bandList = bandList || comps_[size_t(e->id)].report >= 0;
    }
    // Values are written for removed components as well. The component is overwritten whole, but
    // the index of a sub-report's own report sits beside it in the node and survives.
    for (const Edit& e : change.components) {
        comps_[size_t(e.id)].c = to(e).value;
        if (from(e).band >= 0 && to(e).band >= 0 && from(e).band == to(e).band)
            changed << e.id;
    }
    for (const LayoutChange::BandEdit& b : change.bands) {
        Band& target = bands_[size_t(b.id)].b;
        // The lists are emptied after the copy because the contents are held as ids in the node;
        // anything left here would be added on top of them in assembleBand.
        target = forward ? b.after : b.before;
        target.components.clear();
        target.children.clear();
    }
    // Slot edits address a group by its position, so groups come first going forward, and a revert
    // takes the exact reverse order to meet each position as it was.
    if (forward) {
        for (const auto& g : change.groups)
            runGroup(g, g.adding);
        for (const auto& s : change.slots)
            runSlot(s, true);
    } else {
        for (auto s = change.slots.rbegin(); s != change.slots.rend(); ++s)
            runSlot(*s, false);
        for (auto g = change.groups.rbegin(); g != change.groups.rend(); ++g)
            runGroup(*g, !g->adding);
    }
    bandList = bandList || !change.slots.empty() || !change.groups.empty();
    if (change.settings) {
        // Only the report-wide values: the groups and bands stay as the other edits left them.
        const Layout& v = forward ? change.settings->after : change.settings->before;
        settings_.name = v.name;
        settings_.page = v.page;
        settings_.twoPass = v.twoPass;
        settings_.script = v.script;
        settings_.report.pipeline = v.report.pipeline;
        settings_.report.sort = v.report.sort;
        Q_EMIT settingsChanged();
    }
    // bandsChanged replaces the finer signals below, so a receiver has to read the bands and their
    // components anew. settingsChanged is separate and may come before it.
    if (bandList) {
        Q_EMIT bandsChanged();
        return;
    }
    if (!removed.isEmpty())
        Q_EMIT componentsRemoved(removed);
    if (!inserted.isEmpty())
        Q_EMIT componentsInserted(inserted);
    if (!changed.isEmpty())
        Q_EMIT componentsChanged(changed);
    for (const LayoutChange::BandEdit& b : change.bands)
        Q_EMIT bandChanged(b.id);
}

// ---- bands and groups ----

int LayoutModel::reportOf(int subReportComponent) const {
    // Below zero asks for the main report. Callers take a negative result to mean that there is no
    // such sub-report.
    if (subReportComponent < 0)
        return 0;
    if (size_t(subReportComponent) < comps_.size())
        return comps_[size_t(subReportComponent)].report;
    return -1;
}

// Creates an empty band in the table without hanging it into a slot. Group bands start 8 mm high,
// the others 10 mm.
int LayoutModel::newBand(BandType type, BandInfo info) {
    Band b;
    b.type = type;
    b.height = type == BandType::GroupHeader || type == BandType::GroupFooter ? 8 : 10;
    info.type = type;
    return buildBand(b, info);
}

// The band is stored now, and the change puts its id into the slot when run; until then it has no
// place in the report.
LayoutChange LayoutModel::addBand(BandType type, int subReportComponent) {
    LayoutChange ch;
    const int r = reportOf(subReportComponent);
    if (r < 0) {
        ch.error = QStringLiteral("not a sub-report");
        return ch;
    }
    // The reference stays valid through newBand, which adds to bands_ but, having no components to
    // build, not to reports_.
    ReportNode& n = reports_[size_t(r)];
    int* slot = nullptr;
    switch (type) {
    case BandType::Title:
        slot = &n.title;
        break;
    case BandType::PageHeader:
        // Page headers and footers belong to the main report alone; in a sub-report the null slot
        // leads to the refusal below.
        slot = r == 0 ? &n.pageHeader : nullptr;
        break;
    case BandType::Detail:
        slot = &n.detail;
        break;
    case BandType::PageFooter:
        slot = r == 0 ? &n.pageFooter : nullptr;
        break;
    case BandType::Summary:
        slot = &n.summary;
        break;
    default:
        break;
    }
    if (!slot) {
        ch.error = QStringLiteral("a %1 band cannot be added here").arg(bandTypeName(type));
        return ch;
    }
    if (*slot >= 0) {
        ch.error = QStringLiteral("the report has a %1 band already").arg(bandTypeName(type));
        return ch;
    }
    BandInfo info;
    info.subReportComponent = n.owner;
    info.level = n.level;
    const int id = newBand(type, info);
    // The values are report, slot, key, index, before and after: the slot goes from -1, empty, to
    // the new id.
    ch.slots.push_back({r, type, -1, -1, -1, id});
    return ch;
}

LayoutChange LayoutModel::addChildBand(int parentBand) {
    LayoutChange ch;
    if (parentBand <= 0 || size_t(parentBand) >= bands_.size()) {
        ch.error = QStringLiteral("no such band");
        return ch;
    }
    BandInfo info = bands_[size_t(parentBand)].info;
    info.group.clear();
    info.parentBand = parentBand;
    const int index = int(bands_[size_t(parentBand)].children.size());
    const int id = newBand(BandType::Child, info);
    // For a child band, key is the parent's id and index the place in its list; the report number
    // plays no part in finding it.
    ch.slots.push_back({0, BandType::Child, parentBand, index, -1, id});
    return ch;
}

// Finds out where the band hangs: in a report's fixed slots, in a group or among another band's
// children. The change empties that place and keeps the id in before. The band's own links stay,
// so a revert brings it back with its components and child bands.
LayoutChange LayoutModel::removeBand(int band) const {
    LayoutChange ch;
    for (size_t r = 0; r < reports_.size(); ++r) {
        const ReportNode& n = reports_[r];
        const std::pair<int, BandType> slots[] = {{n.title, BandType::Title},
                                                  {n.pageHeader, BandType::PageHeader},
                                                  {n.detail, BandType::Detail},
                                                  {n.pageFooter, BandType::PageFooter},
                                                  {n.summary, BandType::Summary}};
        for (const auto& [id, type] : slots)
            if (id == band) {
                ch.slots.push_back({int(r), type, -1, -1, band, -1});
                return ch;
            }
        for (size_t g = 0; g < n.groups.size(); ++g) {
            if (n.groups[g].first == band)
                ch.slots.push_back({int(r), BandType::GroupHeader, int(g), -1, band, -1});
            if (n.groups[g].second == band)
                ch.slots.push_back({int(r), BandType::GroupFooter, int(g), -1, band, -1});
            if (!ch.slots.empty())
                return ch;
        }
    }
    for (size_t b = 1; b < bands_.size(); ++b) {
        const auto& kids = bands_[b].children;
        const auto it = std::find(kids.begin(), kids.end(), band);
        if (it != kids.end()) {
            // The position among the siblings is recorded so that a revert can insert the band at
            // the same place.
            ch.slots.push_back({0, BandType::Child, int(b), int(it - kids.begin()), band, -1});
            return ch;
        }
    }
    ch.error = QStringLiteral("no such band");
    return ch;
}

// Serves the main report only. Name, field and pipeline are tested before the bands are created,
// so a refused call adds nothing to the tables.
LayoutChange LayoutModel::addGroup(const QString& name, const QString& field) {
    LayoutChange ch;
    if (name.isEmpty() || !validName(name) || nameTaken(name, -1, comps_, bands_, settings_))
        ch.error = QStringLiteral("the name \"%1\" is not valid or already used").arg(name);
    else if (field.trimmed().isEmpty())
        ch.error = QStringLiteral("a group needs a field");
    else if (settings_.report.pipeline.isEmpty())
        ch.error = QStringLiteral("groups need the report's pipeline");
    if (!ch.error.isEmpty())
        return ch;
    LayoutChange::GroupEdit g;
    // A new group goes to the end of the list, which makes it the innermost.
    g.index = int(settings_.report.groups.size());
    g.group.name = name;
    g.group.field = field.trimmed();
    BandInfo info;
    info.group = name;
    g.header = newBand(BandType::GroupHeader, info);
    g.footer = newBand(BandType::GroupFooter, info);
    ch.groups.push_back(g);
    return ch;
}

LayoutChange LayoutModel::removeGroup(int index) const {
    LayoutChange ch;
    if (index < 0 || size_t(index) >= settings_.report.groups.size()) {
        ch.error = QStringLiteral("no such group");
        return ch;
    }
    LayoutChange::GroupEdit g;
    g.adding = false;
    g.index = index;
    // The definition and both band ids go into the edit, so that runGroup can put the group back.
    g.group = settings_.report.groups[size_t(index)];
    g.header = reports_[0].groups[size_t(index)].first;
    g.footer = reports_[0].groups[size_t(index)].second;
    ch.groups.push_back(g);
    return ch;
}

// Both lists change together at the same position, since assembleReport pairs them by index;
// changing one alone would give groups each other's bands.
void LayoutModel::runGroup(const LayoutChange::GroupEdit& g, bool insert) {
    auto& shells = settings_.report.groups;
    auto& nodes = reports_[0].groups;
    if (insert) {
        shells.insert(shells.begin() + std::min<size_t>(size_t(g.index), shells.size()), g.group);
        nodes.insert(nodes.begin() + std::min<size_t>(size_t(g.index), nodes.size()), {g.header, g.footer});
    } else if (size_t(g.index) < shells.size()) {
        shells.erase(shells.begin() + g.index);
        nodes.erase(nodes.begin() + g.index);
    }
}

// Writes the band id for the wanted direction into its place, where -1 empties it.
void LayoutModel::runSlot(const LayoutChange::SlotEdit& s, bool forward) {
    const int v = forward ? s.after : s.before;
    ReportNode& n = reports_[size_t(s.report)];
    switch (s.slot) {
    case BandType::Title:
        n.title = v;
        break;
    case BandType::PageHeader:
        n.pageHeader = v;
        break;
    case BandType::Detail:
        n.detail = v;
        break;
    case BandType::PageFooter:
        n.pageFooter = v;
        break;
    case BandType::Summary:
        n.summary = v;
        break;
    case BandType::GroupHeader:
        n.groups[size_t(s.key)].first = v;
        break;
    case BandType::GroupFooter:
        n.groups[size_t(s.key)].second = v;
        break;
    case BandType::Child: {
        auto& kids = bands_[size_t(s.key)].children;
        if (v >= 0) {
            kids.insert(kids.begin() + std::min<size_t>(size_t(std::max(0, s.index)), kids.size()), v);
        } else {
            // When v is -1, the band to take out is on the other side of the edit. Undoing an
            // addition with before -1 and after 12 gives v = -1 and gone = 12.
            const int gone = forward ? s.before : s.after;
            kids.erase(std::remove(kids.begin(), kids.end(), gone), kids.end());
        }
        break;
    }
    }
}

// ---- properties ----

std::vector<PropertyInfo> LayoutModel::properties(ComponentType type) {
    using K = PropertyKind;
    std::vector<PropertyInfo> out = {prop("name", K::Text),     prop("left", K::Number),
                                     prop("top", K::Number),    prop("width", K::Number),
                                     prop("height", K::Number), prop("visible", K::Bool)};
    // The block shared by the types that show text. Memo and DataMemo alone ask for stretch
    // through it.
    auto text = [&out](bool stretch) {
        for (const char* f : {"font.family"})
            out.push_back(prop(f, K::Text));
        out.push_back(prop("font.size", K::Number));
        for (const char* f : {"font.bold", "font.italic", "font.underline"})
            out.push_back(prop(f, K::Bool));
        out.push_back(prop("font.color", K::Color));
        out.push_back(prop("align", K::Choice));
        out.push_back(prop("backColor", K::Color));
        out.push_back(prop("wordWrap", K::Bool));
        if (stretch)
            out.push_back(prop("stretch", K::Bool));
    };
    switch (type) {
    case ComponentType::Label:
        out.push_back(prop("text", K::Text));
        text(false);
        break;
    case ComponentType::Memo:
        out.push_back(prop("text", K::MultilineText));
        text(true);
        break;
    case ComponentType::DataText:
    case ComponentType::DataMemo:
        out.push_back(prop("pipeline", K::Text));
        out.push_back(prop("field", K::Text));
        out.push_back(prop("format", K::Text));
        text(type == ComponentType::DataMemo);
        break;
    case ComponentType::SystemVariable:
        out.push_back(prop("variable", K::Choice));
        out.push_back(prop("format", K::Text));
        text(false);
        break;
    case ComponentType::Calc:
        out.push_back(prop("pipeline", K::Text));
        out.push_back(prop("field", K::Text));
        out.push_back(prop("function", K::Choice));
        out.push_back(prop("reset", K::Text));
        out.push_back(prop("format", K::Text));
        text(false);
        break;
    case ComponentType::Line:
        out.push_back(prop("position", K::Choice));
        out.push_back(prop("penColor", K::Color));
        out.push_back(prop("penWidth", K::Number));
        out.push_back(prop("penStyle", K::Choice));
        break;
    case ComponentType::Shape:
        out.push_back(prop("shape", K::Choice));
        out.push_back(prop("penColor", K::Color));
        out.push_back(prop("penWidth", K::Number));
        out.push_back(prop("penStyle", K::Choice));
        out.push_back(prop("brushColor", K::Color));
        out.push_back(prop("brushStyle", K::Choice));
        break;
    case ComponentType::Image:
        out.push_back(prop("text", K::Text));
        out.push_back(prop("keepAspect", K::Bool));
        out.push_back(prop("stretch", K::Bool));
        break;
    case ComponentType::SubReport:
        // The dotted name refers to the nested definition; the component's own pipeline field is a
        // separate value.
        out.push_back(prop("report.pipeline", K::Text));
        break;
    }
    return out;
}

std::vector<PropertyInfo> LayoutModel::bandProperties() {
    using K = PropertyKind;
    return {prop("name", K::Text), prop("height", K::Number), prop("visible", K::Bool),
            prop("printOnFirstPage", K::Bool), prop("printOnLastPage", K::Bool)};
}

QVariant LayoutModel::property(const Component& c, const QString& n) {
    // One getter per name, built on the first call. Choices are given as their JSON names, the
    // form that setProperty accepts. The component's type is not tested, so a name missing from
    // its properties() still gives the field's current value.
    static const std::map<QString, std::function<QVariant(const Component&)>> get = {
        {"name", [](const Component& c) { return QVariant(c.name); }},
        {"left", [](const Component& c) { return QVariant(c.left); }},
        {"top", [](const Component& c) { return QVariant(c.top); }},
        {"width", [](const Component& c) { return QVariant(c.width); }},
        {"height", [](const Component& c) { return QVariant(c.height); }},
        {"visible", [](const Component& c) { return QVariant(c.visible); }},
        {"text", [](const Component& c) { return QVariant(c.text); }},
        {"pipeline", [](const Component& c) { return QVariant(c.pipeline); }},
        {"field", [](const Component& c) { return QVariant(c.field); }},
        {"format", [](const Component& c) { return QVariant(c.format); }},
        {"wordWrap", [](const Component& c) { return QVariant(c.wordWrap); }},
        {"stretch", [](const Component& c) { return QVariant(c.stretch); }},
        {"font.family", [](const Component& c) { return QVariant(c.font.family); }},
        {"font.size", [](const Component& c) { return QVariant(c.font.size); }},
        {"font.bold", [](const Component& c) { return QVariant(c.font.bold); }},
        {"font.italic", [](const Component& c) { return QVariant(c.font.italic); }},
        {"font.underline", [](const Component& c) { return QVariant(c.font.underline); }},
        {"font.color", [](const Component& c) { return QVariant(c.font.color); }},
        {"backColor", [](const Component& c) { return QVariant(c.backColor); }},
        {"align", [](const Component& c) { return QVariant(choiceName("align", c.align)); }},
        {"position", [](const Component& c) { return QVariant(choiceName("position", c.linePosition)); }},
        {"penColor", [](const Component& c) { return QVariant(c.penColor); }},
        {"penWidth", [](const Component& c) { return QVariant(c.penWidth); }},
        {"penStyle", [](const Component& c) { return QVariant(choiceName("penStyle", c.penStyle)); }},
        {"shape", [](const Component& c) { return QVariant(choiceName("shape", c.shape)); }},
        {"brushColor", [](const Component& c) { return QVariant(c.brushColor); }},
        {"brushStyle", [](const Component& c) { return QVariant(choiceName("brushStyle", c.brushStyle)); }},
        {"keepAspect", [](const Component& c) { return QVariant(c.keepAspect); }},
        {"variable", [](const Component& c) { return QVariant(choiceName("variable", c.variable)); }},
        {"function", [](const Component& c) { return QVariant(choiceName("function", c.function)); }},
        {"reset", [](const Component& c) { return QVariant(c.reset); }},
        {"beforePrint", [](const Component& c) { return QVariant(c.beforePrint); }},
        {"onPrint", [](const Component& c) { return QVariant(c.onPrint); }},
        {"report.pipeline",
         [](const Component& c) { return c.subReport ? QVariant(c.subReport->pipeline) : QVariant(); }},
    };
    const auto it = get.find(n);
    return it == get.end() ? QVariant() : it->second(c);
}

// Checks and writes one value by name. The helpers put the reason in error, which may be null, and
// their false goes straight to the caller. The member setProperty calls this on a copy and drops
// the copy on failure.
bool LayoutModel::setProperty(Component& c, const QString& n, const QVariant& v, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(n, why);
        return false;
    };
    auto number = [&](double& target, double minimum) {
        double d = 0;
        if (!toNumber(v, &d))
            return fail(QStringLiteral("a number not below zero is expected"));
        // A number below the minimum is raised and not refused: a width of 0 becomes kMinimumSize.
        target = std::max(minimum, d);
        return true;
    };
    auto color = [&](QColor& target, bool allowTransparent) {
        QColor col;
        // toColor reports transparent as success with an invalid colour; that is accepted for
        // backColor and refused for the pen, brush and font colours.
        if (!toColor(v, &col) || (!allowTransparent && !col.isValid()))
            return fail(QStringLiteral("\"%1\" is not a colour").arg(v.toString()));
        target = col;
        return true;
    };
    auto choice = [&](auto& target) {
        if (!toChoice(n, v, &target))
            return fail(QStringLiteral("one of: %1").arg(choicesOf(n).join(QStringLiteral(", "))));
        return true;
    };
    if (n == QLatin1String("name")) {
        // Only the form is tested; whether the name is free is decided by the member setProperty.
        if (!validName(v.toString()))
            return fail(QStringLiteral("letters, digits and _ only, not starting with a digit"));
        c.name = v.toString();
        return true;
    }
    if (n == QLatin1String("left"))
        return number(c.left, 0);
    if (n == QLatin1String("top"))
        return number(c.top, 0);
    if (n == QLatin1String("width"))
        return number(c.width, kMinimumSize);
    if (n == QLatin1String("height"))
        return number(c.height, kMinimumSize);
    if (n == QLatin1String("font.size")) {
        if (!number(c.font.size, 0))
            return false;
        // number() lets 0 through, so the size needs this test of its own.
        if (c.font.size <= 0)
            return fail(QStringLiteral("must be above zero"));
        return true;
    }
    if (n == QLatin1String("penWidth"))
        return number(c.penWidth, 0);
    static const std::map<QString, bool Component::*> bools = {{"visible", &Component::visible},
                                                               {"wordWrap", &Component::wordWrap},
                                                               {"stretch", &Component::stretch},
                                                               {"keepAspect", &Component::keepAspect}};
    if (const auto it = bools.find(n); it != bools.end()) {
        // toBool does not report failure, so any value is taken; text counts as false when it is
        // empty, 0 or false.
        c.*(it->second) = v.toBool();
        return true;
    }
    static const std::map<QString, QString Component::*> texts = {{"text", &Component::text},
                                                                  {"pipeline", &Component::pipeline},
                                                                  {"field", &Component::field},
                                                                  {"format", &Component::format},
                                                                  {"beforePrint", &Component::beforePrint},
                                                                  {"onPrint", &Component::onPrint}};
    if (const auto it = texts.find(n); it != texts.end()) {
        c.*(it->second) = v.toString();
        return true;
    }
    if (n == QLatin1String("reset")) {
        const QString r = v.toString();
        if (r != QLatin1String("report") && r != QLatin1String("page") &&
            !r.startsWith(QLatin1String("group:")))
            return fail(QStringLiteral("\"report\", \"page\" or \"group:<name>\" is expected"));
        c.reset = r;
        return true;
    }
    if (n == QLatin1String("font.family")) {
        if (v.toString().trimmed().isEmpty())
            return fail(QStringLiteral("a font name is expected"));
        c.font.family = v.toString().trimmed();
        return true;
    }
    if (n == QLatin1String("font.bold") || n == QLatin1String("font.italic") ||
        n == QLatin1String("font.underline")) {
        // The suffix picks the field; the condition above has narrowed the names to three, so the
        // last branch can only be underline.
        bool& b = n.endsWith(QLatin1String("bold"))     ? c.font.bold
                  : n.endsWith(QLatin1String("italic")) ? c.font.italic
                                                        : c.font.underline;
        b = v.toBool();
        return true;
    }
    if (n == QLatin1String("font.color"))
        return color(c.font.color, false);
    if (n == QLatin1String("backColor"))
        return color(c.backColor, true);
    if (n == QLatin1String("penColor"))
        return color(c.penColor, false);
    if (n == QLatin1String("brushColor"))
        return color(c.brushColor, false);
    if (n == QLatin1String("align"))
        return choice(c.align);
    if (n == QLatin1String("position"))
        return choice(c.linePosition);
    if (n == QLatin1String("penStyle"))
        return choice(c.penStyle);
    if (n == QLatin1String("shape"))
        return choice(c.shape);
    if (n == QLatin1String("brushStyle"))
        return choice(c.brushStyle);
    if (n == QLatin1String("variable"))
        return choice(c.variable);
    if (n == QLatin1String("function"))
        return choice(c.function);
    if (n == QLatin1String("report.pipeline")) {
        if (c.type != ComponentType::SubReport || !c.subReport)
            return fail(QStringLiteral("only a sub-report has a report"));
        // Copies of a component share the definition through the pointer, the before value of an
        // edit among them. Writing in place would change before too and leave nothing to undo, so
        // the shell is cloned and the pointer replaced.
        auto shell = std::make_shared<ReportDef>(*c.subReport);
        shell->pipeline = v.toString();
        c.subReport = std::move(shell);
        return true;
    }
    return fail(QStringLiteral("unknown property"));
}

QVariant LayoutModel::bandProperty(const Band& b, const QString& n) {
    if (n == QLatin1String("name"))
        return b.name;
    if (n == QLatin1String("height"))
        return b.height;
    if (n == QLatin1String("visible"))
        return b.visible;
    if (n == QLatin1String("printOnFirstPage"))
        return b.printOnFirstPage;
    if (n == QLatin1String("printOnLastPage"))
        return b.printOnLastPage;
    if (n == QLatin1String("beforePrint"))
        return b.beforePrint;
    // An unknown name gives an invalid QVariant, which sets it apart from an empty text or a 0.
    return QVariant();
}

// Changes one field of the given band and leaves the band alone on failure. The name is tested for
// form here and for uniqueness in the member method.
bool LayoutModel::setBandProperty(Band& b, const QString& n, const QVariant& v, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(n, why);
        return false;
    };
    if (n == QLatin1String("name")) {
        if (!validName(v.toString()))
            return fail(QStringLiteral("letters, digits and _ only, not starting with a digit"));
        b.name = v.toString();
    } else if (n == QLatin1String("height")) {
        double d = 0;
        if (!toNumber(v, &d))
            return fail(QStringLiteral("a number not below zero is expected"));
        // A height of 0 is accepted; unlike components, bands are not raised to a minimum size
        // here.
        b.height = d;
    } else if (n == QLatin1String("visible")) {
        b.visible = v.toBool();
    } else if (n == QLatin1String("printOnFirstPage")) {
        b.printOnFirstPage = v.toBool();
    } else if (n == QLatin1String("printOnLastPage")) {
        b.printOnLastPage = v.toBool();
    } else if (n == QLatin1String("beforePrint")) {
        b.beforePrint = v.toString();
    } else {
        return fail(QStringLiteral("unknown property"));
    }
    return true;
}

} // namespace report
