/*
 * Builds a throwaway squid setup in a temporary folder, starts it on a reserved loopback port and
 * returns once that port accepts a connection. start() works in a fixed order: password file,
 * port, configuration, ownership, process, then polling; a failing step puts its reason in *error
 * and returns false. port() is meant for use after start() has returned true. stop(), also run by
 * the destructor, ends the process before the folder is deleted.
 */
#pragma once
// squid as an HTTP proxy with basic authentication (basic_ncsa_auth over a password file made
// with openssl): it answers 407 to missing and wrong credentials alike and tunnels CONNECT for
// the account it knows. Run as root, squid drops to the "proxy" user, so its folder is handed
// to that user.
#include "peers/PeerSupport.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peers {

class SquidPeer {
public:
    SquidPeer() = default;
    SquidPeer(const SquidPeer&) = delete;
    SquidPeer& operator=(const SquidPeer&) = delete;
    ~SquidPeer() { stop(); }

    bool start(const QString& user, const QString& password, QString* error) {
        if (!dir_.isValid()) {
            *error = QStringLiteral("no temporary folder for squid");
            return false;
        }
        // QTemporaryDir creates the folder for its owner only; 0755 lets a squid running under
        // another user enter it and read the files.
        const QString d = dir_.path();
        ::chmod(QFile::encodeName(d).constData(), 0755);
        QProcess openssl;
        // "-1" makes a salted MD5-crypt hash, printed with a line end that the trimming below
        // removes.
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-1"), password});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            *error = QStringLiteral("openssl passwd failed");
            return false;
        }
        const QByteArray hash = openssl.readAllStandardOutput().trimmed();
        if (!writeFile(d + QStringLiteral("/passwd"), user.toUtf8() + ':' + hash + '\n')) {
            *error = QStringLiteral("cannot write the password file");
            return false;
        }
        // squid gets its port from the configuration and does not report one back, so the port is
        // picked first. Its lock file keeps parallel test programs off it.
        port_ = freePorts(1).first();
        // squid applies the first http_access rule that matches, so the allow line must stay above
        // "deny all". The zero shutdown_lifetime spares stop() the wait for open client
        // connections.
        QString conf = QStringLiteral("http_port 127.0.0.1:%1\n"
                                      "pid_filename %2/squid.pid\n"
                                      "cache_log %2/cache.log\n"
                                      "access_log none\n"
                                      "cache_store_log none\n"
                                      "coredump_dir %2\n"
                                      "cache deny all\n"
                                      "cache_mem 8 MB\n"
                                      "netdb_filename none\n"
                                      "auth_param basic program /usr/lib/squid/basic_ncsa_auth %2/passwd\n"
                                      "auth_param basic realm Vexor\n"
                                      "auth_param basic children 2\n"
                                      "acl autenticados proxy_auth REQUIRED\n"
                                      "http_access allow autenticados\n"
                                      "http_access deny all\n"
                                      "shutdown_lifetime 0 seconds\n")
                           .arg(port_)
                           .arg(d);
        if (::geteuid() == 0) {
            conf += QStringLiteral("cache_effective_user proxy\n");
            if (const passwd* pw = ::getpwnam("proxy")) {
                // The empty name stands for the folder itself. The password file must already
                // exist here, or chown fails and start() with it.
                for (const char* name : {"", "/passwd"}) {
                    const QByteArray path = QFile::encodeName(d) + name;
                    if (::chown(path.constData(), pw->pw_uid, pw->pw_gid) != 0) {
                        *error = QStringLiteral("cannot hand the squid folder to the proxy user");
                        return false;
                    }
                }
            }
        }
        if (!writeFile(d + QStringLiteral("/squid.conf"), conf.toUtf8())) {
            *error = QStringLiteral("cannot write squid.conf");
            return false;
        }
        process_ = new QProcess;
        // Must come before start(), because the modifier runs in the child process between fork
        // and exec.
        endWithParent(*process_);
        process_->setProcessChannelMode(QProcess::MergedChannels);
        // With -N squid stays in the foreground, so process_ is squid itself and its state and
        // signals reach the right process.
        process_->start(QStringLiteral("/usr/sbin/squid"),
                        {QStringLiteral("-N"), QStringLiteral("-f"), d + QStringLiteral("/squid.conf")});
        if (!process_->waitForStarted(10000)) {
            *error = QStringLiteral("squid did not start: ") + process_->errorString();
            return false;
        }
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && process_->state() == QProcess::Running) {
            // A refused connection fails at once, so the pause below keeps the loop from spinning;
            // each pass uses a new socket.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(500))
                return true;
            QThread::msleep(100);
        }
        QFile log(d + QStringLiteral("/cache.log"));
        log.open(QIODevice::ReadOnly);
        *error = QStringLiteral("squid did not come up: ") + QString::fromUtf8(process_->readAll()) +
                 QString::fromUtf8(log.readAll().right(2000));
        return false;
    }

    // No grace period: SIGTERM goes out directly, and SIGKILL follows if squid is still running
    // after 15 seconds.
    void stop() { stopPeerProcess(process_, 0, 15000); }

    quint16 port() const { return port_; }

private:
    // Members are destroyed after the destructor's body, so squid has ended by the time this
    // folder is removed.
    QTemporaryDir dir_;
    // Owned here. It stays set when squid fails to come up, until stop() deletes it and sets it to
    // null, which makes a second stop() harmless.
    QProcess* process_ = nullptr;
    quint16 port_ = 0;
};

} // namespace peers
