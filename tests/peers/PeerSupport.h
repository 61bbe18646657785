#pragma once
// Small helpers shared by the peers the tests start: free ports, running a program, the folder
// of the peer scripts, and a test PKI made with openssl at test time.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUdpSocket>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peers {

// The folder of this file (peer scripts live beside it). Test programs know the source tree's
// fixtures folder as an absolute path; __FILE__ may be relative to the build folder.
inline QString peersDir() {
#ifdef VD_FIXTURES_DIR
    return QFileInfo(QStringLiteral(VD_FIXTURES_DIR "/../peers")).canonicalFilePath();
#else
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath();
#endif
}

// A TCP port of 127.0.0.1 that is free now and that the kernel does not hand out on its own.
// Ports chosen by binding port 0 come from the ephemeral range, where every outgoing connection of
// the parallel tests also takes its local port, so one of them could take the port between the
// choice and the peer's bind. Here the port is drawn at random below that range (20000-32767) and
// checked by binding it for TCP and UDP (the event relay listens on both).
// A port handed to this test program is kept from the test programs running beside it (ctest -j)
// until this process ends: a lock on a file named after it, in a folder they share. Two programs
// that drew the same port before either peer listened there would otherwise both use it, and one
// program's client could talk to the other's server.
inline bool reservePort(quint16 port) {
    static const QByteArray folder = [] {
        const QByteArray f = "/tmp/vdesk-test-ports";
        ::mkdir(f.constData(), 01777);
        return f;
    }();
    const QByteArray path = folder + '/' + QByteArray::number(port);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return true; // no shared folder: the bind checks below still apply
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor, and with it the lock, stays open until the process ends
}

inline quint16 freePort() {
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> range(20000, 32767);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const auto port = static_cast<quint16>(range(random));
        if (!reservePort(port))
            continue;
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::LocalHost, port))
            continue;
        QUdpSocket udp;
        if (!udp.bind(QHostAddress::LocalHost, port))
            continue;
        return port;
    }
    QTcpServer any;
    any.listen(QHostAddress::LocalHost, 0);
    return any.serverPort();
}

// Several distinct free ports (see freePort).
inline QList<quint16> freePorts(int count) {
    QList<quint16> ports;
    while (ports.size() < count) {
        const quint16 port = freePort();
        if (!ports.contains(port))
            ports << port;
    }
    return ports;
}

// A peer process ends with the test program, even when the test program dies without stopping it.
inline void endWithParent(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Starts a peer script with /usr/bin/python3 (ending with the test program) and reads the ports it
// prints once it listens, as one JSON line {"listener": port, ...}. Empty when it does not come up;
// *output then holds what it printed.
inline QMap<QString, quint16> startPythonPeer(QProcess& process, const QStringList& arguments,
                                              QString* output) {
    endWithParent(process);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!process.waitForStarted(10000)) {
        *output = QStringLiteral("/usr/bin/python3 did not start: ") + process.errorString();
        return {};
    }
    const QDeadlineTimer deadline(30000);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
    }
    QMap<QString, quint16> ports;
    const QJsonObject printed = QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
    for (auto it = printed.begin(); it != printed.end(); ++it)
        ports.insert(it.key(), static_cast<quint16>(it.value().toInt()));
    *output = QString::fromUtf8(out) + QString::fromUtf8(process.readAllStandardError());
    return ports;
}

// Ends a peer process: its input closed, graceMs to leave by itself, then SIGTERM and terminateMs
// to finish, then SIGKILL.
inline void stopPeerProcess(QProcess*& process, int graceMs = 0, int terminateMs = 10000) {
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->closeWriteChannel();
        if (graceMs <= 0 || !process->waitForFinished(graceMs)) {
            process->terminate();
            if (!process->waitForFinished(terminateMs)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    delete process;
    process = nullptr;
}

// Runs a program to its end; false (with its output in *error) when it fails.
inline bool run(const QString& program, const QStringList& arguments, const QString& workDir,
                QString* error) {
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        if (error)
            *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                     QString::fromLocal8Bit(process.readAll()) + process.errorString();
        return false;
    }
    return true;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A test CA with a server certificate for localhost and 127.0.0.1, a certificate of the same CA
// for another host name, and a second CA that nobody trusts. EC P-256 keys, valid two days.
struct TestPki {
    QString dir;
    QString caCert;
    QString serverCert;
    QString serverKey;
    QString wrongHostCert; // subjectAltName DNS:mail.other.example only
    QString wrongHostKey;
    QString otherCaCert; // a CA that signed nothing the peers present

    bool make(const QString& folder, QString* error) {
        dir = folder;
        QDir().mkpath(dir);
        const QString openssl = QStringLiteral("openssl");
        auto path = [this](const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); };
        caCert = path("ca.crt");
        serverCert = path("server.crt");
        serverKey = path("server.key");
        wrongHostCert = path("wrong-host.crt");
        wrongHostKey = path("wrong-host.key");
        otherCaCert = path("other-ca.crt");
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
        auto makeCa = [&](const QString& cert, const QString& key, const QString& name) {
            return run(openssl,
                       QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                           QStringList{
                               QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                               QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                               QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-addext"),
                               QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                               QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                       dir, error);
        };
        auto makeServer = [&](const QString& cert, const QString& key, const QString& name,
                              const QString& altNames, int serial) {
            const QString csr = cert + QStringLiteral(".csr");
            const QString ext = cert + QStringLiteral(".ext");
            if (!writeFile(ext, QStringLiteral("basicConstraints=critical,CA:FALSE\n"
                                               "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                               "extendedKeyUsage=serverAuth\n"
                                               "subjectAltName=%1\n")
                                    .arg(altNames)
                                    .toUtf8()))
                return false;
            return run(openssl,
                       QStringList{QStringLiteral("req")} + ec +
                           QStringList{QStringLiteral("-keyout"), key, QStringLiteral("-out"), csr,
                                       QStringLiteral("-subj"), QStringLiteral("/CN=") + name},
                       dir, error) &&
                   run(openssl,
                       {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                        QStringLiteral("-CA"), caCert, QStringLiteral("-CAkey"), path("ca.key"),
                        QStringLiteral("-set_serial"), QString::number(serial), QStringLiteral("-days"),
                        QStringLiteral("2"), QStringLiteral("-out"), cert, QStringLiteral("-extfile"), ext},
                       dir, error);
        };
        return makeCa(caCert, path("ca.key"), QStringLiteral("Vexor Test CA")) &&
               makeCa(otherCaCert, path("other-ca.key"), QStringLiteral("Untrusted Test CA")) &&
               makeServer(serverCert, serverKey, QStringLiteral("localhost"),
                          QStringLiteral("DNS:localhost,IP:127.0.0.1"), 2) &&
               makeServer(wrongHostCert, wrongHostKey, QStringLiteral("mail.other.example"),
                          QStringLiteral("DNS:mail.other.example"), 3);
    }
};

} // namespace peers
