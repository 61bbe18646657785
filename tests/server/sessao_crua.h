// Raw HTTP to a real VDesk_Servidor from chosen loopback addresses (the service tells clients apart
// by address) and the service's own log-on reproduced with the platform's primitives, for the tests
// that try the service as an outside client would.
#pragma once

#include "servidor_teste.h"

#include "model/dbClientes.h"
#include "platform/rest/Auth.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>

// One HTTP/1.1 connection from a given source address of 127/8, blocking, with bounded waits.
class Raw {
public:
    Raw(quint16 port, const char* from) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The local port is picked at connect time and never keeps another test's server from
        // listening on it.
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Raw() { close(); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool ok() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool send(const QByteArray& bytes) {
        qsizetype done = 0;
        while (fd_ >= 0 && done < bytes.size()) {
            const ssize_t n =
                ::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return fd_ >= 0;
    }

    // The status of the next answer (its body in *body); -1 when none came within the wait or the
    // connection closed.
    int answer(QByteArray* body = nullptr, int waitMs = 10000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray head = buffer_.left(end);
                qsizetype length = 0;
                for (const QByteArray& line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (buffer_.size() >= end + 4 + length) {
                    const int status = head.mid(9, 3).toInt();
                    if (body)
                        *body = buffer_.mid(end + 4, length);
                    buffer_.remove(0, end + 4 + length);
                    return status;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (fd_ < 0 || left.count() <= 0)
                return -1;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                return -1;
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0)
                return -1;
            buffer_.append(chunk, n);
        }
    }

    // Up to `most` bytes as they come, within the wait; fewer when the connection closed.
    QByteArray read(qsizetype most, int waitMs = 10000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        QByteArray got = buffer_.left(most);
        buffer_.remove(0, got.size());
        while (fd_ >= 0 && got.size() < most) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                break;
            char chunk[4096];
            const ssize_t n =
                ::recv(fd_, chunk, size_t(std::min<qsizetype>(sizeof chunk, most - got.size())), 0);
            if (n <= 0)
                break;
            got.append(chunk, n);
        }
        return got;
    }
    // Whether the peer closed the connection within the wait (what was sent meanwhile is dropped).
    bool closedWithin(int waitMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0 || left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return false;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0)
                return true;
        }
    }
    // Its receive buffer, set before the connection's window is agreed (a client that reads little).
    int fd() const { return fd_; }

    // A request with a body, unsigned.
    int post(const QByteArray& path, const QByteArray& body, QByteArray* answerBody = nullptr) {
        if (!send("POST " + path +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body))
            return -1;
        return answer(answerBody);
    }

private:
    int fd_ = -1;
    QByteArray buffer_;
};

// A session of the service's own protocol over one raw connection.
class RawSession {
public:
    RawSession(quint16 port, const char* from = "127.0.0.1") : raw(port, from) {}

    // Challenge and proof from the salted password; true when the service let it in.
    bool logOn(const QString& user, const QString& password) {
        QByteArray body;
        if (raw.post("/root/Auth",
                     QJsonDocument(QJsonObject{{"UserName", user}}).toJson(QJsonDocument::Compact),
                     &body) != 200)
            return false;
        const QJsonObject c = QJsonDocument::fromJson(body).object();
        const QByteArray nonce = QByteArray::fromHex(c.value("ServerNonce").toString().toLatin1());
        const QByteArray salt = QByteArray::fromHex(c.value("Salt").toString().toLatin1());
        // A user's account is kept as an Argon2id digest: the server says so and with which limits.
        const QByteArray salted =
            c.value("Kdf").toString() == QLatin1String("argon2id")
                ? rest::auth::deriveKeyArgon2id(password, salt, c.value("Iterations").toInt(),
                                                c.value("Memory").toInteger())
                : rest::auth::deriveKey(password, salt, c.value("Iterations").toInt());
        return prove(user, nonce, rest::auth::clientProof(salted, user, nonce, clientNonce),
                     rest::auth::clientKey(salted));
    }

    // The second step with a proof made by the caller.
    bool prove(const QString& user, const QByteArray& serverNonce, const QByteArray& proof,
               const QByteArray& clientKey) {
        const QJsonObject p{{"UserName", user},
                            {"ServerNonce", QString::fromLatin1(serverNonce.toHex())},
                            {"ClientNonce", QString::fromLatin1(clientNonce.toHex())},
                            {"Proof", QString::fromLatin1(proof.toHex())}};
        QByteArray body;
        if (raw.post("/root/Auth", QJsonDocument(p).toJson(QJsonDocument::Compact), &body) != 200)
            return false;
        id = QJsonDocument::fromJson(body).object().value("Session").toString().toULongLong();
        key = rest::auth::sessionKey(clientKey, serverNonce, clientNonce);
        return id != 0;
    }

    // The bytes of a signed request.
    QByteArray signedRequest(const QByteArray& method, const QString& path, const QByteArray& body) {
        const quint64 n = ++counter;
        QByteArray request = method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        request += "X-VD-Session: " + QByteArray::number(id) + "\r\n";
        request += "X-VD-Counter: " + QByteArray::number(n) + "\r\n";
        request += "X-VD-Signature: " + rest::auth::requestSignature(key, method, path, {}, n, body).toHex() +
                   "\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        return request;
    }

    // A signed request; its status (body in *answerBody).
    int call(const QByteArray& method, const QString& path, const QByteArray& body,
             QByteArray* answerBody = nullptr, const rest::auth::Arguments& args = {}) {
        const quint64 n = ++counter;
        QByteArray target = path.toUtf8();
        if (!args.isEmpty()) {
            QByteArrayList parts;
            for (const auto& a : args)
                parts << QUrl::toPercentEncoding(a.first) + '=' + QUrl::toPercentEncoding(a.second);
            target += '?' + parts.join('&');
        }
        QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        request += "X-VD-Session: " + QByteArray::number(id) + "\r\n";
        request += "X-VD-Counter: " + QByteArray::number(n) + "\r\n";
        request +=
            "X-VD-Signature: " + rest::auth::requestSignature(key, method, path, args, n, body).toHex() +
            "\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        if (!raw.send(request))
            return -1;
        return raw.answer(answerBody, 60000);
    }

    Raw raw;
    QByteArray clientNonce = rest::auth::randomBytes(32);
    quint64 id = 0;
    QByteArray key;
    quint64 counter = 0;
};

inline QString Tabela() {
    return TSQLClientes::Def().tableName;
}

inline QByteArray ClienteJson(const QString& nome) {
    return QJsonDocument(QJsonObject{{"Nome", nome}}).toJson(QJsonDocument::Compact);
}

inline long RssKb(qint64 pid) {
    for (const QByteArray& line : LeArquivo(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}
