#include "platform/rest/Auth.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <algorithm>

namespace rest::auth {

QByteArray randomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator* g = QRandomGenerator::system();
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<char>(g->generate() & 0xff);
    return out;
}

QByteArray deriveKey(const QString& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              32);
}

QString makeStoredKey(const QString& password, int iterations) {
    const QByteArray salt = randomBytes(16);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()),
             QString::fromLatin1(deriveKey(password, salt, iterations).toHex()));
}

StoredKey parseStoredKey(const QString& stored) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    StoredKey k;
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return k;
    k.iterations = parts[1].toInt();
    k.salt = QByteArray::fromHex(parts[2].toLatin1());
    k.key = QByteArray::fromHex(parts[3].toLatin1());
    return k;
}

QByteArray hmac(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray clientProof(const QByteArray& key, const QString& user, const QByteArray& serverNonce,
                       const QByteArray& clientNonce) {
    return hmac(key, "logon\n" + user.toUtf8() + '\n' + serverNonce.toHex() + '\n' + clientNonce.toHex());
}

QByteArray serverProof(const QByteArray& key, const QByteArray& serverNonce, const QByteArray& clientNonce) {
    return hmac(key, "server\n" + serverNonce.toHex() + '\n' + clientNonce.toHex());
}

QByteArray sessionKey(const QByteArray& key, const QByteArray& serverNonce, const QByteArray& clientNonce) {
    return hmac(key, "session\n" + serverNonce.toHex() + '\n' + clientNonce.toHex());
}

QByteArray requestSignature(const QByteArray& key, const QByteArray& method, const QString& path,
                            const Arguments& arguments, quint64 counter, const QByteArray& body) {
    // Length-prefixed parts: no choice of values can make two requests sign alike.
    QByteArray m;
    auto part = [&m](const QByteArray& p) { m += QByteArray::number(p.size()) + ':' + p; };
    part(method);
    part(path.toUtf8());
    Arguments sorted = arguments; // the order of the arguments on the wire does not matter
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& a : sorted) {
        part(a.first.toUtf8());
        part(a.second.toUtf8());
    }
    part(QByteArray::number(counter));
    part(QCryptographicHash::hash(body, QCryptographicHash::Sha256));
    return hmac(key, m);
}

bool ReplayWindow::accept(quint64 counter) {
    if (counter == 0)
        return false;
    auto bit = [this](quint64 c) -> std::pair<int, char> {
        const quint64 i = c % kWindow;
        return {static_cast<int>(i / 8), static_cast<char>(1 << (i % 8))};
    };
    if (counter > highest_) {
        // Slide: forget the positions the window leaves behind.
        const quint64 steps = std::min<quint64>(counter - highest_, kWindow);
        for (quint64 k = 1; k <= steps; ++k) {
            const auto [byte, mask] = bit(highest_ + k);
            seen_[byte] = static_cast<char>(seen_[byte] & ~mask);
        }
        highest_ = counter;
    } else if (highest_ - counter >= kWindow) {
        return false;
    }
    const auto [byte, mask] = bit(counter);
    if (seen_[byte] & mask)
        return false;
    seen_[byte] = static_cast<char>(seen_[byte] | mask);
    return true;
}

} // namespace rest::auth
