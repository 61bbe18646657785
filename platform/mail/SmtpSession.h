#pragma once
// Asynchronous SMTP client session (RFC 5321; STARTTLS of RFC 3207; AUTH PLAIN, LOGIN and
// CRAM-MD5 of RFC 4954, 4616, 2195) on MailSession.
//
// Connect (request 0) reads the greeting; in explicit mode it also sends EHLO and STARTTLS and
// completes only once the connection is encrypted and verified (the capabilities seen before
// the switch are dropped: send EHLO again). The usual chain is connectToHost() -> ehlo() (or
// helo()) -> auth() -> per message mailFrom() -> rcptTo(recipients) -> data(message) (rset()
// after a refusal) -> quit(), each started from the requestDone of the one before.
//
// rcptTo() sends one RCPT TO per recipient and ends with Ok when every one was accepted, else
// with ServerError (acceptedRecipients() and refusedRecipients() tell which). data() takes the
// whole message (header and body, as built by the caller): line ends become CR LF, lines that
// begin with "." get another one, and the terminating "." line is added. Addresses are bare
// ("a@b", no angle brackets); one with CR, LF, NUL, blanks or angle brackets is refused with
// InvalidArgument before anything is sent.
#include "platform/mail/MailSession.h"

#include <QStringList>

namespace mail {

class SmtpSession : public MailSession {
    Q_OBJECT
public:
    // Request numbers as they appear in requestDone and in logs.
    enum Request {
        Connect = 0,
        Helo = 1,
        MailFrom = 2,
        RcptTo = 4,
        Data = 5,
        Quit = 6,
        Rset = 7,
        Ehlo = 10,
        Auth = 11,
    };
    Q_ENUM(Request)

    enum class AuthMethod {
        Plain,
        Login,
        CramMd5,
        // The best one the EHLO answer offers: on an encrypted connection PLAIN, LOGIN, CRAM-MD5;
        // on a plain one CRAM-MD5 first, which does not send the password.
        Auto,
    };
    Q_ENUM(AuthMethod)

    explicit SmtpSession(QObject* parent = nullptr);
    ~SmtpSession() override;

    // The name sent with HELO and EHLO (default: this machine's host name, or "localhost").
    void setHeloName(const QString& name);
    QString heloName() const { return heloName_; }

    bool helo();
    bool ehlo();
    bool auth(AuthMethod method = AuthMethod::Auto);
    bool mailFrom(const QString& address); // "" is the null sender
    bool rcptTo(const QString& address);
    bool rcptTo(const QStringList& addresses);
    bool data(const QByteArray& message);
    bool rset();
    bool quit();

    // The code of the server's last reply (0 before the first).
    int replyCode() const { return replyCode_; }
    // The EHLO answer's lines after the first, as sent; the AUTH mechanisms it offers (upper case).
    QStringList extensions() const { return extensions_; }
    QStringList authMethods() const { return authMethods_; }
    bool offersStartTls() const;
    // The mechanism of the last AUTH (the one Auto chose).
    AuthMethod authMethodUsed() const { return authUsed_; }
    QStringList acceptedRecipients() const { return accepted_; }
    QStringList refusedRecipients() const { return refused_; }

    // The bytes data() sends after the server's 354: CR LF line ends, dot-stuffing, "." line.
    static QByteArray dataBlock(const QByteArray& message);
    // True for an address that may go into MAIL FROM / RCPT TO.
    static bool isUsableAddress(const QString& address);

protected:
    quint16 defaultPort(TlsMode mode) const override;
    void channelOpened() override;
    void channelEncrypted() override;
    void lineReceived(const QByteArray& line) override;
    void resetProtocol() override;

private:
    enum class Phase {
        Idle,
        Greeting,
        TlsEhlo,
        StartTls,
        Reply,
        AuthExchange,
        Recipients,
        DataStart,
        DataEnd
    };

    bool canStart() const;
    bool start(Request request, const QByteArray& command, const QString& traceText, Phase phase);
    bool startInvalid(Request request, const QString& reason);
    void reply(int code, const QStringList& lines);
    void authReply(int code, const QStringList& lines);
    void recipientReply(int code, const QStringList& lines);
    void sendNextRecipient();
    void readExtensions(const QStringList& lines);
    bool heloNameIsSafe() const;

    QString heloName_;
    Phase phase_ = Phase::Idle;
    QStringList replyLines_;
    int replyCode_ = 0;
    QStringList extensions_;
    QStringList authMethods_;
    AuthMethod authUsed_ = AuthMethod::Auto;
    int authStep_ = 0;
    bool authCancelled_ = false;
    QStringList recipients_;
    int nextRecipient_ = 0;
    QStringList accepted_;
    QStringList refused_;
    QStringList refusals_;
    QByteArray pendingData_;
};

} // namespace mail
