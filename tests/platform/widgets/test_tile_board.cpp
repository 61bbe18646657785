// What the tile board adds: re-flow when tiles hide, activation by mouse and keyboard, frames,
// detail pages with their transitions, Esc back to the board.
#include "platform/widgets/TileBoard.h"
#include "platform/widgets/demo/DemoBoard.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using widgets::DetailTransition;
using widgets::Tile;
using widgets::TileBoard;
using widgets::TileSize;
using widgets::TileText;

namespace {

// A shown board of a given size, with the window active (keys and focus behave as on a desktop).
std::unique_ptr<TileBoard> shownBoard(QSize size = QSize(1000, 600)) {
    // The caller owns the board, and it is destroyed at the end of the test. The window has to be
    // exposed and active before a test checks focus or sends keys, which is why the helper waits.
    auto board = std::make_unique<TileBoard>();
    board->resize(size);
    board->show();
    board->activateWindow();
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which does not
    // compile in a function that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(board.get()));
    return board;
}

// A detail widget with one line edit, captioned `caption`.
QWidget* detailWidget(const QString& caption) {
    // The widget starts without a parent, and the tests hand it to a tile with setDetail(). The
    // caption travels as the window title, and the object name "edit" is how a test finds the
    // editor again.
    auto* w = new QWidget;
    w->setWindowTitle(caption);
    auto* edit = new QLineEdit(w);
    edit->setObjectName(QStringLiteral("edit"));
    return w;
}

} // namespace

TEST(TileBoard, HidingATileReflowsAndShowingItRestores) {
    auto board = shownBoard();
    // A duration of 0 leaves no animation to wait for, so states can be checked straight after a
    // call.
    board->setTransition(DetailTransition::Fade, 0);
    Tile* a = board->addTile(QStringLiteral("A"), 1, TileSize::Small, 0, QStringLiteral("Alfa"));
    Tile* b = board->addTile(QStringLiteral("B"), 2, TileSize::Small, 0, QStringLiteral("Beta"));
    Tile* c = board->addTile(QStringLiteral("C"), 3, TileSize::Large, 1, QStringLiteral("Gama"));
    // These rectangles are the reference for the re-flow and for the exact restore at the end. A
    // and B share group 0, C stands alone in group 1.
    const QRect whereA = board->tileRect(a);
    const QRect whereB = board->tileRect(b);
    const QRect whereC = board->tileRect(c);
    ASSERT_FALSE(whereA.isNull());
    EXPECT_EQ(whereB.top(), whereA.top());
    EXPECT_GT(whereB.left(), whereA.left());

    // A plain QWidget::hide() is enough. The event loop does not run before the next check, so the
    // new placement must already hold when tileRect() is asked.
    a->hide();
    EXPECT_TRUE(board->tileRect(a).isNull());
    // B takes A's cell (the content is centred again, so compare against the new group start).
    EXPECT_EQ(board->tileRect(b).size(), whereB.size());
    // Differences between two tiles cancel the shift from centring. With cells of 100, a gap of 10
    // and a group gap of 40, C starts 250 after A while group 0 is two cells wide, and 140 after B
    // once it is one cell wide.
    EXPECT_LT(board->tileRect(c).left() - board->tileRect(b).left(), whereC.left() - whereA.left());

    a->show();
    EXPECT_EQ(board->tileRect(a), whereA);
    EXPECT_EQ(board->tileRect(b), whereB);
    EXPECT_EQ(board->tileRect(c), whereC);

    // A size change re-flows too: C grows to two rows.
    c->setTileSize(TileSize::ExtraLarge);
    // Two rows include the gap between them: cells of 100 with a spacing of 10 give 210.
    EXPECT_EQ(board->tileRect(c).height(), 2 * board->currentCellSize() + board->tileMetrics().spacing);
}

