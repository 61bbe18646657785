/*
 * Runs an SMTP client conversation as a state machine driven by the lines the server sends. A
 * public method checks that the session is ready, begins a request, sets phase_ and sends one
 * command; lineReceived() later gathers the lines of the answer and hands the finished reply to
 * reply(), which uses phase_ to decide what it means. That step either sends the next command of
 * the same request or sets phase_ back to Idle and finishes the request. A request may span
 * several replies, as in the login exchange, the recipient list and the message transfer, which
 * keep their progress in members between replies. Since one phase_ and one replyLines_ serve the
 * whole session, only one request can run at a time.
 */
#include "platform/mail/SmtpSession.h"

#include <QMessageAuthenticationCode>
#include <QSysInfo>

namespace mail {

namespace {

// Bounds how much a server can make replyLines_ grow by sending continuation lines without end.
constexpr int kMaxReplyLines = 1000;

// Accepts three digits alone or followed by a blank or a hyphen: "250", "250 ok" and "250-SIZE"
// pass, while "2500", "25" and an empty line do not. lineReceived() relies on this when it reads
// the code and cuts off the first four characters.
bool isReplyLine(const QByteArray& line) {
    if (line.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (line.at(i) < '0' || line.at(i) > '9')
            return false;
    }
    return line.size() == 3 || line.at(3) == ' ' || line.at(3) == '-';
}

bool isPositive(int code) {
    return code >= 200 && code < 300;
}

} // namespace

// A host name with a blank, control character or angle bracket is replaced by an empty string,
// which setHeloName() turns into "localhost".
SmtpSession::SmtpSession(QObject* parent) : MailSession(parent) {
    const QString host = QSysInfo::machineHostName();
    setHeloName(isUsableAddress(host) ? host : QString());
}

SmtpSession::~SmtpSession() = default;

void SmtpSession::setHeloName(const QString& name) {
    heloName_ = name.trimmed().isEmpty() ? QStringLiteral("localhost") : name.trimmed();
}

bool SmtpSession::heloNameIsSafe() const {
    return !heloName_.isEmpty() && isUsableAddress(heloName_);
}

// Works on UTF-16 units and refuses everything up to the blank, DEL and the angle brackets, so a
// value can't end the command line or close the surrounding "<...>" early. Characters above 0x7f
// pass and go out as UTF-8. The empty string passes too, because mailFrom() needs it for the null
// sender; rcptTo() therefore tests for emptiness itself.
bool SmtpSession::isUsableAddress(const QString& address) {
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        if (u < 0x21 || u == 0x7f || u == '<' || u == '>')
            return false;
    }
    return true;
}

// Copies byte by byte, with lineStart telling whether the next byte opens a line, since only there
// does a dot need doubling. For example "a\n.b" becomes "a\r\n..b\r\n.\r\n", and an empty message
// becomes just ".\r\n".
QByteArray SmtpSession::dataBlock(const QByteArray& message) {
    QByteArray out;
    // Leaves some room for added CRs and dots; the array still grows if a message needs more.
    out.reserve(message.size() + message.size() / 64 + 8);
    bool lineStart = true;
    const qsizetype n = message.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = message.at(i);
        if (c == '\r' || c == '\n') {
            // CR LF, a lone LF and a lone CR all end a line.
            if (c == '\r' && i + 1 < n && message.at(i + 1) == '\n')
                ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = false;
    }
    // The closing dot must stand on its own line. Without this, a text that lacks a final line end
    // would have the dot glued to its last line, and the server would go on waiting for the end.
    if (!lineStart)
        out += "\r\n";
    out += ".\r\n";
    return out;
}

