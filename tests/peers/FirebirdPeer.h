#pragma once
// A private Firebird 3 server (firebird3.0-server) for the tests: its own root folder with
// firebird.conf, databases.conf, copies of the intl files and the messages, its own security
// database (SYSDBA's password set through embedded isql-fb) and lock folder, listening on
// 127.0.0.1 at a free port. The system's service is never touched.
#include "peers/PeerSupport.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace peers {

class FirebirdPeer {
public:
    static constexpr const char* kLibDir = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

    FirebirdPeer() = default;
    FirebirdPeer(const FirebirdPeer&) = delete;
    FirebirdPeer& operator=(const FirebirdPeer&) = delete;
    ~FirebirdPeer() { stop(); }

    // Makes the root folder and starts the server with that SYSDBA password.
    bool start(const QString& sysdbaPassword, QString* error) {
        if (!dir_.isValid()) {
            *error = QStringLiteral("no temporary folder for firebird");
            return false;
        }
        password_ = sysdbaPassword;
        const QString root = dir_.path();
        QDir().mkpath(root + QStringLiteral("/intl"));
        QDir().mkpath(root + QStringLiteral("/lock"));
        QDir().mkpath(root + QStringLiteral("/data"));
        const QString lib = QLatin1String(kLibDir);
        for (const auto& [from, to] :
             {std::pair{lib + QStringLiteral("/intl/libfbintl.so"), QStringLiteral("/intl/libfbintl.so")},
              std::pair{lib + QStringLiteral("/intl/fbintl.conf"), QStringLiteral("/intl/fbintl.conf")},
              std::pair{lib + QStringLiteral("/firebird.msg"), QStringLiteral("/firebird.msg")}}) {
            if (!QFile::copy(from, root + to)) {
                *error = QStringLiteral("cannot copy ") + from;
                return false;
            }
        }
        if (!writeFile(root + QStringLiteral("/plugins.conf"), QByteArray())) {
            *error = QStringLiteral("cannot write plugins.conf");
            return false;
        }
        if (!writeConf()) {
            *error = QStringLiteral("cannot write firebird.conf");
            return false;
        }
        const QString security = root + QStringLiteral("/security3.fdb");
        if (!writeFile(root + QStringLiteral("/databases.conf"),
                       QStringLiteral("security.db = %1\n{\n    RemoteAccess = false\n}\n")
                           .arg(security)
                           .toUtf8())) {
            *error = QStringLiteral("cannot write databases.conf");
            return false;
        }
        QString quoted = sysdbaPassword;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        if (!isql(QStringLiteral("create database '%1';\ncreate user SYSDBA password '%2' using plugin Srp;\n"
                                 "commit;\nquit;\n")
                      .arg(security, quoted),
                  error))
            return false;
        return launch(error);
    }

    // Starts the server again after stop() (same root, port and databases).
    bool restart(QString* error) { return launch(error); }

    // The server can sit on SIGTERM while it finishes a refused login; a test peer's databases need
    // no clean shutdown, so it is killed after a short wait.
    void stop() { stopPeerProcess(process_, 0, 2000); }

    // Creates a database (default character set WIN1252 unless told) in the root's data folder and
    // runs the script in it through the server; the script's text is sent as UTF-8.
    bool createDatabase(const QString& name, const QString& script, QString* error,
                        const QString& charset = QStringLiteral("WIN1252")) {
        const QString path = databasePath(name);
        QString quoted = password_;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        return isql(QStringLiteral("set names UTF8;\ncreate database '%2' user 'SYSDBA' password '%3' "
                                   "default character set %1;\n%4\ncommit;\nquit;\n")
                        .arg(charset, QStringLiteral("127.0.0.1/%1:").arg(port_) + path, quoted, script),
                    error, false);
    }

