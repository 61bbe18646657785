// The record machinery on its own: date-time form, field tables, the engine, the change hook and
// transactions, with a small record class of the test's own.
#include "platform/orm/Database.h"
#include "platform/orm/Record.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

#include <thread>

// The column stores the ordinal, so the order is part of the data: corRoxo is kept as 2. Moving or
// inserting a value before the end would change what stored rows mean.
enum TCor : quint8 { corAzul, corVerde, corRoxo };
// The names stand in the order of the enumerators.
ORM_ENUM_NAMES(TCor, "corAzul", "corVerde", "corRoxo")

class TSQLAmostra : public orm::Record {
    ORM_RECORD(TSQLAmostra)
public:
    QString Nome;
    int Quantidade = 0;
    bool Ativo = false;
    // A day count held as a floating-point number but stored as ISO text; 0 is the zero date and
    // is stored as empty text.
    orm::DateTime Quando;
    double Valor = 0;
    TCor Cor = corAzul;
    // Needs 64 bits: the round-trip test stores 9000000000, which does not fit in an int.
    qint64 Dono = 0;
};

// Ties column names to members for the table Amostra. ID is not in the list because it is
// inherited from Record, yet it is still a column and comes first in selects.
const orm::TableDef& TSQLAmostra::Def() {
    static const orm::TableDef d = orm::makeTable<TSQLAmostra>(
        "TSQLAmostra", "Amostra",
        {
            orm::field<&TSQLAmostra::Nome>("Nome", orm::meta("Nome", "", true, orm::DataSetType::String, 40)),
            orm::field<&TSQLAmostra::Quantidade>("Quantidade"),
            orm::field<&TSQLAmostra::Ativo>("Ativo"),
            orm::field<&TSQLAmostra::Quando>("Quando"),
            orm::field<&TSQLAmostra::Valor>("Valor"),
            orm::field<&TSQLAmostra::Cor>("Cor"),
            orm::field<&TSQLAmostra::Dono>("Dono"),
        });
    return d;
}

namespace {

// A fresh database file with an empty Amostra table for each test that creates one. The order
// matters: the definition goes into the model first, then the database is opened, and
// createMissingTables() creates what the model describes. The directory is declared first so that
// it is removed after the database is gone.
struct Banco {
    QTemporaryDir tmp;
    orm::Model model;
    std::unique_ptr<orm::Database> db;
    Banco() {
        model.add(TSQLAmostra::Def());
        db = std::make_unique<orm::Database>(tmp.filePath(QStringLiteral("a.db3")), model);
        db->open();
        db->createMissingTables();
    }
};

} // namespace

TEST(DateTime, DayCountAndColumnText) {
    struct Caso {
        QDateTime quando;
        double dias;
        const char* texto;
    };
    // The whole part counts days from 1899-12-30 and the fraction is the time of day. Before that
    // date the time still counts away from zero: 1899-12-29 at 06:00 is day -1 with a quarter day,
    // written -1.25 and not -0.75.
    const Caso casos[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0, ""}, // the zero date is stored empty
        {QDateTime(QDate(1899, 12, 31), QTime(12, 0)), 1.5, "1899-12-31T12:00:00"},
        {QDateTime(QDate(2025, 1, 1), QTime(6, 0)), 45658.25, "2025-01-01T06:00:00"},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25, "1899-12-29T06:00:00"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_DOUBLE_EQ(orm::toDayCount(c.quando), c.dias);
        EXPECT_EQ(orm::fromDayCount(c.dias), c.quando);
        EXPECT_EQ(orm::dayCountToIso(c.dias), QString::fromLatin1(c.texto));
        // The zero date has no text to read back; empty text is checked after the loop.
        if (*c.texto) {
            EXPECT_DOUBLE_EQ(orm::isoToDayCount(QString::fromLatin1(c.texto)), c.dias);
        }
    }
    // Empty text and text that is no date both give 0.0, so a caller cannot tell either from the
    // zero date.
    EXPECT_EQ(orm::isoToDayCount(u""), 0.0);
    EXPECT_EQ(orm::isoToDayCount(u"ontem"), 0.0);
    // A space in place of the T and missing seconds are accepted; a date alone means midnight.
    EXPECT_DOUBLE_EQ(orm::isoToDayCount(u"2025-01-01 06:00"), 45658.25);
    EXPECT_DOUBLE_EQ(orm::isoToDayCount(u"2025-01-01"), 45658.0);
    // The column keeps whole seconds.
    EXPECT_EQ(orm::dayCountToIso(orm::toDayCount(QDateTime(QDate(2025, 3, 5), QTime(14, 7, 59, 700)))),
              QStringLiteral("2025-03-05T14:08:00"));
}

