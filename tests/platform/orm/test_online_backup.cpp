// The online copy of a database and its final close.
#include "platform/orm/Database.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A source database of 2000 rows in a temporary directory, plus a way to count rows in its copy.
// The tests run backupTo towards alvo() and then open the result as a separate database, so they
// judge the file and not the source's state.
struct Origem {
    QTemporaryDir tmp;
    orm::Model model;
    // Declared last and so destroyed first, while the model and the directory still exist.
    std::unique_ptr<orm::Database> db;
    Origem() {
        db = std::make_unique<orm::Database>(tmp.filePath(QStringLiteral("origem.db3")), model);
        db->open();
        // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor
        // does not allow that.
        EXPECT_TRUE(db->execute(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)")));
        // One transaction spares a commit per row. It has to be committed explicitly, or it is
        // rolled back when it goes out of scope.
        orm::Database::Transaction tx(*db);
        for (int i = 0; i < 2000; ++i)
            EXPECT_TRUE(db->execute(QStringLiteral("INSERT INTO t(v) VALUES(?)"),
                                    {QString(200, QChar(u'a' + i % 26))}));
        EXPECT_TRUE(tx.commit());
    }
    QString alvo() const { return tmp.filePath(QStringLiteral("copia.db3")); }
    // Rows of the copy, read through a connection of its own; -1 when it cannot be read.
    qint64 linhasDaCopia(const QString& where = QStringLiteral("1")) const {
        orm::Database::Options o;
        o.exclusiveLocking = false;
        orm::Database copia(alvo(), model, o);
        copia.open();
        // The condition is pasted into the SQL; the default "1" is true for all rows.
        auto r = copia.query(QStringLiteral("SELECT count(*) FROM t WHERE ") + where);
        return r && r->rowCount() == 1 ? r->value(0, 0).toLongLong() : -1;
    }
};

TEST(OnlineBackup, SmallStepsCopyEverythingAndWritesBetweenStepsReachTheCopy) {
    Origem o;
    // Counts the progress calls and also triggers the extra write, which happens once, on the
    // second call.
    int chamadas = 0;
    int ultimoTotal = 0;
    QString erro;
    const bool ok = o.db->backupTo(
        o.alvo(), 8,
        [&](int feito, int total) {
            // A write between two steps, on the same connection.
            if (++chamadas == 2)
                EXPECT_TRUE(o.db->execute(QStringLiteral("INSERT INTO t(v) VALUES('durante')")));
            EXPECT_LE(feito, total);
            ultimoTotal = total;
            return true;
        },
        &erro);
    ASSERT_TRUE(ok) << erro.toStdString();
    EXPECT_GT(chamadas, 10) << "the copy went in several steps";
    EXPECT_GT(ultimoTotal, 0);
    // The 2000 original rows and the one inserted while the copy was running.
    EXPECT_EQ(o.linhasDaCopia(), 2001);
    EXPECT_EQ(o.linhasDaCopia(QStringLiteral("v='durante'")), 1);
    EXPECT_FALSE(QFile::exists(o.alvo() + QStringLiteral("-wal")));
}

TEST(OnlineBackup, AnOpenTransactionOfAnotherOwnerNeverReachesTheCopy) {
    Origem o;
    std::atomic<bool> comecou{false};
    std::thread outro([&] {
        // The transaction belongs to owner 777, so the main thread's backup counts as a different
        // owner.
        orm::Database::OwnerScope dono(777);
        ASSERT_TRUE(o.db->transactionBegin());
        EXPECT_TRUE(o.db->execute(QStringLiteral("INSERT INTO t(v) VALUES('nao confirmado')")));
        comecou = true;
        // Ends only after the copy has been asked for.
        for (int i = 0; i < 2000 && !QFile::exists(o.alvo()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The wait above is bounded at 2000 sleeps, so the rollback comes even if the backup
        // creates no file until the transaction has ended.
        EXPECT_TRUE(o.db->rollback());
    });
    // The backup must not start before the uncommitted row is in place, or the test would prove
    // nothing.
    while (!comecou)
        std::this_thread::yield();
    QString erro;
    EXPECT_TRUE(o.db->backupTo(o.alvo(), 16, {}, &erro)) << erro.toStdString();
    outro.join();
    EXPECT_EQ(o.linhasDaCopia(QStringLiteral("v='nao confirmado'")), 0);
    EXPECT_EQ(o.linhasDaCopia(), 2000);
}

TEST(OnlineBackup, CancelledOrUnwritableCopiesLeaveNoFile) {
    Origem o;
    QString erro;
    // Returning false from the progress function stops the copy, and the partly written file is
    // removed.
    EXPECT_FALSE(o.db->backupTo(
        o.alvo(), 8, [](int, int) { return false; }, &erro));
    EXPECT_EQ(erro, QStringLiteral("cancelled"));
    EXPECT_FALSE(QFile::exists(o.alvo()));
    // The directory "falta" does not exist, so the target cannot be created.
    EXPECT_FALSE(o.db->backupTo(o.tmp.filePath(QStringLiteral("falta/copia.db3")), 8, {}, &erro));
    EXPECT_FALSE(erro.isEmpty());
}

TEST(OnlineBackup, CloseReleasesTheFileAndLaterCallsFail) {
    Origem o;
    o.db->close();
    EXPECT_FALSE(o.db->isOpen());
    // The object outlives close(); calls on it report failure through their result and
    // lastErrorText().
    EXPECT_FALSE(o.db->execute(QStringLiteral("INSERT INTO t(v) VALUES('x')")));
    EXPECT_EQ(o.db->lastErrorText(), QStringLiteral("database not open"));
    QString erro;
    EXPECT_FALSE(o.db->backupTo(o.alvo(), 8, {}, &erro));
    // Nothing of it is left beside the file; another connection (even an exclusive one) opens it.
    EXPECT_FALSE(QFile::exists(o.db->path() + QStringLiteral("-wal")));
    orm::Database outro(o.db->path(), o.model);
    outro.open();
    auto r = outro.query(QStringLiteral("SELECT count(*) FROM t"));
    ASSERT_TRUE(r);
    // The insert refused after close left no row behind.
    EXPECT_EQ(r->value(0, 0).toInt(), 2000);
}

} // namespace
