#pragma once
// A small SOAP 1.1 client for RPC-style services: the request envelope is written with
// QXmlStreamWriter, sent over libcurl (HTTPS verified against the system's CAs or a CA file the
// caller names; an HTTP proxy with basic credentials when one is set), and the answer is read back
// with QXmlStreamReader into a tree of elements.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <stdexcept>

namespace soap {

// A failed call. proxyAuthenticationRequired() is set when the proxy answered 407 (the message
// then reads "Proxy Authentication Required (407)").
class Error : public std::runtime_error {
public:
    Error(const QString& message, long httpStatus = 0, bool proxyAuth = false)
        : std::runtime_error(message.toStdString()), httpStatus_(httpStatus), proxyAuth_(proxyAuth) {}
    QString text() const { return QString::fromStdString(what()); }
    long httpStatus() const { return httpStatus_; }
    bool proxyAuthenticationRequired() const { return proxyAuth_; }

private:
    long httpStatus_;
    bool proxyAuth_;
};

// One parameter of a call, written as an element with its xsi:type.
struct Param {
    enum class Type { String, Int, Boolean, Base64, DateTime };
    QString name;
    Type type = Type::String;
    QVariant value;

    static Param string(const QString& name, const QString& v) { return {name, Type::String, v}; }
    static Param integer(const QString& name, qint64 v) { return {name, Type::Int, v}; }
    static Param boolean(const QString& name, bool v) { return {name, Type::Boolean, v}; }
    static Param base64(const QString& name, const QByteArray& v) { return {name, Type::Base64, v}; }
    static Param dateTime(const QString& name, const QDateTime& v) { return {name, Type::DateTime, v}; }
};

// An element of an answer: its local name, its text and its child elements. nil is set for an
// element marked xsi:nil="true".
struct Element {
    QString name;
    QString text;
    bool nil = false;
    QList<Element> children;

    // The first child with that local name; nullptr when there is none.
    const Element* child(QStringView localName) const;
    // The text of that child ("" when absent).
    QString childText(QStringView localName) const;
    qint64 toInteger(bool* ok = nullptr) const { return text.trimmed().toLongLong(ok); }
    bool toBoolean() const;
    QByteArray toBase64Bytes() const;
    // xsd:dateTime or xsd:date; an invalid QDateTime when it is neither.
    QDateTime toDateTime() const;
};

struct Options {
    QString url;       // endpoint
    QString caFile;    // trusted CAs (PEM); empty: the system's store
    QString proxy;     // "host" or "host:port"; empty: no proxy (the environment is not read)
    QString proxyUser; // basic credentials for the proxy
    QString proxyPassword;
    int connectTimeoutMs = 15000;
    int timeoutMs = 60000;
    qint64 maxResponseBytes = 64ll * 1024 * 1024; // a larger answer is refused
};

// The request envelope of an RPC call: Body > ns:operation > parameters.
QByteArray buildEnvelope(const QString& ns, const QString& operation, const QList<Param>& params);
// The operation's answer element (the first element inside Body). Throws Error for a Fault or for
// text that is not a SOAP envelope.
Element parseEnvelope(const QByteArray& xml);

class Client {
public:
    explicit Client(Options options) : options_(std::move(options)) {}

    // Sends the call with that SOAPAction and answers the response element. Throws Error.
    Element call(const QString& ns, const QString& action, const QString& operation,
                 const QList<Param>& params) const;
    // The raw exchange: posts the envelope, answers the body of a 200 or 500 answer.
    QByteArray post(const QString& action, const QByteArray& envelope, long* httpStatus) const;

    const Options& options() const { return options_; }

private:
    Options options_;
};

} // namespace soap
