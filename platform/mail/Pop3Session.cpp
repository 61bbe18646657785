/*
 * Speaks the client side of POP3 on top of MailSession. Each command method checks its arguments
 * and goes through start(), which sends the line and sets phase_ to Status; lineReceived() then
 * passes each line on by phase. statusLine() ends the request or, for a listing or a message,
 * changes to Lines, where dataLine() collects until a lone "." brings endOfLines(). number_ holds
 * the message asked for, with 0 for a whole listing, and decides how an answer is read and stored.
 * phase_ has to be set before a request is finished, because a requestDone handler may start the
 * next command at once.
 */
#include "platform/mail/Pop3Session.h"

namespace mail {

namespace {

// The keyword must stand alone or be followed by a space, so "+OKAY" is not taken for success.
bool isOk(const QByteArray& line) {
    return line == "+OK" || line.startsWith("+OK ");
}

bool isErr(const QByteArray& line) {
    return line == "-ERR" || line.startsWith("-ERR ");
}

// The words of the text after "+OK".
QList<QByteArray> words(const QByteArray& line) {
    // "+OK 2 320" gives "2" and "320". A bare "+OK" gives one empty word, which the number
    // conversions of the callers refuse.
    return line.mid(3).simplified().split(' ');
}

} // namespace

Pop3Session::Pop3Session(QObject* parent) : MailSession(parent) {}

Pop3Session::~Pop3Session() = default;

quint16 Pop3Session::defaultPort(TlsMode mode) const {
    return mode == TlsMode::Implicit ? 995 : 110;
}

// Returns false without a signal while a request runs or before the greeting is done. The phase
// and number are set before sending, so they are ready when the status line arrives.
bool Pop3Session::start(Request request, const QByteArray& command, const QString& traceText, int number) {
    if (isBusy() || (state() != SessionState::Connected && state() != SessionState::LoggedOn))
        return false;
    beginRequest(request);
    number_ = number;
    phase_ = Phase::Status;
    sendLine(command, traceText);
    return true;
}

// Refuses under the same conditions as start(), so a bad argument shows up as a result only where
// the command could have been sent. phase_ stays as it is, since no answer will come.
bool Pop3Session::startInvalid(Request request, const QString& reason) {
    if (isBusy() || (state() != SessionState::Connected && state() != SessionState::LoggedOn))
        return false;
    beginRequest(request);
    finishLater(Result::InvalidArgument, reason);
    return true;
}

bool Pop3Session::user() {
    // The password is checked here too, so a bad one is found before the user name is sent.
    if (userName().isEmpty() || !credentialsAreSafe())
        return startInvalid(User, QStringLiteral("the user name or password is empty or holds a line break"));
    const QByteArray command = "USER " + userName().toUtf8();
    return start(User, command, QString::fromUtf8(command));
}

bool Pop3Session::pass() {
    // Checked again because setCredentials() may have been called since USER. A line break in the
    // password would end the command early and make the rest a command of its own.
    if (!credentialsAreSafe())
        return startInvalid(Pass, QStringLiteral("the user name or password holds a line break"));
    return start(Pass, "PASS " + password().toUtf8(), QStringLiteral("PASS ****"));
}

bool Pop3Session::stat() {
    return start(Stat, "STAT", QStringLiteral("STAT"));
}

bool Pop3Session::list(int number) {
    if (number < 0)
        return startInvalid(List, QStringLiteral("no message %1").arg(number));
    // 0 sends the bare command, which asks for all messages and is answered in many lines; with a
    // number the answer is a single status line.
    const QByteArray command = number ? "LIST " + QByteArray::number(number) : QByteArray("LIST");
    return start(List, command, QString::fromLatin1(command), number);
}

bool Pop3Session::uidl(int number) {
    if (number < 0)
        return startInvalid(Uidl, QStringLiteral("no message %1").arg(number));
    const QByteArray command = number ? "UIDL " + QByteArray::number(number) : QByteArray("UIDL");
    return start(Uidl, command, QString::fromLatin1(command), number);
}

bool Pop3Session::retr(int number) {
    if (number < 1)
        return startInvalid(Retr, QStringLiteral("no message %1").arg(number));
    const QByteArray command = "RETR " + QByteArray::number(number);
    return start(Retr, command, QString::fromLatin1(command), number);
}

bool Pop3Session::top(int number, int lines) {
    // A line count of 0 is valid: TOP then returns the message's headers without any of its body.
    if (number < 1 || lines < 0)
        return startInvalid(Top, QStringLiteral("no message %1 or a negative line count").arg(number));
    const QByteArray command = "TOP " + QByteArray::number(number) + ' ' + QByteArray::number(lines);
    return start(Top, command, QString::fromLatin1(command), number);
}

bool Pop3Session::dele(int number) {
    if (number < 1)
        return startInvalid(Dele, QStringLiteral("no message %1").arg(number));
    const QByteArray command = "DELE " + QByteArray::number(number);
    return start(Dele, command, QString::fromLatin1(command), number);
}

bool Pop3Session::noop() {
    return start(Noop, "NOOP", QStringLiteral("NOOP"));
}

bool Pop3Session::rset() {
    return start(Rset, "RSET", QStringLiteral("RSET"));
}

bool Pop3Session::last() {
    return start(Last, "LAST", QStringLiteral("LAST"));
}

bool Pop3Session::quit() {
    return start(Quit, "QUIT", QStringLiteral("QUIT"));
}

// Nothing is sent yet, as in POP3 the server speaks first.
void Pop3Session::channelOpened() {
    phase_ = Phase::Greeting;
}

// The server sends no second greeting after STLS, so the connect request ends here and not in
// lineReceived().
void Pop3Session::channelEncrypted() {
    phase_ = Phase::Idle;
    setState(SessionState::Connected);
    finishRequest(Result::Ok);
}

// Only the reading state is reset; listings and message text already received stay readable after
// the connection is gone.
void Pop3Session::resetProtocol() {
    phase_ = Phase::Idle;
    badEntry_ = false;
    longLine_ = false;
}

// Inside a multi-line answer the line is noted and the reading goes on to the final ".", which
// keeps commands and answers in step. The flag decides the result there: LineTooLong for a
// message, ProtocolError for a listing, where the entry is lost. In any other phase the session
// ends.
bool Pop3Session::lineTooLong() {
    if (phase_ != Phase::Lines)
        return false;
    const int request = currentRequest();
    if (request == Retr || request == Top)
        longLine_ = true;
    else
        badEntry_ = true;
    ++lineCount_;
    return true;
}

void Pop3Session::lineReceived(const QByteArray& line) {
    switch (phase_) {
    case Phase::Idle:
        traceReceived(line); // nothing was asked: noted, otherwise ignored
        return;
    case Phase::Greeting:
        traceReceived(line);
        setLastResponse(QString::fromUtf8(line));
        // A greeting of "-ERR" is a refusal by the server; anything else that is not "+OK" means
        // that the other side does not speak POP3 as expected. Both drop the connection.
        if (!isOk(line)) {
            failSession(isErr(line) ? Result::ServerError : Result::ProtocolError,
                        QStringLiteral("the server refused the session: %1").arg(QString::fromUtf8(line)));
        } else if (server().tls == TlsMode::Explicit) {
            phase_ = Phase::Stls;
            sendLine("STLS", QStringLiteral("STLS"));
        } else {
            phase_ = Phase::Idle;
            setState(SessionState::Connected);
            finishRequest(Result::Ok);
        }
        return;
    case Phase::Stls:
        traceReceived(line);
        setLastResponse(QString::fromUtf8(line));
        if (isOk(line)) {
            phase_ = Phase::Idle;
            startTls();
        } else {
            // With explicit TLS asked for, a refusal ends the session; it does not go on in plain
            // text, where USER and PASS would be readable.
            failSession(Result::TlsFailed,
                        QStringLiteral("the server did not switch to TLS: %1").arg(QString::fromUtf8(line)));
        }
        return;
    case Phase::Status:
        statusLine(line);
        return;
    case Phase::Lines:
        dataLine(line);
        return;
    }
}

void Pop3Session::statusLine(const QByteArray& line) {
    traceReceived(line);
    setLastResponse(QString::fromUtf8(line));
    const int request = currentRequest();
    if (isErr(line)) {
        // After "-ERR" no further lines follow, not even for LIST or RETR, so the session is ready
        // for the next command. QUIT closes the connection even when refused.
        phase_ = Phase::Idle;
        if (request == Quit)
            closeAfterQuit(Result::ServerError, QString::fromUtf8(line));
        else
            finishRequest(Result::ServerError, QString::fromUtf8(line));
        return;
    }
    if (!isOk(line)) {
        // The line may belong to something else, so later answers could no longer be matched to
        // their commands; the connection is dropped.
        failSession(Result::ProtocolError,
                    QStringLiteral("not a POP3 status line: %1").arg(QString::fromUtf8(line)));
        return;
    }
    // Must come before finishRequest(): the next command started from a requestDone handler sets
    // Status, and a later reset to Idle would make its answer be ignored.
    phase_ = Phase::Idle;
    switch (request) {
    case Pass:
        setState(SessionState::LoggedOn);
        finishRequest(Result::Ok);
        return;
    case Stat: {
        const QList<QByteArray> w = words(line);
        bool countOk = false;
        bool sizeOk = false;
        // "+OK 2 320" gives 2 messages of 320 bytes in all. Further words are ignored, and the
        // stored values change only when both numbers are good.
        const int count = w.size() >= 2 ? w.at(0).toInt(&countOk) : 0;
        const qint64 size = w.size() >= 2 ? w.at(1).toLongLong(&sizeOk) : 0;
        if (!countOk || !sizeOk || count < 0 || size < 0) {
            finishRequest(Result::ProtocolError, QStringLiteral("unreadable STAT answer"));
            return;
        }
        messageCount_ = count;
        mailboxSize_ = size;
        finishRequest(Result::Ok);
        return;
    }
    case List:
    case Uidl:
        // The earlier listing is cleared only now that the server has agreed, so a refused LIST or
        // UIDL leaves it in place.
        if (number_ == 0) {
            if (request == List)
                sizes_.clear();
            else
                uniqueIds_.clear();
            badEntry_ = false;
            lineCount_ = 0;
            phase_ = Phase::Lines;
            return;
        }
        // For one message the entry stands on the status line itself: "+OK 2 200" leaves " 2 200",
        // which has the form of a listing line.
        if (!readEntry(line.mid(3), request == List)) {
            finishRequest(Result::ProtocolError,
                          QStringLiteral("unreadable %1 answer")
                              .arg(request == List ? QStringLiteral("LIST") : QStringLiteral("UIDL")));
            return;
        }
        finishRequest(Result::Ok);
        return;
    case Retr:
    case Top:
        messageText_.clear();
        lineCount_ = 0;
        longLine_ = false;
        messageNumber_ = number_;
        // Set before messageBegin is emitted, so the state is complete when handlers run.
        phase_ = Phase::Lines;
        Q_EMIT messageBegin(number_);
        return;
    case Last: {
        const QList<QByteArray> w = words(line);
        bool ok = false;
        const int seen = w.isEmpty() ? 0 : w.at(0).toInt(&ok);
        // 0 is a valid answer, meaning that no message has been accessed.
        if (!ok || seen < 0) {
            finishRequest(Result::ProtocolError, QStringLiteral("unreadable LAST answer"));
            return;
        }
        lastSeen_ = seen;
        finishRequest(Result::Ok);
        return;
    }
    case Quit:
        closeAfterQuit(Result::Ok);
        return;
    // USER also ends here without a change of state; the session is logged on only after PASS.
    default: // USER, DELE, NOOP, RSET
        if (request == Dele)
            messageNumber_ = number_;
        finishRequest(Result::Ok);
        return;
    }
}

void Pop3Session::dataLine(const QByteArray& line) {
    // Tested before the leading dot is removed: "." ends the answer, while ".." is a text line
    // holding one dot.
    if (line == ".") {
        endOfLines();
        return;
    }
    // A line that begins with the termination octet carries one more, which is removed.
    const QByteArray text = line.startsWith('.') ? line.mid(1) : line;
    ++lineCount_;
    const int request = currentRequest();
    if (request == Retr || request == Top) {
        messageText_ += text;
        // processLines() took the line end off, so it is put back to keep the message text as it
        // was sent.
        messageText_ += "\r\n";
        Q_EMIT messageLine(text);
        return;
    }
    // One bad entry does not end the request at once. The rest of the listing is still on its way
    // and would otherwise be read as the answer to the next command.
    if (!readEntry(text, request == List))
        badEntry_ = true;
}

void Pop3Session::endOfLines() {
    phase_ = Phase::Idle;
    const int request = currentRequest();
    if (request == Retr || request == Top) {
        note(QStringLiteral("< (message %1: %2 lines, %3 bytes)")
                 .arg(number_)
                 .arg(lineCount_)
                 .arg(messageText_.size()));
        // Emitted before requestDone and also when a line was dropped, so each messageBegin whose
        // answer is read to its end has its messageEnd. The result then tells whether the text is
        // complete.
        Q_EMIT messageEnd(number_);
        if (longLine_) {
            longLine_ = false;
            finishRequest(Result::LineTooLong,
                          QStringLiteral("message %1 has a line of more than %2 bytes; it was dropped")
                              .arg(number_)
                              .arg(kMaxLineBytes));
            return;
        }
        finishRequest(Result::Ok);
        return;
    }
    note(QStringLiteral("< (%1 entries)").arg(lineCount_));
    if (badEntry_) {
        finishRequest(Result::ProtocolError, QStringLiteral("unreadable line in the listing"));
        return;
    }
    finishRequest(Result::Ok);
}

// Reads "3 1200" as message 3 with 1200 bytes, or "3 abc" as message 3 with the identifier "abc".
// On false nothing is stored and no signal is sent.
bool Pop3Session::readEntry(const QByteArray& text, bool withSize) {
    const QList<QByteArray> w = text.simplified().split(' ');
    if (w.size() < 2)
        return false;
    bool ok = false;
    const int number = w.at(0).toInt(&ok);
    if (!ok || number < 1)
        return false;
    if (withSize) {
        const qint64 size = w.at(1).toLongLong(&ok);
        if (!ok || size < 0)
            return false;
        messageNumber_ = number;
        messageSize_ = size;
        // Only a whole listing fills the table; the answer for a single message goes to the
        // last-read fields and the signal.
        if (number_ == 0)
            sizes_.insert(number, size);
        Q_EMIT listEntry(number, size);
    } else {
        const QByteArray& id = w.at(1);
        for (const char c : id) {
            // POP3 allows only the visible ASCII characters 0x21 to 0x7e in an identifier. The
            // cast makes a byte such as 0xe9 compare as 233 where char is signed. The check also
            // makes fromLatin1() exact.
            if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e)
                return false;
        }
        messageNumber_ = number;
        uniqueId_ = QString::fromLatin1(id);
        if (number_ == 0)
            uniqueIds_.insert(number, uniqueId_);
        Q_EMIT uidlEntry(number, uniqueId_);
    }
    return true;
}

} // namespace mail
