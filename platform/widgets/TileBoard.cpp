/*
 * Lays out tiles on a scrolling canvas and swaps that page for a detail widget and back. Anything
 * that changes a tile, the title, the metrics or the viewport ends in relayout(), which recomputes
 * every position from scratch. openDetail() and closeDetail() change the page through
 * switchPage(), which switches the real pages at once and only then lays a painted Transition over
 * them, so the board's state never waits for the animation. activeTile_ decides whether a detail
 * counts as open, and activeDetail(), the caption and the Esc key all depend on it.
 */
#include "platform/widgets/TileBoard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <numeric>

namespace widgets {

namespace {

constexpr int kSideMargin = 48;
constexpr int kTopMargin = 28;
constexpr int kBottomMargin = 28;
constexpr int kTitleGap = 22;
// Number of vertical bands in the segmented fades. The painting divides by kBands - 1, so this
// must stay above 1.
constexpr int kBands = 10;

// The round back button of the detail header: a circle with an arrow, in the palette's text colour.
class BackButton : public QAbstractButton {
public:
    explicit BackButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("backButton"));
        // Tab reaches the button, but a mouse click on it does not pull the focus out of the
        // detail.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        // Repaints the button when the mouse enters or leaves, which paintEvent() needs because it
        // reads underMouse().
        setAttribute(Qt::WA_Hover);
        setFixedSize(38, 38);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hot = underMouse() || hasFocus();
        QColor ink = hot ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
        if (isDown())
            ink = ink.darker(130);
        // The inset of 3 leaves room for the pen, which straddles the outline. In the 38 pixel
        // button the circle is 32 wide.
        const QRectF circle = QRectF(rect()).adjusted(3, 3, -3, -3);
        if (hot) {
            QColor fill = ink;
            fill.setAlpha(30);
            p.setBrush(fill);
        }
        p.setPen(QPen(ink, 2));
        p.drawEllipse(circle);
        const QPointF c = circle.center();
        // Half the height of the arrow head, and the unit for the whole arrow. With a circle of 32
        // it is about 7, so the shaft runs from 7.7 right of the centre to 7.7 left of it, and the
        // head opens 7 up and down.
        const qreal a = circle.width() * 0.22;
        QPainterPath arrow;
        arrow.moveTo(c.x() + a * 1.1, c.y());
        arrow.lineTo(c.x() - a * 1.1, c.y());
        arrow.moveTo(c.x() - a * 0.1, c.y() - a);
        arrow.lineTo(c.x() - a * 1.1, c.y());
        arrow.lineTo(c.x() - a * 0.1, c.y() + a);
        p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The path is open, but a brush left over from the hot state would still fill the arrow
        // head.
        p.setBrush(Qt::NoBrush);
        p.drawPath(arrow);
    }
};

} // namespace

// The tile page: paints the background gradient under the scroll area.
class TileBoard::TilePage : public QWidget {
public:
    explicit TilePage(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }
    // Both are written by setBackground(). While either one is invalid the painting falls back to
    // the palette.
    QColor begin;
    QColor end;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor top = begin;
        QColor bottom = end;
        if (!top.isValid() || !bottom.isValid()) {
            // Read at each paint, so a palette change shows without any call to the board. A light
            // window colour gets slightly darker towards the bottom, a dark one slightly lighter.
            const QColor window = palette().color(QPalette::Window);
            top = window;
            bottom = window.lightness() > 128 ? window.darker(106) : window.lighter(118);
        }
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.fillRect(rect(), g);
    }
};

