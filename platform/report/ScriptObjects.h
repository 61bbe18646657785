/*
 * Wraps the state of a running rendering in QObjects, so that scripts in a QJSEngine can read and
 * change it through properties and invokable methods. The component, band, pipeline and report
 * objects keep plain pointers to state owned elsewhere, which must outlive them. Script writes
 * land directly in that state, and reads see its value at that moment, so nothing has to be copied
 * back after a script ran. Calls to registered functions take another way, through a single
 * function object that gets an id and the arguments.
 */
#pragma once
// Script-side objects of one rendering (private to the engine): components, bands, pipelines, the
// report and the host that forwards calls to the registered functions.
#include "platform/report/Layout.h"

#include <QJSEngine>
#include <QObject>
#include <QVariant>

#include <functional>

namespace orm {
class ResultTable;
}

namespace report::detail {

// The mutable state of a component during one rendering; scripts change it through its object.
struct ComponentState {
    // Null until set, yet the script object's name and type read through it without a check, so it
    // must be set before a script gets the object.
    const Component* def = nullptr;
    bool visible = true;
    QString text;
    Font font;
    // These start as invalid colors, which scripts read as "transparent".
    QColor backColor, penColor, brushColor;
    BrushStyle brushStyle = BrushStyle::Solid;
    ShapeKind shape = ShapeKind::Rectangle;
    QString imageFile;
    // Scripts can read this but not assign it, as its property has no setter.
    QVariant value;
};

// Gives scripts one component's state under property names. It holds nothing but the pointer, so
// two objects on the same state would see each other's changes. Both text and caption use the same
// getter and setter, so assigning either changes the other. Enums and colors cross over as
// strings.
class ComponentObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(bool visible READ visible WRITE setVisible)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QString caption READ text WRITE setText)
    Q_PROPERTY(QVariant value READ value)
    Q_PROPERTY(QString fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(bool fontBold READ fontBold WRITE setFontBold)
    Q_PROPERTY(bool fontItalic READ fontItalic WRITE setFontItalic)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize)
    Q_PROPERTY(QString fontName READ fontName WRITE setFontName)
    Q_PROPERTY(QString backColor READ backColor WRITE setBackColor)
    Q_PROPERTY(QString penColor READ penColor WRITE setPenColor)
    Q_PROPERTY(QString brushColor READ brushColor WRITE setBrushColor)
    Q_PROPERTY(QString brushStyle READ brushStyle WRITE setBrushStyle)
    Q_PROPERTY(QString shape READ shape WRITE setShape)
    Q_PROPERTY(QString imageFile READ imageFile WRITE setImageFile)
public:
    // The pointer is neither checked nor owned: it must not be null and must stay valid as long as
    // a script can reach the object.
    explicit ComponentObject(ComponentState* s) : s_(s) {}
    QString name() const { return s_->def->name; }
    QString type() const { return componentTypeName(s_->def->type); }
    bool visible() const { return s_->visible; }
    void setVisible(bool v) { s_->visible = v; }
    QString text() const { return s_->text; }
    void setText(const QString& t) { s_->text = t; }
    QVariant value() const { return s_->value; }
    QString fontColor() const { return colorName(s_->font.color); }
    void setFontColor(const QString& c) { setColor(s_->font.color, c); }
    bool fontBold() const { return s_->font.bold; }
    void setFontBold(bool b) { s_->font.bold = b; }
    bool fontItalic() const { return s_->font.italic; }
    void setFontItalic(bool b) { s_->font.italic = b; }
    double fontSize() const { return s_->font.size; }
    void setFontSize(double d);
    QString fontName() const { return s_->font.family; }
    void setFontName(const QString& n) { s_->font.family = n; }
    QString backColor() const { return colorName(s_->backColor); }
    void setBackColor(const QString& c) { setColor(s_->backColor, c); }
    QString penColor() const { return colorName(s_->penColor); }
    void setPenColor(const QString& c) { setColor(s_->penColor, c); }
    QString brushColor() const { return colorName(s_->brushColor); }
    void setBrushColor(const QString& c) { setColor(s_->brushColor, c); }
    // The state keeps an enum while scripts see a string, so the getter and setter have to agree
    // on the names.
    QString brushStyle() const;
    void setBrushStyle(const QString& s);
    QString shape() const;
    void setShape(const QString& s);
    QString imageFile() const { return s_->imageFile; }
    void setImageFile(const QString& f) { s_->imageFile = f; }

