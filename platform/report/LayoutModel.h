#pragma once
// LayoutModel: an editable layout for a report designer, without widgets.
//
// The model holds a Layout split into bands and components that keep a stable id for as long as
// the model lives (ids are never reused; a removed component keeps its id, detached, so that an
// undone removal brings back the same id). Bands are listed flat in the order a designer stacks
// them: title, page header, group headers (outermost first), detail, group footers (innermost
// first), summary, page footer; child bands right after the band they follow; the bands of a
// sub-report right after the band that holds the sub-report.
//
// Every edit is computed first as a LayoutChange (what each touched component and band was and
// becomes) and then applied; reverting a change restores the state before it exactly. The edit
// functions (add, remove, move, resize, align, setProperty ...) compute a change without applying
// it; LayoutCommand (LayoutCommands.h) wraps a change for a QUndoStack. Positions are in
// millimetres relative to the band's top left corner and never negative (the layout format
// rejects negative lengths).
#include "platform/report/Layout.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QVariant>

#include <optional>
#include <vector>

namespace report {

struct BandInfo {
    int id = -1;
    BandType type = BandType::Detail;
    QString group;               // group header and footer: the group's name
    int subReportComponent = -1; // bands of a sub-report: the sub-report component; -1: main report
    int level = 0;               // nesting: 0 for the main report, 1 for its sub-reports ...
    int parentBand = -1;         // child bands: the band they follow
};

enum class Alignment { Left, Right, Top, Bottom, HorizontalCenter, VerticalCenter, SameWidth, SameHeight };

// One edit: what each touched component and band was before it and is after it.
struct LayoutChange {
    // Where a component stands and what it holds; band -1: not in the layout. index -1 appends.
    struct Placement {
        int band = -1;
        int index = -1;
        Component value;
    };
    struct ComponentEdit {
        int id = -1;
        Placement before, after;
    };
    // Band properties (its components and child bands are not part of the value).
    struct BandEdit {
        int id = -1;
        Band before, after;
    };
    // A band put into or taken out of its place in a report (band -1: the place is empty). Child
    // bands: key is the band they follow and index their position among its children; group
    // bands: key is the group's index.
    struct SlotEdit {
        int report = 0;
        BandType slot = BandType::Detail;
        int key = -1;
        int index = -1;
        int before = -1, after = -1;
    };
    // A group of the main report added (or, reverted, removed) at an index, with its bands.
    struct GroupEdit {
        bool adding = true;
        int index = 0;
        Group group; // without bands
        int header = -1, footer = -1;
    };
    std::vector<ComponentEdit> components;
    std::vector<BandEdit> bands;
    std::vector<SlotEdit> slots;
    std::vector<GroupEdit> groups;
    // Report-wide settings: name, page, two passes, script, the main pipeline and its sort.
    struct SettingsEdit {
        Layout before, after; // their bands and groups are not part of the value
    };
    std::optional<SettingsEdit> settings;
    QString error; // an edit that was refused: why (the change is then empty)

    bool isEmpty() const {
        return components.empty() && bands.empty() && slots.empty() && groups.empty() && !settings;
    }
};

enum class PropertyKind { Text, MultilineText, Number, Bool, Color, Choice };

struct PropertyInfo {
    QString name; // as in the layout JSON ("font.size" for the font's members)
    PropertyKind kind = PropertyKind::Text;
    QStringList choices; // Choice: the JSON names
};

class LayoutModel : public QObject {
    Q_OBJECT
public:
    explicit LayoutModel(QObject* parent = nullptr);
    ~LayoutModel() override;

    // Replaces the whole layout (ids start afresh: clear any undo stack over the model).
    void setLayout(const Layout& layout);
    // Reads the layout JSON; false with the reason in *error when it cannot be read (the model
    // keeps what it held).
    bool load(const QByteArray& json, QString* error = nullptr);
    Layout layout() const;
    QByteArray save() const { return layout().toJson(); }
    // Empty when the layout as it stands would load again; otherwise the reader's complaint.
    QString check() const;

    // Page, name, script and the other report-wide settings (not the bands).
    const Layout& settings() const { return settings_; }
    void setSettings(const Layout& settings); // not undoable: see setReportProperty
    // Report-wide properties: "name", "pipeline", "page.width", "page.height", "page.marginLeft",
    // "page.marginTop", "page.marginRight", "page.marginBottom", "twoPass", "script".
    static std::vector<PropertyInfo> reportProperties();
    QVariant reportProperty(const QString& name) const;
    LayoutChange setReportProperty(const QString& name, const QVariant& value) const;

