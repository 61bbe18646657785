/*
 * Carries out one SOAP call over HTTP with libcurl. Client::call has buildEnvelope write the typed
 * parameters as XML, post sends that text and collects the answer, and parseEnvelope turns the
 * answer into a tree of Element values. Element keeps plain text; its conversion methods interpret
 * that text only when asked. Transport failures, unexpected HTTP statuses, SOAP faults and
 * malformed XML are thrown as Error. Each post uses its own curl handle, so the calls here share
 * only libcurl's one-time initialisation.
 */
#include "platform/soap/SoapClient.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace soap {

namespace {

// Also compared when reading: a Body element in another namespace is not recognised by
// parseEnvelope.
constexpr auto kEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr auto kEncNs = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr auto kXsdNs = "http://www.w3.org/2001/XMLSchema";
constexpr auto kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// call_once makes simultaneous first posts wait until libcurl's process-wide setup has finished.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The xsd prefix sits inside an attribute value, where the XML writer cannot adjust it, so it must
// match the prefix that buildEnvelope declares.
QString typeName(Param::Type t) {
    switch (t) {
    case Param::Type::String:
        return QStringLiteral("xsd:string");
    case Param::Type::Int:
        return QStringLiteral("xsd:int");
    case Param::Type::Boolean:
        return QStringLiteral("xsd:boolean");
    case Param::Type::Base64:
        return QStringLiteral("xsd:base64Binary");
    case Param::Type::DateTime:
        return QStringLiteral("xsd:dateTime");
    }
    return QStringLiteral("xsd:string");
}

QString valueText(const Param& p) {
    switch (p.type) {
    case Param::Type::String:
        return p.value.toString();
    case Param::Type::Int:
        return QString::number(p.value.toLongLong());
    case Param::Type::Boolean:
        return p.value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Param::Type::Base64:
        return QString::fromLatin1(p.value.toByteArray().toBase64());
    case Param::Type::DateTime:
        // Qt::ISODate writes whole seconds: a UTC time of 03:04:05.678 ends as 03:04:05Z.
        return p.value.toDateTime().toString(Qt::ISODate);
    }
    return {};
}

// Expects the reader to stand on a start element and consumes up to its matching end tag. Nested
// calls consume their own end tags, so the end seen here is this element's. Text around children
// is joined: <a>x<b>y</b>z</a> gives a the text "xz" and b the text "y". On a reader error the
// element comes back partly filled, so the caller must check hasError().
Element readElement(QXmlStreamReader& xml) {
    Element e;
    e.name = xml.name().toString();
    const QStringView nil = xml.attributes().value(QLatin1String(kXsiNs), QLatin1String("nil"));
    e.nil = nil == QLatin1String("true") || nil == QLatin1String("1");
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            e.children.append(readElement(xml));
        else if (xml.isCharacters())
            e.text += xml.text();
        else if (xml.isEndElement())
            break;
    }
    return e;
}

// A return value other than n makes libcurl abort the transfer. The limit is tested before
// appending: with a limit of 100 and 90 bytes held, a chunk of 10 is taken and one of 11 is
// refused.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<std::pair<QByteArray*, qint64>*>(user);
    const size_t n = size * count;
    if (sink->first->size() + static_cast<qint64>(n) > sink->second)
        return 0; // too large: the transfer fails
    sink->first->append(data, static_cast<qsizetype>(n));
    return n;
}

} // namespace

// Searches direct children only and returns the first match. The pointer refers into this
// element's list, so it must not outlive the element or a change to that list.
const Element* Element::child(QStringView localName) const {
    for (const Element& c : children)
        if (c.name == localName)
            return &c;
    return nullptr;
}

// A missing child and an empty one both give empty text; use child() to tell them apart.
QString Element::childText(QStringView localName) const {
    const Element* c = child(localName);
    return c ? c->text : QString();
}

bool Element::toBoolean() const {
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1");
}

// QByteArray::fromBase64 skips characters outside the alphabet by default, so line breaks in the
// text do no harm.
QByteArray Element::toBase64Bytes() const {
    return QByteArray::fromBase64(text.toLatin1());
}