// Dates are read without QDate: every day of some centuries, leap days and the days that do not
// exist agree with the calendar's own count.
TEST(DateTime, ColumnDatesAgreeWithTheCalendar) {
    // The ranges cover the first and last supported-looking edges of four-digit years, the days
    // around the zero date, and both kinds of century year: 2000 has a leap day, 1900 and 2100 do
    // not. ASSERT stops at the first mismatch instead of reporting tens of thousands of days.
    for (const auto& [de, ate] :
         {std::pair{QDate(1, 1, 1), QDate(2, 12, 31)}, std::pair{QDate(1895, 1, 1), QDate(1905, 1, 1)},
          std::pair{QDate(1996, 1, 1), QDate(2104, 12, 31)},
          std::pair{QDate(9998, 1, 1), QDate(9999, 12, 31)}})
        for (QDate d = de; d <= ate; d = d.addDays(1))
            ASSERT_EQ(orm::isoToDayCount(d.toString(Qt::ISODate)), orm::toDayCount(d))
                << d.toString(Qt::ISODate).toStdString();
    // Days that do not exist give 0 and do not roll over: 1900-02-29 is not read as 1 March.
    for (const char16_t* nenhum : {u"1900-02-29", u"2100-02-29", u"2023-02-29", u"2024-04-31", u"2024-13-01",
                                   u"2024-00-10", u"2024-01-00", u"0000-01-01"})
        EXPECT_EQ(orm::isoToDayCount(nenhum), 0.0) << QString::fromUtf16(nenhum).toStdString();
    // 2000 is divisible by 400, so it keeps its leap day although it ends a century.
    EXPECT_EQ(orm::isoToDayCount(u"2000-02-29"), orm::toDayCount(QDate(2000, 2, 29)));
}

// The column text is read and written as a wall-clock time, without the time zone.
TEST(DateTime, ColumnTextMatchesQtForms) {
    // Wall-clock times: the last one falls in a spring-forward gap in many zones, where a local
    // QDateTime is invalid, and must still read and write as written.
    const std::pair<QDate, QTime> quandos[] = {
        {QDate(2025, 12, 19), QTime(8, 30, 15)}, {QDate(2024, 2, 29), QTime(23, 59, 59)},
        {QDate(1900, 1, 1), QTime(0, 0, 1)},     {QDate(1850, 6, 15), QTime(18, 45)},
        {QDate(9999, 12, 31), QTime(12, 0)},     {QDate(1, 1, 2), QTime(3, 4, 5)},
        {QDate(2025, 3, 30), QTime(2, 30)},
    };
    for (const auto& [dia, hora] : quandos) {
        // The text is built from the date and the time separately, so no QDateTime and no time
        // zone takes part.
        const QString texto = dia.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') +
                              hora.toString(QStringLiteral("HH:mm:ss"));
        SCOPED_TRACE(texto.toStdString());
        // Worked out apart from the code under test. The time is added from the zero date on and
        // subtracted before it: 1850-06-15 at 18:45 is -18095 days and 0.78125 of a day, which
        // gives -18095.78125.
        const double esperado =
            static_cast<double>(QDate(1899, 12, 30).daysTo(dia)) +
            (dia < QDate(1899, 12, 30) ? -1 : 1) * hora.msecsSinceStartOfDay() / 86400000.0;
        EXPECT_DOUBLE_EQ(orm::isoToDayCount(texto), esperado);
        // Position 10 is the T. The replacement works on a copy, since replace() changes the
        // string it is called on.
        EXPECT_DOUBLE_EQ(orm::isoToDayCount(QString(texto).replace(10, 1, QLatin1Char(' '))), esperado);
        // Fractions of a second are read, though they are not written; before the zero date they
        // too count away from zero.
        EXPECT_DOUBLE_EQ(orm::isoToDayCount(texto + QStringLiteral(".250")),
                         esperado + (esperado < 0 ? -1 : 1) * 0.25 / 86400);
        // The first ten characters are the date. trunc is right where floor is not: -18095.78125
        // must become -18095, the same day, and floor would give the day before.
        EXPECT_DOUBLE_EQ(orm::isoToDayCount(texto.left(10)), std::trunc(esperado));
        EXPECT_EQ(orm::dayCountToIso(esperado), texto);
    }
    // Rounding to the second carries into the next day.
    EXPECT_EQ(orm::dayCountToIso(45658.0 + 86399.6 / 86400), QStringLiteral("2025-01-02T00:00:00"));
    // 86399.4 seconds round down to 23:59:59 and stay in the day, while the 86399.6 above round up
    // to 86400, a full day.
    EXPECT_EQ(orm::dayCountToIso(45658.0 + 86399.4 / 86400), QStringLiteral("2025-01-01T23:59:59"));
    // Shapes outside the usual ones still go through the general parser; nonsense gives 0.
    EXPECT_DOUBLE_EQ(orm::isoToDayCount(u"  2025-01-01T06:00:00  "), 45658.25);
    // One bad part rejects the whole text: with a stray "x" after the fraction, the valid date and
    // time before it are not used either.
    for (const char16_t* ruim :
         {u"2025-13-01", u"2025-02-30", u"2025-01-01T24:00", u"2025-01-01T10:60:00", u"2025-01-01X10:00",
          u"2025/01/01", u"0000-01-01", u"2025-01-01T10:00:00.5x"})
        EXPECT_EQ(orm::isoToDayCount(ruim), 0.0) << QString::fromUtf16(ruim).toStdString();
}

