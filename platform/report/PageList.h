#pragma once
// The rendered report: pages of positioned items (millimetres from the page's top left), which the
// devices replay. Serialisable so that a service can send it and a client show, print or save it:
// as versioned JSON (readable, for files and tests) and in a compact versioned binary form (what
// travels between the report service and its clients).
#include "platform/report/Layout.h"

#include <QByteArray>
#include <QRectF>

#include <optional>
#include <vector>

namespace report {

inline constexpr char kPageListFormat[] = "vdesk-page-list";
inline constexpr int kPageListVersion = 1;
// The binary form: "VDPL", a 16-bit version, 16 bits of flags (none defined) and the 64-bit length
// of the body that follows; all numbers little-endian.
inline constexpr char kPageListMagic[] = "VDPL";
inline constexpr int kPageListBinaryVersion = 1;
inline constexpr int kPageListHeaderSize = 16;

enum class ItemKind { Text, Line, Shape, Image };

struct Item {
    ItemKind kind = ItemKind::Text;
    QRectF rect; // a line runs from rect.topLeft() to rect.bottomRight()
    QString component;
    // text
    QString text;
    Font font;
    HAlign align = HAlign::Left;
    QColor backColor;
    std::optional<double> number; // the value behind a numeric text (spreadsheets keep numbers)
    // line and shape
    QColor penColor = Qt::black;
    double penWidth = 0.25;
    PenStyle penStyle = PenStyle::Solid;
    ShapeKind shape = ShapeKind::Rectangle;
    QColor brushColor = Qt::white;
    BrushStyle brushStyle = BrushStyle::Solid;
    // image: index into PageList::images
    int image = -1;
    bool keepAspect = true;
};

struct PageContent {
    std::vector<Item> items;
};

struct PageList {
    QString title;
    double width = 210, height = 297;
    std::vector<PageContent> pages;
    std::vector<QByteArray> images; // encoded image files (PNG, JPEG ...)

    int pageCount() const { return int(pages.size()); }
    // Every text of a page, top to bottom and left to right (tests and text search).
    QStringList pageTexts(int page) const;

    QByteArray toJson() const;
    // Throws std::runtime_error on a text that is not a page list of a version this program reads.
    static PageList fromJson(const QByteArray& json);

    QByteArray toBinary() const;
    // Throws std::runtime_error on bytes that are not one whole page list of a version this
    // program reads (wrong magic or version, a length that does not match, a count or index out
    // of range, a truncated field, bytes left over). Hostile bytes never make it read outside the
    // buffer nor allocate more than the buffer's size justifies.
    static PageList fromBinary(const QByteArray& bytes);
    // True when the bytes begin like the binary form.
    static bool isBinary(const QByteArray& bytes);
};

} // namespace report