TEST(TileBoard, FindsTilesByNameAndTag) {
    // The board is not shown here: lookups by name and by tag work without a visible window.
    TileBoard board;
    Tile* a = board.addTile(QStringLiteral("TileA"), 7, TileSize::Large, 0, QStringLiteral("Alfa"));
    EXPECT_EQ(board.tile(QStringLiteral("TileA")), a);
    EXPECT_EQ(board.tileByTag(7), a);
    // An unknown name or tag gives a null pointer, so callers have to check before using the
    // result.
    EXPECT_EQ(board.tile(QStringLiteral("nada")), nullptr);
    EXPECT_EQ(board.tileByTag(99), nullptr);
    EXPECT_EQ(a->text(), QStringLiteral("Alfa"));
    // The text given to addTile() is the main text of frame 0, which text() reads as well.
    EXPECT_EQ(a->frameText(0, TileText::Main), QStringLiteral("Alfa"));
}

TEST(TileBoard, MouseAndKeysActivateATileWithItsTag) {
    auto board = shownBoard();
    Tile* a = board->addTile(QStringLiteral("A"), 11, TileSize::Small, 0, QStringLiteral("Alfa"));
    Tile* b = board->addTile(QStringLiteral("B"), 12, TileSize::Large, 0, QStringLiteral("Beta"));
    QSignalSpy activated(board.get(), &TileBoard::tileActivated);

    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    ASSERT_EQ(activated.count(), 1);
    // takeFirst() also empties the spy, so the counts that follow start from zero again.
    EXPECT_EQ(activated.takeFirst().at(0).value<Tile*>()->tag(), 12);

    // Key events go to the tile directly, but the focus is set as it would be for a user moving by
    // keyboard.
    a->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(a, key);
        ASSERT_EQ(activated.count(), 1) << key;
        EXPECT_EQ(activated.takeFirst().at(0).value<Tile*>()->tag(), 11);
    }
    // Neither a letter nor Return with Ctrl held activates the tile: the key and its modifiers
    // both count.
    QTest::keyClick(a, Qt::Key_A);
    QTest::keyClick(a, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(activated.count(), 0);

    // A disabled tile does not react.
    b->setEnabled(false);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    EXPECT_EQ(activated.count(), 0);
}

TEST(Tile, BadgeFramesShowOnlyWhenTheyHaveSomethingToShow) {
    // A tile works without a board. It has frame 0 from the start, which is why the first added
    // frame gets index 1 and the count becomes 2.
    Tile t(QStringLiteral("TileTarefas"), 9, TileSize::Large, 0);
    t.setText(QStringLiteral("Tarefas"));
    const int badge = t.addFrame(QStringLiteral("TileTarefas_TemPendentes"));
    EXPECT_EQ(badge, 1);
    EXPECT_EQ(t.frameCount(), 2);
    EXPECT_EQ(t.frameIndex(QStringLiteral("TileTarefas_TemPendentes")), 1);
    // An unknown frame name gives -1, and isFrameVisible() answers false for that index, as the
    // end of the test shows.
    EXPECT_EQ(t.frameIndex(QStringLiteral("nada")), -1);
    EXPECT_TRUE(t.isFrameVisible(0));
    // An added frame starts hidden and takes part in the display only after setFrameVisible().
    EXPECT_FALSE(t.isFrameVisible(badge));

    // A hidden frame cannot come up.
    t.setCurrentFrame(badge);
    EXPECT_EQ(t.currentFrame(), 0);
    t.showNextFrame();
    // With a single visible frame the next frame is the same one, so the index stays at 0.
    EXPECT_EQ(t.currentFrame(), 0);

    // The setters accept a frame by name or by index. This call and the next fill two corners of
    // the same frame, one by each way.
    t.setFrameText(QStringLiteral("TileTarefas_TemPendentes"), TileText::TopLeft,
                   QStringLiteral("Você tem tarefas pendentes."));
    t.setFrameText(badge, TileText::BottomLeft, QStringLiteral("2 novas\n1 adiada"));
    t.setFrameVisible(QStringLiteral("TileTarefas_TemPendentes"), true);
    EXPECT_TRUE(t.isFrameVisible(badge));
    EXPECT_EQ(t.frameText(badge, TileText::TopLeft), QStringLiteral("Você tem tarefas pendentes."));
    EXPECT_EQ(t.frameText(badge, TileText::BottomLeft), QStringLiteral("2 novas\n1 adiada"));

    // Two visible frames take turns; the rotation stops at interval 0.
    t.showNextFrame();
    // The order wraps around: from 0 to the badge, then from the badge back to 0.
    EXPECT_EQ(t.currentFrame(), badge);
    t.showNextFrame();
    EXPECT_EQ(t.currentFrame(), 0);
    t.setCurrentFrame(badge);
    EXPECT_EQ(t.currentFrame(), badge);

    // Hiding the frame on show brings the standard frame back; frame 0 never hides.
    t.setFrameVisible(badge, false);
    // The badge was on show when it was hidden, so the tile must leave it at once and not at the
    // next turn.
    EXPECT_EQ(t.currentFrame(), 0);
    t.setFrameVisible(0, false);
    EXPECT_TRUE(t.isFrameVisible(0));

    // Out-of-range frames are ignored.
    t.setFrameText(5, TileText::Main, QStringLiteral("x"));
    // Writing to frame 5 of a tile with two frames creates nothing, and reading it gives an empty
    // string.
    EXPECT_EQ(t.frameText(5, TileText::Main), QString());
    EXPECT_FALSE(t.isFrameVisible(-1));
}