// The result starts with a space so that it can be appended straight after a table name, and blank
// input gives nothing to append. Text that opens with a clause such as "order by" or "LIMIT", in
// either case, gets no WHERE. The word must match whole: "ordem=1" begins like "order" but is a
// condition.
TEST(WhereClause, ConditionOrClause) {
    EXPECT_EQ(orm::whereClause(QString()), QString());
    EXPECT_EQ(orm::whereClause(QStringLiteral("  ")), QString());
    EXPECT_EQ(orm::whereClause(QStringLiteral("a=1")), QStringLiteral(" WHERE a=1"));
    EXPECT_EQ(orm::whereClause(QStringLiteral("order by Nome")), QStringLiteral(" order by Nome"));
    EXPECT_EQ(orm::whereClause(QStringLiteral("LIMIT 3")), QStringLiteral(" LIMIT 3"));
    EXPECT_EQ(orm::whereClause(QStringLiteral("ordem=1")), QStringLiteral(" WHERE ordem=1"));
}

TEST(Engine, EveryKindRoundTrips) {
    Banco b;
    TSQLAmostra a;
    a.Nome = QStringLiteral("Ação ✓ 'x'");
    // The quotes would break the statement if the value were pasted into the SQL, and the tick
    // lies outside Latin-1.
    a.Quantidade = -2147483647;
    a.Ativo = true;
    a.Quando = orm::toDayCount(QDateTime(QDate(2026, 12, 16), QTime(9, 30, 15)));
    a.Valor = 1234.5;
    a.Cor = corRoxo;
    a.Dono = 9000000000LL;
    const qint64 id = b.db->add(a, true, false);
    ASSERT_GT(id, 0);
    // add() returns the new ID and also writes it into the record, so the record can be passed to
    // update() afterwards.
    EXPECT_EQ(a.ID, id);

    // A second record, still at its defaults, so that matching values can only have come from the
    // database.
    TSQLAmostra l;
    ASSERT_TRUE(b.db->retrieve(l, id));
    EXPECT_EQ(l.Nome, a.Nome);
    EXPECT_EQ(l.Quantidade, a.Quantidade);
    EXPECT_TRUE(l.Ativo);
    EXPECT_DOUBLE_EQ(l.Quando, a.Quando);
    EXPECT_DOUBLE_EQ(l.Valor, 1234.5);
    EXPECT_EQ(l.Cor, corRoxo);
    EXPECT_EQ(l.Dono, 9000000000LL);

    // What the columns hold: ISO text, ordinals, NOCASE text.
    auto raw = b.db->query(QStringLiteral("select Quando, Cor, typeof(Quando) from Amostra"));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->value(0, 0).toString(), QStringLiteral("2026-12-16T09:30:15"));
    // The ordinal of corRoxo, the third value.
    EXPECT_EQ(raw->value(0, 1).toInt(), 2);
    // SQLite keeps the text of the CREATE statement in sqlite_master, which shows the collation
    // that was declared for the column.
    auto ddl = b.db->query(QStringLiteral("select sql from sqlite_master where name='Amostra'"));
    EXPECT_TRUE(ddl->value(0, 0).toString().contains(QStringLiteral("Nome TEXT COLLATE NOCASE")));

    // The zero date is empty text.
    TSQLAmostra z;
    // No field was set, so Quando still holds 0.
    b.db->add(z, true, false);
    auto vazio = b.db->query(QStringLiteral("select Quando from Amostra where ID=?"), {z.ID});
    EXPECT_EQ(vazio->value(0, 0).toString(), QString());
}

