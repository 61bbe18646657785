#pragma once
// Asynchronous POP3 client session (RFC 1939, STLS of RFC 2595) on MailSession.
//
// Connect (request 0) reads the greeting; in explicit mode it sends STLS and completes only once
// the connection is encrypted and verified, so USER never leaves in clear text then. The usual
// chain is connectToHost() -> user() -> pass() -> stat() -> per message uidl(n)/list(n)/retr(n)/
// top(n, 0)/dele(n) -> quit(), each started from the requestDone of the one before.
//
// Answers: STAT fills messageCount()/mailboxSize(); LIST n and UIDL n fill messageNumber() with
// messageSize() or uniqueId() and emit one listEntry/uidlEntry; LIST and UIDL without a number
// emit one entry per message and fill messageSizes()/uniqueIds(); RETR and TOP emit
// messageBegin, one messageLine per line (dot-unstuffed, without CR LF, bytes as sent) and
// messageEnd before their requestDone, and keep the whole text in messageText(); LAST fills
// lastSeen(). A line of a RETR or TOP answer longer than kMaxLineBytes is dropped (the other lines
// still arrive) and the request ends with Result::LineTooLong once the answer is over, the
// connection still up; an over-long line of a LIST or UIDL listing ends it with ProtocolError, the
// connection up as well. QUIT ends once the server answered and the connection is closed: deletions are
// committed by the server only then (a connection lost before, or a time-out, keeps every message).
#include "platform/mail/MailSession.h"

#include <QMap>

namespace mail {

class Pop3Session : public MailSession {
    Q_OBJECT
public:
    // Request numbers as they appear in requestDone and in logs.
    enum Request {
        Connect = 0,
        User = 1,
        Pass = 2,
        Quit = 4,
        Stat = 5,
        List = 6,
        Retr = 7,
        Top = 8,
        Dele = 9,
        Noop = 10,
        Last = 11,
        Rset = 12,
        Uidl = 13,
    };
    Q_ENUM(Request)

    explicit Pop3Session(QObject* parent = nullptr);
    ~Pop3Session() override;

    bool user(); // USER with the credentials' user name
    bool pass(); // PASS with the credentials' password (traced as "PASS ****")
    bool stat();
    bool list(int number = 0); // 0: every message
    bool uidl(int number = 0); // 0: every message
    bool retr(int number);
    bool top(int number, int lines = 0); // the header and `lines` lines of the body
    bool dele(int number);
    bool noop();
    bool rset();
    bool last();
    bool quit();

    int messageCount() const { return messageCount_; }
    qint64 mailboxSize() const { return mailboxSize_; }
    int messageNumber() const { return messageNumber_; }
    qint64 messageSize() const { return messageSize_; }
    QString uniqueId() const { return uniqueId_; }
    QMap<int, qint64> messageSizes() const { return sizes_; }
    QMap<int, QString> uniqueIds() const { return uniqueIds_; }
    int lastSeen() const { return lastSeen_; }
    // The lines of the last RETR or TOP, unstuffed, each ended by CR LF.
    const QByteArray& messageText() const { return messageText_; }

Q_SIGNALS:
    void listEntry(int number, qint64 size);
    void uidlEntry(int number, const QString& uniqueId);
    void messageBegin(int number);
    void messageLine(const QByteArray& line);
    void messageEnd(int number);

protected:
    quint16 defaultPort(TlsMode mode) const override;
    void channelOpened() override;
    void channelEncrypted() override;
    void lineReceived(const QByteArray& line) override;
    void resetProtocol() override;
    bool lineTooLong() override;

private:
    enum class Phase { Idle, Greeting, Stls, Status, Lines };

    bool start(Request request, const QByteArray& command, const QString& traceText, int number = 0);
    bool startInvalid(Request request, const QString& reason);
    void statusLine(const QByteArray& line);
    void dataLine(const QByteArray& line);
    void endOfLines();
    bool readEntry(const QByteArray& text, bool withSize);

    Phase phase_ = Phase::Idle;
    int number_ = 0;        // the message number of the running request (0: all)
    bool badEntry_ = false; // an unreadable line of a LIST or UIDL listing
    bool longLine_ = false; // a line of the RETR or TOP answer was dropped
    int lineCount_ = 0;
    int messageCount_ = 0;
    qint64 mailboxSize_ = 0;
    int messageNumber_ = 0;
    qint64 messageSize_ = 0;
    QString uniqueId_;
    QMap<int, qint64> sizes_;
    QMap<int, QString> uniqueIds_;
    int lastSeen_ = 0;
    QByteArray messageText_;
};

} // namespace mail