bool SmtpSession::offersStartTls() const {
    for (const QString& line : extensions_) {
        // Compares the whole first word, so parameters after the keyword don't matter and a longer
        // keyword that merely begins the same way doesn't match.
        if (line.section(QLatin1Char(' '), 0, 0).compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

quint16 SmtpSession::defaultPort(TlsMode mode) const {
    return mode == TlsMode::Implicit ? 465 : 25;
}

// False means that nothing was begun, so no request will finish for that call.
bool SmtpSession::canStart() const {
    return !isBusy() && (state() == SessionState::Connected || state() == SessionState::LoggedOn);
}

// The phase is set and old reply lines are dropped before the command goes out, so that the answer
// is judged by the new request's phase.
bool SmtpSession::start(Request request, const QByteArray& command, const QString& traceText, Phase phase) {
    if (!canStart())
        return false;
    beginRequest(request);
    phase_ = phase;
    replyLines_.clear();
    sendLine(command, traceText);
    return true;
}

// Reports bad input through the request's result, not the return value: true says that a request
// was begun, although no command is sent and phase_ stays as it was.
bool SmtpSession::startInvalid(Request request, const QString& reason) {
    if (!canStart())
        return false;
    beginRequest(request);
    finishLater(Result::InvalidArgument, reason);
    return true;
}

bool SmtpSession::helo() {
    if (!heloNameIsSafe())
        return startInvalid(Helo, QStringLiteral("unusable HELO name"));
    extensions_.clear();
    authMethods_.clear();
    return start(Helo, "HELO " + heloName_.toUtf8(), QStringLiteral("HELO ") + heloName_, Phase::Reply);
}

bool SmtpSession::ehlo() {
    if (!heloNameIsSafe())
        return startInvalid(Ehlo, QStringLiteral("unusable EHLO name"));
    return start(Ehlo, "EHLO " + heloName_.toUtf8(), QStringLiteral("EHLO ") + heloName_, Phase::Reply);
}

bool SmtpSession::auth(AuthMethod method) {
    if (!canStart())
        return false;
    if (userName().isEmpty() || !credentialsAreSafe())
        return startInvalid(Auth, QStringLiteral("the user name or password is empty or holds a line break"));
    // With LOGIN and CRAM-MD5 on offer, an encrypted connection gets LOGIN and a plain one
    // CRAM-MD5. The choice rests on authMethods_, which the last EHLO answer filled; a method
    // named by the caller is not compared with that list.
    if (method == AuthMethod::Auto) {
        const bool hasPlain = authMethods_.contains(QLatin1String("PLAIN"));
        const bool hasLogin = authMethods_.contains(QLatin1String("LOGIN"));
        const bool hasCram = authMethods_.contains(QLatin1String("CRAM-MD5"));
        if (isEncrypted())
            method = hasPlain   ? AuthMethod::Plain
                     : hasLogin ? AuthMethod::Login
                     : hasCram  ? AuthMethod::CramMd5
                                : AuthMethod::Auto;
        else
            method = hasCram    ? AuthMethod::CramMd5
                     : hasPlain ? AuthMethod::Plain
                     : hasLogin ? AuthMethod::Login
                                : AuthMethod::Auto;
        if (method == AuthMethod::Auto) {
            beginRequest(Auth);
            finishLater(Result::Unsupported,
                        QStringLiteral("the server offers none of PLAIN, LOGIN, CRAM-MD5 (send EHLO first)"));
            return true;
        }
    }
    authUsed_ = method;
    authStep_ = 0;
    authCancelled_ = false;
    switch (method) {
    case AuthMethod::Plain: {
        // The first field, the authorization identity, is left empty, hence the leading NUL. User
        // "u" with password "p" gives the four bytes NUL u NUL p, sent as "AHUAcA==".
        const QByteArray credentials = '\0' + userName().toUtf8() + '\0' + password().toUtf8();
        authStep_ = 1;
        return start(Auth, "AUTH PLAIN " + credentials.toBase64(), QStringLiteral("AUTH PLAIN ****"),
                     Phase::AuthExchange);
    }
    case AuthMethod::Login:
        return start(Auth, "AUTH LOGIN", QStringLiteral("AUTH LOGIN"), Phase::AuthExchange);
    case AuthMethod::CramMd5:
        return start(Auth, "AUTH CRAM-MD5", QStringLiteral("AUTH CRAM-MD5"), Phase::AuthExchange);
    case AuthMethod::Auto:
        break;
    }
    return false;
}

bool SmtpSession::mailFrom(const QString& address) {
    if (!isUsableAddress(address))
        return startInvalid(MailFrom, QStringLiteral("unusable sender address"));
    accepted_.clear();
    refused_.clear();
    const QString text = QStringLiteral("MAIL FROM:<%1>").arg(address);
    return start(MailFrom, text.toUtf8(), text, Phase::Reply);
}

bool SmtpSession::rcptTo(const QString& address) {
    return rcptTo(QStringList{address});
}

bool SmtpSession::rcptTo(const QStringList& addresses) {
    if (!canStart())
        return false;
    // The complete list is checked before the first command, so one unusable address stops the
    // request before any recipient reaches the server.
    bool usable = !addresses.isEmpty();
    for (const QString& address : addresses)
        usable = usable && !address.isEmpty() && isUsableAddress(address);
    if (!usable)
        return startInvalid(RcptTo, QStringLiteral("no recipient, or an unusable recipient address"));
    // This doesn't go through start() because a single request covers many commands; the list and
    // the index must be in place before sendNextRecipient() reads them.
    beginRequest(RcptTo);
    phase_ = Phase::Recipients;
    replyLines_.clear();
    recipients_ = addresses;
    nextRecipient_ = 0;
    accepted_.clear();
    refused_.clear();
    refusals_.clear();
    sendNextRecipient();
    return true;
}

bool SmtpSession::data(const QByteArray& message) {
    if (!canStart())
        return false;
    // The block is prepared now but held back until the server answers DATA with 354.
    pendingData_ = dataBlock(message);
    return start(Data, "DATA", QStringLiteral("DATA"), Phase::DataStart);
}

bool SmtpSession::rset() {
    return start(Rset, "RSET", QStringLiteral("RSET"), Phase::Reply);
}

bool SmtpSession::quit() {
    return start(Quit, "QUIT", QStringLiteral("QUIT"), Phase::Reply);
}

void SmtpSession::sendNextRecipient() {
    const QString text = QStringLiteral("RCPT TO:<%1>").arg(recipients_.at(nextRecipient_));
    sendLine(text.toUtf8(), text);
}

// Lines left over from an earlier connection must not be joined to the new greeting.
void SmtpSession::channelOpened() {
    phase_ = Phase::Greeting;
    replyLines_.clear();
}

// Completes the Connect request that reply() left open when it called startTls(). The state is set
// before the request finishes, because canStart() needs it for a command issued in response.
void SmtpSession::channelEncrypted() {
    phase_ = Phase::Idle;
    setState(SessionState::Connected);
    finishRequest(Result::Ok);
}

// With phase_ at Idle, a line that still arrives is only traced, and an unsent message is dropped.
void SmtpSession::resetProtocol() {
    phase_ = Phase::Idle;
    replyLines_.clear();
    pendingData_.clear();
}

void SmtpSession::lineReceived(const QByteArray& line) {
    if (phase_ == Phase::Idle) {
        traceReceived(line); // nothing was asked (a 421 before the server closes): noted only
        return;
    }
    if (!isReplyLine(line)) {
        traceReceived(line);
        failSession(Result::ProtocolError,
                    QStringLiteral("not an SMTP reply: %1").arg(QString::fromUtf8(line)));
        return;
    }
    // The text after 334 is a login challenge, so the trace gets a mask in its place.
    if (phase_ == Phase::AuthExchange && line.startsWith("334"))
        note(QStringLiteral("< 334 ****"));
    else
        traceReceived(line);
    replyLines_ << QString::fromUtf8(line);
    // A hyphen after the code announces more lines, so nothing is decided yet. The limit is tested
    // on these lines only: the 1001st continuation line ends the session.
    if (line.size() > 3 && line.at(3) == '-') {
        if (replyLines_.size() > kMaxReplyLines)
            failSession(Result::ProtocolError,
                        QStringLiteral("an SMTP reply of more than %1 lines").arg(kMaxReplyLines));
        return;
    }
    QStringList lines;
    // Emptying the member before reply() runs lets the next command start with a clean list.
    lines.swap(replyLines_);
    // The last line's code stands for the whole reply; the codes of the lines before it are not
    // compared with it.
    replyCode_ = line.left(3).toInt();
    setLastResponse(lines.join(QLatin1Char('\n')));
    // Cuts the code and its separator: "250-SIZE 1000" leaves "SIZE 1000", and a bare "250" leaves
    // an empty text.
    for (QString& text : lines)
        text = text.mid(4);
    reply(replyCode_, lines);
}

// Where a request ends, phase_ goes back to Idle before finishRequest(). A next request started
// from the completion sets its own phase, which a later reset would overwrite.
void SmtpSession::reply(int code, const QStringList& lines) {
    const bool positive = isPositive(code);
    switch (phase_) {
    case Phase::Idle:
        return;
    case Phase::Greeting:
        // Only 220 opens a session. A code from 400 up counts as the server's refusal, and
        // anything else, such as 250, as a breach of the protocol.
        if (code != 220) {
            failSession(code >= 400 ? Result::ServerError : Result::ProtocolError,
                        QStringLiteral("the server refused the session: %1").arg(lastResponse()));
        } else if (server().tls == TlsMode::Explicit) {
            // This EHLO belongs to the Connect request and doesn't pass through ehlo(), so the
            // name has to be checked here as well.
            if (!heloNameIsSafe()) {
                failSession(Result::InvalidArgument, QStringLiteral("unusable EHLO name"));
                return;
            }
            phase_ = Phase::TlsEhlo;
            sendLine("EHLO " + heloName_.toUtf8(), QStringLiteral("EHLO ") + heloName_);
        } else {
            phase_ = Phase::Idle;
            setState(SessionState::Connected);
            finishRequest(Result::Ok);
        }
        return;
    case Phase::TlsEhlo:
        if (!positive) {
            failSession(Result::TlsFailed,
                        QStringLiteral("EHLO before STARTTLS refused: %1").arg(lastResponse()));
            return;
        }
        readExtensions(lines);
        if (!offersStartTls()) {
            failSession(Result::TlsFailed, QStringLiteral("the server does not offer STARTTLS"));
            return;
        }
        phase_ = Phase::StartTls;
        sendLine("STARTTLS", QStringLiteral("STARTTLS"));
        return;
    case Phase::StartTls:
        if (code != 220) {
            failSession(Result::TlsFailed,
                        QStringLiteral("the server did not switch to TLS: %1").arg(lastResponse()));
            return;
        }
        phase_ = Phase::Idle;
        // What the server said before the switch is not trusted: EHLO must be sent again.
        extensions_.clear();
        authMethods_.clear();
        startTls();
        return;
    // HELO, EHLO, MAIL FROM, RSET and QUIT share this phase, as each takes one reply;
    // currentRequest() tells them apart where the outcome differs.
    case Phase::Reply: {
        phase_ = Phase::Idle;
        const int request = currentRequest();
        if (request == Quit) {
            closeAfterQuit(positive ? Result::Ok : Result::ServerError,
                           positive ? QString() : lastResponse());
            return;
        }
        if (!positive) {
            finishRequest(Result::ServerError, lastResponse());
            return;
        }
        if (request == Ehlo)
            readExtensions(lines);
        finishRequest(Result::Ok);
        return;
    }
    case Phase::AuthExchange:
        authReply(code, lines);
        return;
    case Phase::Recipients:
        recipientReply(code, lines);
        return;
    case Phase::DataStart: {
        // Nothing but 354 invites the message. A 2xx code here makes no sense and gives
        // ProtocolError, other codes give ServerError, and the prepared text is discarded in both
        // cases.
        if (code != 354) {
            phase_ = Phase::Idle;
            pendingData_.clear();
            finishRequest(positive ? Result::ProtocolError : Result::ServerError, lastResponse());
            return;
        }
        phase_ = Phase::DataEnd;
        QByteArray block;
        // Moves the block out of the member, so the session doesn't keep the message text while it
        // waits for the final reply.
        block.swap(pendingData_);
        sendData(block, QStringLiteral("> (message text, %1 bytes)").arg(block.size()));
        return;
    }
    // This second reply judges the message itself; the 354 before it only allowed the transfer.
    case Phase::DataEnd:
        phase_ = Phase::Idle;
        finishRequest(positive ? Result::Ok : Result::ServerError, positive ? QString() : lastResponse());
        return;
    }
}

// Each 334 asks for one more answer, and authStep_ counts those given. LOGIN answers step 0 with
// the user name and step 1 with the password, CRAM-MD5 answers step 0 with the digest, and PLAIN
// has already sent everything with its command. Any other final code than 235 ends the request
// without changing the session state.
void SmtpSession::authReply(int code, const QStringList& lines) {
    if (code == 235) {
        phase_ = Phase::Idle;
        setState(SessionState::LoggedOn);
        finishRequest(Result::Ok);
        return;
    }
    if (code == 334 && !authCancelled_) {
        const int step = authStep_++;
        if (authUsed_ == AuthMethod::Login && step == 0) {
            sendLine(userName().toUtf8().toBase64(), QStringLiteral("****"));
            return;
        }
        if (authUsed_ == AuthMethod::Login && step == 1) {
            sendLine(password().toUtf8().toBase64(), QStringLiteral("****"));
            return;
        }
        if (authUsed_ == AuthMethod::CramMd5 && step == 0) {
            // The password serves as the HMAC-MD5 key over the decoded challenge, and the answer
            // is the user name, a blank and the digest as 32 hex digits, all in Base64.
            const QByteArray challenge = QByteArray::fromBase64(lines.value(0).trimmed().toLatin1());
            const QByteArray digest =
                QMessageAuthenticationCode::hash(challenge, password().toUtf8(), QCryptographicHash::Md5)
                    .toHex();
            sendLine((userName().toUtf8() + ' ' + digest).toBase64(), QStringLiteral("****"));
            return;
        }
        // A challenge more than the mechanism has: the exchange is cancelled (RFC 4954).
        authCancelled_ = true;
        sendLine("*", QStringLiteral("*"));
        return;
    }
    if (code == 334) {
        authCancelled_ = true;
        sendLine("*", QStringLiteral("*"));
        return;
    }
    phase_ = Phase::Idle;
    // After a cancellation the server's refusal is only the expected echo of "*", so the cause is
    // given as ProtocolError.
    finishRequest(authCancelled_ ? Result::ProtocolError : Result::ServerError, lastResponse());
}

// Replies carry no address, so they are matched by order: the next command goes out only after the
// previous answer. A refusal doesn't stop the loop. If a@b is accepted and c@d gets a 550, the
// request ends with ServerError, with a@b in accepted_ and c@d in refused_.
void SmtpSession::recipientReply(int code, const QStringList&) {
    const QString address = recipients_.at(nextRecipient_++);
    if (isPositive(code)) {
        accepted_ << address;
    } else {
        refused_ << address;
        refusals_ << QStringLiteral("%1 (%2)").arg(address, lastResponse());
    }
    if (nextRecipient_ < recipients_.size()) {
        sendNextRecipient();
        return;
    }
    phase_ = Phase::Idle;
    if (refused_.isEmpty())
        finishRequest(Result::Ok);
    else
        finishRequest(Result::ServerError,
                      QStringLiteral("recipients refused: %1").arg(refusals_.join(QStringLiteral("; "))));
}

void SmtpSession::readExtensions(const QStringList& lines) {
    // The first line holds the server's own greeting, not a capability.
    extensions_ = lines.mid(1);
    authMethods_.clear();
    for (const QString& line : std::as_const(extensions_)) {
        // Both spellings of the prefix are five characters long, which is why mid(5) fits either.
        // "AUTH PLAIN LOGIN" followed by "AUTH=LOGIN" yields PLAIN and LOGIN once each; upper case
        // lets auth() compare the names directly.
        const QString upper = line.toUpper();
        if (!upper.startsWith(QLatin1String("AUTH ")) && !upper.startsWith(QLatin1String("AUTH=")))
            continue;
        const QStringList names = upper.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& name : names) {
            if (!authMethods_.contains(name))
                authMethods_ << name;
        }
    }
}

} // namespace mail
