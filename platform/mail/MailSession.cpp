/*
 * Runs one connection to a mail server on a QSslSocket and cuts what it receives into lines for
 * the protocol class built on top. A request opens with beginRequest(), its command goes out
 * through sendLine(), the answer comes back through onReadyRead() and processLines() to the
 * virtual lineReceived(), and the protocol ends it with finishRequest(). Socket errors, silence
 * and unreadable input meet in failSession(), an orderly QUIT in endClose(). Signal handlers may
 * drop the connection or delete the session, so several methods check a QPointer or generation_,
 * which changes whenever a socket is made or dropped, before they go on.
 */
#include "platform/mail/MailSession.h"

#include <QEventLoop>
#include <QMetaEnum>
#include <QPointer>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace mail {

namespace {

QString tlsModeText(TlsMode mode) {
    switch (mode) {
    case TlsMode::None:
        return QStringLiteral("plain");
    case TlsMode::Implicit:
        return QStringLiteral("implicit TLS");
    case TlsMode::Explicit:
        return QStringLiteral("explicit TLS");
    }
    return {};
}

QString commonName(const QStringList& names) {
    return names.isEmpty() ? QString() : names.first();
}

QString describeTls(const QSslSocket& socket) {
    const QSslCipher cipher = socket.sessionCipher();
    QString text = QStringLiteral("TLS established: %1 %2").arg(cipher.protocolString(), cipher.name());
    const QSslCertificate peer = socket.peerCertificate();
    // A verify name set on the socket takes the place of the peer name in the certificate check,
    // so it is the one to report.
    const QString name = socket.peerVerifyName().isEmpty() ? socket.peerName() : socket.peerVerifyName();
    if (!peer.isNull()) {
        text += QStringLiteral("; certificate \"%1\" issued by \"%2\", verified for %3")
                    .arg(commonName(peer.subjectInfo(QSslCertificate::CommonName)),
                         commonName(peer.issuerInfo(QSslCertificate::CommonName)), name);
    }
    return text;
}

} // namespace

QString resultName(Result result) {
    // valueToKey() gives null for a number that is not in the enumeration; the number itself is
    // shown then.
    const char* key = QMetaEnum::fromType<Result>().valueToKey(static_cast<int>(result));
    return key ? QString::fromLatin1(key) : QString::number(static_cast<int>(result));
}

bool hasLineBreakOrNul(const QString& text) {
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return true;
    }
    return false;
}

MailSession::MailSession(QObject* parent) : QObject(parent), silence_(new QTimer(this)) {
    silence_->setSingleShot(true);
    connect(silence_, &QTimer::timeout, this, &MailSession::onSilence);
}

// The signals are cut before abort(), which may emit disconnected: the derived class is already
// gone here, and a slot that reached resetProtocol() would call a pure virtual method.
MailSession::~MailSession() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        delete socket_;
        socket_ = nullptr;
    }
}

void MailSession::setServer(const ServerSettings& settings) {
    settings_ = settings;
    if (settings_.timeoutMs <= 0)
        settings_.timeoutMs = kDefaultTimeoutMs;
}

void MailSession::setCredentials(const QString& user, const QString& password) {
    user_ = user;
    password_ = password;
}

void MailSession::setTimeout(int ms) {
    settings_.timeoutMs = ms > 0 ? ms : kDefaultTimeoutMs;
    // A running timer starts again with the full new time; an idle one stays idle until the next
    // request.
    if (silence_->isActive())
        silence_->start(settings_.timeoutMs);
}

bool MailSession::credentialsAreSafe() const {
    return !hasLineBreakOrNul(user_) && !hasLineBreakOrNul(password_);
}

bool MailSession::isEncrypted() const {
    return socket_ && socket_->isEncrypted();
}