TEST(Engine, SelectChecksFieldsAndPlaceholders) {
    Banco b;
    EXPECT_EQ(
        b.db->select(TSQLAmostra::Def(), {QStringLiteral("Nome"), QStringLiteral("Senha")}, QString(), {}),
        nullptr);
    // An unknown field fails the whole select, and the error names it.
    EXPECT_TRUE(b.db->lastErrorText().contains(QStringLiteral("Senha")));
    // One placeholder and no value: the call is refused and does not run with the value left
    // unbound.
    EXPECT_EQ(b.db->select(TSQLAmostra::Def(), {}, QStringLiteral("Nome=?"), {}), nullptr);
    // One statement only.
    EXPECT_EQ(b.db->select(TSQLAmostra::Def(), {}, QStringLiteral("1=1; DELETE FROM Amostra"), {}), nullptr);
    // Field names match without regard to case.
    auto ok = b.db->select(TSQLAmostra::Def(), {QStringLiteral("nome")}, QString(), {});
    ASSERT_TRUE(ok);
    // ID is put in front although it was not asked for, so the requested fields start at column 1.
    ASSERT_EQ(ok->columns().size(), 2u);
    EXPECT_EQ(ok->columns()[0].name, QStringLiteral("ID"));
    // A successful call clears the error left by the failed ones before it.
    EXPECT_TRUE(b.db->lastErrorText().isEmpty());
}

TEST(Engine, MissingColumnsAreAdded) {
    QTemporaryDir tmp;
    {
        // With an empty model this database holds just the hand-made table. The block closes it
        // before the same file is opened again with the full model.
        orm::Model vazio;
        orm::Database db(tmp.filePath(QStringLiteral("a.db3")), vazio);
        db.open();
        ASSERT_TRUE(db.execute(QStringLiteral("CREATE TABLE Amostra (ID INTEGER PRIMARY KEY, Nome TEXT)")));
        ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO Amostra (Nome) VALUES ('antigo')")));
    }
    orm::Model m;
    m.add(TSQLAmostra::Def());
    orm::Database db(tmp.filePath(QStringLiteral("a.db3")), m);
    db.open();
    // The table exists but lacks most of the model's columns; they are added and the old row is
    // kept.
    db.createMissingTables();
    TSQLAmostra a;
    ASSERT_TRUE(db.retrieve(a, 1));
    EXPECT_EQ(a.Nome, QStringLiteral("antigo"));
    // The old row never had this column, and it reads back as the first value.
    EXPECT_EQ(a.Cor, corAzul);
}

