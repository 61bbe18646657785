/*
 * A push button painted as a coloured tile that can rotate through several frames of text. A timer
 * moves current_ to the next visible frame, and two animations drive slide_ and textGlide_, from
 * which paintEvent works out where the outgoing and incoming frames stand. Frame 0 is the standard
 * frame, and its main text is the button's own text. Setters change state and then request a
 * repaint, or emit geometryChanged when size, group or visibility concerns whoever arranges the
 * tiles. Stopping an animation midway does not emit finished, so code that cuts one short resets
 * the animation state itself.
 */
#include "platform/widgets/Tile.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

constexpr int kRadius = 3;
// Slide and glide start together in showNextFrame; as the glide is longer, the text still settles
// for 250 ms after its frame has arrived.
constexpr int kSlideMs = 450;
constexpr int kGlideMs = 700;

// Undoes the sRGB gamma of one 0 to 255 channel, giving linear light from 0 to 1. The sum in
// luminance is only meaningful on such linear values.
qreal channel(int value) {
    const qreal c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Contrast ratio from 1 (same luminance) to 21 (black on white); the order of the arguments does
// not matter. The 0.05 also keeps the divisor above zero for black.
qreal contrast(const QColor& a, const QColor& b) {
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Averages channel by channel and drops alpha. It stands for the whole gradient when a text colour
// is chosen.
QColor mix(const QColor& a, const QColor& b) {
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    return QColor((x.red() + y.red()) / 2, (x.green() + y.green()) / 2, (x.blue() + y.blue()) / 2);
}

// Lays `text` out word-wrapped in `width`, at most `maxLines` lines; the last line is elided when
// the text does not fit. Answers the lines.
QStringList wrapText(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    const QFontMetricsF fm(font);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size() && lines.size() < maxLines; ++p) {
        const QString& paragraph = paragraphs[p];
        // A blank line in the text takes up one line of the limit; QTextLayout is not asked about
        // it.
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // Breaks between words where possible and inside a word only when it is wider than the
        // line.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            const int start = line.textStart();
            const int length = line.textLength();
            // Everything left is joined into this line and elidedText cuts it only if it is too
            // wide. With maxLines 2, "a\nb\nc" gives "a" and "b c", so short text is kept whole
            // and long text ends in an ellipsis.
            if (lines.size() == maxLines - 1) {
                // The last line available takes the rest of the paragraph (and of the text).
                QString rest = paragraph.mid(start);
                for (int q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs[q];
                lines << fm.elidedText(rest.trimmed(), Qt::ElideRight, width);
                layout.endLayout();
                return lines;
            }
            lines << paragraph.mid(start, length).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}

// Makes `font` smaller (down to `minimum` pixels) until the longest word of `text` fits `width`, so
// that words are not broken in the middle.
void fitWords(QFont& font, const QString& text, int width, int minimum) {
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    while (font.pixelSize() > minimum) {
        const QFontMetricsF fm(font);
        const bool fits = std::all_of(words.begin(), words.end(),
                                      [&](const QString& w) { return fm.horizontalAdvance(w) <= width; });
        if (fits)
            return;
        font.setPixelSize(font.pixelSize() - 1);
    }
}

// Draws `lines` from `top` down (or from `bottom` up when top < 0), left aligned at `left`.
int drawLines(QPainter& painter, const QStringList& lines, const QFont& font, int left, int top, int bottom,
              int width) {
    const QFontMetrics fm(font);
    const int lineHeight = fm.lineSpacing();
    // Drawing upwards only moves the starting point; the lines still run from first to last. Three
    // lines of 18 pixels with bottom 112 start at 58 and end exactly at 112.
    int y = top >= 0 ? top : bottom - lineHeight * int(lines.size());
    painter.setFont(font);
    for (const QString& line : lines) {
        painter.drawText(QRect(left, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
    // The height used, from which paintFrame moves its top or bottom limit for the next text.
    return lineHeight * int(lines.size());
}

} // namespace

// The timer and both animations are children of the tile, so QObject deletes them with it. The
// timer is not started here: updateRotation does that once there is something to rotate.
Tile::Tile(const QString& objectName, int tag, TileSize size, int group, QWidget* parent)
    : QAbstractButton(parent), tag_(tag), size_(size), group_(group), begin_(0x2b, 0x57, 0x9a),
      end_(0x3a, 0x66, 0xa9), rotation_(new QTimer(this)), slideAnimation_(new QVariantAnimation(this)),
      glideAnimation_(new QVariantAnimation(this)) {
    setObjectName(objectName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The standard frame exists from the start, so index 0 is valid in every method.
    // setFrameVisible refuses to change it.
    frames_.push_back(Frame{QStringLiteral("%1_Padrao").arg(objectName), {}, {}, {}, true, false});
    // Mouse, keyboard and click() all end in clicked, so activated covers every way to trigger the
    // tile and passes the tile along.
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT activated(this); });
    connect(rotation_, &QTimer::timeout, this, &Tile::showNextFrame);
    slideAnimation_->setStartValue(0.0);
    slideAnimation_->setEndValue(1.0);
    slideAnimation_->setDuration(kSlideMs);
    slideAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(slideAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        slide_ = v.toReal();
        update();
    });
    // Reached only when a slide runs to its end. Clearing previous_ makes paintEvent draw a single
    // frame again.
    connect(slideAnimation_, &QVariantAnimation::finished, this, [this] {
        slide_ = 1.0;
        previous_ = -1;
        update();
    });
    glideAnimation_->setStartValue(0.0);
    glideAnimation_->setEndValue(1.0);
    glideAnimation_->setDuration(kGlideMs);
    glideAnimation_->setEasingCurve(QEasingCurve::OutQuad);
    connect(glideAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        textGlide_ = v.toReal();
        update();
    });
}

Tile::~Tile() = default;

// The tile does not resize itself. It records the size and announces it, and sizeHint gives the
// matching pixels.
void Tile::setTileSize(TileSize size) {
    if (size == size_)
        return;
    size_ = size;
    Q_EMIT geometryChanged(this);
}

void Tile::setGroup(int group) {
    if (group == group_)
        return;
    group_ = group;
    Q_EMIT geometryChanged(this);
}

void Tile::setGradient(const QColor& begin, const QColor& end, GradientDirection direction) {
    begin_ = begin;
    // Without a valid end colour the tile is filled evenly with the begin colour.
    end_ = end.isValid() ? end : begin;
    direction_ = direction;
    update();
}

void Tile::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

// An explicit valid colour wins; setting an invalid one returns to the automatic choice. That
// choice is white when it stands out enough from the average of the gradient, otherwise a very
// dark shade. The default gradient averages to (50, 94, 161), where white reaches a contrast of
// about 6.5 and is taken.
QColor Tile::effectiveTextColor() const {
    if (textColor_.isValid())
        return textColor_;
    const QColor base = mix(begin_, end_);
    if (contrast(Qt::white, base) >= 2.6)
        return Qt::white;
    // A deep shade of the tile's own hue reads well and keeps the tile's character.
    const QColor hsl = base.toHsl();
    // Greys have no hue and report -1, raised to 0 here; with saturation 0 the hue makes no
    // difference and the result is a dark grey.
    return QColor::fromHslF(std::max<float>(0.f, hsl.hslHueF()), std::min<float>(0.9f, hsl.hslSaturationF()),
                            0.13f);
}

void Tile::setGlyph(const QIcon& glyph, bool tinted) {
    glyph_ = glyph;
    glyphTinted_ = tinted;
    update();
}

// A new frame starts hidden, so the rotation needs no update until setFrameVisible shows it. The
// result is the index for the other methods, 1 for the first frame added.
int Tile::addFrame(const QString& name) {
    frames_.push_back(Frame{name, {}, {}, {}, false, false});
    return int(frames_.size()) - 1;
}

// The first match wins if a name occurs twice. The -1 for an unknown name is rejected by the
// index-based setters, so the overloads taking a name ignore unknown names without a check of
// their own.
int Tile::frameIndex(const QString& name) const {
    for (size_t i = 0; i < frames_.size(); ++i)
        if (frames_[i].name == name)
            return int(i);
    return -1;
}

QString Tile::frameName(int frame) const {
    return frame >= 0 && frame < frameCount() ? frames_[size_t(frame)].name : QString();
}

void Tile::setFrameText(int frame, TileText place, const QString& text) {
    if (frame < 0 || frame >= frameCount())
        return;
    Frame& f = frames_[size_t(frame)];
    switch (place) {
    case TileText::Main:
        // The main text of frame 0 lives in QAbstractButton, so setText and setFrameText change
        // the same string. frameText and paintFrame make the same distinction and must stay in
        // step with this.
        if (frame == 0)
            setText(text);
        else
            f.main = text;
        break;
    case TileText::TopLeft:
        f.topLeft = text;
        break;
    case TileText::BottomLeft:
        f.bottomLeft = text;
        break;
    }
    update();
}

QString Tile::frameText(int frame, TileText place) const {
    if (frame < 0 || frame >= frameCount())
        return {};
    const Frame& f = frames_[size_t(frame)];
    switch (place) {
    case TileText::Main:
        return frame == 0 ? text() : f.main;
    case TileText::TopLeft:
        return f.topLeft;
    case TileText::BottomLeft:
        return f.bottomLeft;
    }
    return {};
}

void Tile::setFrameVisible(int frame, bool visible) {
    // Frame 0 is refused along with invalid indexes, and a repeated value is ignored.
    if (frame <= 0 || frame >= frameCount() || frames_[size_t(frame)].visible == visible)
        return;
    frames_[size_t(frame)].visible = visible;
    // The frame may be on screen as the current one or as the one sliding out. Either way the
    // slide is cut short and the standard frame appears at once, so a hidden frame is not painted
    // further.
    if (!visible && (current_ == frame || previous_ == frame)) {
        slideAnimation_->stop();
        previous_ = -1;
        slide_ = 1.0;
        current_ = 0;
    }
    if (visible && frames_[size_t(frame)].animatedText && current_ == frame) {
        textGlide_ = 0.0;
        glideAnimation_->start();
    }
    // The number of visible frames has changed, which may start or stop the timer.
    updateRotation();
    update();
}

bool Tile::isFrameVisible(int frame) const {
    return frame >= 0 && frame < frameCount() && frames_[size_t(frame)].visible;
}

void Tile::setFrameAnimatedText(int frame, bool animated) {
    if (frame < 0 || frame >= frameCount())
        return;
    frames_[size_t(frame)].animatedText = animated;
}

bool Tile::frameAnimatedText(int frame) const {
    return frame >= 0 && frame < frameCount() && frames_[size_t(frame)].animatedText;
}

void Tile::setFrameText(const QString& name, TileText place, const QString& text) {
    setFrameText(frameIndex(name), place, text);
}

void Tile::setFrameVisible(const QString& name, bool visible) {
    setFrameVisible(frameIndex(name), visible);
}

// Jumps without animation. Hidden frames and invalid indexes are ignored, and a slide or glide in
// progress is dropped with its values set to their end state.
void Tile::setCurrentFrame(int frame) {
    if (!isFrameVisible(frame) || frame == current_)
        return;
    slideAnimation_->stop();
    glideAnimation_->stop();
    previous_ = -1;
    slide_ = 1.0;
    textGlide_ = 1.0;
    current_ = frame;
    update();
}

// Searches forward and wraps round. With frames 0 and 2 of three visible, 0 leads to 2 and 2 leads
// back to 0. The last step reaches the starting frame itself, so a lone visible frame is its own
// successor and showNextFrame does nothing.
int Tile::nextVisibleFrame(int from) const {
    for (int step = 1; step <= frameCount(); ++step) {
        const int i = (from + step) % frameCount();
        if (frames_[size_t(i)].visible)
            return i;
    }
    return 0;
}

void Tile::showNextFrame() {
    const int next = nextVisibleFrame(current_);
    if (next == current_)
        return;
    previous_ = current_;
    current_ = next;
    if (!isVisible()) { // nothing to see: no animation
        previous_ = -1;
        slide_ = 1.0;
        update();
        return;
    }
    // Set before the animation starts, so that a paint in between does not show the new frame
    // already in place.
    slide_ = 0.0;
    // start() has no effect on a running animation; stopping first makes it begin again from 0
    // when the interval is shorter than the slide.
    slideAnimation_->stop();
    slideAnimation_->start();
    // Other frames need no glide: paintFrame ignores textGlide_ for them.
    if (frames_[size_t(current_)].animatedText) {
        textGlide_ = 0.0;
        glideAnimation_->stop();
        glideAnimation_->start();
    }
}

void Tile::setFrameInterval(int ms) {
    // Negative values count as 0, which turns the rotation off.
    frameInterval_ = std::max(0, ms);
    updateRotation();
}

// Must run after every change to frame visibility or to the interval. The timer runs only with at
// least two visible frames and a positive interval.
void Tile::updateRotation() {
    const int visibleFrames =
        int(std::count_if(frames_.begin(), frames_.end(), [](const Frame& f) { return f.visible; }));
    if (visibleFrames > 1 && frameInterval_ > 0) {
        // A timer already running at the right interval is left alone, since start() would begin
        // its countdown again each time a frame is shown or hidden.
        if (!rotation_->isActive() || rotation_->interval() != frameInterval_)
            rotation_->start(frameInterval_);
    } else {
        rotation_->stop();
    }
}

// Only remembers the widget; it is neither reparented nor shown here.
void Tile::setDetail(QWidget* detail) {
    detail_ = detail;
}

// Cells of 120 pixels with gaps of 8, and a tile spanning several cells also covers the gaps
// between them: a span of 2 by 1 gives 248 by 120.
QSize Tile::sizeHint() const {
    const QSize span = cellSpan(size_);
    return {span.width() * 120 + (span.width() - 1) * 8, span.height() * 120 + (span.height() - 1) * 8};
}

// Paints from back to front: gradient, pressed or hover shade, frame content, focus or hover ring,
// and last the grey veil of a disabled tile, which therefore dulls everything below it.
void Tile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    QRectF area = QRectF(rect());
    // A pressed tile shrinks by 2 pixels on each side; all later drawing uses this area and
    // shrinks along.
    if (isDown())
        area.adjust(2, 2, -2, -2);
    QPainterPath shape;
    shape.addRoundedRect(area, kRadius, kRadius);

    QLinearGradient gradient(area.topLeft(), direction_ == GradientDirection::Diagonal ? area.bottomRight()
                                                                                       : area.bottomLeft());
    gradient.setColorAt(0.0, begin_);
    gradient.setColorAt(1.0, end_);
    painter.fillPath(shape, gradient);
    if (isDown())
        painter.fillPath(shape, QColor(0, 0, 0, 36));
    else if (hovered_ && isEnabled())
        painter.fillPath(shape, QColor(255, 255, 255, 28));

    painter.save();
    // Keeps both frames of a slide inside the rounded shape, as each is drawn partly outside the
    // tile.
    painter.setClipPath(shape);
    const QRect inner = area.toRect();
    if (previous_ >= 0 && slide_ < 1.0) {
        // The old frame moves up by offset while the new one follows directly below. At height 120
        // and slide_ 0.25 the old one stands at -30 and the new one at 90.
        const int offset = int(std::round(inner.height() * slide_));
        painter.save();
        painter.translate(0, -offset);
        paintFrame(painter, inner, previous_, 1.0);
        // Removes the upward shift before the new frame sets its own; without it the two
        // translations would add up.
        painter.restore();
        painter.translate(0, inner.height() - offset);
        paintFrame(painter, inner, current_, textGlide_);
    } else {
        paintFrame(painter, inner, current_, textGlide_);
    }
    painter.restore();

    const QColor ink = effectiveTextColor();
    // Focus takes precedence over hover, so only one ring is drawn.
    if (hasFocus()) {
        QColor ring = ink;
        ring.setAlpha(230);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(1.5, 1.5, -1.5, -1.5), kRadius, kRadius);
    } else if (hovered_ && isEnabled()) {
        QColor ring = ink;
        ring.setAlpha(110);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), kRadius, kRadius);
    }
    if (!isEnabled())
        painter.fillPath(shape, QColor(128, 128, 128, 120));
}

