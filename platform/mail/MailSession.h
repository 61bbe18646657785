#pragma once
// The part that the POP3 and SMTP client sessions share: one connection on a QSslSocket (plain,
// TLS from the start, or plain switched to TLS by the protocol), text lines in and out, a
// silence timer per request, the protocol trace, and the request bookkeeping.
//
// A session runs one request at a time. Every request that was started ends with exactly one
// requestDone(request, result), emitted from the event loop (never from inside the call that
// started it), so a handler may start the next request at once. A request that cannot start
// (another one is running, or there is no connection) returns false and emits nothing.
// Failures are results, never hangs: a server that stays silent longer than the time-out ends
// the request with Result::Timeout and the connection is dropped, since a late answer could no
// longer be matched to its command.
//
// TLS: the server's certificate chain and its name are always verified (the name is the host the
// session connects to, as a DNS name or an IP address). ServerSettings::caFile replaces the
// system's trusted certificates by those of the file (tests hand their own CA this way); there is
// no switch that turns the verification off.
//
// Lines: a line longer than kMaxLineBytes is never kept. In a multi-line answer where the protocol
// accepts it (lineTooLong() returns true) the line is dropped and the reading goes on; anywhere
// else it ends the session with Result::ProtocolError.
//
// Values that go into commands (user names, addresses, host names) are refused with
// Result::InvalidArgument when they hold CR, LF or NUL; nothing is sent then. The trace never
// carries a password or an authentication exchange: those lines read "****".
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

class QSslSocket;
class QTimer;

namespace mail {
Q_NAMESPACE

enum class TlsMode {
    None = 0,     // plain text
    Implicit = 1, // TLS from the first byte
    Explicit = 2, // plain connection switched to TLS by the protocol (STLS, STARTTLS) before anything else
};
Q_ENUM_NS(TlsMode)

enum class Result {
    Ok = 0,
    ServerError,     // the server refused the command (-ERR, 4xx, 5xx); the connection stays
    Timeout,         // the server stayed silent longer than the time-out; the connection is dropped
    ConnectFailed,   // the host was not found, refused the connection or could not be reached
    ConnectionLost,  // the server closed the connection, or it broke, during the request
    TlsFailed,       // handshake or certificate check failed, or the server would not switch to TLS
    ProtocolError,   // an answer the session cannot read
    Unsupported,     // the server does not offer what the request needs (an AUTH mechanism)
    InvalidArgument, // a value with CR, LF or NUL, or a request that makes no sense; nothing was sent
    Aborted,         // abort() ended the request
    LineTooLong,     // a line of a multi-line answer passed the line limit: it was dropped, the rest of
                     // the answer was read, and the connection stays
};
Q_ENUM_NS(Result)

enum class SessionState {
    Disconnected,
    Connecting, // from the TCP connection until the greeting (and the switch to TLS) is done
    Connected,  // greeted; not logged on
    LoggedOn,   // POP3: after PASS; SMTP: after AUTH
    Closing,    // QUIT answered, waiting for the connection to close
};
Q_ENUM_NS(SessionState)

// "Ok", "ServerError" ... as in the enumeration.
QString resultName(Result result);

struct ServerSettings {
    QString host;
    quint16 port = 0; // 0: the protocol's usual port for the TLS mode
    TlsMode tls = TlsMode::None;
    QString caFile;        // PEM file of trusted CA certificates replacing the system's; empty: the system's
    int timeoutMs = 15000; // silence allowed while a request waits; 0 or less: 15000
};

// True when the text holds CR, LF or NUL.
bool hasLineBreakOrNul(const QString& text);

class MailSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 15000;
    static constexpr int kConnectRequest = 0;
    static constexpr int kNoRequest = -1;
    // The longest line (without its CR LF) that a server may send.
    static constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;

    ~MailSession() override;

    void setServer(const ServerSettings& settings);
    const ServerSettings& server() const { return settings_; }
    void setCredentials(const QString& user, const QString& password);
    QString userName() const { return user_; }
    // The time-out of the following requests (and of the one running, from now).
    void setTimeout(int ms);
    int timeout() const { return settings_.timeoutMs; }

    // Request 0: connects, reads the greeting and, in explicit mode, switches to TLS.
    bool connectToHost();
    // Drops the connection at once. The request running, if any, ends without requestDone
    // (lastResult() becomes Aborted); closed() follows when a connection or a request was there.
    void abort();