QDateTime Element::toDateTime() const {
    const QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) {
        // Last resort for a date followed by something other than a time, such as the zone suffix
        // +02:00: the first ten characters count, giving local midnight. If they are no date
        // either, the result stays invalid.
        const QDate d = QDate::fromString(t.left(10), Qt::ISODate);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

QByteArray buildEnvelope(const QString& ns, const QString& operation, const QList<Param>& params) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // Namespaces written before any element is open are attached to the next one, here Envelope.
    w.writeNamespace(QLatin1String(kEnvNs), QStringLiteral("SOAP-ENV"));
    w.writeNamespace(QLatin1String(kXsdNs), QStringLiteral("xsd"));
    w.writeNamespace(QLatin1String(kXsiNs), QStringLiteral("xsi"));
    w.writeNamespace(QLatin1String(kEncNs), QStringLiteral("SOAP-ENC"));
    w.writeStartElement(QLatin1String(kEnvNs), QStringLiteral("Envelope"));
    w.writeStartElement(QLatin1String(kEnvNs), QStringLiteral("Body"));
    w.writeAttribute(QLatin1String(kEnvNs), QStringLiteral("encodingStyle"), QLatin1String(kEncNs));
    // Body's start tag is still open, so this declaration lands on Body and the operation element
    // inside it can use the prefix.
    w.writeNamespace(ns, QStringLiteral("NS1"));
    w.writeStartElement(ns, operation);
    for (const Param& p : params) {
        w.writeStartElement(p.name);
        w.writeAttribute(QLatin1String(kXsiNs), QStringLiteral("type"), typeName(p.type));
        w.writeCharacters(valueText(p));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Skips everything up to Body, headers included, then returns the first element inside it; later
// siblings are not read.
Element parseEnvelope(const QByteArray& xmlText) {
    QXmlStreamReader xml(xmlText);
    bool inBody = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (!inBody) {
            if (xml.name() == QLatin1String("Body") && xml.namespaceUri() == QLatin1String(kEnvNs))
                inBody = true;
            continue;
        }
        Element e = readElement(xml);
        // Truncated or malformed XML leaves a partial element, which must not be returned as an
        // answer; the error is thrown after the loop.
        if (xml.hasError())
            break;
        if (e.name == QLatin1String("Fault")) {
            QString text = e.childText(u"faultstring").trimmed();
            if (text.isEmpty())
                text = QStringLiteral("SOAP fault ") + e.childText(u"faultcode");
            throw Error(text);
        }
        return e;
    }
    if (xml.hasError())
        throw Error(QStringLiteral("invalid SOAP answer: ") + xml.errorString());
    // Also reached when Body holds no element.
    throw Error(QStringLiteral("invalid SOAP answer: no Body element"));
}

QByteArray Client::post(const QString& action, const QByteArray& envelope, long* httpStatus) const {
    globalInit();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw Error(QStringLiteral("cannot start an HTTP session"));
    CURL* h = curl.get();
    const QByteArray url = options_.url.toUtf8();
    const QByteArray soapAction = "SOAPAction: \"" + action.toUtf8() + '"';
    const QByteArray caFile = options_.caFile.toUtf8();
    const QByteArray proxy = options_.proxy.toUtf8();
    const QByteArray proxyUser = options_.proxyUser.toUtf8();
    const QByteArray proxyPassword = options_.proxyPassword.toUtf8();

    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
    headers = curl_slist_append(headers, soapAction.constData());
    // A header name without a value removes libcurl's own Expect header, so larger posts do not
    // wait for a 100 Continue reply.
    headers = curl_slist_append(headers, "Expect:");
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);

    QByteArray body;
    std::pair<QByteArray*, qint64> sink{&body, options_.maxResponseBytes};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which matters in a multi-threaded process.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer here, as it does for the header list, sink and error buffer,
    // so all of them must live until curl_easy_perform returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, envelope.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeoutMs));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    // Only the proxy the caller names is used; the environment's variables are not read.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
    if (!proxy.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (!proxyUser.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            // Separate name and password options allow a colon in the user name, which the
            // combined option would split on.
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    }

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    long connectStatus = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    if (httpStatus)
        *httpStatus = status;
    // Tested before rc: when a proxy refuses the CONNECT for an https address, the transfer itself
    // fails and the 407 shows only in connectStatus.
    if (status == 407 || connectStatus == 407)
        throw Error(QStringLiteral("Proxy Authentication Required (407)"), 407, true);
    if (rc != CURLE_OK) {
        const QString detail =
            errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
        throw Error(QStringLiteral("%1: %2").arg(options_.url, detail), status);
    }
    // 500 passes because SOAP faults arrive with it; parseEnvelope then extracts the fault text.
    if (status != 200 && status != 500)
        throw Error(QStringLiteral("%1: HTTP %2").arg(options_.url).arg(status), status);
    return body;
}

Element Client::call(const QString& ns, const QString& action, const QString& operation,
                     const QList<Param>& params) const {
    long status = 0;
    const QByteArray answer = post(action, buildEnvelope(ns, operation, params), &status);
    // parseEnvelope does not know the HTTP status, so its errors are rethrown with it: a fault in
    // a 500 answer carries 500. Errors from post arise outside this block and keep their own
    // details.
    try {
        return parseEnvelope(answer);
    } catch (const Error& e) {
        throw Error(e.text(), status);
    }
}

} // namespace soap
