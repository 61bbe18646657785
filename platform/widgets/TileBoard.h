// A board of tiles in groups, with a title, that can replace itself by a detail page.
//
// The board owns its tiles (addTile). It lays them out with layoutTiles() (TileLayout.h), picks the
// largest cell size that fits the window (fitCellSize), centres the content and scrolls sideways
// when even the smallest cells do not fit (the mouse wheel scrolls too).
//
// Details: activating a tile (click, Enter, Space) emits tileActivated(tile); the caller decides what
// to do, typically tile->setDetail(screen) once and openDetail(tile). The board then shows the detail
// page in its place with the chosen transition: a header with a back button and the detail's
// windowTitle() as caption (kept up to date), and the detail widget filling the rest. Esc (from the
// board or any widget in it that does not take the key) or the back button closes the detail:
// the detail widget is hidden (not deleted; it stays a child of the board and keeps its state), the
// board comes back, detailClosed(tile) is emitted. The back button's tooltip is tr("Back (Esc)"); set
// the program's own text through backButton().
//
// Keyboard on the tile page: Tab moves through the tiles, the arrow keys go to the nearest tile in
// their direction, Enter/Return/Space activate the focused tile. Detail widgets may be top-level windows:
// they are reparented into the board as plain child widgets on first use.
#pragma once

#include "platform/widgets/Tile.h"
#include "platform/widgets/TileLayout.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace widgets {

enum class DetailTransition {
    Fade,               // cross-fade
    Scroll,             // the new page slides in from the right (closing: from the left)
    SegmentedFade,      // vertical bands fade in one after the other, left to right
    RandomSegmentedFade // the same bands, in random order
};

class TileBoard : public QWidget {
    Q_OBJECT
public:
    explicit TileBoard(QWidget* parent = nullptr);
    ~TileBoard() override;

    // Title shown above the tiles (left aligned with the content).
    void setTitle(const QString& title);
    QString title() const;
    void setTitleFont(const QFont& font);

    // Background gradient of the tile page (top to bottom). Invalid colours (the default) follow the
    // palette's Window colour, so the board follows the skin.
    void setBackground(const QColor& begin, const QColor& end);

    void setTileMetrics(const TileMetrics& metrics);
    TileMetrics tileMetrics() const { return metrics_; }
    int currentCellSize() const { return cellSize_; }

    // Adds a tile at the end of `group` (groups are shown in ascending number). Owned by the board.
    Tile* addTile(const QString& objectName, int tag, TileSize size, int group, const QString& text = {});
    QList<Tile*> tiles() const { return tiles_; }
    Tile* tile(const QString& objectName) const; // nullptr when unknown
    Tile* tileByTag(int tag) const;              // first tile with this tag, nullptr when none

    // Geometry of a tile in board coordinates (null when hidden); for tests and tours.
    QRect tileRect(const Tile* tile) const;

    // Detail pages.
    void setTransition(DetailTransition transition, int durationMs); // 0 ms: no animation
    DetailTransition transition() const { return transition_; }
    int transitionDuration() const { return duration_; }

    // Opens tile->detail() in place of the board. False when the tile has no detail. Opening the detail
    // that is already open does nothing (and answers true); another open detail is closed first.
    bool openDetail(Tile* tile);
    void closeDetail(); // nothing when no detail is open
    bool isDetailOpen() const { return activeTile_ != nullptr; }
    Tile* activeDetailTile() const { return activeTile_; }
    QWidget* activeDetail() const; // nullptr when the board shows the tiles
    bool isAnimating() const;
    void finishTransition(); // jumps to the end of a running transition

    QAbstractButton* backButton() const { return backButton_; }

Q_SIGNALS:
    void tileActivated(widgets::Tile* tile);
    void detailOpened(widgets::Tile* tile);
    void detailClosed(widgets::Tile* tile);
    void boardDoubleClicked(); // a double click on the free area of the tile page

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TilePage;
    class Transition;

    void montaTilePage();
    void montaDetailPage();
    void relayout();
    void switchPage(QWidget* to, bool forward);
    void syncCaption();
    Tile* neighbour(const Tile* from, int dx, int dy) const;
    bool moveFocus(Tile* current, QKeyEvent* event);

    QList<Tile*> tiles_;
    TileMetrics metrics_;
    int cellSize_ = 120;
    DetailTransition transition_ = DetailTransition::Fade;
    int duration_ = 500;
    QPointer<Tile> activeTile_;
    QStackedWidget* pages_ = nullptr;
    TilePage* tilePage_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* canvas_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* detailPage_ = nullptr;
    QAbstractButton* backButton_ = nullptr;
    QLabel* caption_ = nullptr;
    QStackedWidget* details_ = nullptr;
    Transition* running_ = nullptr;
    bool relayoutPending_ = false;
};

} // namespace widgets