TEST(Tile, RotatesVisibleFramesOnItsTimer) {
    Tile t(QStringLiteral("T"), 1, TileSize::Large, 0);
    const int badge = t.addFrame(QStringLiteral("T_Badge"));
    // The interval is set while only frame 0 is visible. Making the badge visible afterwards has
    // to be enough for the rotation to reach it.
    t.setFrameInterval(20);
    t.setFrameVisible(badge, true);
    // Polls for the badge instead of counting ticks, so a slow machine does not fail the test. A
    // turn lasts only 20 ms, so waiting a fixed time could just as well end on frame 0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.currentFrame() == badge; }, 5000));
    // The rotation is switched off before the frame is set. In the other order a tick could move
    // the tile on again before the check.
    t.setFrameInterval(0);
    t.setCurrentFrame(0);
    // Three of the former 20 ms intervals pass, enough for a timer still running to show itself.
    QTest::qWait(60); // with the rotation off nothing moves
    EXPECT_EQ(t.currentFrame(), 0);
}

TEST(TileBoard, DetailOpensWithItsCaptionAndEscClosesIt) {
    auto board = shownBoard();
    // With a duration of 0, opening and closing are complete when the calls return, so visibility
    // and focus are checked without waiting.
    board->setTransition(DetailTransition::Fade, 0);
    Tile* a = board->addTile(QStringLiteral("A"), 1, TileSize::Large, 0, QStringLiteral("Alfa"));
    Tile* b = board->addTile(QStringLiteral("B"), 2, TileSize::Small, 0, QStringLiteral("Beta"));
    QSignalSpy opened(board.get(), &TileBoard::detailOpened);
    QSignalSpy closed(board.get(), &TileBoard::detailClosed);

    // A tile without a detail is refused: the call returns false and the board page stays.
    EXPECT_FALSE(board->openDetail(b)); // no detail widget
    EXPECT_FALSE(board->isDetailOpen());

    // A QPointer turns null when its widget is deleted. That is how the test can tell later that
    // closing only hid the detail.
    QPointer<QWidget> screen = detailWidget(QStringLiteral("Clientes"));
    screen->setWindowFlags(Qt::Dialog); // a window of its own until the board takes it in
    a->setDetail(screen);
    ASSERT_TRUE(board->openDetail(a));
    EXPECT_TRUE(board->isDetailOpen());
    EXPECT_EQ(board->activeDetail(), screen.data());
    EXPECT_EQ(board->activeDetailTile(), a);
    EXPECT_TRUE(screen->isVisible());
    // Being taken into the board overrides the dialog flag set above: the screen is now a child
    // widget and no longer a window.
    EXPECT_FALSE(screen->isWindow());
    EXPECT_TRUE(board->isAncestorOf(screen));
    // The tile was not hidden by itself. isVisible() also depends on the parents, and the board
    // page is off while a detail is open.
    EXPECT_FALSE(a->isVisible());
    ASSERT_EQ(opened.count(), 1);
    // The label is found by its object name, so renaming it in the board breaks this test.
    auto* caption = board->findChild<QLabel*>(QStringLiteral("detailCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("Clientes"));
    // The caption follows later changes of the detail's window title, not only the title it had on
    // opening.
    screen->setWindowTitle(QStringLiteral("Clientes (2)"));
    EXPECT_EQ(caption->text(), QStringLiteral("Clientes (2)"));

    // Opening it again does nothing.
    EXPECT_TRUE(board->openDetail(a));
    // openDetail() answers true for the detail already open, but the signal is not sent a second
    // time.
    EXPECT_EQ(opened.count(), 1);

    // Esc in the detail's editor goes up to the board, which closes the detail.
    auto* edit = screen->findChild<QLineEdit*>(QStringLiteral("edit"));
    ASSERT_NE(edit, nullptr);
    // Opening moves the focus into the detail. This needs the active window that shownBoard() sets
    // up.
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(board->isDetailOpen());
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.takeFirst().at(0).value<Tile*>(), a);
    ASSERT_FALSE(screen.isNull()); // hidden, not deleted
    EXPECT_TRUE(screen->isHidden());
    EXPECT_TRUE(a->isVisible());
    // The focus returns to the tile that opened the detail, so a keyboard user goes on from the
    // same place.
    EXPECT_TRUE(a->hasFocus());

    // Esc on the board page does nothing more.
    QTest::keyClick(a, Qt::Key_Escape);
    // The spy was emptied by takeFirst() above, so zero means that no further signal came.
    EXPECT_EQ(closed.count(), 0);

    // The back button closes too, and the detail keeps what was typed.
    ASSERT_TRUE(board->openDetail(a));
    // The editor pointer taken before the detail was closed is still good, because the same widget
    // is shown again on each opening.
    edit->setText(QStringLiteral("abc"));
    QTest::mouseClick(board->backButton(), Qt::LeftButton);
    EXPECT_FALSE(board->isDetailOpen());
    EXPECT_EQ(closed.count(), 1);
    ASSERT_TRUE(board->openDetail(a));
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
}

// Covers two ways for a detail to leave without closeDetail(): another detail takes its place, or
// the widget is deleted by other code while on show.
TEST(TileBoard, AnotherDetailReplacesTheOpenOneAndADeletedDetailClosesItself) {
    auto board = shownBoard();
    board->setTransition(DetailTransition::Fade, 0);
    Tile* a = board->addTile(QStringLiteral("A"), 1, TileSize::Large, 0, QStringLiteral("Alfa"));
    Tile* b = board->addTile(QStringLiteral("B"), 2, TileSize::Small, 0, QStringLiteral("Beta"));
    QWidget* first = detailWidget(QStringLiteral("Primeira"));
    QWidget* second = detailWidget(QStringLiteral("Segunda"));
    a->setDetail(first);
    b->setDetail(second);
    QSignalSpy closed(board.get(), &TileBoard::detailClosed);

    ASSERT_TRUE(board->openDetail(a));
    ASSERT_TRUE(board->openDetail(b));
    // Replacing counts as closing: one signal, carrying the tile whose detail left and not the one
    // now open.
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.takeFirst().at(0).value<Tile*>(), a);
    EXPECT_TRUE(first->isHidden());
    EXPECT_EQ(board->activeDetail(), second);

    // Deletes the detail while it is open. The event loop does not run before the next checks, so
    // the board has to react during the deletion itself and forget the pointer.
    delete second;
    EXPECT_FALSE(board->isDetailOpen());
    // The earlier signal was taken out of the spy, so this one belongs to the deletion.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(a->isVisible());
}