bool MailSession::connectToHost() {
    if (isConnected() || isBusy() || socket_)
        return false;
    // The request begins before the settings are checked, so a bad host or CA file is reported as
    // the result of request 0. The call itself still returns true, and requestDone follows from
    // the event loop.
    beginRequest(kConnectRequest);
    lastResponse_.clear();
    tlsErrors_.clear();
    peerChain_.clear();

    const QString host = settings_.host.trimmed();
    if (host.isEmpty() || hasLineBreakOrNul(settings_.host)) {
        finishLater(Result::InvalidArgument, QStringLiteral("no usable host name"));
        return true;
    }
    const quint16 port = settings_.port ? settings_.port : defaultPort(settings_.tls);

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    if (settings_.tls != TlsMode::None) {
        if (!QSslSocket::supportsSsl()) {
            finishLater(Result::TlsFailed, QStringLiteral("TLS is not available on this system"));
            return true;
        }
        if (!settings_.caFile.isEmpty()) {
            const QList<QSslCertificate> authorities = QSslCertificate::fromPath(
                settings_.caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
            // An unreadable CA file ends the request. Going on would verify against the system's
            // certificates, which the caller asked to replace.
            if (authorities.isEmpty()) {
                finishLater(Result::TlsFailed,
                            QStringLiteral("no CA certificate could be read from %1").arg(settings_.caFile));
                return true;
            }
            configuration.setCaCertificates(authorities);
        }
    }

    ++generation_;
    const quint64 generation = generation_;
    socket_ = new QSslSocket(this);
    socket_->setSslConfiguration(configuration);
    // Each slot below compares the generation of its own connection with the present one, so an
    // event of a dropped socket cannot act on its successor.
    auto current = [this, generation] { return generation == generation_ && socket_; };
    connect(socket_, &QSslSocket::connected, this, [this, current] {
        if (current())
            onConnected();
    });
    connect(socket_, &QSslSocket::encrypted, this, [this, current] {
        if (current())
            onEncrypted();
    });
    connect(socket_, &QSslSocket::readyRead, this, [this, current] {
        if (current())
            onReadyRead();
    });
    // Bytes going out count as a sign of life: a long message on a slow line does not time out as
    // long as the socket keeps writing.
    connect(socket_, &QSslSocket::bytesWritten, this, [this, current] {
        if (current())
            restartSilenceTimer();
    });
    connect(socket_, &QSslSocket::errorOccurred, this, [this, current] {
        if (current())
            onSocketError();
    });
    connect(socket_, &QSslSocket::disconnected, this, [this, current] {
        if (current())
            onDisconnected();
    });
    // The errors are only recorded. Since they are not ignored, the handshake fails, and
    // onSocketError() then builds its text from tlsErrors_.
    connect(socket_, &QSslSocket::sslErrors, this, [this, current](const QList<QSslError>& errors) {
        if (!current())
            return;
        tlsErrors_ = errors;
        for (const QSslError& error : errors)
            note(QStringLiteral("TLS certificate refused: %1").arg(error.errorString()));
    });

    setState(SessionState::Connecting);
    note(QStringLiteral("Connecting to %1:%2 (%3)").arg(host).arg(port).arg(tlsModeText(settings_.tls)));
    if (settings_.tls == TlsMode::Implicit)
        socket_->connectToHostEncrypted(host, port);
    else
        socket_->connectToHost(host, port);
    return true;
}

// The running request is ended by hand and not through finishRequest(), which would emit
// requestDone. The new serial makes a finishLater() still in the queue miss its request.
void MailSession::abort() {
    const bool hadConnection = socket_ != nullptr || state_ != SessionState::Disconnected;
    const bool wasBusy = isBusy();
    resetProtocol();
    dropSocket();
    if (wasBusy) {
        lastRequest_ = request_;
        request_ = kNoRequest;
        ++requestSerial_;
        lastResult_ = Result::Aborted;
        errorText_ = QStringLiteral("aborted");
    }
    setState(SessionState::Disconnected);
    if (hadConnection || wasBusy) {
        note(QStringLiteral("Connection aborted"));
        Q_EMIT closed();
    }
}

Result MailSession::waitForDone() {
    if (!isBusy())
        return lastResult_;
    QEventLoop loop;
    const auto done = connect(this, &MailSession::requestDone, &loop, [&loop] { loop.quit(); });
    // failSession() and endClose() emit closed() while the request still counts as running, and
    // the loop must then wait for requestDone. Only after abort() is the session no longer busy
    // here, and no requestDone will come.
    const auto gone = connect(this, &MailSession::closed, &loop, [this, &loop] {
        if (!isBusy())
            loop.quit();
    });
    loop.exec();
    disconnect(done);
    disconnect(gone);
    return lastResult_;
}

// request_ is set before restartSilenceTimer(), which does nothing while no request runs.
bool MailSession::beginRequest(int request) {
    if (isBusy())
        return false;
    request_ = request;
    ++requestSerial_;
    errorText_.clear();
    restartSilenceTimer();
    return true;
}

void MailSession::finishRequest(Result result, const QString& error) {
    if (!isBusy())
        return;
    // While the session is closing, the timer also bounds the wait for the connection's end, so it
    // keeps running.
    if (state_ != SessionState::Closing)
        silence_->stop();
    // All bookkeeping is done before the signal, so a requestDone handler finds the session idle,
    // reads the final result and can start the next request. Nothing may touch the members after
    // the emit, as the handler may also delete the session.
    const int request = request_;
    request_ = kNoRequest;
    lastRequest_ = request;
    lastResult_ = result;
    if (result == Result::Ok) {
        errorText_.clear();
    } else {
        errorText_ = error.isEmpty() ? resultName(result) : error;
        note(QStringLiteral("Request %1 failed: %2 (%3)").arg(request).arg(resultName(result), errorText_));
    }
    Q_EMIT requestDone(request, result);
}

void MailSession::finishLater(Result result, const QString& error) {
    // The serial ties the queued call to this request. If the request was aborted and another one
    // started meanwhile, the numbers differ and the call does nothing.
    const quint64 serial = requestSerial_;
    QMetaObject::invokeMethod(
        this,
        [this, serial, result, error] {
            if (serial == requestSerial_ && isBusy())
                finishRequest(result, error);
        },
        Qt::QueuedConnection);
}

// Drops the connection first, then emits closed(), then ends the request. During closed() the
// request still counts as running, so connectToHost() is refused there and works from requestDone
// on. If a handler calls abort(), finishRequest() finds nothing left to end.
void MailSession::failSession(Result result, const QString& error) {
    const bool hadConnection = socket_ != nullptr || state_ != SessionState::Disconnected;
    resetProtocol();
    dropSocket();
    setState(SessionState::Disconnected);
    // With a request running, finishRequest() sets the text; this covers a connection lost between
    // requests.
    if (!isBusy() && !error.isEmpty())
        errorText_ = error;
    if (hadConnection) {
        note(QStringLiteral("Connection closed: %1").arg(error));
        QPointer<MailSession> self(this);
        Q_EMIT closed();
        if (!self)
            return;
    }
    finishRequest(result, error);
}

void MailSession::closeAfterQuit(Result result, const QString& error) {
    closeResult_ = result;
    closeError_ = error;
    // The state must change before disconnectFromHost(), which may emit disconnected at once:
    // onDisconnected() has to see Closing to report the result of QUIT and not a lost connection.
    setState(SessionState::Closing);
    restartSilenceTimer();
    if (socket_)
        socket_->disconnectFromHost();
    // If that signal has already run endClose(), the state is Disconnected and nothing is left to
    // do. A socket that was already unconnected sends no signal, so the close is ended here.
    if (state_ == SessionState::Closing &&
        (!socket_ || socket_->state() == QAbstractSocket::UnconnectedState))
        endClose();
}

void MailSession::endClose() {
    // Copied before closed() is emitted, so what a handler does cannot change the result reported
    // for this request.
    const Result result = closeResult_;
    const QString error = closeError_;
    resetProtocol();
    dropSocket();
    setState(SessionState::Disconnected);
    note(QStringLiteral("Connection closed"));
    QPointer<MailSession> self(this);
    Q_EMIT closed();
    if (self)
        finishRequest(result, error);
}

// The trace text is separate from the bytes, which lets a caller show "PASS ****" while the real
// line is sent.
void MailSession::sendLine(const QByteArray& line, const QString& traceText) {
    if (!socket_)
        return;
    note(QStringLiteral("> ") + traceText);
    socket_->write(line + "\r\n");
    restartSilenceTimer();
}

void MailSession::sendData(const QByteArray& bytes, const QString& traceText) {
    if (!socket_)
        return;
    note(traceText);
    socket_->write(bytes);
    restartSilenceTimer();
}

void MailSession::startTls() {
    if (!socket_)
        return;
    // processLines() moves readPos_ past a line before handing it over, so bytes left here came
    // after the line that allowed the switch.
    if (readPos_ < input_.size()) {
        // Anything after the server's "go ahead" was sent in clear text before the switch:
        // it cannot be trusted, and reading it as TLS data would be wrong as well.
        failSession(Result::ProtocolError, QStringLiteral("the server sent data before the switch to TLS"));
        return;
    }
    input_.clear();
    readPos_ = 0;
    // Set before the handshake starts: it stops processLines() after the present line and tells
    // onEncrypted() that this is a switch and not an implicit connection.
    tlsPending_ = true;
    note(QStringLiteral("Starting TLS"));
    socket_->startClientEncryption();
}

void MailSession::setState(SessionState state) {
    if (state_ == state)
        return;
    state_ = state;
    Q_EMIT stateChanged(state);
}

void MailSession::traceReceived(const QByteArray& line) {
    note(QStringLiteral("< ") + QString::fromUtf8(line));
}

void MailSession::onConnected() {
    // Remembered so that a later socket error can be told apart: before this point the result is
    // ConnectFailed, after it ConnectionLost or TlsFailed.
    tcpUp_ = true;
    note(
        QStringLiteral("Connected to %1:%2").arg(socket_->peerAddress().toString()).arg(socket_->peerPort()));
    QPointer<MailSession> self(this);
    Q_EMIT connected();
    if (!self || !socket_)
        return;
    // In implicit mode the greeting can only come through TLS, so onEncrypted() opens the channel
    // there.
    if (settings_.tls != TlsMode::Implicit)
        channelOpened();
}

void MailSession::onEncrypted() {
    peerChain_ = socket_->peerCertificateChain();
    note(describeTls(*socket_));
    if (tlsPending_) {
        tlsPending_ = false;
        channelEncrypted();
    } else {
        channelOpened();
    }
    // Decrypted bytes may already be waiting; they are read now and do not depend on another
    // readyRead.
    if (socket_ && socket_->bytesAvailable() > 0)
        onReadyRead();
}

void MailSession::onReadyRead() {
    input_ += socket_->readAll();
    restartSilenceTimer();
    processLines();
}

// Hands over the complete lines in input_ and keeps an unfinished one for the next read. With
// "+OK\r\nab" the newline is at 4 and end at 3, the line is "+OK", readPos_ becomes 5, and "ab"
// stays in the buffer.
void MailSession::processLines() {
    QPointer<MailSession> self(this);
    const quint64 generation = generation_;
    while (self && generation == generation_ && !tlsPending_) {
        const qsizetype newline = input_.indexOf('\n', readPos_);
        if (skippingLine_) {
            // The rest of an over-long line: dropped up to its end.
            if (newline < 0) {
                readPos_ = input_.size();
                break;
            }
            readPos_ = newline + 1;
            skippingLine_ = false;
            continue;
        }
        if (newline < 0) {
            // A line still without its end is already too long (one byte more for its CR).
            if (input_.size() - readPos_ > kMaxLineBytes + 1) {
                if (!dropLongLine())
                    return;
                skippingLine_ = true;
                readPos_ = input_.size();
            }
            break;
        }
        qsizetype end = newline;
        if (end > readPos_ && input_.at(end - 1) == '\r')
            --end;
        if (end - readPos_ > kMaxLineBytes) {
            // Whole in the buffer, but over the limit all the same: the limit never depends on
            // how the bytes were cut into reads.
            if (!dropLongLine())
                return;
            readPos_ = newline + 1;
            continue;
        }
        const QByteArray line = input_.mid(readPos_, end - readPos_);
        // Moved on before the call, since lineReceived() may call startTls(), which takes all
        // bytes from readPos_ on as unexpected data.
        readPos_ = newline + 1;
        lineReceived(line);
    }
    if (!self || generation != generation_)
        return;
    // The used bytes are removed once per pass and not per line, which spares moving the buffer
    // for each line of a long answer.
    if (readPos_ > 0 && !tlsPending_) {
        input_.remove(0, readPos_);
        readPos_ = 0;
    }
}

bool MailSession::dropLongLine() {
    const quint64 generation = generation_;
    QPointer<MailSession> self(this);
    // The protocol's answer counts only if the connection outlived the call. False tells
    // processLines() to return at once without touching its buffer positions.
    if (lineTooLong()) {
        if (self && generation == generation_)
            note(QStringLiteral("< (a line of more than %1 bytes, dropped)").arg(kMaxLineBytes));
        return self && generation == generation_;
    }
    if (self && generation == generation_)
        failSession(Result::ProtocolError,
                    QStringLiteral("the server sent a line of more than %1 bytes").arg(kMaxLineBytes));
    return false;
}

void MailSession::onSocketError() {
    // Lines that arrived together with the close are read first.
    const quint64 generation = generation_;
    if (socket_->bytesAvailable() > 0 && !tlsPending_)
        onReadyRead();
    // Reading those lines may have ended the session or opened another connection; the error then
    // has nothing left to report on.
    if (generation != generation_ || !socket_)
        return;
    // After QUIT the end of the connection is expected, even as an error, so the stored result is
    // used.
    if (state_ == SessionState::Closing) {
        endClose();
        return;
    }
    const QAbstractSocket::SocketError error = socket_->error();
    QString text = socket_->errorString();
    Result result = Result::ConnectionLost;
    const bool handshaking =
        tlsPending_ || (settings_.tls == TlsMode::Implicit && tcpUp_ && !socket_->isEncrypted());
    // The most telling cause wins: recorded certificate errors first, then any failure during a
    // handshake, then a TCP connection that never came up. What remains is a connection lost in
    // use.
    if (!tlsErrors_.isEmpty()) {
        result = Result::TlsFailed;
        QStringList texts;
        for (const QSslError& e : tlsErrors_)
            texts << e.errorString();
        text = texts.join(QStringLiteral("; "));
    } else if (error == QAbstractSocket::SslHandshakeFailedError ||
               error == QAbstractSocket::SslInternalError ||
               error == QAbstractSocket::SslInvalidUserDataError || handshaking) {
        result = Result::TlsFailed;
    } else if (!tcpUp_) {
        result = Result::ConnectFailed;
    }
    failSession(result, text);
}

void MailSession::onDisconnected() {
    const quint64 generation = generation_;
    if (socket_->bytesAvailable() > 0 && !tlsPending_)
        onReadyRead();
    if (generation != generation_ || !socket_)
        return;
    if (state_ == SessionState::Closing) {
        endClose();
        return;
    }
    // A close in the middle of a handshake is reported as a TLS failure, since the connection was
    // not yet usable.
    const bool handshaking = tlsPending_ || (settings_.tls == TlsMode::Implicit && !socket_->isEncrypted());
    failSession(handshaking ? Result::TlsFailed : Result::ConnectionLost,
                QStringLiteral("the server closed the connection"));
}

// In the closing state silence is no failure: the server answered QUIT but left the connection
// open, so it is dropped and the request keeps its stored result.
void MailSession::onSilence() {
    if (state_ == SessionState::Closing) {
        endClose();
        return;
    }
    if (!isBusy())
        return;
    failSession(Result::Timeout,
                QStringLiteral("no answer from the server within %1 ms").arg(settings_.timeoutMs));
}

// The timer runs only for a request or a close. An idle connection may stay silent for any time.
void MailSession::restartSilenceTimer() {
    if (isBusy() || state_ == SessionState::Closing)
        silence_->start(settings_.timeoutMs);
}

void MailSession::dropSocket() {
    // Makes the slots of this socket and a processLines() further up the call stack see that their
    // connection is over.
    ++generation_;
    silence_->stop();
    if (socket_) {
        QSslSocket* socket = socket_;
        // Cleared before abort(), so code reached from there finds no socket. deleteLater() is
        // needed because this often runs inside one of the socket's own signals.
        socket_ = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    input_.clear();
    readPos_ = 0;
    tlsPending_ = false;
    tcpUp_ = false;
    skippingLine_ = false;
}

} // namespace mail