    QString databasePath(const QString& name) const {
        return dir_.path() + QStringLiteral("/data/") + name + QStringLiteral(".fdb");
    }
    QString server() const { return QStringLiteral("127.0.0.1/%1").arg(port_); }
    quint16 port() const { return port_; }
    QString root() const { return dir_.path(); }

private:
    bool writeConf() {
        if (port_ == 0)
            port_ = freePort();
        const QString root = dir_.path();
        return writeFile(root + QStringLiteral("/firebird.conf"),
                         QStringLiteral("RemoteServicePort = %1\n"
                                        "RemoteBindAddress = 127.0.0.1\n"
                                        "SecurityDatabase = %2/security3.fdb\n"
                                        "ServerMode = Super\n"
                                        "AuthServer = Srp\n"
                                        "UserManager = Srp\n"
                                        "DefaultDbCachePages = 256\n"
                                        "RemoteAuxPort = 0\n"
                                        "UdfAccess = None\n")
                             .arg(port_)
                             .arg(root)
                             .toUtf8());
    }

    QProcessEnvironment serverEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FIREBIRD"), dir_.path());
        env.insert(QStringLiteral("FIREBIRD_LOCK"), dir_.path() + QStringLiteral("/lock"));
        env.insert(QStringLiteral("FIREBIRD_TMP"), dir_.path() + QStringLiteral("/lock"));
        return env;
    }

    // Runs a script with isql-fb: embedded in the private root, or as a client of the server.
    bool isql(const QString& script, QString* error, bool embedded = true) {
        QProcess process;
        if (embedded)
            process.setProcessEnvironment(serverEnvironment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QStringLiteral("-q"), QStringLiteral("-bail")};
        if (embedded)
            arguments << QStringLiteral("-user") << QStringLiteral("SYSDBA");
        process.start(QStringLiteral("/usr/bin/isql-fb"), arguments);
        if (!process.waitForStarted(10000)) {
            *error = QStringLiteral("isql-fb did not start");
            return false;
        }
        process.write(script.toUtf8());
        process.closeWriteChannel();
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            *error = QStringLiteral("isql-fb failed: ") + QString::fromUtf8(process.readAll());
            return false;
        }
        const QString output = QString::fromUtf8(process.readAll());
        if (output.contains(QStringLiteral("Statement failed")) ||
            output.contains(QStringLiteral("SQLSTATE"))) {
            *error = QStringLiteral("isql-fb: ") + output;
            return false;
        }
        return true;
    }

    bool launch(QString* error) {
        stop();
        process_ = new QProcess;
        endWithParent(*process_);
        process_->setProcessEnvironment(serverEnvironment());
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->start(QStringLiteral("/usr/sbin/firebird"), {});
        if (!process_->waitForStarted(10000)) {
            *error = QStringLiteral("firebird did not start: ") + process_->errorString();
            return false;
        }
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && process_->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(500))
                return true;
            QThread::msleep(50);
        }
        QFile log(dir_.path() + QStringLiteral("/firebird.log"));
        log.open(QIODevice::ReadOnly);
        *error = QStringLiteral("firebird did not come up: ") + QString::fromUtf8(process_->readAll()) +
                 QString::fromUtf8(log.readAll().right(2000));
        return false;
    }

    QTemporaryDir dir_;
    QProcess* process_ = nullptr;
    quint16 port_ = 0;
    QString password_;
};

// The private server of one test suite: started with one database in SetUpTestSuite, stopped in
// TearDownTestSuite; error says why it could not start (empty when it runs).
struct FirebirdSuitePeer {
    std::unique_ptr<FirebirdPeer> peer;
    QString error;

    void start(const QString& sysdbaPassword, const QString& database, const QString& script) {
        peer = std::make_unique<FirebirdPeer>();
        error.clear();
        if (!peer->start(sysdbaPassword, &error))
            return;
        peer->createDatabase(database, script, &error);
    }
    void stop() {
        peer.reset();
        error.clear();
    }
};

} // namespace peers
