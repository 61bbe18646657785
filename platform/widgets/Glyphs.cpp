/*
 * Draws a single font character as a vector outline, so an icon stays sharp at whatever size it is
 * asked for. fontGlyphIcon() checks that the family is installed and wraps an engine in a QIcon;
 * requests for a pixmap go through scaledPixmap() to paint(), where scaling, centring and the
 * disabled look are done.
 */
#include "platform/widgets/Glyphs.h"

#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace widgets {

namespace {

// Paints one character as a path, scaled to the largest size that fits the box, centred.
class FontGlyphEngine : public QIconEngine {
public:
    FontGlyphEngine(const QString& family, char32_t codepoint, const QColor& color)
        : family_(family), text_(QString::fromUcs4(&codepoint, 1)), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QFont font(family_);
        font.setPixelSize(256);
        // Without NoFontMerging Qt could take a character this family lacks from another font.
        font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferAntialias));
        QPainterPath path;
        path.addText(0, 0, font, text_);
        const QRectF bounds = path.boundingRect();
        if (bounds.isEmpty())
            return;
        // The smaller ratio keeps the proportions: an outline of 200 x 250 in a 32 x 32 box gets
        // min(0.16, 0.128) and becomes 25.6 x 32.
        const qreal scale = std::min(rect.width() / bounds.width(), rect.height() / bounds.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Read from the last call back: the outline's centre moves to the origin, is scaled there,
        // then lands on the centre of the box.
        painter->translate(QRectF(rect).center());
        painter->scale(scale, scale);
        painter->translate(-bounds.center());
        QColor c = color_;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4f);
        painter->fillPath(path, c);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm(size * scale);
        pm.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is changed and returned. The
            // ratio is set after painting, so paint() works in raw pixels.
            QPainter p(&pm);
            paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
        }
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QIconEngine* clone() const override { return new FontGlyphEngine(*this); }
    QString key() const override { return QStringLiteral("widgets.fontglyph"); }

private:
    QString family_;
    QString text_;
    QColor color_;
};

} // namespace

QIcon fontGlyphIcon(const QString& family, char32_t codepoint, const QColor& color) {
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        return {};
    return QIcon(new FontGlyphEngine(family, codepoint, color));
}

} // namespace widgets