    SessionState state() const { return state_; }
    bool isConnected() const { return state_ != SessionState::Disconnected; }
    bool isBusy() const { return request_ != kNoRequest; }
    int currentRequest() const { return request_; }
    int lastRequest() const { return lastRequest_; }
    Result lastResult() const { return lastResult_; }
    // The reason of the last failure, for people; empty after a success.
    QString errorText() const { return errorText_; }
    // The server's last status line (POP3) or reply (SMTP, lines joined by "\n").
    QString lastResponse() const { return lastResponse_; }
    bool isEncrypted() const;
    // The certificate errors of the last TLS handshake that failed.
    QList<QSslError> tlsErrors() const { return tlsErrors_; }
    QList<QSslCertificate> peerCertificateChain() const { return peerChain_; }

    // Blocking helper: runs a local event loop until the request in progress ends and returns its
    // result (at once lastResult() when none runs). Always returns: the time-out bounds every request.
    Result waitForDone();

Q_SIGNALS:
    void requestDone(int request, mail::Result result);
    void stateChanged(mail::SessionState state);
    void connected(); // the TCP connection is up
    // The connection is gone (also after a connection that could not be made). When its loss
    // ends a request (QUIT, a time-out, a cut), closed() comes first and that request's
    // requestDone follows, so a requestDone handler sees the session disconnected and may
    // connect again.
    void closed();
    // One line: "> " sent, "< " received, other lines are notes of the session.
    void trace(const QString& line);

protected:
    explicit MailSession(QObject* parent);

    virtual quint16 defaultPort(TlsMode mode) const = 0;
    // The connection is ready for the greeting (plain TCP up, or the implicit handshake done).
    virtual void channelOpened() = 0;
    // The switch to TLS asked by startTls() is done.
    virtual void channelEncrypted() = 0;
    virtual void lineReceived(const QByteArray& line) = 0;
    // The connection is about to be dropped (reset the protocol's reading state).
    virtual void resetProtocol() = 0;
    // A line passed kMaxLineBytes. True: the protocol takes note, the line is dropped and the
    // reading goes on with the next one; false (the default): the session ends.
    virtual bool lineTooLong() { return false; }

    bool beginRequest(int request);
    void finishRequest(Result result, const QString& error = {});
    // Ends the request after the current event (for failures found before anything was sent).
    void finishLater(Result result, const QString& error);
    // Drops the connection, ends the running request with `result`, then emits closed().
    void failSession(Result result, const QString& error);
    // After a QUIT answer: closes the connection; the request ends with `result` once it is closed.
    void closeAfterQuit(Result result, const QString& error = {});

    void sendLine(const QByteArray& line, const QString& traceText);
    void sendData(const QByteArray& bytes, const QString& traceText);
    void startTls();
    void setState(SessionState state);
    void setLastResponse(const QString& text) { lastResponse_ = text; }
    void traceReceived(const QByteArray& line);
    void note(const QString& text) { Q_EMIT trace(text); }
    const QString& password() const { return password_; }
    bool credentialsAreSafe() const;
    bool tlsPending() const { return tlsPending_; }

private:
    void onConnected();
    void onEncrypted();
    void onReadyRead();
    void onSocketError();
    void onDisconnected();
    void onSilence();
    void processLines();
    // An over-long line: true when the protocol dropped it; false when the session ended.
    bool dropLongLine();
    void restartSilenceTimer();
    void dropSocket();
    void endClose();

    ServerSettings settings_;
    QString user_;
    QString password_;
    QSslSocket* socket_ = nullptr;
    QTimer* silence_ = nullptr;
    quint64 generation_ = 0;    // one per connection: events of an older socket are dropped
    quint64 requestSerial_ = 0; // one per request: a late finishLater() of an older request is dropped
    QByteArray input_;
    qsizetype readPos_ = 0;
    bool tlsPending_ = false;
    bool tcpUp_ = false;
    bool skippingLine_ = false; // the rest of an over-long line is being dropped
    SessionState state_ = SessionState::Disconnected;
    int request_ = kNoRequest;
    int lastRequest_ = kNoRequest;
    Result lastResult_ = Result::Ok;
    Result closeResult_ = Result::Ok;
    QString closeError_;
    QString errorText_;
    QString lastResponse_;
    QList<QSslError> tlsErrors_;
    QList<QSslCertificate> peerChain_;
};

} // namespace mail