namespace {

// The name becomes the last part of the gtest name, so it must be unique in the suite and made of
// letters, digits or underscores.
struct TransitionCase {
    const char* name;
    DetailTransition kind;
};

// gtest finds this overload by the argument's namespace and prints the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const TransitionCase& c, std::ostream* os) {
    *os << c.name;
}

class Transitions : public testing::TestWithParam<TransitionCase> {};

} // namespace

// The two directions end in different ways: opening runs its full time in the event loop, and
// closing is cut short by finishTransition(). Both must leave the right page visible.
TEST_P(Transitions, RunToTheEndBothWays) {
    auto board = shownBoard();
    // The duration is above zero so that the animation is still running when openDetail() returns.
    // With 0, as in the other tests, isAnimating() could not be seen as true.
    board->setTransition(GetParam().kind, 120);
    EXPECT_EQ(board->transition(), GetParam().kind);
    EXPECT_EQ(board->transitionDuration(), 120);
    Tile* a = board->addTile(QStringLiteral("A"), 1, TileSize::Large, 0, QStringLiteral("Alfa"));
    a->setDetail(detailWidget(QStringLiteral("Alfa")));

    ASSERT_TRUE(board->openDetail(a));
    EXPECT_TRUE(board->isAnimating());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !board->isAnimating(); }, 5000));
    EXPECT_TRUE(a->detail()->isVisible());

    board->closeDetail();
    EXPECT_TRUE(board->isAnimating());
    // Jumps to the final state at once, with no event loop in between, so the animation must be
    // over on the next line.
    board->finishTransition();
    EXPECT_FALSE(board->isAnimating());
    EXPECT_TRUE(a->isVisible());
}

