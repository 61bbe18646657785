// The program shell: the log of Qt's own messages with its rotation, the named lock, window
// messages and the tray icon handed over between cooperating programs.
#include "platform/ui/program_shell.h"
#include "platform/ui/tray_icon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Skipping empty parts drops the piece after the last newline, so the list size equals the number
// of logged lines. A file that cannot be opened gives an empty list.
QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Counts what reaches the handler that was installed before the log.
std::atomic<int> g_previousCalls{0};
// Qt calls the handler on whichever thread logs, so the counter is atomic.
void countingHandler(QtMsgType, const QMessageLogContext&, const QString&) {
    ++g_previousCalls;
}

// The counting handler is installed before each test installs the log, which makes it the
// "previous handler" the log passes messages on to.
class QtMessageLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        g_previousCalls = 0;
        before = qInstallMessageHandler(&countingHandler);
        // The Logs folder does not exist yet in the fresh temporary folder, so installing the log
        // has to create it.
        path = tmp.filePath(QStringLiteral("Logs/Program.log"));
    }
    void TearDown() override {
        // The order mirrors the setup in reverse: first the log leaves the chain, then the handler
        // from before the test returns. This also cleans up after a test that stopped at a failed
        // assertion.
        ui::removeQtMessageLog();
        qInstallMessageHandler(before);
    }

    QTemporaryDir tmp;
    QString path;
    QtMessageHandler before = nullptr;
};

// Points XDG_RUNTIME_DIR at a private folder for the length of a test, so that what the shell
// keeps there cannot meet a program that is really running.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", tmp.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", savedRuntime); }

    // Captions unique to this run, so that parallel test programs never meet.
    static QString caption(const char* name) {
        // The process id is the unique part: caption("Peer") in process 4711 gives "Peer (shell
        // test 4711)".
        return QStringLiteral("%1 (shell test %2)")
            .arg(QLatin1String(name))
            .arg(QCoreApplication::applicationPid());
    }

    QTemporaryDir tmp;
    QByteArray savedRuntime;
};

} // namespace

TEST_F(QtMessageLogTest, EveryLevelGoesToTheFileWithTimeThreadAndLevelAndStillToThePreviousHandler) {
    ASSERT_TRUE(ui::installQtMessageLog(path));
    EXPECT_EQ(ui::qtMessageLogPath(), path);
    qDebug("one");
    qInfo("two");
    qWarning("three");
    qCritical("four");
    // Joining at once fixes the order, so this line is the fifth in the file.
    std::thread([] { qWarning("from another thread"); }).join();
    // From here the path reads as empty and the sixth message goes past the file, which is why
    // five lines are expected below.
    ui::removeQtMessageLog();
    EXPECT_EQ(ui::qtMessageLogPath(), QString());
    qWarning("after the log was removed");

    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
    const QRegularExpression form(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[[0-9a-f]+\] (debug|info|warning|critical): .+$)"));
    for (const QString& line : lines)
        EXPECT_TRUE(form.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("] debug: one")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] info: two")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("] warning: three")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("] critical: four")));
    // The other thread's line carries another thread id.
    EXPECT_NE(lines[4].section(u' ', 2, 2), lines[0].section(u' ', 2, 2));
    EXPECT_EQ(g_previousCalls.load(), 6); // five through the log, one after it
}

TEST_F(QtMessageLogTest, PastTheLimitTheFileRotatesKeepingTheGivenNumberOfFiles) {
    // The limit is 300 bytes with 3 old files kept. A line here takes at least 50 bytes, so 80
    // lines make 4000 or more: enough for over nine rotations, and the oldest files must be
    // dropped.
    ASSERT_TRUE(ui::installQtMessageLog(path, 300, 3));
    // Lines from several threads at once: none is lost or torn while the files rotate.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 20; ++i)
                qInfo("thread %d line %d", t, i);
        });
    for (auto& thread : threads)
        thread.join();
    // With the log removed nothing can rotate any more, so the files stay still while they are
    // examined.
    ui::removeQtMessageLog();

    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(QFile::exists(path + u'.' + QString::number(n))) << n;
    // Only the suffixes .1 to .3 may exist; a fourth would mean that old files pile up.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".4")));
    for (const QString& file : {path + QStringLiteral(".1"), path + QStringLiteral(".3")}) {
        // The slack of 100 bytes is room for one line that crosses the limit. The newest and the
        // oldest kept file are checked, not the current one, which may still be short.
        EXPECT_LE(QFileInfo(file).size(), 300 + 100) << file.toStdString();
        for (const QString& line : readLines(file))
            EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral(R"(\] info: thread \d line \d+$)"))))
                << line.toStdString();
    }
}