// Draws one frame's texts and glyph into rect. The main text claims the bottom first, the top-left
// text grows down from the top, the bottom-left text gets what is left between them, and the glyph
// comes last. textShift runs from 0 to 1 and counts only for frames with animated text.
void Tile::paintFrame(QPainter& painter, const QRect& rect, int frame, qreal textShift) {
    if (frame < 0 || frame >= frameCount())
        return;
    const Frame& f = frames_[size_t(frame)];
    const QColor ink = effectiveTextColor();
    const int unit = std::min(rect.width(), rect.height()); // the short side
    // A 120 pixel square tile gets a pad of 10 and, with 2 pixels less above and below, a box of
    // 100 by 104.
    const int pad = std::clamp(unit / 11, 8, 14);
    const QRect box = rect.adjusted(pad, pad - 2, -pad, -pad + 2);

    QFont mainFont = font();
    // The size follows the height, but only up to 130 pixels: a height of 120 gives 14 pixels, and
    // 130 or more gives 15.
    mainFont.setPixelSize(std::clamp(int(std::min(rect.height(), 130) * 0.115 + 0.5), 12, 17));
    QFont topFont = font();
    topFont.setPixelSize(std::clamp(mainFont.pixelSize(), 12, 15));
    topFont.setBold(true);
    QFont bottomFont = font();
    bottomFont.setPixelSize(std::clamp(mainFont.pixelSize() - 1, 11, 14));

    const QString mainText = frame == 0 ? text() : f.main;
    fitWords(mainFont, mainText, box.width(), 10);
    fitWords(topFont, f.topLeft, box.width(), 10);
    fitWords(bottomFont, f.bottomLeft, box.width(), 10);
    const qreal glide = f.animatedText ? textShift : 1.0;
    // At the start of a glide the text stands 35 percent of the box width to the right, 35 pixels
    // in a box of 100, at a quarter of full opacity. Both reach their rest values when glide is 1.
    const int shift = int(std::round((1.0 - glide) * box.width() * 0.35));
    QColor textInk = ink;
    textInk.setAlphaF(float(0.25 + 0.75 * glide));

    painter.setPen(textInk);
    const int lineHeight = QFontMetrics(mainFont).lineSpacing();
    const int maxMainLines = rect.height() > 200 ? 3 : 2;
    // Wrapped to the full width, not the width less shift, so the number of main lines and the
    // space above them stay constant during a glide.
    const QStringList mainLines = wrapText(mainText, mainFont, box.width(), maxMainLines);

    // Texts of the frame: top-left (bold), then bottom-left above the main text.
    int top = box.top();
    if (!f.topLeft.isEmpty()) {
        // Room for whole lines above the main text, at least one and at most four. A box of 104
        // with two main lines of 18 leaves 68, enough for three lines of 18.
        const int room = std::max(1, (box.height() - int(mainLines.size()) * lineHeight) /
                                         QFontMetrics(topFont).lineSpacing());
        const QStringList lines = wrapText(f.topLeft, topFont, box.width() - shift, std::min(room, 4));
        top += drawLines(painter, lines, topFont, box.left() + shift, top, 0, box.width() - shift) + 4;
    }
    // QRect::bottom() is the last row inside the box; adding 1 gives the limit just below it,
    // which drawLines expects.
    int bottom = box.bottom() + 1;
    if (!mainLines.isEmpty())
        bottom -=
            drawLines(painter, mainLines, mainFont, box.left() + shift, -1, bottom, box.width() - shift) + 2;
    if (!f.bottomLeft.isEmpty()) {
        const int bottomLine = QFontMetrics(bottomFont).lineSpacing();
        const int room = std::max(1, (bottom - top) / bottomLine);
        const QStringList lines = wrapText(f.bottomLeft, bottomFont, box.width() - shift, std::min(room, 5));
        bottom -= drawLines(painter, lines, bottomFont, box.left() + shift, -1, bottom, box.width() - shift);
    }

    // Glyph: centred in the room left on the standard frame, a small mark top right on the others.
    if (glyph_.isNull())
        return;
    QRect glyphBox;
    if (frame == 0 && f.topLeft.isEmpty() && f.bottomLeft.isEmpty()) {
        const int room = bottom - box.top();
        // At most 40 percent of the short side, less when the texts leave little height. Below 16
        // pixels the glyph is left out.
        const int side = std::min({int(unit * 0.40), room - 6, box.width()});
        if (side < 16)
            return;
        glyphBox = QRect(0, 0, side, side);
        glyphBox.moveCenter(QPoint(rect.center().x(), box.top() + room / 2));
    } else if (frame == 0) {
        return;
    } else {
        const int side = std::clamp(unit / 5, 18, 34);
        glyphBox = QRect(box.right() - side + 1, box.top(), side, side);
        if (!f.topLeft.isEmpty())
            return; // the top-left text has the room; no mark over it
    }
    const qreal dpr = painter.device()->devicePixelRatioF();
    // The icon may answer with a smaller pixmap than asked for, so it is centred by its real size
    // below and not stretched.
    QPixmap pixmap = glyph_.pixmap(glyphBox.size(), dpr);
    if (glyphTinted_) {
        QPainter tint(&pixmap);
        // SourceIn keeps the glyph's alpha and replaces its colour, so any shape takes the text
        // colour. The full ink is used, so the glyph does not fade with gliding text.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixmap.rect(), ink);
    }
    const QSize drawn = pixmap.deviceIndependentSize().toSize();
    QRect target(QPoint(0, 0), drawn);
    target.moveCenter(glyphBox.center());
    painter.drawPixmap(target, pixmap);
}

