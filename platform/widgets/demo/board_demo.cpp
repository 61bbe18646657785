// The example board in a window, or rendered to a PNG:
//   vd_widgets_demo [--render FILE] [--size 1366x768] [--skin NAME] [--badges] [--detail TAG]
//                   [--effect fade|scroll|segmented|random] [--duration MS]
// --render paints the board (with the detail of tile TAG open when --detail is given) and exits.
#include "platform/widgets/Skins.h"
#include "platform/widgets/TileBoard.h"
#include "platform/widgets/demo/DemoBoard.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>

// Parses the options, applies the skin, fills and shows the window, then puts the board in the
// state asked for by the remaining options. At the end it either enters the event loop or grabs
// the window to a file, so both modes share the same setup.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption render(QStringLiteral("render"), QStringLiteral("Write a PNG and exit."),
                                    QStringLiteral("file"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Window size."),
                                  QStringLiteral("WxH"), QStringLiteral("1366x768"));
    const QCommandLineOption skin(QStringLiteral("skin"), QStringLiteral("Skin name."),
                                  QStringLiteral("name"), QStringLiteral("Office2013White"));
    const QCommandLineOption badges(QStringLiteral("badges"), QStringLiteral("Show the badge frames."));
    const QCommandLineOption detail(
        QStringLiteral("detail"), QStringLiteral("Open the detail of this tile tag."), QStringLiteral("tag"));
    const QCommandLineOption frame(QStringLiteral("frame"),
                                   QStringLiteral("With --badges: show each tile's badge frame."));
    const QCommandLineOption effect(QStringLiteral("effect"),
                                    QStringLiteral("fade, scroll, segmented, random."),
                                    QStringLiteral("kind"), QStringLiteral("fade"));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("Effect duration in ms."),
                                      QStringLiteral("ms"), QStringLiteral("500"));
    const QCommandLineOption focus(QStringLiteral("focus"),
                                   QStringLiteral("Give the tile of this tag the focus."),
                                   QStringLiteral("tag"));
    const QCommandLineOption hover(QStringLiteral("hover"),
                                   QStringLiteral("Put the mouse over the tile of this tag."),
                                   QStringLiteral("tag"));
    const QCommandLineOption plain(QStringLiteral("plain"),
                                   QStringLiteral("Leave the board background to the skin."));
    const QCommandLineOption midway(QStringLiteral("midway"),
                                    QStringLiteral("With --detail: render halfway through the transition."));
    parser.addOptions(
        {render, size, skin, badges, detail, frame, effect, duration, focus, hover, plain, midway});
    // Handles --help and unknown options itself by ending the program, so the code below sees only
    // valid option names. Their values are still unchecked.
    parser.process(app);

    if (!widgets::applySkin(parser.value(skin)))
        std::fprintf(stderr, "unknown skin, standard look kept\n");

    // Declared after app, so the window and its children are destroyed while the QApplication
    // still exists.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vexor Desk"));
    auto* board = new widgets::TileBoard(&window);
    window.setCentralWidget(board);
    widgets::demo::fillBoard(board, parser.isSet(badges));
    // Must come after fillBoard(), which sets its own background colours; the invalid colours
    // passed here replace them.
    if (parser.isSet(plain))
        board->setBackground(QColor(), QColor());
    window.statusBar()->showMessage(QStringLiteral("Servidor: LOCALHOST     Usuário: Administrador (ADMIN)"));
    const QString kind = parser.value(effect);
    // An unknown kind falls through to Fade without a message.
    const widgets::DetailTransition transition =
        kind == QLatin1String("scroll")      ? widgets::DetailTransition::Scroll
        : kind == QLatin1String("segmented") ? widgets::DetailTransition::SegmentedFade
        : kind == QLatin1String("random")    ? widgets::DetailTransition::RandomSegmentedFade
                                             : widgets::DetailTransition::Fade;
    board->setTransition(transition, parser.value(duration).toInt());
    // The detail is built on activation and only when the tile has none, so a screen already
    // attached is opened again with its contents. With board as context the connection ends when
    // the board is destroyed.
    QObject::connect(board, &widgets::TileBoard::tileActivated, board, [board](widgets::Tile* tile) {
        if (!tile->detail())
            tile->setDetail(widgets::demo::makeDetail(tile->text()));
        board->openDetail(tile);
    });

    // Each part falls back on its own when it is missing, not a number or not positive: "800"
    // gives 800x768 and "0x600" gives 1366x600.
    const QStringList wh = parser.value(size).split(QLatin1Char('x'));
    window.resize(wh.value(0).toInt() > 0 ? wh.value(0).toInt() : 1366,
                  wh.value(1).toInt() > 0 ? wh.value(1).toInt() : 768);
    // Shown with --render too, since the steps below act on the tiles of a visible window.
    window.show();
    // Frame 1 is the one added after the tile's first frame. Tiles without it, or with it hidden,
    // stay as they are.
    if (parser.isSet(frame))
        for (widgets::Tile* t : board->tiles())
            if (t->frameCount() > 1 && t->isFrameVisible(1))
                t->setCurrentFrame(1);
    if (parser.isSet(detail)) {
        // Text that is not a number reads as 0, which is the tag of TileSobre, here and for
        // --focus and --hover. A tag that no tile has is ignored.
        widgets::Tile* t = board->tileByTag(parser.value(detail).toInt());
        if (t) {
            t->setDetail(widgets::demo::makeDetail(t->text()));
            board->openDetail(t);
            if (parser.isSet(midway)) {
                QElapsedTimer clock;
                clock.start();
                // app.exec() is not running yet, so events are pumped by hand to let the animation
                // advance. With the default of 500 ms the loop stops after about 250 ms, or sooner
                // if the animation ends.
                while (board->isAnimating() && clock.elapsed() < board->transitionDuration() / 2)
                    QApplication::processEvents(QEventLoop::AllEvents, 5);
            } else {
                board->finishTransition();
            }
        }
    }
    if (widgets::Tile* t = parser.isSet(focus) ? board->tileByTag(parser.value(focus).toInt()) : nullptr)
        t->setFocus(Qt::TabFocusReason);
    if (widgets::Tile* t = parser.isSet(hover) ? board->tileByTag(parser.value(hover).toInt()) : nullptr) {
        // The event is sent straight to the tile with made-up positions, so the hover look does
        // not depend on where the real mouse is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(t, &enter);
    }
    if (!parser.isSet(render))
        return app.exec();
    // Delivers the events still queued by the steps above before the picture is taken.
    QApplication::processEvents();
    // save() picks the image format from the file suffix. A failed write gives exit code 1, which
    // a calling script can test.
    const bool ok = window.grab().save(parser.value(render));
    return ok ? 0 : 1;
}