private:
    // A valid color reads as "#rrggbb", so opaque red gives "#ff0000". The alpha value is not part
    // of that text.
    static QString colorName(const QColor& c) {
        return c.isValid() ? c.name() : QStringLiteral("transparent");
    }
    // The four color setters share this, passing the field to change by reference, so they all
    // read color texts alike.
    void setColor(QColor& target, const QString& text);
    ComponentState* s_;
};

// Lets a script show or hide a band. The flag belongs to the caller and is changed in place, while
// the name is the object's own copy.
class BandObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool visible READ visible WRITE setVisible)
public:
    BandObject(QString name, bool* visible) : name_(std::move(name)), visible_(visible) {}
    QString name() const { return name_; }
    bool visible() const { return *visible_; }
    void setVisible(bool v) { *visible_ = v; }

private:
    QString name_;
    bool* visible_;
};

// A read-only view of a result table and its current row. The row number is read through a pointer
// at each access, so one object serves all rows as the number behind it moves on.
class PipelineObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(int recordNo READ recordNo)
    Q_PROPERTY(int recordCount READ recordCount)
public:
    PipelineObject(QString name, const orm::ResultTable* table, const int* current)
        : name_(std::move(name)), table_(table), current_(current) {}
    QString name() const { return name_; }
    int recordNo() const { return *current_; }
    int recordCount() const;
    // The current row's value of the field; a missing field fails the script.
    Q_INVOKABLE QVariant value(const QString& field) const;
    // Lets a script test for a field first, where value() would fail it.
    Q_INVOKABLE bool hasField(const QString& field) const;

private:
    QString name_;
    const orm::ResultTable* table_;
    const int* current_;
};

// Page number, page count and pass are read through pointers, so a script sees them change during
// the rendering. The title and parameters are held by value and stay as they were given.
class ReportObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pageNumber READ pageNumber)
    Q_PROPERTY(int pageCount READ pageCount)
    Q_PROPERTY(int pass READ pass)
    Q_PROPERTY(QString title READ title CONSTANT)
public:
    ReportObject(const int* page, const int* count, const int* pass, QVariantMap params, QString title)
        : page_(page), count_(count), pass_(pass), params_(std::move(params)), title_(std::move(title)) {}
    int pageNumber() const { return *page_; }
    int pageCount() const { return *count_; } // 0 while unknown (the first pass)
    int pass() const { return *pass_; }
    QString title() const { return title_; }
    // An unknown name gives an invalid QVariant, which a script sees as undefined; unlike a
    // missing pipeline field, it raises no error.
    Q_INVOKABLE QVariant parameter(const QString& name) const { return params_.value(name); }

private:
    const int *page_, *count_, *pass_;
    QVariantMap params_;
    QString title_;
};

// The script's single way to the registered functions: the id tells which one is meant, and the
// arguments arrive as a list.
class HostObject : public QObject {
    Q_OBJECT
public:
    explicit HostObject(std::function<QVariant(int, const QVariantList&)> call) : call_(std::move(call)) {}
    Q_INVOKABLE QVariant call(int id, const QVariantList& args) { return call_(id, args); }

private:
    // Must hold a target before a script calls, because calling an empty std::function throws
    // std::bad_function_call.
    std::function<QVariant(int, const QVariantList&)> call_;
};

} // namespace report::detail
