/*
 * Turns a folder, a certificate with its key and a list of accounts into a running POP3 server,
 * and lets the test reach the mailboxes behind the server's back through the file system. start()
 * has to come first: it fixes the folder, the mail uid and gid and the ports, and the
 * configuration text and the later calls are built from these. It then writes the files, launches
 * the process and probes it until it greets. seed(), messageFiles() and clearMailbox() work
 * directly on the Maildir files, so they need the folders that start() made but send nothing over
 * POP3.
 */
#pragma once
// A private Dovecot POP3 server for the tests: its own dovecot.conf in a folder of the test,
// passwd-file accounts, Maildir mailboxes in that folder, two listeners on free ports of
// 127.0.0.1 (plain text offering STLS, and TLS from the start), run in the foreground
// (dovecot -F) and stopped by the test.
//
// As root (CI), Dovecot runs its login processes as "dovenull", its internal ones as "dovecot"
// and the mail processes as "nobody", who owns the Maildirs; the folder is made traversable
// (0711) for them; the folders above it must let them pass too. As another user, every process runs as that
// user, without chroot.
#include "peers/PeerSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peers {

class DovecotPeer {
public:
    struct Account {
        QString user;
        QString password;
    };

    DovecotPeer() = default;
    DovecotPeer(const DovecotPeer&) = delete;
    DovecotPeer& operator=(const DovecotPeer&) = delete;
    ~DovecotPeer() { stop(); }