// A transition: paints snapshots of the page going away and of the page coming, over the pages,
// then removes itself.
class TileBoard::Transition : public QWidget {
public:
    Transition(TileBoard* board, QPixmap from, QPixmap to, DetailTransition kind, bool forward, int ms)
        : QWidget(board), board_(board), from_(std::move(from)), to_(std::move(to)), kind_(kind),
          forward_(forward) {
        // Qt does not clear the widget before painting, so paintEvent() has to cover it with the
        // snapshots.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // order_[k] is the band that starts fading in k-th place. Opening keeps 0 to 9, closing
        // reverses it so the bands run right to left, and the random kind shuffles it in both
        // directions. The other kinds do not read it.
        order_.resize(kBands);
        std::iota(order_.begin(), order_.end(), 0);
        if (kind_ == DetailTransition::RandomSegmentedFade)
            std::shuffle(order_.begin(), order_.end(), *QRandomGenerator::global());
        else if (!forward_)
            std::reverse(order_.begin(), order_.end());
        animation_.setStartValue(0.0);
        animation_.setEndValue(1.0);
        animation_.setDuration(ms);
        animation_.setEasingCurve(kind_ == DetailTransition::Scroll ? QEasingCurve::OutCubic
                                                                    : QEasingCurve::InOutQuad);
        QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            t_ = v.toReal();
            update();
        });
        QObject::connect(&animation_, &QVariantAnimation::finished, this, [this] { finish(); });
    }

    void start() {
        show();
        raise();
        animation_.start();
    }

    // Reached from the end of the animation and from finishTransition(), whichever comes first;
    // done_ turns the second call into nothing. Clearing running_ lets the board start another
    // transition at once.
    void finish() {
        if (done_)
            return;
        done_ = true;
        animation_.stop();
        hide();
        board_->running_ = nullptr;
        // Deletion is deferred because this can run inside a signal of animation_, which is a
        // member and would be destroyed while still emitting.
        deleteLater();
    }

    bool running() const { return !done_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int w = width();
        switch (kind_) {
        case DetailTransition::Scroll: {
            const int shift = int(w * t_);
            // Both pictures move together, one width apart. Opening at width 1000 and t_ 0.25 puts
            // the old page at -250 and the new one at 750; closing puts them at 250 and -750.
            const int sign = forward_ ? -1 : 1;
            p.drawPixmap(QPoint(sign * shift, 0), from_);
            p.drawPixmap(QPoint(sign * shift - sign * w, 0), to_);
            break;
        }
        case DetailTransition::Fade:
            p.drawPixmap(0, 0, from_);
            p.setOpacity(t_);
            p.drawPixmap(0, 0, to_);
            break;
        case DetailTransition::SegmentedFade:
        case DetailTransition::RandomSegmentedFade: {
            p.drawPixmap(0, 0, from_);
            const qreal span = 0.45; // each band fades over this share of the time
            // Spreads the band starts so that the last one ends exactly at t_ 1. With ten bands
            // the step is about 0.061, so the last band starts at 0.55 and takes the remaining
            // 0.45.
            const qreal step = (1.0 - span) / (kBands - 1);
            const qreal dpr = to_.devicePixelRatio();
            for (int k = 0; k < kBands; ++k) {
                const int band = order_[size_t(k)];
                // Progress of this one band. At t_ 0.5 the first band is clamped to 1, the sixth
                // is at about 0.43 and the tenth is still at 0 and is skipped.
                const qreal local = std::clamp((t_ - k * step) / span, 0.0, 1.0);
                if (local <= 0.0)
                    continue;
                // Each band ends where the next begins, so integer rounding leaves no gap. At
                // width 1003, band 3 covers 300 to 401 and is one pixel wider than band 2.
                const int x0 = band * w / kBands;
                const int x1 = (band + 1) * w / kBands;
                const QRect target(x0, 0, x1 - x0, height());
                p.setOpacity(local);
                // The source rectangle counts in the pixmap's own pixels, the target in widget
                // coordinates, hence the factor dpr on high-density screens.
                p.drawPixmap(target, to_, QRectF(x0 * dpr, 0, (x1 - x0) * dpr, height() * dpr).toRect());
            }
            break;
        }
        }
    }

private:
    // Not owned. The overlay is a child of the board, so the pointer stays valid for the overlay's
    // life.
    TileBoard* board_;
    QPixmap from_;
    QPixmap to_;
    DetailTransition kind_;
    bool forward_;
    // Progress after the easing curve, not the plain share of the elapsed time.
    qreal t_ = 0.0;
    bool done_ = false;
    std::vector<int> order_;
    QVariantAnimation animation_;
};

TileBoard::TileBoard(QWidget* parent) : QWidget(parent) {
    // Keeps the board out of the Tab chain, while it can still hold the focus when a detail has no
    // widget to take it.
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);
    montaTilePage();
    montaDetailPage();
    pages_->addWidget(tilePage_);
    pages_->addWidget(detailPage_);
    pages_->setCurrentWidget(tilePage_);
    relayout();
}

TileBoard::~TileBoard() {
    // Children go after the members: nothing of theirs may call back into this board then.
    for (Tile* t : std::as_const(tiles_))
        t->disconnect(this);
    for (int i = 0; i < details_->count(); ++i)
        details_->widget(i)->disconnect(this);
    tiles_.clear();
}