TEST(Engine, ChangeHookSeesEveryWriteWithTheRowStillThereOnDelete) {
    Banco b;
    QStringList visto;
    // The hook queries the same database while the write is being reported, so it must be able to
    // call back in without blocking. It records the kind of change, the table, the ID and the name
    // it finds at that moment.
    b.db->setChangeHook([&](orm::Change c, const orm::TableDef& t, qint64 id) {
        QString nome;
        if (auto r = b.db->query(QStringLiteral("select Nome from Amostra where ID=?"), {id});
            r && r->rowCount())
            nome = r->value(0, 0).toString();
        visto << QStringLiteral("%1 %2 %3 %4").arg(int(c)).arg(t.tableName).arg(id).arg(nome);
    });
    TSQLAmostra a;
    a.Nome = QStringLiteral("x");
    b.db->add(a, true, false);
    a.Nome = QStringLiteral("y");
    b.db->update(a);
    b.db->remove(TSQLAmostra::Def(), a.ID);
    b.db->remove(TSQLAmostra::Def(), 999); // no row: nothing to report
    // The last entry still has the name "y", which shows that the hook for a delete runs before
    // the row is removed.
    EXPECT_EQ(visto, (QStringList{"0 Amostra 1 x", "1 Amostra 1 y", "2 Amostra 1 y"}));
}

TEST(Engine, HookMayWriteToTheSameTableAndMayFail) {
    Banco b;
    int chamadas = 0;
    b.db->setChangeHook([&](orm::Change c, const orm::TableDef&, qint64 id) {
        // A limit on the calls, so that a hook that keeps setting itself off ends in a failed
        // check and not in endless recursion.
        if (++chamadas > 10)
            return;
        // The insert made here calls the hook again with ID 2, which does not pass this test, so
        // the echo happens once.
        if (c == orm::Change::Insert && id == 1) {
            TSQLAmostra eco;
            eco.Nome = QStringLiteral("eco");
            b.db->add(eco, true, false);
        }
        if (c == orm::Change::Delete)
            throw std::runtime_error("falhou");
    });
    TSQLAmostra a;
    a.Nome = QStringLiteral("x");
    // The echo is inserted as row 2 before this call returns, yet the result must be the ID of the
    // caller's own row.
    EXPECT_EQ(b.db->add(a, true, false), 1);
    EXPECT_EQ(b.db->count(TSQLAmostra::Def(), QString(), {}).value_or(0), 2);
    EXPECT_TRUE(b.db->remove(TSQLAmostra::Def(), 1)); // the hook's failure does not stop the delete
    EXPECT_EQ(b.db->count(TSQLAmostra::Def(), QString(), {}).value_or(0), 1);
}

TEST(Engine, TransactionIsAllOrNothingAndHoldsTheLock) {
    Banco b;
    {
        orm::Database::Transaction t(*b.db);
        TSQLAmostra a;
        a.Nome = QStringLiteral("descartada");
        b.db->add(a, true, false);
    } // rolled back
    // The fallback is -1 because 0 is the expected count; a failed count must not look like an
    // empty table.
    EXPECT_EQ(b.db->count(TSQLAmostra::Def(), QString(), {}).value_or(-1), 0);

    std::atomic<bool> outraEscreveu{false};
    // Declared outside the block so that it can be joined after the transaction has ended; joining
    // inside, before the commit, would wait forever.
    std::thread outra;
    {
        orm::Database::Transaction t(*b.db);
        TSQLAmostra a;
        a.Nome = QStringLiteral("primeira");
        b.db->add(a, true, false);
        outra = std::thread([&] {
            TSQLAmostra o;
            o.Nome = QStringLiteral("segunda");
            b.db->add(o, true, false); // waits for the commit
            outraEscreveu = true;
        });
        // Gives the other thread time to finish its insert if nothing were holding it back.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(outraEscreveu.load());
        EXPECT_TRUE(t.commit());
    }
    outra.join();
    auto r = b.db->select(TSQLAmostra::Def(), {QStringLiteral("Nome")}, QStringLiteral("order by ID"), {});
    ASSERT_EQ(r->rowCount(), 2);
    // Column 0 is ID, so Nome is column 1. The row written inside the transaction has the lower
    // ID.
    EXPECT_EQ(r->value(0, 1).toString(), QStringLiteral("primeira"));
}