// Adds Return and Enter to the keys that QAbstractButton handles itself. A held key triggers once,
// and combinations with modifiers go on to the base class.
void Tile::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() &&
        event->modifiers() == Qt::NoModifier) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void Tile::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Tile::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Describes the frame now showing, skipping blank texts. On any other frame than the standard one
// the tile's own text is put first, unless it is already among the parts, so the tile can still be
// recognised.
QString Tile::tooltipText() const {
    QStringList parts;
    for (const QString& t : {frameText(current_, TileText::Main), frameText(current_, TileText::TopLeft),
                             frameText(current_, TileText::BottomLeft)})
        if (!t.trimmed().isEmpty())
            parts << t.trimmed();
    if (current_ != 0 && !text().isEmpty() && !parts.contains(text()))
        parts.prepend(text());
    return parts.join(QLatin1Char('\n'));
}

bool Tile::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip:
        // A tooltip set on the widget takes precedence and is left to the base class; otherwise
        // the texts are read at this moment and follow the rotation.
        if (toolTip().isEmpty()) {
            const auto* help = static_cast<QHelpEvent*>(event);
            QToolTip::showText(help->globalPos(), tooltipText(), this);
            return true;
        }
        break;
    case QEvent::Hide: // e.g. the board gave way to a detail: the mouse is no longer over it
        hovered_ = false;
        break;
    // These arrive when the tile itself is shown or hidden within its parent, which alters the
    // space it needs just as a new size does.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        Q_EMIT geometryChanged(this);
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

// Text sizes and line breaks are worked out anew in each paint, so a repaint is enough to take in
// a new font.
void Tile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace widgets