TEST_F(QtMessageLogTest, ASecondInstallKeepsTheFileAndAFileThatCannotBeOpenedInstallsNothing) {
    ASSERT_TRUE(ui::installQtMessageLog(path));
    // The answer is true because a log is running, yet the new path is not taken over.
    EXPECT_TRUE(ui::installQtMessageLog(tmp.filePath(QStringLiteral("other.log")), 200));
    EXPECT_EQ(ui::qtMessageLogPath(), path);
    ui::removeQtMessageLog();

    // A plain file stands where a folder would be needed, so creating the path fails even for a
    // user whom permissions would not stop.
    QFile blocker(tmp.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_FALSE(ui::installQtMessageLog(tmp.filePath(QStringLiteral("file/under/a/file.log"))));
    EXPECT_EQ(ui::qtMessageLogPath(), QString());
    // The difference is taken from the current count since the counter may already have moved.
    // Exactly one more call means the failed install neither swallowed nor doubled the message.
    const int calls = g_previousCalls.load();
    qWarning("goes to the previous handler only");
    EXPECT_EQ(g_previousCalls.load(), calls + 1);
}

TEST_F(ShellTest, TheFirstToTakeTheTrayLockHoldsItUntilItEnds) {
    // Held by pointer so that the first shell can end in the middle of the test and free its lock.
    auto first = std::make_unique<ui::ProgramShell>();
    EXPECT_FALSE(first->holdsTrayLock());
    EXPECT_TRUE(first->takeTrayLock(QStringLiteral("TRAY/LOCK")));
    ui::ProgramShell second;
    EXPECT_FALSE(second.takeTrayLock(QStringLiteral("TRAY/LOCK")));
    // A different name is free while the tray lock is taken, so locks are told apart by name. The
    // temporary gives its lock back at the end of the statement.
    EXPECT_TRUE(ui::NamedLock(QStringLiteral("ANOTHER")).held());
    first.reset();
    // The second keeps its first answer; a new taker gets the freed lock.
    EXPECT_FALSE(second.takeTrayLock(QStringLiteral("TRAY/LOCK")));
    EXPECT_TRUE(ui::NamedLock(QStringLiteral("TRAY/LOCK")).held());
}

TEST_F(ShellTest, WindowMessagesReachTheListeningShellOnlyWithAcceptedCodes) {
    ui::ProgramShell receiver;
    ui::ProgramShell sender;
    const QString name = caption("Receiver");
    EXPECT_FALSE(ui::ProgramShell::windowExists(name));
    // Sending to a caption nobody listens on answers false, so a caller can tell that the peer is
    // not running.
    EXPECT_FALSE(sender.send(name, 7));
    ASSERT_TRUE(receiver.listen(name, {7, 8}));
    EXPECT_EQ(receiver.caption(), name);
    EXPECT_TRUE(ui::ProgramShell::windowExists(name));
    QSignalSpy received(&receiver, &ui::ProgramShell::messageReceived);
    EXPECT_TRUE(sender.send(name, 9)); // delivered, but not a code this window takes
    EXPECT_TRUE(sender.send(name, 8));
    // The wait runs the event loop, which the delivery needs. Since 9 was sent before 8, finding 8
    // as the first signal shows that 9 was dropped and not merely late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() >= 1; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toInt(), 8);
    // A second listen changes nothing.
    EXPECT_TRUE(receiver.listen(caption("Other"), {1}));
    EXPECT_EQ(receiver.caption(), name);
    // With its sender member empty, the shell answers false although the receiver's window still
    // exists.
    sender.sender = nullptr;
    EXPECT_FALSE(sender.send(name, 7));
}

TEST_F(ShellTest, HandingTheTrayOverHidesTheIconAndTellsThePeer) {
    constexpr int kShowTray = 1029;
    constexpr int kHiddenNotice = 1030;
    ui::ProgramShell ending;
    ui::ProgramShell peer;
    const QString peerName = caption("Peer");
    // Both codes must be on the peer's list; a code left out would be delivered without a signal,
    // and the wait below would run out.
    ASSERT_TRUE(peer.listen(peerName, {kShowTray, kHiddenNotice}));
    QSignalSpy peerReceived(&peer, &ui::ProgramShell::messageReceived);
    QSignalSpy visibility(&ending, &ui::ProgramShell::trayVisibleChanged);
    QSignalSpy notices(&ending, &ui::ProgramShell::notification);

    ending.setTrayVisible(true);
    ending.setTrayVisible(true); // no change, no signal
    // While the icon shows, the notice is raised by this shell itself and the peer gets nothing;
    // the order of the peer's messages below confirms it.
    ending.announceHidden(QStringLiteral("Title"), QStringLiteral("Text"), peerName, kHiddenNotice);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), QStringLiteral("Title"));
    EXPECT_EQ(notices.at(0).at(1).toString(), QStringLiteral("Text"));

    // Handing over does two things: it hides this icon and sends the peer the code that asks it to
    // show its own.
    ending.handTrayOver(peerName, kShowTray);
    EXPECT_FALSE(ending.trayVisible());
    ending.announceHidden(QStringLiteral("Title"), QStringLiteral("Text"), peerName, kHiddenNotice);
    EXPECT_EQ(notices.count(), 1); // without an icon the peer is asked instead
    // The messages must arrive in the order sent, the handover first and then the notice, so the
    // peer has been asked to show its icon before the notice comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peerReceived.count() >= 2; }, 5000));
    EXPECT_EQ(peerReceived.at(0).at(0).toInt(), kShowTray);
    EXPECT_EQ(peerReceived.at(1).at(0).toInt(), kHiddenNotice);
    // Two signals for three changes requested: true from the first call, nothing from the repeated
    // one, false from the handover.
    ASSERT_EQ(visibility.count(), 2);
    EXPECT_TRUE(visibility.at(0).at(0).toBool());
    EXPECT_FALSE(visibility.at(1).at(0).toBool());
}

