#pragma once
// Band-report layouts: the definition a rendering reads. Stored as versioned JSON text; every
// length is in millimetres, font sizes in points.
#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace report {

inline constexpr char kLayoutFormat[] = "vdesk-report-layout";
inline constexpr int kLayoutVersion = 1;

// A layout that cannot be read; the text names the place in the JSON ("bands[2].components[0].type").
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class BandType { Title, PageHeader, GroupHeader, GroupFooter, Detail, PageFooter, Summary, Child };
enum class ComponentType {
    Label,
    DataText,
    Memo,
    DataMemo,
    Line,
    Shape,
    Image,
    SystemVariable,
    Calc,
    SubReport
};
enum class HAlign { Left, Center, Right, Justify };
enum class SystemVariableKind { PageNumber, PageCount, PageNofM, Date, Time, DateTime };
enum class CalcFunction { Sum, Count, Min, Max, Average };
enum class ShapeKind { Rectangle, Square, RoundRect, RoundSquare, Ellipse, Circle };
enum class PenStyle { Solid, Dash, Dot, DashDot, None };
enum class BrushStyle { Solid, Clear, Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };
enum class LinePosition { Top, Bottom, Left, Right };

struct Font {
    QString family = QStringLiteral("DejaVu Sans");
    double size = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
};

struct ReportDef;

struct Component {
    ComponentType type = ComponentType::Label;
    QString name;
    double left = 0, top = 0, width = 20, height = 5;
    bool visible = true;
    Font font;
    HAlign align = HAlign::Left;
    QColor backColor; // invalid: transparent
    QString text;     // label and memo text; image file name
    QString pipeline; // data components: the pipeline read (empty: the report's own)
    QString field;    // data field
    QString format;   // display format (numbers "#,##0.00", dates "dd/mm/yyyy hh:nn")
    bool wordWrap = false;
    bool stretch = false;
    // line
    LinePosition linePosition = LinePosition::Top;
    QColor penColor = Qt::black;
    double penWidth = 0.25;
    PenStyle penStyle = PenStyle::Solid;
    // shape
    ShapeKind shape = ShapeKind::Rectangle;
    QColor brushColor = Qt::white;
    BrushStyle brushStyle = BrushStyle::Solid;
    // image: embedded PNG/JPEG bytes (base64 in the JSON) or file name in text
    QByteArray imageData;
    bool keepAspect = true;
    // system variable
    SystemVariableKind variable = SystemVariableKind::PageNumber;
    // calculated value
    CalcFunction function = CalcFunction::Sum;
    QString reset = QStringLiteral("report"); // "report", "page" or "group:<name>"
    // sub-report
    std::shared_ptr<ReportDef> subReport;
    // scripts (JavaScript function bodies; "this" is the component)
    QString beforePrint;
    QString onPrint;
};

struct Band {
    BandType type = BandType::Detail;
    QString name;
    double height = 10;
    bool visible = true;
    bool printOnFirstPage = true; // page header and footer
    bool printOnLastPage = true;
    QString beforePrint; // script
    std::vector<Component> components;
    std::vector<Band> children; // child bands printed right after this one
};

struct Group {
    QString name;
    QString field; // a field of the report's pipeline
    bool newPage = false;
    std::optional<Band> header;
    std::optional<Band> footer;
};

struct SortField {
    QString field;
    bool ascending = true;
};

// A report or sub-report: its pipeline, bands and groups.
struct ReportDef {
    QString pipeline;
    std::vector<SortField> sort;
    std::optional<Band> title;
    std::optional<Band> pageHeader; // main report only
    std::optional<Band> detail;
    std::optional<Band> pageFooter; // main report only
    std::optional<Band> summary;
    std::vector<Group> groups; // outermost first
};

struct Page {
    double width = 210, height = 297;
    double marginLeft = 5, marginTop = 5, marginRight = 5, marginBottom = 5;
};

struct Layout {
    QString name;
    Page page;
    bool twoPass = true;
    QString script; // report-level code run once before the first band (declarations)
    ReportDef report;

    // Reads the JSON text; throws LayoutError with a clear text.
    static Layout fromJson(const QByteArray& json);
    QByteArray toJson() const;
};

// The text names used in the JSON (also by scripts and the designer).
QString bandTypeName(BandType t);
QString componentTypeName(ComponentType t);

} // namespace report
