// Icons made from one character of an icon font (e.g. the "FontAwesome" family), drawn at any size.
// Meant for tinted tile glyphs and tool buttons; the colour is `color` (black by default, which is what
// tinting expects).
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace widgets {

// An icon that draws the character `codepoint` of font family `family`, scaled to fill the icon box.
// When the family is not installed the icon is null (QIcon::isNull()).
QIcon fontGlyphIcon(const QString& family, char32_t codepoint, const QColor& color = Qt::black);

} // namespace widgets
