#pragma once
// The program shell: what every program of the suite does around its windows, written once.
//
// 1. The log of Qt's own messages (installQtMessageLog): every qDebug/qInfo/qWarning/qCritical/
//    qFatal of the process, from any thread, goes to one file, one line each:
//        2026-12-16 19:41:05.123 [7f3a2c1fe640] warning: text
//    (local time, the thread id in hex, the level). Past `maxBytes` the file is rotated: "x.log"
//    becomes "x.log.1", "x.log.1" becomes "x.log.2" ... and the oldest beyond `keptFiles` goes.
//    The handler that was installed before keeps receiving every message.
//
// 2. Window messages between programs (ProgramShell::listen / send): each program listens under its
//    main window's caption on a local socket of the user's private runtime folder (WindowChannel);
//    a message is one number from the set the receiver accepts. Sending never waits for the
//    receiver's handler.
//
// 3. The tray icon shared by cooperating programs (ProgramShell::takeTrayLock, trayVisible,
//    handTrayOver, announceHidden, and TrayIcon in tray_icon.h): a named lock decides which
//    program shows its icon first; a program that ends hands the icon over to a peer, and a program
//    that hides its window while showing no icon asks a peer to tell the person where it went.
//    ProgramShell is GUI-free (QtCore): it holds the state and says what to show through signals;
//    TrayIcon (vd_ui_widgets) is the QSystemTrayIcon that follows it.
//
// Typical use, a program with a tray icon:
//     ui::installQtMessageLog(dataFolder + "Logs/Program.log");
//     ui::ProgramShell shell;
//     shell.takeTrayLock("TRAYLOCK");
//     shell.setTrayVisible(shell.holdsTrayLock());
//     shell.listen("Main window caption", {kRestore, kClose, kShowTray, kHiddenNotice});
//     connect(&shell, &ui::ProgramShell::messageReceived, ...);
//     auto* tray = new ui::TrayIcon(shell, icon, "Tool tip", window);
// A program without a tray icon uses the log and the window messages only.
//
// The texts (captions, notices) and the meaning of each message code belong to the programs.
#include "platform/ui/window_channel.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace ui {

// ---------------------------------------------------------------------------------------------
// Log of Qt's own messages

// Installs the log (see above) on `filePath`, creating its folder. A second call while a log is
// installed keeps the file and only changes the limits. false when the file cannot be opened
// (nothing is installed then). `maxBytes` <= 0 never rotates; `keptFiles` is at least 1.
bool installQtMessageLog(const QString& filePath, qint64 maxBytes = 10 * 1024 * 1024, int keptFiles = 4);

// Puts the previous message handler back and closes the file (nothing when no log is installed).
void removeQtMessageLog();

// The file of the installed log; "" when none.
QString qtMessageLogPath();

// ---------------------------------------------------------------------------------------------
// Named lock

// A lock named for the user's session, held while the object lives (a locked file in the user's
// runtime folder; the kernel frees it on any end of the process, and programs started from this
// one do not inherit it). Whoever takes it first holds it; the others do not wait.
class NamedLock {
public:
    explicit NamedLock(const QString& name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Whether this object took the lock.
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// ---------------------------------------------------------------------------------------------
// Program shell

class ProgramShell : public QObject {
    Q_OBJECT
public:
    // Sends one code to the window with that caption; false when it was not delivered.
    using Sender = std::function<bool(const QString& caption, int code)>;

    explicit ProgramShell(QObject* parent = nullptr);
    ~ProgramShell() override;

    // --- Window messages

    // Starts listening for messages to the window with this caption; only the codes in `accepted`
    // arrive (messageReceived). Once per shell: a later call changes nothing. true when listening.
    bool listen(const QString& caption, const QSet<int>& accepted);
    bool isListening() const;
    // The caption listened under ("" before listen).
    QString caption() const { return caption_; }

    // Sends a code to the window with that caption through `sender`; false when not delivered
    // (no such window, or no sender).
    bool send(const QString& caption, int code) const;
    // Whether a window with that caption listens now.
    static bool windowExists(const QString& caption);

    // How messages go out; by default WindowChannel::send. Tests replace it.
    Sender sender;

    // --- Tray icon

    // Takes the named tray lock (once; later calls answer the first result). true when this
    // program holds it: it is the first of the cooperating programs and shows its icon.
    bool takeTrayLock(const QString& name);
    bool holdsTrayLock() const;

    // Whether the icon shows; a change emits trayVisibleChanged.
    bool trayVisible() const { return trayVisible_; }
    void setTrayVisible(bool visible);

    // A notice for the person (a balloon of the tray icon).
    void notify(const QString& title, const QString& text);

    // The program gives up its icon: it hides, and the peer listening under `peerCaption` is told
    // (`showTrayCode`) to show its own.
    void handTrayOver(const QString& peerCaption, int showTrayCode);

    // The main window was hidden. With the icon showing, the notice (title, text) goes out here;
    // otherwise the peer under `peerCaption` is asked (`hiddenNoticeCode`) to show a notice of
    // its own, since the person has no icon of this program to click.
    void announceHidden(const QString& title, const QString& text, const QString& peerCaption,
                        int hiddenNoticeCode);

Q_SIGNALS:
    void messageReceived(int code);
    void trayVisibleChanged(bool visible);
    void notification(const QString& title, const QString& text);

private:
    WindowChannel* channel_ = nullptr;
    QString caption_;
    std::unique_ptr<NamedLock> trayLock_;
    bool trayVisible_ = false;
};

} // namespace ui
