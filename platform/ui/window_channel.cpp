/*
 * Carries numeric codes between programs over a local socket whose path both sides derive from the
 * window caption. The constructor listens there; exists() and send() connect to the same path. A
 * code travels as decimal text ended by a newline, and received() is emitted only for accepted
 * ones. The receiver works through socket signals, so its thread needs a running event loop.
 */
#include "platform/ui/window_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace ui {

namespace {

// Runs for each socketPath() call, so even a mere lookup creates the folder. The user id in the
// fallback name keeps users apart.
QString runtimeFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(getuid());
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

} // namespace

QString WindowChannel::socketPath(const QString& caption) {
    // Captions carry blanks and accents: the socket is named after a digest of the caption.
    const QByteArray id =
        QCryptographicHash::hash(caption.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return runtimeFolder() + QStringLiteral("/vdesk-janela-") + QString::fromLatin1(id);
}

WindowChannel::WindowChannel(const QString& caption, QSet<int> accepted, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), accepted_(std::move(accepted)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath(caption);
    if (!server_->listen(path)) {
        // Left behind by a program that died: nobody answers on it.
        if (!exists(caption)) {
            // Removed only after a connection attempt has failed. If another program does answer,
            // its socket stays and isListening() is false here.
            QLocalServer::removeServer(path);
            server_->listen(path);
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // Takes whole lines only: "12" followed later by "34" and a newline arrives as
                // 1234, not as two codes.
                while (s->canReadLine()) {
                    bool ok = false;
                    const int code = s->readLine().trimmed().toInt(&ok);
                    if (ok && accepted_.contains(code))
                        Q_EMIT received(code);
                }
                if (s->bytesAvailable() > 64) // no line this long is a message
                    s->abort();
            });
        }
    });
}

WindowChannel::~WindowChannel() = default;

bool WindowChannel::isListening() const {
    return server_->isListening();
}

bool WindowChannel::exists(const QString& caption) {
    QLocalSocket s;
    s.connectToServer(socketPath(caption));
    const bool ok = s.waitForConnected(500);
    s.abort();
    return ok;
}

bool WindowChannel::send(const QString& caption, int code) {
    QLocalSocket s;
    s.connectToServer(socketPath(caption));
    if (!s.waitForConnected(1000))
        return false;
    s.write(QByteArray::number(code) + '\n');
    // True means the bytes were written, not that the receiver accepts the code.
    const bool ok = s.waitForBytesWritten(1000);
    s.disconnectFromServer();
    return ok;
}

} // namespace ui
