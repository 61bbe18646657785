// One painted tile of a TileBoard: a gradient, an optional tinted glyph, texts, and frames.
//
// Frames: frame 0 is the standard frame and is always shown; its main text is the tile's text()
// (QAbstractButton::setText). Further frames (badge frames) are added with addFrame() and stay hidden
// until setFrameVisible(i, true). While more than one frame is visible the tile rotates through them
// every frameInterval() ms with a slide; a frame with animated text lets its texts glide in whenever it
// comes up. Every frame has three text places: the main text (bottom left, large, under the glyph),
// the top-left text (bold) and the bottom-left text; texts word-wrap and are elided only when there is
// no room left even after wrapping.
//
// Activation: a click, Enter, Return or Space emits activated(this) (and QAbstractButton::clicked).
// Hide a tile with setVisible(false)/hide(); its board re-flows at once. The tooltip is toolTip() when
// set, otherwise the texts of the current frame.
#pragma once

#include "platform/widgets/TileLayout.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QString>

#include <vector>

class QTimer;
class QVariantAnimation;

namespace widgets {

enum class TileText { Main, TopLeft, BottomLeft };

enum class GradientDirection { Vertical, Diagonal };

class Tile : public QAbstractButton {
    Q_OBJECT
public:
    // `objectName` names the tile (QObject::objectName), `tag` is the caller's number for it.
    Tile(const QString& objectName, int tag, TileSize size, int group, QWidget* parent = nullptr);
    ~Tile() override;

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    TileSize tileSize() const { return size_; }
    void setTileSize(TileSize size); // the board re-flows
    int group() const { return group_; }
    void setGroup(int group); // the board re-flows

    // Background: a gradient from `begin` (top, or top-left when diagonal) to `end`.
    void setGradient(const QColor& begin, const QColor& end,
                     GradientDirection direction = GradientDirection::Vertical);
    QColor gradientBegin() const { return begin_; }
    QColor gradientEnd() const { return end_; }
    GradientDirection gradientDirection() const { return direction_; }

    // Text and glyph colour. An invalid colour (the default) picks white, or a deep shade of the tile
    // colour where white would not read well on the gradient.
    void setTextColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    QColor effectiveTextColor() const;

    // Glyph drawn centred above the main text of the standard frame. `tinted`: only the glyph's
    // shape (alpha) is used, painted in effectiveTextColor() (right for symbolic icons and font
    // glyphs); otherwise the icon is drawn as it is.
    void setGlyph(const QIcon& glyph, bool tinted = true);
    QIcon glyph() const { return glyph_; }

    // Frames (see the file comment). addFrame answers the new frame's index; names are free text
    // (e.g. "TileTarefas_TemPendentes"). Out-of-range indexes are ignored / answer empty values.
    int addFrame(const QString& name);
    int frameCount() const { return int(frames_.size()); }
    int frameIndex(const QString& name) const; // -1 when there is none
    QString frameName(int frame) const;
    void setFrameText(int frame, TileText place, const QString& text);
    QString frameText(int frame, TileText place) const;
    void setFrameVisible(int frame, bool visible); // frame 0 is always visible
    bool isFrameVisible(int frame) const;
    void setFrameAnimatedText(int frame, bool animated);
    bool frameAnimatedText(int frame) const;
    // Convenience for the frame named `name`; ignored when there is no such frame.
    void setFrameText(const QString& name, TileText place, const QString& text);
    void setFrameVisible(const QString& name, bool visible);

    int currentFrame() const { return current_; }
    void setCurrentFrame(int frame); // only a visible frame; no animation
    void showNextFrame();            // the next visible frame, with the slide
    int frameInterval() const { return frameInterval_; }
    void setFrameInterval(int ms); // 0 stops the rotation; default 6000

    // The widget the board shows when this tile's detail is opened (TileBoard::openDetail). Not owned
    // by the tile; the board reparents it into its detail page the first time it is shown.
    void setDetail(QWidget* detail);
    QWidget* detail() const { return detail_; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void activated(widgets::Tile* tile);
    // Size, group or visibility changed: the board lays out again.
    void geometryChanged(widgets::Tile* tile);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Frame {
        QString name;
        QString topLeft;
        QString bottomLeft;
        QString main; // unused for frame 0 (text() holds it)
        bool visible = false;
        bool animatedText = false;
    };

    void paintFrame(QPainter& painter, const QRect& rect, int frame, qreal textShift);
    QString tooltipText() const;
    void updateRotation();
    int nextVisibleFrame(int from) const;

    int tag_;
    TileSize size_;
    int group_;
    QColor begin_;
    QColor end_;
    GradientDirection direction_ = GradientDirection::Vertical;
    QColor textColor_;
    QIcon glyph_;
    bool glyphTinted_ = true;
    std::vector<Frame> frames_;
    int current_ = 0;
    int previous_ = -1;     // frame sliding out during a rotation
    qreal slide_ = 1.0;     // 0..1 progress of the slide between previous_ and current_
    qreal textGlide_ = 1.0; // 0..1 progress of an animated frame's texts
    int frameInterval_ = 6000;
    bool hovered_ = false;
    QTimer* rotation_;
    QVariantAnimation* slideAnimation_;
    QVariantAnimation* glideAnimation_;
    QPointer<QWidget> detail_;
};

} // namespace widgets