TEST(Engine, ReadOnlyQueryRefusesAnythingButOneRead) {
    Banco b;
    // The table must really exist, or the refusals below could be mere "no such table" errors.
    ASSERT_TRUE(b.db->execute(QStringLiteral(
        "CREATE TABLE AuthUser (ID INTEGER PRIMARY KEY, LogonName TEXT, PasswordHashHexa TEXT)")));
    TSQLAmostra a;
    a.Nome = QStringLiteral("Ana");
    b.db->add(a, true, false);

    // Functions, grouping and bound values are all allowed in a read.
    auto ok = b.db->readOnlyQuery(
        QStringLiteral("select upper(Nome) as N, count(*) from Amostra where ID>? group by Nome"), {0});
    ASSERT_TRUE(ok) << b.db->lastErrorText().toStdString();
    EXPECT_EQ(ok->value(0, 0).toString(), QStringLiteral("ANA"));

    // Besides writes, schema changes and a second statement, these cover AuthUser reached in three
    // ways: directly, in lower case through a join, and inside a WITH clause.
    const char* recusadas[] = {
        "delete from Amostra",
        "update Amostra set Nome='x'",
        "insert into Amostra (Nome) values ('x')",
        "select * from Amostra; delete from Amostra",
        "select * from AuthUser",
        "select a.Nome from Amostra a join authuser u on u.ID=a.ID",
        "with t as (select PasswordHashHexa from AuthUser) select * from t",
        "drop table Amostra",
        "pragma writable_schema=1",
        "attach database 'x.db' as x",
        "create table x (a)",
        "begin",
    };
    for (const char* sql : recusadas) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(b.db->readOnlyQuery(QString::fromLatin1(sql), {}), nullptr);
        EXPECT_FALSE(b.db->lastErrorText().isEmpty());
    }
    // None of the refused statements changed the table, the delete hidden behind a select
    // included.
    EXPECT_EQ(b.db->count(TSQLAmostra::Def(), QString(), {}).value_or(0), 1);
}

TEST(Engine, QuickScopeStopsALongOutsideReadThatTheFullBudgetFinishes) {
    Banco b;
    TSQLAmostra a;
    a.Nome = QStringLiteral("Ana");
    const qint64 id = b.db->add(a, true, false);
    // A million steps of a recursive count: far beyond the short budget on any machine.
    const QString longa = QStringLiteral(
        "with recursive c(x) as (select 1 union all select x+1 from c where x<?) select count(*) from c");
    // The trailing comment changes nothing in the result but makes it a different text, and the
    // memory of what ran out goes by the text.
    const QString outra = longa + QStringLiteral(" -- outra");
    {
        orm::Database::QuickScope quick(2);
        EXPECT_EQ(b.db->readOnlyQuery(longa, {1000000}), nullptr);
        // ranOut() is static: it tells the caller why the read failed without needing the scope
        // object.
        EXPECT_TRUE(orm::Database::QuickScope::ranOut());
        EXPECT_FALSE(b.db->lastErrorText().isEmpty());
    }
    {
        // Short reads, outside SQL or the program's own, go on as usual inside the scope.
        orm::Database::QuickScope quick(2);
        // Uses the other text because the first one has already run out and would be refused here.
        auto curta = b.db->readOnlyQuery(outra, {10});
        ASSERT_TRUE(curta) << b.db->lastErrorText().toStdString();
        EXPECT_EQ(curta->value(0, 0).toInt(), 10);
        TSQLAmostra lida;
        EXPECT_TRUE(b.db->retrieve(lida, id));
        // The new scope starts clean although the one before it ran out.
        EXPECT_FALSE(orm::Database::QuickScope::ranOut());
    }
    {
        // The text that ran out is not tried under the short budget again, whatever its values:
        // it fails at once, as if it had run out.
        orm::Database::QuickScope quick(2);
        // Ten steps would fit easily; the refusal comes from the remembered text, not from the
        // work.
        EXPECT_EQ(b.db->readOnlyQuery(longa, {10}), nullptr);
        EXPECT_TRUE(orm::Database::QuickScope::ranOut());
    }
    // Outside the scope the same statement (kept prepared) runs to its end.
    auto inteira = b.db->readOnlyQuery(longa, {1000000});
    ASSERT_TRUE(inteira) << b.db->lastErrorText().toStdString();
    EXPECT_EQ(inteira->value(0, 0).toInt(), 1000000);
    // Once a run with the whole budget fits in the short one, it is tried quickly again (a few
    // tries: a busy machine may stretch one short run past the budget).
    bool deNovo = false;
    for (int tentativa = 0; tentativa < 5 && !deNovo; ++tentativa) {
        // Runs before the scope below is created, so it has the whole budget; finishing fast here
        // is what lets the text be tried quickly again.
        ASSERT_TRUE(b.db->readOnlyQuery(longa, {10}));
        orm::Database::QuickScope quick(2);
        auto curta = b.db->readOnlyQuery(longa, {10});
        // All three must hold: a result came back, it is complete, and the budget did not run out.
        deNovo = curta && curta->value(0, 0).toInt() == 10 && !orm::Database::QuickScope::ranOut();
    }
    EXPECT_TRUE(deNovo);
}