    // Starts the server; false with the reason in *error.
    bool start(const QString& folder, const QString& certFile, const QString& keyFile,
               const QList<Account>& accounts, QString* error) {
        dir_ = folder;
        QDir().mkpath(dir_);
        ::chmod(QFile::encodeName(dir_).constData(), 0711);
        // Has to run before the mailboxes and the users file are made, since both take their owner
        // from mailUid_ and mailGid_.
        if (!resolveUsers(error))
            return false;

        QByteArray users;
        for (const Account& account : accounts) {
            const QString home = dir_ + QStringLiteral("/mail/") + account.user;
            for (const char* sub : {"/Maildir/new", "/Maildir/cur", "/Maildir/tmp"})
                QDir().mkpath(home + QLatin1String(sub));
            chownTree(home);
            // The fields are name, password, uid, gid, an empty comment, home and an empty shell.
            // With uid and gid 1000 and the folder /tmp/t, the account "ann" with password "pw"
            // gives "ann:{PLAIN}pw:1000:1000::/tmp/t/mail/ann::". The home field is what "~" in
            // mail_location stands for.
            users += QStringLiteral("%1:{PLAIN}%2:%3:%4::%5::\n")
                         .arg(account.user, account.password)
                         .arg(mailUid_)
                         .arg(mailGid_)
                         .arg(home)
                         .toUtf8();
            accounts_ << account.user;
        }
        const QString usersFile = dir_ + QStringLiteral("/users");
        if (!writeFile(usersFile, users)) {
            *error = QStringLiteral("cannot write ") + usersFile;
            return false;
        }
        ::chmod(QFile::encodeName(usersFile).constData(), 0644);

        // A port that was free when chosen can be taken by another process before Dovecot binds
        // it, so a failed launch is tried again with two new ports, three times in all. After a
        // success on a later attempt *error still holds the text of the earlier failure, so
        // callers must go by the return value.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QList<quint16> ports = freePorts(2);
            plainPort_ = ports.at(0);
            tlsPort_ = ports.at(1);
            // The configuration holds the port numbers, so it is written anew in each attempt,
            // after both port fields are set.
            if (!writeFile(dir_ + QStringLiteral("/dovecot.conf"), config(certFile, keyFile, usersFile))) {
                *error = QStringLiteral("cannot write dovecot.conf");
                return false;
            }
            if (launch(error))
                return true;
            // launch() overwrites process_, so the failed process has to be ended before the next
            // round.
            stop();
        }
        return false;
    }

    void stop() { stopPeerProcess(process_); }

    // The ports are settled only once start() has returned true, because each attempt picks new
    // ones.
    quint16 plainPort() const { return plainPort_; }
    quint16 tlsPort() const { return tlsPort_; }
    QString maildir(const QString& user) const {
        return dir_ + QStringLiteral("/mail/") + user + QStringLiteral("/Maildir");
    }
    QString logText() const {
        QFile file(dir_ + QStringLiteral("/dovecot.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Delivers a message into the user's Maildir/new (as a mail server would: tmp, then new).
    bool seed(const QString& user, const QByteArray& message) {
        // Shared by all instances in the test process, so two messages seeded within one second
        // still get different names, such as "1700000000.M1P4242.vdtest" and
        // "1700000000.M2P4242.vdtest". The process id keeps parallel test programs apart.
        static int counter = 0;
        const QString name = QStringLiteral("%1.M%2P%3.vdtest")
                                 .arg(QDateTime::currentSecsSinceEpoch())
                                 .arg(++counter)
                                 .arg(QCoreApplication::applicationPid());
        const QString tmp = maildir(user) + QStringLiteral("/tmp/") + name;
        if (!writeFile(tmp, message))
            return false;
        // The owner is set before the rename, so the message is readable for the mail process as
        // soon as it shows up in new/. Only root has to succeed here; for another user the file
        // already belongs to the account that runs Dovecot.
        if (::chown(QFile::encodeName(tmp).constData(), mailUid_, mailGid_) != 0 && ::geteuid() == 0)
            return false;
        // A rename within one Maildir is a single step, so Dovecot can't pick up a half-written
        // message.
        return QFile::rename(tmp, maildir(user) + QStringLiteral("/new/") + name);
    }

    // The messages in the mailbox (files of new/ and cur/), by file name.
    QStringList messageFiles(const QString& user) const {
        // Holds full paths, sorted by name within each folder, with new/ ahead of cur/. Dovecot
        // may move a message to cur/ and add flags to its name, so a path kept from before a
        // session may no longer exist.
        QStringList files;
        for (const char* sub : {"/new", "/cur"}) {
            const QDir folder(maildir(user) + QLatin1String(sub));
            for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
                files << folder.filePath(name);
        }
        return files;
    }

    // Empties the mailbox (messages and Dovecot's index files).
    void clearMailbox(const QString& user) {
        QDir(maildir(user)).removeRecursively();
        for (const char* sub : {"/new", "/cur", "/tmp"})
            QDir().mkpath(maildir(user) + QLatin1String(sub));
        chownTree(dir_ + QStringLiteral("/mail/") + user);
    }

private:
    bool resolveUsers(QString* error) {
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || !::getpwnam("dovenull") || !::getpwnam("dovecot")) {
                *error = QStringLiteral(
                    "the users nobody, dovenull and dovecot are needed (package dovecot-core)");
                return false;
            }
            mailUid_ = nobody->pw_uid;
            mailGid_ = nobody->pw_gid;
            loginUser_ = QStringLiteral("dovenull");
            internalUser_ = QStringLiteral("dovecot");
            internalGroup_ = QStringLiteral("dovecot");
            chroot_ = true;
        } else {
            const passwd* me = ::getpwuid(::geteuid());
            // The configuration names users and groups instead of giving their numbers, so an id
            // without an entry, as can happen in a container, ends the start here.
            const group* myGroup = ::getgrgid(::getegid());
            if (!me || !myGroup) {
                *error = QStringLiteral("the current user has no name");
                return false;
            }
            mailUid_ = me->pw_uid;
            mailGid_ = me->pw_gid;
            loginUser_ = internalUser_ = QString::fromLocal8Bit(me->pw_name);
            internalGroup_ = QString::fromLocal8Bit(myGroup->gr_name);
            chroot_ = false;
        }
        return true;
    }

    void chownTree(const QString& path) const {
        if (::geteuid() != 0)
            return;
        ::chown(QFile::encodeName(path).constData(), mailUid_, mailGid_);
        const QFileInfo info(path);
        // Links to folders are not descended into, which keeps the recursion from running in a
        // circle.
        if (!info.isDir() || info.isSymLink())
            return;
        const QDir folder(path);
        for (const QString& name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            chownTree(folder.filePath(name));
    }

    QByteArray config(const QString& certFile, const QString& keyFile, const QString& usersFile) const {
        QString text;
        text += QStringLiteral("base_dir = %1/run\n").arg(dir_);
        text += QStringLiteral("state_dir = %1/state\n").arg(dir_);
        text += QStringLiteral("log_path = %1/dovecot.log\n").arg(dir_);
        text += QStringLiteral("protocols = pop3\n"
                               "listen = 127.0.0.1\n"
                               "ssl = yes\n");
        // The "<" makes Dovecot read the value from the named file instead of taking the path
        // itself as the value.
        text += QStringLiteral("ssl_cert = <%1\nssl_key = <%2\n").arg(certFile, keyFile);
        // Appended without arg(), which would take the "%08" in pop3_uidl_format for a place
        // marker. For the same reason each piece is filled in before it joins the text, never the
        // whole text at the end.
        text += QStringLiteral("ssl_min_protocol = TLSv1.2\n"
                               "disable_plaintext_auth = no\n"
                               "auth_mechanisms = plain\n"
                               // A refused log-on is answered at once, without the growing penalty
                               // for repeated failures from one address (tests try wrong passwords).
                               "auth_failure_delay = 0\n"
                               "mail_location = maildir:~/Maildir\n"
                               "pop3_uidl_format = %08Xu%08Xv\n");
        // Dovecot refuses mail users with a uid below this bound, so it is lowered to the one in
        // use.
        text += QStringLiteral("first_valid_uid = %1\n").arg(mailUid_);
        if (mailGid_ > 0)
            text += QStringLiteral("first_valid_gid = %1\n").arg(mailGid_);
        text += QStringLiteral("default_login_user = %1\n").arg(loginUser_);
        text += QStringLiteral("default_internal_user = %1\n").arg(internalUser_);
        text += QStringLiteral("default_internal_group = %1\n").arg(internalGroup_);
        text += QStringLiteral(
                    "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u %1\n}\n")
                    .arg(usersFile);
        text += QStringLiteral("userdb {\n  driver = passwd-file\n  args = username_format=%u %1\n}\n")
                    .arg(usersFile);
        text += QStringLiteral("service pop3-login {\n");
        // An empty value overrides the built-in chroot of the service, which a process without
        // root rights could not carry out.
        if (!chroot_)
            text += QStringLiteral("  chroot =\n");
        // These names redefine Dovecot's standard listeners, so the ports 110 and 995, which need
        // privileges, are not used.
        text += QStringLiteral("  inet_listener pop3 {\n    port = %1\n  }\n"
                               "  inet_listener pop3s {\n    port = %2\n    ssl = yes\n  }\n}\n")
                    .arg(plainPort_)
                    .arg(tlsPort_);
        text += QStringLiteral("service anvil {\n");
        if (!chroot_)
            text += QStringLiteral("  chroot =\n");
        // Mode 0 closes the socket through which the penalty for failed log-ons is looked up;
        // auth_failure_delay alone does not switch that penalty off.
        text += QStringLiteral("  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n");
        return text.toUtf8();
    }

    bool launch(QString* error) {
        process_ = new QProcess;
        endWithParent(*process_);
        process_->setProcessChannelMode(QProcess::MergedChannels);
        // /usr/sbin is often not in the PATH of an ordinary user, so the full path is tried first.
        const QString program = QFileInfo::exists(QStringLiteral("/usr/sbin/dovecot"))
                                    ? QStringLiteral("/usr/sbin/dovecot")
                                    : QStringLiteral("dovecot");
        process_->start(program,
                        {QStringLiteral("-F"), QStringLiteral("-c"), dir_ + QStringLiteral("/dovecot.conf")});
        if (!process_->waitForStarted(10000)) {
            *error = QStringLiteral("dovecot did not start: ") + process_->errorString();
            return false;
        }
        // Ready when the plain listener greets.
        const QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            // A process that has already ended, for instance over a bad setting or a taken port,
            // fails at once instead of using up the 15 seconds.
            if (process_->state() == QProcess::NotRunning)
                break;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, plainPort_);
            // A connection alone proves little, as the port can accept before a login process is
            // there to answer; the "+OK" shows that one is serving. A single probe can wait up to
            // 2.5 seconds, so the loop may run somewhat past its deadline.
            if (probe.waitForConnected(500) && probe.waitForReadyRead(2000) &&
                probe.readAll().startsWith("+OK")) {
                probe.write("QUIT\r\n");
                // The socket is destroyed on return, so the QUIT is flushed first.
                probe.waitForBytesWritten(500);
                return true;
            }
            QThread::msleep(30);
        }
        *error = QStringLiteral("dovecot did not come up: ") + QString::fromLocal8Bit(process_->readAll()) +
                 logText();
        return false;
    }

    QString dir_;
    QStringList accounts_;
    QProcess* process_ = nullptr;
    quint16 plainPort_ = 0;
    quint16 tlsPort_ = 0;
    uid_t mailUid_ = 0;
    gid_t mailGid_ = 0;
    QString loginUser_;
    QString internalUser_;
    QString internalGroup_;
    bool chroot_ = true;
};

} // namespace peers