    // Bands in designer order, and one band's properties (its components and children empty).
    std::vector<BandInfo> bands() const;
    const BandInfo& bandInfo(int band) const;
    const Band& band(int band) const;
    // Components of a band, in drawing order (the last drawn on top).
    const std::vector<int>& componentsOf(int band) const;
    const Component& component(int id) const;
    int bandOf(int id) const; // -1: removed
    bool isAttached(int id) const { return bandOf(id) >= 0; }
    int componentByName(const QString& name) const; // -1: none
    QRectF geometry(int id) const;
    // Width of the printable area of the page (the width of every band of the main report).
    double bandWidth() const;

    // ---- edits: computed, not applied ----
    // A new component; an empty name becomes the kind's name and the first free number.
    LayoutChange add(int band, Component c);
    LayoutChange remove(const QList<int>& ids) const;
    LayoutChange move(const QList<int>& ids, double dx, double dy) const;
    LayoutChange resize(const QList<int>& ids, double dw, double dh) const;
    // Places components: each at its rectangle in the given band (which may be another band).
    struct Placement {
        int id = -1;
        int band = -1;
        QRectF rect;
    };
    LayoutChange place(const std::vector<Placement>& placements) const;
    // Aligns on the first component of the list.
    LayoutChange align(const QList<int>& ids, Alignment how) const;
    LayoutChange setProperty(const QList<int>& ids, const QString& name, const QVariant& value) const;
    LayoutChange setBandProperty(int band, const QString& name, const QVariant& value) const;
    // Bands: a title, page header, detail, page footer or summary band where the report has none
    // (page header and footer in the main report only), a child band after a band, a band taken
    // out (with its components and child bands), and groups of the main report (the new group is
    // the innermost, with a header and a footer band).
    LayoutChange addBand(BandType type, int subReportComponent = -1);
    LayoutChange addChildBand(int parentBand);
    LayoutChange removeBand(int band) const;
    LayoutChange addGroup(const QString& name, const QString& field);
    LayoutChange removeGroup(int index) const;

    void apply(const LayoutChange& change) { run(change, true); }
    void revert(const LayoutChange& change) { run(change, false); }

    // The properties a component kind shows, and one property's value (invalid for an unknown name).
    static std::vector<PropertyInfo> properties(ComponentType type);
    static std::vector<PropertyInfo> bandProperties();
    static QVariant property(const Component& c, const QString& name);
    static QVariant bandProperty(const Band& b, const QString& name);
    // Sets a property; false (with the reason) for an unknown name or a value it cannot take.
    static bool setProperty(Component& c, const QString& name, const QVariant& value, QString* error);
    static bool setBandProperty(Band& b, const QString& name, const QVariant& value, QString* error);

    static constexpr double kMinimumSize = 0.5; // mm: smallest width and height an edit leaves

Q_SIGNALS:
    void layoutReset();                      // everything changed (load, setLayout)
    void bandsChanged();                     // the band list changed (a sub-report came or went)
    void componentsInserted(QList<int> ids); // attached to a band
    void componentsRemoved(QList<int> ids);  // detached
    void componentsChanged(QList<int> ids);  // geometry, properties or band changed
    void bandChanged(int band);              // a band's properties (its height ...)
    void settingsChanged();

private:
    struct CompNode {
        Component c; // c.subReport holds the sub-report's settings and groups, without bands
        int band = -1;
        int report = -1; // sub-reports: their report node
    };
    struct ReportNode {
        int owner = -1; // the sub-report component; -1: the main report
        int level = 0;
        int title = -1, pageHeader = -1, detail = -1, pageFooter = -1, summary = -1;
        std::vector<std::pair<int, int>> groups; // header and footer bands per group (-1: none)
    };
    struct BandNode {
        Band b; // without components and children
        std::vector<int> comps;
        std::vector<int> children;
        BandInfo info;
    };

    void run(const LayoutChange& change, bool forward);
    void runGroup(const LayoutChange::GroupEdit& g, bool insert);
    void runSlot(const LayoutChange::SlotEdit& s, bool forward);
    int reportOf(int subReportComponent) const;
    int newBand(BandType type, BandInfo info);
    void clear();
    int buildReport(const ReportDef& def, int owner, int level);
    int buildBand(const Band& b, BandInfo info);
    int createComponent(Component c, int level);
    ReportDef assembleReport(const ReportNode& node, const ReportDef& shell) const;
    Band assembleBand(int band) const;
    Component assembleComponent(int id) const;
    void listBands(int band, std::vector<BandInfo>& out) const;
    void listReport(const ReportNode& node, std::vector<BandInfo>& out) const;
    QString freeName(ComponentType type) const;
    LayoutChange::ComponentEdit editOf(int id) const;

    Layout settings_;                 // report.bands and groups' bands left out
    std::vector<CompNode> comps_;     // by id (index 0 unused)
    std::vector<BandNode> bands_;     // by id (index 0 unused)
    std::vector<ReportNode> reports_; // [0]: the main report
};

} // namespace report