TEST(Engine, BatchIsAllOrNothing) {
    Banco b;
    TSQLAmostra um;
    um.Nome = QStringLiteral("um");
    b.db->add(um, true, false);

    // Operations are collected here and nothing reaches the database until sendBatch(), which runs
    // them in order as one transaction.
    orm::Batch lote;
    TSQLAmostra novo;
    novo.Nome = QStringLiteral("novo");
    lote.add(novo);
    novo.Nome = QStringLiteral("mudou depois"); // the batch took the value already
    um.Nome = QStringLiteral("alterado");
    // The record got its ID from the add() above, and that is the row to be updated.
    lote.update(um);
    std::vector<qint64> ids;
    ASSERT_TRUE(b.db->sendBatch(lote, &ids)) << b.db->lastErrorText().toStdString();
    // One entry for each operation, in order: the new ID for an insert and 0 for an update.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 0);
    TSQLAmostra l;
    b.db->retrieve(l, 2);
    EXPECT_EQ(l.Nome, QStringLiteral("novo"));

    orm::Batch ruim;
    // This delete would succeed on its own, so finding row 1 later proves that it was undone.
    ruim.remove(TSQLAmostra::Def(), 1);
    TSQLAmostra fantasma;
    fantasma.ID = 77; // no such row: the update fails and the delete before it is undone
    ruim.update(fantasma);
    EXPECT_FALSE(b.db->sendBatch(ruim, &ids));
    // Operations are counted from 1 in the message, so the failed update is number 2.
    EXPECT_TRUE(b.db->lastErrorText().contains(QStringLiteral("batch operation 2")));
    EXPECT_TRUE(b.db->retrieve(l, 1));
    // The row has the value from the first batch, so only the failed batch was undone.
    EXPECT_EQ(l.Nome, QStringLiteral("alterado"));
}

TEST(Engine, WorkAfterCommitWaitsForTheCommitAndIsDroppedOnRollback) {
    Banco b;
    QStringList feito;
    // The hook runs before the row is removed, too early for work that relies on the delete having
    // happened, so it hands that work to afterCommit(). The ID is captured by value because the
    // work runs after the hook has returned.
    b.db->setChangeHook([&](orm::Change c, const orm::TableDef&, qint64 id) {
        if (c == orm::Change::Delete)
            b.db->afterCommit([&feito, id] { feito << QString::number(id); });
    });
    for (int i = 0; i < 4; ++i) {
        TSQLAmostra a;
        b.db->add(a, true, false);
    }
    EXPECT_TRUE(b.db->remove(TSQLAmostra::Def(), 1)); // no transaction: right after the delete
    EXPECT_EQ(feito, QStringList{"1"});

    ASSERT_TRUE(b.db->transactionBegin());
    b.db->remove(TSQLAmostra::Def(), 2);
    // The row is deleted but the transaction is still open, so the work for row 2 is waiting.
    EXPECT_EQ(feito, QStringList{"1"});
    ASSERT_TRUE(b.db->commit());
    EXPECT_EQ(feito, (QStringList{"1", "2"}));

    ASSERT_TRUE(b.db->transactionBegin());
    b.db->remove(TSQLAmostra::Def(), 3);
    ASSERT_TRUE(b.db->rollback());
    // The rollback dropped the work for row 3 along with its delete.
    EXPECT_EQ(feito, (QStringList{"1", "2"}));
    TSQLAmostra l;
    EXPECT_TRUE(b.db->retrieve(l, 3));

    orm::Batch lote;
    lote.remove(TSQLAmostra::Def(), 3);
    TSQLAmostra fantasma;
    fantasma.ID = 99;
    // No row 99 exists, so this update fails and takes the delete before it along, together with
    // the work that delete had queued.
    lote.update(fantasma);
    EXPECT_FALSE(b.db->sendBatch(lote, nullptr));
    EXPECT_EQ(feito, (QStringList{"1", "2"}));
    orm::Batch bom;
    bom.remove(TSQLAmostra::Def(), 3);
    bom.remove(TSQLAmostra::Def(), 4);
    EXPECT_TRUE(b.db->sendBatch(bom, nullptr));
    // A batch counts as one transaction, and its queued work runs in the order of the operations.
    EXPECT_EQ(feito, (QStringList{"1", "2", "3", "4"}));
}