// Makes one test for each kind, named by its case, such as
// TileBoard/Transitions.RunToTheEndBothWays/Fade.
INSTANTIATE_TEST_SUITE_P(TileBoard, Transitions,
                         testing::Values(TransitionCase{"Fade", DetailTransition::Fade},
                                         TransitionCase{"Scroll", DetailTransition::Scroll},
                                         TransitionCase{"SegmentedFade", DetailTransition::SegmentedFade},
                                         TransitionCase{"RandomSegmentedFade",
                                                        DetailTransition::RandomSegmentedFade}),
                         [](const testing::TestParamInfo<TransitionCase>& info) { return info.param.name; });

TEST(TileBoard, TheExampleBoardFitsA1366By768WindowWithoutScrolling) {
    auto board = shownBoard(QSize(1366, 720));
    widgets::demo::fillBoard(board.get(), true);
    // Checked before the loop, because a loop over an empty board would pass without testing a
    // tile.
    ASSERT_EQ(board->tiles().size(), 17);
    auto* scroll = board->findChild<QScrollArea*>(QStringLiteral("tileScroll"));
    ASSERT_NE(scroll, nullptr);
    // A scroll bar with maximum 0 has nowhere to go, which means that the tiles fit the viewport
    // in that direction.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    for (Tile* t : board->tiles()) {
        // tileRect() is compared with the board's own rectangle, so it has to be in the board's
        // coordinates and not in those of the scrolled canvas.
        const QRect r = board->tileRect(t);
        EXPECT_TRUE(board->rect().contains(r)) << t->objectName().toStdString();
    }
    EXPECT_GE(board->currentCellSize(), 100);
    EXPECT_FALSE(board->grab().isNull());

    // A small window scrolls sideways instead of shrinking the tiles below their minimum.
    board->resize(700, 500);
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    // The cell size stops at its minimum, and the width that is still too much goes to the scroll
    // bar checked above.
    EXPECT_EQ(board->currentCellSize(), board->tileMetrics().minCellSize);
}

