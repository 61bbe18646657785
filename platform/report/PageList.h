#pragma once
// The rendered report: pages of positioned items (millimetres from the page's top left), which the
// devices replay. Serialisable (versioned JSON) so that a service can send it and a client show,
// print or save it.
#include "platform/report/Layout.h"

#include <QByteArray>
#include <QRectF>

#include <optional>
#include <vector>

namespace report {

inline constexpr char kPageListFormat[] = "vdesk-page-list";
inline constexpr int kPageListVersion = 1;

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
};

} // namespace report