TEST(Engine, AnotherOwnersTransactionMakesCallsWaitThenTimesOutOrIsAbandoned) {
    Banco b;
    // The first limit is how long a call waits for another owner, the second how long a
    // transaction may stay unused before a waiting caller rolls it back. With 0 for the second,
    // the wait below ends in an error and the transaction survives.
    b.db->setWaitLimits(200, 0);
    {
        // The transaction belongs to owner 7 and not to this scope: it stays open when the block
        // ends, and a later scope with the same number finds it again.
        orm::Database::OwnerScope sessao(7);
        ASSERT_TRUE(b.db->transactionBegin());
        TSQLAmostra a;
        a.Nome = QStringLiteral("da sessão 7");
        b.db->add(a, true, false);
    }
    // Another owner (this thread) waits, then gives up with a clear error.
    TSQLAmostra outra;
    // 0 means that nothing was inserted; a real ID is greater than 0.
    EXPECT_EQ(b.db->add(outra, true, false), 0);
    EXPECT_TRUE(b.db->lastErrorText().contains(QStringLiteral("busy")));
    // The answer is for the current owner, which is why the same question gives true under owner 7
    // below.
    EXPECT_FALSE(b.db->inTransaction());
    {
        orm::Database::OwnerScope sessao(7);
        EXPECT_TRUE(b.db->inTransaction());
    }
    // The session ends: its transaction is rolled back and the others go on.
    b.db->rollbackOwner(7);
    EXPECT_EQ(b.db->count(TSQLAmostra::Def(), QString(), {}).value_or(-1), 0);

    // A transaction left unused is rolled back by the next caller that waits for it.
    b.db->setWaitLimits(5000, 50);
    {
        orm::Database::OwnerScope sessao(8);
        ASSERT_TRUE(b.db->transactionBegin());
        TSQLAmostra a;
        b.db->add(a, true, false);
    }
    TSQLAmostra depois;
    EXPECT_GT(b.db->add(depois, true, false), 0);
    // The insert of owner 8 was undone; the one row is the caller's own.
    EXPECT_EQ(b.db->count(TSQLAmostra::Def(), QString(), {}).value_or(-1), 1);
    {
        orm::Database::OwnerScope sessao(8);
        // Owner 8 learns of the lost transaction here: the commit fails and does not pretend that
        // its insert was kept.
        EXPECT_FALSE(b.db->commit()); // nothing left to commit
    }
}

TEST(ResultTable, FillOneCopiesRowsIntoTheRecord) {
    Banco b;
    for (const char* n : {"b", "A", "c"}) {
        TSQLAmostra a;
        a.Nome = QString::fromLatin1(n);
        b.db->add(a, true, false);
    }
    TSQLAmostra a;
    // The record holds the result and serves as the buffer for its rows: fillOne() copies the next
    // row into the fields and returns false after the last.
    a.setFillTable(b.db->select(TSQLAmostra::Def(), {}, QString(), {}));
    a.fillTable()->sort({QStringLiteral("Nome")}, {true});
    QStringList nomes;
    while (a.fillOne())
        nomes << a.Nome + QString::number(a.ID);
    // The ID after the name shows that sorting moves whole rows: "A" was inserted second and still
    // has ID 2.
    EXPECT_EQ(nomes, (QStringList{"A2", "b1", "c3"}));
    // Sorting by a column that the result does not have throws, unlike the database calls, which
    // report errors through their result.
    EXPECT_THROW(a.fillTable()->sort({QStringLiteral("Nada")}, {}), std::invalid_argument);
}