void TileBoard::montaTilePage() {
    tilePage_ = new TilePage(pages_);
    tilePage_->setObjectName(QStringLiteral("tilePage"));
    auto* layout = new QVBoxLayout(tilePage_);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(tilePage_);
    scroll_->setObjectName(QStringLiteral("tileScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // relayout() sets the size of canvas_ itself; a resizable widget would be resized by the
    // scroll area as well.
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    // The selector names this one object, so the style does not spread to the tiles and the title
    // inside it.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea#tileScroll { background: transparent; }"));
    canvas_ = new QWidget();
    canvas_->setObjectName(QStringLiteral("tileCanvas"));
    canvas_->setAutoFillBackground(false);
    canvas_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->setWidget(canvas_);
    // QScrollArea::setWidget() turns the automatic background on, so it is switched off again
    // here. Otherwise the canvas would cover the gradient painted by TilePage.
    canvas_->setAutoFillBackground(false);
    layout->addWidget(scroll_);
    // A child of the canvas, so the title scrolls together with the tiles.
    title_ = new QLabel(canvas_);
    title_->setObjectName(QStringLiteral("boardTitle"));
    QFont f = font();
    f.setPixelSize(30);
    f.setWeight(QFont::Light);
    title_->setFont(f);
    // The viewport filter sees resizes and the wheel, the canvas filter sees double clicks; both
    // arrive in eventFilter().
    scroll_->viewport()->installEventFilter(this);
    canvas_->installEventFilter(this);
}

void TileBoard::montaDetailPage() {
    detailPage_ = new QWidget(pages_);
    detailPage_->setObjectName(QStringLiteral("detailPage"));
    detailPage_->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(detailPage_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(detailPage_);
    header->setObjectName(QStringLiteral("detailHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);
    backButton_ = new BackButton(header);
    backButton_->setToolTip(tr("Back (Esc)"));
    caption_ = new QLabel(header);
    caption_->setObjectName(QStringLiteral("detailCaption"));
    QFont f = font();
    f.setPixelSize(22);
    f.setWeight(QFont::Light);
    caption_->setFont(f);
    caption_->setTextInteractionFlags(Qt::NoTextInteraction);
    row->addWidget(backButton_);
    row->addWidget(caption_, 1);
    auto* line = new QFrame(detailPage_);
    line->setObjectName(QStringLiteral("detailHeaderLine"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    details_ = new QStackedWidget(detailPage_);
    details_->setObjectName(QStringLiteral("detailStack"));
    layout->addWidget(header);
    layout->addWidget(line);
    layout->addWidget(details_, 1);
    connect(backButton_, &QAbstractButton::clicked, this, &TileBoard::closeDetail);
}

void TileBoard::setTitle(const QString& title) {
    title_->setText(title);
    relayout();
}

QString TileBoard::title() const {
    return title_->text();
}

void TileBoard::setTitleFont(const QFont& font) {
    title_->setFont(font);
    relayout();
}

void TileBoard::setBackground(const QColor& begin, const QColor& end) {
    tilePage_->begin = begin;
    // A single valid colour gives a plain background. An invalid `begin` brings back the palette
    // gradient, whatever `end` is.
    tilePage_->end = end.isValid() ? end : begin;
    tilePage_->update();
    // The title keeps reading on a background of its own, whatever the skin's text colour.
    QPalette p = title_->palette();
    if (begin.isValid()) {
        // The title is judged against the mean of both ends. Greys of 192 and 128 average to 160,
        // which is above 140, so the title becomes dark; anything at or below 140 gets white. The
        // dark shade keeps the hue of the background.
        const QColor middle = QColor::fromRgbF((begin.redF() + tilePage_->end.redF()) / 2,
                                               (begin.greenF() + tilePage_->end.greenF()) / 2,
                                               (begin.blueF() + tilePage_->end.blueF()) / 2);
        const QColor hsl = middle.toHsl();
        p.setColor(QPalette::WindowText, middle.lightness() > 140
                                             ? QColor::fromHslF(hsl.hslHueF(), 0.45f, 0.16f)
                                             : QColor(Qt::white));
        title_->setPalette(p);
    } else {
        // An empty palette drops the title's own colour, so it inherits from its parents again.
        title_->setPalette(QPalette());
    }
}

void TileBoard::setTileMetrics(const TileMetrics& metrics) {
    metrics_ = metrics;
    relayout();
}

Tile* TileBoard::addTile(const QString& objectName, int tag, TileSize size, int group, const QString& text) {
    auto* t = new Tile(objectName, tag, size, group, canvas_);
    if (!text.isEmpty())
        t->setText(text);
    tiles_.append(t);
    t->installEventFilter(this);
    connect(t, &Tile::activated, this, &TileBoard::tileActivated);
    connect(t, &Tile::geometryChanged, this, [this] { relayout(); });
    // The tile is already being destroyed here, so `t` is only compared and never dereferenced. It
    // must leave tiles_ before relayout(), which reads every entry.
    connect(t, &QObject::destroyed, this, [this, t] {
        tiles_.removeAll(t);
        relayout();
    });
    // A new child widget counts as hidden until it is shown, and relayout() would give it no
    // place, so this comes first.
    t->show();
    relayout();
    return t;
}

Tile* TileBoard::tile(const QString& objectName) const {
    for (Tile* t : tiles_)
        if (t->objectName() == objectName)
            return t;
    return nullptr;
}

Tile* TileBoard::tileByTag(int tag) const {
    for (Tile* t : tiles_)
        if (t->tag() == tag)
            return t;
    return nullptr;
}

// Maps through the canvas and the scroll area, so the result moves with the scroll position and
// can lie outside the board. Unknown and null tiles answer a null rectangle, like hidden ones.
QRect TileBoard::tileRect(const Tile* tile) const {
    if (!tile || !tiles_.contains(const_cast<Tile*>(tile)) || tile->isHidden())
        return {};
    return QRect(tile->mapTo(this, QPoint(0, 0)), tile->size());
}

// Places the title and all tiles. Hidden tiles are passed on too, marked as not visible, so that
// index i means the same tile in tiles_, `specs` and the resulting rectangles. isHidden() is used
// because isVisible() would be false for every tile until the board itself is on screen.
void TileBoard::relayout() {
    if (relayoutPending_ || !canvas_)
        return;
    relayoutPending_ = true; // guards against the re-entry from scroll bars coming and going
    std::vector<TileSpec> specs;
    specs.reserve(size_t(tiles_.size()));
    for (const Tile* t : tiles_)
        specs.push_back({t->group(), t->tileSize(), !t->isHidden()});

    // The size without scroll bars, so the result does not depend on which bars happen to be
    // showing.
    QSize viewport = scroll_->maximumViewportSize();
    const bool hasTitle = !title_->text().isEmpty();
    const int titleHeight = hasTitle ? title_->sizeHint().height() + kTitleGap : 0;
    // Room left for tiles. A viewport of 1000 by 700 without a title leaves 904 by 644.
    const QSize available(viewport.width() - 2 * kSideMargin,
                          viewport.height() - kTopMargin - kBottomMargin - titleHeight);
    cellSize_ = fitCellSize(specs, metrics_, available);
    // The fitted cell size goes into a copy; metrics_ keeps what the caller set, so the next fit
    // starts from the same values.
    TileMetrics m = metrics_;
    m.cellSize = cellSize_;
    const TileLayout layout = layoutTiles(specs, m);

    const int blockWidth = std::max(layout.size.width(), hasTitle ? title_->sizeHint().width() : 0);
    const int blockHeight = layout.size.height() + titleHeight;
    if (blockWidth + 2 * kSideMargin > viewport.width()) // the horizontal bar takes its height
        viewport.setHeight(viewport.height() - scroll_->horizontalScrollBar()->sizeHint().height());
    // Centred on the width of the tiles, but never closer to the edge than the margin. In a
    // viewport of 1000, tiles 700 wide start at 150; tiles 950 wide would start at 25 and are
    // moved to 48.
    const int left = std::max(kSideMargin, (viewport.width() - layout.size.width()) / 2);
    const int top = std::max(kTopMargin, (viewport.height() - blockHeight) / 2);
    // At least as large as the viewport, so a double click beside the tiles still lands on the
    // canvas.
    canvas_->resize(std::max(viewport.width(), left + blockWidth + kSideMargin),
                    std::max(viewport.height(), top + blockHeight + kBottomMargin));
    if (hasTitle) {
        title_->setGeometry(left, top, title_->sizeHint().width(), title_->sizeHint().height());
        title_->show();
    } else {
        title_->hide();
    }
    for (int i = 0; i < tiles_.size(); ++i) {
        const QRect r = layout.tiles[size_t(i)];
        // A null rectangle means the tile has no place; it keeps its old geometry.
        if (!r.isNull())
            tiles_[i]->setGeometry(r.translated(left, top + titleHeight));
    }
    relayoutPending_ = false;
}

// Returning true swallows the event. A resize is only observed and still reaches the viewport.
bool TileBoard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport()) {
        if (event->type() == QEvent::Resize) {
            relayout();
        } else if (event->type() == QEvent::Wheel) {
            // A board scrolls sideways: a plain wheel moves the horizontal bar when there is
            // nothing to scroll up and down.
            auto* wheel = static_cast<QWheelEvent*>(event);
            QScrollBar* v = scroll_->verticalScrollBar();
            QScrollBar* h = scroll_->horizontalScrollBar();
            if (v->maximum() == 0 && h->maximum() > 0 && wheel->angleDelta().y() != 0) {
                // Turning the wheel up gives a positive delta and moves left. With a single step
                // of 20, one notch of 120 moves the bar by 60.
                h->setValue(h->value() - wheel->angleDelta().y() * h->singleStep() / 40);
                return true;
            }
        }
    } else if (event->type() == QEvent::KeyPress && tiles_.contains(qobject_cast<Tile*>(watched))) {
        // Arrow keys move the focus to the nearest tile in their direction (before the scroll area
        // takes them for scrolling).
        if (moveFocus(static_cast<Tile*>(watched), static_cast<QKeyEvent*>(event)))
            return true;
    } else if (watched == canvas_ && event->type() == QEvent::MouseButtonDblClick) {
        Q_EMIT boardDoubleClicked();
        return true;
    } else if (event->type() == QEvent::WindowTitleChange && watched == activeDetail()) {
        syncCaption();
    }
    return QWidget::eventFilter(watched, event);
}

void TileBoard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay belongs to no layout, so it has to follow the pages by hand.
    if (running_)
        running_->setGeometry(pages_->geometry());
}

void TileBoard::setTransition(DetailTransition transition, int durationMs) {
    // Takes effect at the next page switch; a running transition keeps the kind and duration it
    // was created with.
    transition_ = transition;
    duration_ = std::max(0, durationMs);
}

QWidget* TileBoard::activeDetail() const {
    // The stack keeps a current widget even after its detail was closed, so activeTile_ has to be
    // checked first.
    return activeTile_ ? static_cast<QWidget*>(details_->currentWidget()) : nullptr;
}

bool TileBoard::isAnimating() const {
    return running_ && running_->running();
}

void TileBoard::finishTransition() {
    if (running_)
        running_->finish();
}

void TileBoard::syncCaption() {
    QWidget* w = activeDetail();
    caption_->setText(w ? w->windowTitle() : QString());
}

// Callers must have both pages in the state they want to see in the snapshots: openDetail()
// prepares the detail and the caption before calling, closeDetail() hides and clears them
// afterwards. An invisible or empty board, or a duration of 0, switches without animation.
void TileBoard::switchPage(QWidget* to, bool forward) {
    finishTransition();
    QWidget* from = pages_->currentWidget();
    const bool animate = duration_ > 0 && isVisible() && pages_->width() > 0 && pages_->height() > 0;
    QPixmap before;
    if (animate)
        before = from->grab();
    pages_->setCurrentWidget(to);
    if (!animate)
        return;
    // The incoming page may not have been laid out at its present size yet, and the snapshot would
    // show the old positions.
    if (QLayout* l = to->layout())
        l->activate();
    const QPixmap after = to->grab();
    running_ = new Transition(this, before, after, transition_, forward, duration_);
    running_->setGeometry(pages_->geometry());
    running_->start();
}

bool TileBoard::openDetail(Tile* tile) {
    if (!tile || !tiles_.contains(tile) || !tile->detail())
        return false;
    QWidget* w = tile->detail();
    // Two tiles may share one detail widget. The newer tile takes over as the active one, with no
    // signal and no animation.
    if (activeTile_ && activeDetail() == w) {
        activeTile_ = tile;
        return true;
    }
    QPixmap before;
    // The detail page stays current during such an exchange, so switchPage() is not called and
    // nothing is animated. activeTile_ is cleared before the signal, so its receivers find no
    // detail open.
    if (activeTile_) { // another detail is open: it goes, this one comes in its place
        Tile* old = activeTile_;
        QWidget* oldWidget = activeDetail();
        finishTransition();
        activeTile_ = nullptr;
        if (oldWidget) {
            oldWidget->removeEventFilter(this);
            oldWidget->hide();
        }
        Q_EMIT detailClosed(old);
    }
    // Only on first use: the stack becomes the parent, and the destroyed handler is connected just
    // once, however often the detail is reopened.
    if (details_->indexOf(w) < 0) {
        details_->addWidget(w);
        connect(w, &QObject::destroyed, this, [this, w] {
            // Still the stack's current widget while it is being destroyed.
            if (activeTile_ && details_->currentWidget() == w) {
                finishTransition();
                Tile* t = activeTile_;
                activeTile_ = nullptr;
                // Goes back directly rather than through switchPage(), which would take a snapshot
                // of a page whose detail is being destroyed.
                pages_->setCurrentWidget(tilePage_);
                Q_EMIT detailClosed(t);
            }
        });
    }
    details_->setCurrentWidget(w);
    // closeDetail() hid the widget explicitly. If it is still the stack's current one,
    // setCurrentWidget() changes nothing and would leave it hidden.
    w->show();
    w->installEventFilter(this);
    // Must come before syncCaption(), which finds the widget through activeDetail().
    activeTile_ = tile;
    syncCaption();
    if (pages_->currentWidget() != detailPage_)
        switchPage(detailPage_, true);

    // Focus into the detail: its last focused widget, or the first one that takes the Tab key.
    QWidget* target = w->focusWidget();
    if (!target && (w->focusPolicy() & Qt::TabFocus))
        target = w;
    if (!target) {
        const auto children = w->findChildren<QWidget*>();
        for (QWidget* c : children)
            if ((c->focusPolicy() & Qt::TabFocus) && c->isVisibleTo(w) && c->isEnabled()) {
                target = c;
                break;
            }
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
    Q_EMIT detailOpened(tile);
    return true;
}

void TileBoard::closeDetail() {
    if (!activeTile_)
        return;
    Tile* t = activeTile_;
    // Fetched while activeTile_ is still set; afterwards activeDetail() would answer null.
    QWidget* w = activeDetail();
    switchPage(tilePage_, false);
    activeTile_ = nullptr;
    if (w) {
        w->removeEventFilter(this);
        w->hide();
    }
    caption_->clear();
    // The tile page is current again by now, so this is false only for a tile that is hidden
    // itself or when the board is not showing.
    if (t->isVisible())
        t->setFocus(Qt::OtherFocusReason);
    Q_EMIT detailClosed(t);
}

// Answers whether the key was used up. A plain arrow key counts as used even when there is no tile
// in that direction, so the scroll area does not scroll instead. Keys with a modifier pass on
// untouched.
bool TileBoard::moveFocus(Tile* current, QKeyEvent* event) {
    if (isDetailOpen() || event->modifiers() != Qt::NoModifier)
        return false;
    int dx = 0;
    int dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    default:
        return false;
    }
    if (Tile* next = neighbour(current, dx, dy)) {
        next->setFocus(Qt::TabFocusReason);
        scroll_->ensureWidgetVisible(next, kSideMargin, kTopMargin);
    }
    return true;
}

// Picks the lowest score, where sideways distance counts double. From a 120 pixel tile at 0,0
// going right, a tile at 128,0 scores 9 and one at 128,128 scores 9 + 2 * 128 = 265; even one at
// 256,0 beats the latter with 137. On a tie the tile added first wins.
Tile* TileBoard::neighbour(const Tile* from, int dx, int dy) const {
    const QRect origin = tileRect(from);
    if (origin.isNull())
        return nullptr;
    Tile* best = nullptr;
    long bestScore = 0;
    for (Tile* t : tiles_) {
        const QRect r = tileRect(t);
        if (t == from || r.isNull() || !t->isEnabled())
            continue;
        // Distance along the arrow's direction (edge to edge) and across it (centre to centre).
        const int along = dx > 0   ? r.left() - origin.right()
                          : dx < 0 ? origin.left() - r.right()
                          : dy > 0 ? r.top() - origin.bottom()
                                   : origin.top() - r.bottom();
        // Tiles behind the origin, or overlapping it along the arrow's direction, are no
        // candidates. Since QRect::right() is the last pixel inside, tiles that touch still have a
        // distance of 1.
        if (along <= 0)
            continue;
        const int across = dx != 0 ? std::abs(r.center().y() - origin.center().y())
                                   : std::abs(r.center().x() - origin.center().x());
        const long score = long(along) + 2L * across;
        if (!best || score < bestScore) {
            best = t;
            bestScore = score;
        }
    }
    return best;
}

void TileBoard::keyPressEvent(QKeyEvent* event) {
    // Esc arrives here only when the focused widget and its parents up to the board left it
    // unhandled. With no detail open it goes on to the base class, so a surrounding window can use
    // it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isDetailOpen()) {
        closeDetail();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace widgets