TEST(TileBoard, ArrowKeysMoveToTheNearestTileAndTheWheelScrollsSideways) {
    auto board = shownBoard(QSize(1366, 720));
    widgets::demo::fillBoard(board.get(), false);
    Tile* email = board->tile(QStringLiteral("TileEmail"));
    email->setFocus();
    ASSERT_TRUE(email->hasFocus());
    // Sends the key to whichever widget has the focus now and returns the name of the one that has
    // it afterwards. The expectations below form one route, so each starts where the previous one
    // ended and their order matters.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        // Returns an empty name when the focus is lost, so that shows up as a failed comparison
        // and not as a crash.
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };
    EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("TileTarefas"));
    EXPECT_EQ(press(Qt::Key_Right), QStringLiteral("TileClientes"));
    EXPECT_EQ(press(Qt::Key_Up), QStringLiteral("TileChats"));
    EXPECT_EQ(press(Qt::Key_Up), QStringLiteral("TilePresenciais"));
    EXPECT_EQ(press(Qt::Key_Up), QStringLiteral("TilePresenciais")); // nothing above: it stays
    EXPECT_EQ(press(Qt::Key_Left), QStringLiteral("TileEmail"));

    // A hidden tile is skipped: the board re-flows and the next tile takes its place.
    board->tile(QStringLiteral("TileTarefas"))->hide();
    // The focus is back on TileEmail from the last step, so this press starts there and has to use
    // the positions after the re-flow.
    EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("TilePresenciais"));

    // Too narrow for the tiles: the wheel moves the board sideways.
    board->resize(600, 500);
    auto* scroll = board->findChild<QScrollArea*>(QStringLiteral("tileScroll"));
    // Both assertions set the scene: there is room to scroll sideways and none up or down. A wheel
    // turn can then only show its effect on the horizontal bar.
    ASSERT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    ASSERT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    // An angle delta of -120 is one standard notch of a wheel turned down. The event gives the
    // point in viewport coordinates and again in global ones.
    QWheelEvent wheel(QPointF(100, 100), scroll->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Scroll areas take wheel events through their viewport. sendEvent() delivers at once and does
    // not take ownership, so the event can live on the stack.
    QApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_GT(scroll->horizontalScrollBar()->value(), 0);
}

TEST(TileBoard, TooltipShowsTheCurrentFrameAndADoubleClickOnTheFreeAreaIsReported) {
    auto board = shownBoard();
    Tile* t = board->addTile(QStringLiteral("TileCaixas"), 3, TileSize::Large, 0, QStringLiteral("Caixas"));
    const int badge = t->addFrame(QStringLiteral("TileCaixas_SemAtendente"));
    t->setFrameText(badge, TileText::TopLeft, QStringLiteral("Existem caixas sem atendentes"));
    t->setFrameText(badge, TileText::BottomLeft, QStringLiteral("2 caixa(s)"));
    t->setFrameAnimatedText(badge, true);
    t->setFrameVisible(badge, true);
    // Puts the badge on show by hand, so the tooltip text does not depend on a rotation.
    t->setCurrentFrame(badge);
    EXPECT_TRUE(t->frameAnimatedText(badge));

    // Sends the help event directly, which avoids the hover delay, and reads back the text that
    // the tile gave to QToolTip.
    const auto tooltip = [&] {
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), t->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(t, &help);
        return QToolTip::text();
    };
    // The tile builds this text from the main text of frame 0 followed by the corner texts of the
    // current frame, one to a line.
    EXPECT_EQ(tooltip(), QStringLiteral("Caixas\nExistem caixas sem atendentes\n2 caixa(s)"));
    t->setToolTip(QStringLiteral("Abrir as caixas"));
    QToolTip::hideText();
    // A tooltip set on the tile replaces the built text completely. The previous tip is hidden
    // first so that it is not taken for the new one.
    EXPECT_EQ(tooltip(), QStringLiteral("Abrir as caixas"));
    QToolTip::hideText();

    QSignalSpy doubleClicked(board.get(), &TileBoard::boardDoubleClicked);
    auto* canvas = board->findChild<QWidget*>(QStringLiteral("tileCanvas"));
    ASSERT_NE(canvas, nullptr);
    // The point (2, 2) lies in the corner of the canvas, outside the single tile, which stands
    // centred in the board.
    QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(doubleClicked.count(), 1);
    QTest::mouseDClick(t, Qt::LeftButton, Qt::NoModifier, t->rect().center()); // on a tile: not the board
    EXPECT_EQ(doubleClicked.count(), 1);
}
