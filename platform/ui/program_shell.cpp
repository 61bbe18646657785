/*
 * Appends Qt's messages to a rotating file, takes file locks in the user's runtime folder, and
 * keeps a program's tray and messaging state. The log is one process-wide QtLog:
 * installQtMessageLog makes writeQtMessage Qt's handler, which writes a line, rotates a file that
 * has reached its limit and passes the message on. ProgramShell draws nothing; it sends codes
 * through `sender`, receives them through a WindowChannel and reports tray changes as signals. Its
 * channel and tray lock are each created on first use and then kept.
 */
#include "platform/ui/program_shell.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ui {

// ---------------------------------------------------------------------------------------------
// Log of Qt's own messages

namespace {

// Except for `previous`, the fields are used only with `mutex` held. A null `file` means that no
// log is installed.
struct QtLog {
    std::mutex mutex;
    QFile* file = nullptr;
    QString path;
    qint64 maxBytes = 0;
    int keptFiles = 4;
    // Read without the mutex: a message raised under it (see below) still reaches it.
    std::atomic<QtMessageHandler> previous = nullptr;
};

QtLog& qtLog() {
    static QtLog log;
    return log;
}

// A message raised while the handler runs on this thread (a warning of QFile while rotating, with
// the mutex held) must not come back into it: it goes to the previous handler only.
thread_local bool t_inHandler = false;

QString rotatedName(const QString& path, int n) {
    return n == 0 ? path : path + u'.' + QString::number(n);
}

// Under the lock.
void rotate(QtLog& log) {
    // Goes from the oldest file down, since QFile::rename does not overwrite: with keptFiles 4,
    // x.log.4 is removed, then .3 becomes .4, .2 becomes .3, .1 becomes .2 and x.log becomes
    // x.log.1. The close comes first because setFileName needs a closed file.
    log.file->close();
    QFile::remove(rotatedName(log.path, log.keptFiles));
    for (int n = log.keptFiles - 1; n >= 0; --n)
        QFile::rename(rotatedName(log.path, n), rotatedName(log.path, n + 1));
    log.file->setFileName(log.path);
    log.file->open(QIODevice::WriteOnly | QIODevice::Append);
}

const char* levelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

void writeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    QtLog& log = qtLog();
    if (!t_inHandler) {
        t_inHandler = true;
        {
            std::scoped_lock lock(log.mutex);
            if (log.file && log.file->isOpen()) {
                const QString line =
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
                    QStringLiteral(" [%1] %2: ")
                        .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16)
                        .arg(QLatin1String(levelName(type))) +
                    text + u'\n';
                log.file->write(line.toUtf8());
                // Empties QFile's buffer for each line, so the text of a fatal message is written
                // before the process aborts.
                log.file->flush();
                if (log.maxBytes > 0 && log.file->size() >= log.maxBytes)
                    rotate(log);
            }
        }
        t_inHandler = false;
    }
    if (QtMessageHandler previous = log.previous.load())
        previous(type, context, text);
}

} // namespace

bool installQtMessageLog(const QString& filePath, qint64 maxBytes, int keptFiles) {
    QtLog& log = qtLog();
    std::scoped_lock lock(log.mutex);
    if (log.file) {
        log.maxBytes = maxBytes;
        // With 0, rotate would delete x.log itself, because rotatedName gives the bare path for 0.
        log.keptFiles = std::max(keptFiles, 1);
        return true;
    }
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    auto* file = new QFile(filePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        delete file;
        return false;
    }
    log.file = file;
    log.path = filePath;
    log.maxBytes = maxBytes;
    log.keptFiles = std::max(keptFiles, 1);
    // The mutex is still held, so a message from another thread that reaches the new handler
    // before this store waits, then finds `previous` set.
    log.previous = qInstallMessageHandler(&writeQtMessage);
    return true;
}

void removeQtMessageLog() {
    QtLog& log = qtLog();
    std::scoped_lock lock(log.mutex);
    if (!log.file)
        return;
    qInstallMessageHandler(log.previous.exchange(nullptr));
    // The mutex keeps a writer on another thread from using the file during the delete; one that
    // was waiting then finds `file` null.
    delete log.file;
    log.file = nullptr;
    log.path.clear();
}

QString qtMessageLogPath() {
    QtLog& log = qtLog();
    std::scoped_lock lock(log.mutex);
    return log.path;
}

// ---------------------------------------------------------------------------------------------
// Named lock

NamedLock::NamedLock(const QString& name) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return;
    QString fileName = name;
    // A slash would lead into another folder. "a/b" becomes "a_b", so those two names share one
    // lock.
    fileName.replace(u'/', u'_');
    const QByteArray path = QFile::encodeName(folder + u'/' + fileName + QStringLiteral(".lock"));
    // O_CLOEXEC: a program started from here does not inherit the lock.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // flock ties the lock to this one opening of the file, so a second NamedLock of the same name
    // is refused even within the same process.
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

// Closing releases the lock. The file stays on disk, since removing it could let two programs lock
// different files under one name.
NamedLock::~NamedLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

// ---------------------------------------------------------------------------------------------
// Program shell

ProgramShell::ProgramShell(QObject* parent)
    : QObject(parent),
      sender([](const QString& caption, int code) { return WindowChannel::send(caption, code); }) {}

ProgramShell::~ProgramShell() = default;

bool ProgramShell::listen(const QString& caption, const QSet<int>& accepted) {
    if (!channel_) {
        caption_ = caption;
        channel_ = new WindowChannel(caption, accepted, this);
        connect(channel_, &WindowChannel::received, this, &ProgramShell::messageReceived);
    }
    return channel_->isListening();
}

bool ProgramShell::isListening() const {
    return channel_ && channel_->isListening();
}

bool ProgramShell::send(const QString& caption, int code) const {
    return sender && sender(caption, code);
}

bool ProgramShell::windowExists(const QString& caption) {
    return WindowChannel::exists(caption);
}

bool ProgramShell::takeTrayLock(const QString& name) {
    // A refused lock is kept too, so the answer stays false even after the other program ends.
    if (!trayLock_)
        trayLock_ = std::make_unique<NamedLock>(name);
    return trayLock_->held();
}

bool ProgramShell::holdsTrayLock() const {
    return trayLock_ && trayLock_->held();
}

void ProgramShell::setTrayVisible(bool visible) {
    if (trayVisible_ == visible)
        return;
    trayVisible_ = visible;
    Q_EMIT trayVisibleChanged(visible);
}

void ProgramShell::notify(const QString& title, const QString& text) {
    Q_EMIT notification(title, text);
}

void ProgramShell::handTrayOver(const QString& peerCaption, int showTrayCode) {
    // Hidden before the peer is told, so the two icons need not overlap; the icon goes even when
    // send answers false.
    setTrayVisible(false);
    send(peerCaption, showTrayCode);
}

void ProgramShell::announceHidden(const QString& title, const QString& text, const QString& peerCaption,
                                  int hiddenNoticeCode) {
    if (trayVisible_)
        notify(title, text);
    else
        send(peerCaption, hiddenNoticeCode);
}

} // namespace ui
