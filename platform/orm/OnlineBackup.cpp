// The two entry points that touch the database file as a whole: the online copy for backups and
// the final close before the file is replaced by a restore.
#include "platform/orm/Database.h"

#include <QFile>

#include <sqlite3.h>

#include <thread>

namespace orm {

bool Database::backupTo(const QString& target, int pagesPerStep, const BackupProgress& progress,
                        QString* error) {
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        QFile::remove(target);
        return false;
    };
    QFile::remove(target);
    sqlite3* destination = nullptr;
    const QByteArray file = target.toUtf8();
    if (sqlite3_open_v2(file.constData(), &destination,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const QString text = destination ? QString::fromUtf8(sqlite3_errmsg(destination)) : QString();
        sqlite3_close_v2(destination);
        return fail(QStringLiteral("cannot create %1: %2").arg(target, text));
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> destinationGuard(destination, &sqlite3_close_v2);

    sqlite3_backup* backup = nullptr;
    {
        std::unique_lock lock(mutex_);
        if (!db_)
            return fail(QStringLiteral("database not open"));
        backup = sqlite3_backup_init(destination, "main", db_, "main");
        if (!backup)
            return fail(QString::fromUtf8(sqlite3_errmsg(destination)));
    }
    const int step = pagesPerStep > 0 ? pagesPerStep : -1;
    int rc = SQLITE_OK;
    bool cancelled = false;
    while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        int remaining = 0;
        int total = 0;
        {
            std::unique_lock lock(mutex_);
            // Between transactions only: another owner's open transaction is waited for (the
            // gate), and this thread never runs a step inside a batch of its own.
            if (!waitForGate(lock, false) || inTransactionLocked()) {
                rc = SQLITE_BUSY;
            } else {
                rc = sqlite3_backup_step(backup, step);
                remaining = sqlite3_backup_remaining(backup);
                total = sqlite3_backup_pagecount(backup);
            }
        }
        if (rc == SQLITE_DONE)
            break;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (rc == SQLITE_OK && progress && !progress(total - remaining, total)) {
            cancelled = true;
            break;
        }
    }
    int finish;
    {
        std::unique_lock lock(mutex_);
        finish = sqlite3_backup_finish(backup);
    }
    if (cancelled)
        return fail(QStringLiteral("cancelled"));
    if (rc != SQLITE_DONE || finish != SQLITE_OK)
        return fail(QStringLiteral("online copy of %1 failed: %2")
                        .arg(path_, QString::fromUtf8(sqlite3_errmsg(destination))));
    if (progress)
        progress(1, 1);
    // The copy stands alone: its own journal, nothing left in a WAL beside it.
    if (sqlite3_exec(destination, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(destination)));
    if (sqlite3_close_v2(destinationGuard.release()) != SQLITE_OK)
        return fail(QStringLiteral("cannot close %1").arg(target));
    return true;
}

void Database::close() {
    std::unique_lock lock(mutex_);
    waitForGate(lock, false);
    if (inTransactionLocked() && txOwner_ != 0)
        endTransaction(false, lock);
    closeConnections();
}

} // namespace orm