TEST_F(ShellTest, WithoutANotificationAreaTheTrayIconWritesItsChangesAndNoticesToTheLog) {
    // The log is the fallback for a missing notification area, so the test makes sense only where
    // there is none.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // offscreen
    ui::ProgramShell shell;
    ui::TrayIcon tray(shell, QIcon(), QStringLiteral("Tip"));
    QStringList lines;
    tray.setHeadlessLog([&](const QString& line) { lines << line; }, QStringLiteral("shown"),
                        QStringLiteral("hidden"));
    EXPECT_EQ(tray.icon()->toolTip(), QStringLiteral("Tip"));
    EXPECT_FALSE(tray.icon()->isVisible());

    shell.setTrayVisible(true);
    // The icon reports the state it was asked for, even with no area to appear in.
    EXPECT_TRUE(tray.icon()->isVisible());
    shell.notify(QStringLiteral("Title"), QStringLiteral("Text"));
    shell.setTrayVisible(false);
    EXPECT_FALSE(tray.icon()->isVisible());
    // The two given texts mark showing and hiding, and a notice is written as title, colon and
    // text. The order follows the three calls above.
    EXPECT_EQ(lines, (QStringList{"shown", "Title: Text", "hidden"}));

    // An icon made for a shell that already shows starts visible.
    shell.setTrayVisible(true);
    // trayVisibleChanged fires only on a change, so a new icon would hear nothing from a shell
    // that already shows; it has to read the current state when it is built.
    ui::TrayIcon shown(shell, QIcon(), QString());
    EXPECT_TRUE(shown.icon()->isVisible());
}
