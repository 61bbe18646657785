// platform/firebird against a private Firebird server: WIN1252 text both ways through the common
// decoder, text blobs, parameters and nulls, generators, transactions, and the errors of a wrong
// password and of a stopped server.
#include "common/untFuncoesGerais.h"
#include "peers/FirebirdPeer.h"
#include "platform/firebird/FirebirdConnection.h"

#include <gtest/gtest.h>

namespace {

// The apostrophe and the @ have to survive whatever quoting the account setup and the log-on
// apply. The server is started with this same constant that params() sends, so the two can't drift
// apart.
const QString kPassword = QStringLiteral("s3nh@'Priv");

// One server and one database serve the whole suite, and each test opens its own connections
// through params(). Rows therefore outlive a test: the tests delete the ids they are about to use
// instead of expecting an empty table.
class FirebirdConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peer_ = new peers::FirebirdPeer;
        QString error;
        // The || runs createDatabase() only after a successful start, so error holds the message
        // of the step that failed.
        if (!peer_->start(kPassword, &error) ||
            !peer_->createDatabase(
                QStringLiteral("legado"),
                QStringLiteral("create table textos (id integer not null primary key, "
                               "nome varchar(60), corpo blob sub_type text, valor numeric(9,2), "
                               "quando timestamp);\ncreate generator GEN_TEXTOS_ID;"),
                &error))
            startError_ = new QString(error);
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
        delete startError_;
        startError_ = nullptr;
    }
    // The streamed message is evaluated only when the assertion fails, so the null pointer of a
    // good start is not dereferenced. Being an ASSERT in SetUp(), a failure also keeps the test
    // body from running.
    void SetUp() override { ASSERT_EQ(startError_, nullptr) << startError_->toStdString(); }

    static firebird::Params params(const QString& charset = QStringLiteral("WIN1252")) {
        firebird::Params p;
        p.server = peer_->server();
        p.database = peer_->databasePath(QStringLiteral("legado"));
        p.user = QStringLiteral("SYSDBA");
        p.password = kPassword;
        p.charset = charset;
        // The codec has to match the connection's character set. For UTF8 the default codec of
        // Params stays in place, since the WIN1252 pair would misread those bytes.
        if (charset == QLatin1String("WIN1252"))
            p.codec = firebird::TextCodec{DeWindows1252, ParaWindows1252};
        return p;
    }

    static peers::FirebirdPeer* peer_;
    // Null means that the server and the database are ready; otherwise it owns the text that
    // SetUp() prints.
    static QString* startError_;
};

peers::FirebirdPeer* FirebirdConnectionTest::peer_ = nullptr;
QString* FirebirdConnectionTest::startError_ = nullptr;

TEST_F(FirebirdConnectionTest, Win1252TextAndBlobsRoundTripAndReachTheServerAsWin1252) {
    const QString texto = QStringLiteral("€ “ ” – ç");
    // 9 characters times 20000 make 180000 bytes in WIN1252. A Firebird segment holds at most
    // 65535 bytes, so at least three are needed, and the read has to join them in order.
    const QString longo = texto.repeated(20000); // several blob segments
    {
        // The inner block ends this connection before the second one looks, so what the second
        // reads has been committed although begin() was never called.
        firebird::Connection c;
        c.connect(params());
        c.execute(QStringLiteral("delete from textos"));
        c.execute(
            QStringLiteral("insert into textos (id, nome, corpo, valor, quando) values (?, ?, ?, ?, ?)"),
            {1, texto, firebird::Value::blob(longo), QStringLiteral("12.50"),
             QStringLiteral("2024-03-05 10:20:30")});
        const auto rows =
            c.query(QStringLiteral("select nome, corpo, valor, quando from textos where id = ?"), {1});
        ASSERT_EQ(rows.size(), 1);
        // Firebird stores unquoted column names in upper case. Asking once for NOME and once for
        // corpo shows that the lookup by name ignores case.
        EXPECT_EQ(rows[0][QStringLiteral("NOME")].text(), texto);
        EXPECT_EQ(rows[0][QStringLiteral("corpo")].text(), longo);
        EXPECT_EQ(rows[0][2].text(), QStringLiteral("12.50"));
        EXPECT_EQ(rows[0][3].text(), QStringLiteral("2024-03-05 10:20:30"));
    }
    // Read through a UTF8 connection, the server transliterates what it holds as WIN1252.
    firebird::Connection utf8;
    utf8.connect(params(QStringLiteral("UTF8")));
    const auto rows = utf8.query(QStringLiteral("select nome, octet_length(nome) from textos where id = 1"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].text(), texto);
    // The text is five signs and four spaces, 9 in all. Stored as UTF-8 it would take 18 bytes, so
    // 9 shows that the server holds real WIN1252 and not bytes passed through unconverted.
    EXPECT_EQ(rows[0][1].toInt(), 9); // one byte a character in WIN1252
}

TEST_F(FirebirdConnectionTest, NullsGoBothWays) {
    firebird::Connection c;
    c.connect(params());
    c.execute(QStringLiteral("delete from textos where id = 2"));
    c.execute(QStringLiteral("insert into textos (id, nome, corpo) values (?, ?, ?)"),
              {2, firebird::Value(), firebird::Value()});
    // The insert sends nulls for nome and corpo and leaves valor out, so the loop covers a null
    // text, a null blob and a column that was never given.
    const auto rows = c.query(QStringLiteral("select nome, corpo, valor from textos where id = 2"));
    ASSERT_EQ(rows.size(), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rows[0][i].isNull()) << i;
}

TEST_F(FirebirdConnectionTest, GeneratorsCountUpAndRefuseOddNames) {
    firebird::Connection c;
    c.connect(params());
    const qint64 first = c.nextValue(QStringLiteral("GEN_TEXTOS_ID"));
    EXPECT_EQ(c.nextValue(QStringLiteral("GEN_TEXTOS_ID")), first + 1);
    // The name carries the rest of a statement, so it must not be pasted into the SQL as it
    // stands. The next name is well formed but unknown, which has to end in the same error type.
    EXPECT_THROW(c.nextValue(QStringLiteral("GEN_TEXTOS_ID, 1) from rdb$database; --")), firebird::Error);
    EXPECT_THROW(c.nextValue(QStringLiteral("GEN_NAO_EXISTE")), firebird::Error);
}

TEST_F(FirebirdConnectionTest, TransactionsCommitOrRollBack) {
    firebird::Connection c;
    c.connect(params());
    c.execute(QStringLiteral("delete from textos where id in (10, 11)"));
    c.begin();
    c.execute(QStringLiteral("insert into textos (id, nome) values (10, 'desfeito')"));
    c.rollback();
    c.begin();
    c.execute(QStringLiteral("insert into textos (id, nome) values (11, 'gravado')"));
    EXPECT_TRUE(c.inTransaction());
    c.commit();
    EXPECT_FALSE(c.inTransaction());
    const auto rows = c.query(QStringLiteral("select id from textos where id in (10, 11)"));
    // Row 10 went with the rollback and row 11 was committed, so exactly one row is left.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toInt(), 11);
    // A failing statement inside a transaction leaves it open for the caller to roll back.
    c.begin();
    // Id 11 was committed above, so the primary key refuses it.
    EXPECT_THROW(c.execute(QStringLiteral("insert into textos (id) values (11)")), firebird::Error);
    EXPECT_TRUE(c.inTransaction());
    c.rollback();
}

TEST_F(FirebirdConnectionTest, AStatementRunAgainInATransactionTakesEachRunsValuesAndIsFreedAtItsEnd) {
    firebird::Connection c;
    c.connect(params());
    c.execute(QStringLiteral("create table repetidos (id integer, nome varchar(60))"));
    const QString insert = QStringLiteral("insert into repetidos (id, nome) values (?, ?)");
    // The order matters: 5 characters, then 40, then null, then text again. A buffer or null flag
    // kept from the run before would cut the second name or spoil a later one.
    const QList<QList<firebird::Value>> linhas{
        {1, QStringLiteral("curto")},
        {2, QStringLiteral("um nome bem mais comprido que o primeiro")},
        {3, firebird::Value()},
        {4, QStringLiteral("ação")}};
    c.begin();
    for (const auto& linha : linhas)
        c.execute(insert, linha);
    // A failing run leaves the statement usable for the next one.
    EXPECT_THROW(c.execute(insert, {5, QString(61, u'x')}), firebird::Error);
    c.execute(insert, {6, QStringLiteral("depois da falha")});
    c.commit();
    const auto rows = c.query(QStringLiteral("select id, nome from repetidos order by id"));
    // Ids 1 to 4 and 6 are stored. Id 5 failed because 61 characters do not fit varchar(60), so
    // the sorted result has id 6 at index 4.
    ASSERT_EQ(rows.size(), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i][0].toInt(), linhas[i][0].toInt());
        EXPECT_EQ(rows[i][1].isNull(), linhas[i][1].isNull());
        EXPECT_EQ(rows[i][1].text(), linhas[i][1].text());
    }
    EXPECT_EQ(rows[4][1].text(), QStringLiteral("depois da falha"));
    // No statement of the ended transaction keeps the table in use: another connection drops it.
    firebird::Connection outra;
    // The first connection is still open here, so it is the commit, not a disconnect, that has to
    // release the table.
    outra.connect(params());
    EXPECT_NO_THROW(outra.execute(QStringLiteral("drop table repetidos")));
}

TEST_F(FirebirdConnectionTest, ErrorsCarryTheServersMessage) {
    firebird::Connection c;
    c.connect(params());
    try {
        c.query(QStringLiteral("select * from tabela_que_nao_existe"));
        FAIL() << "no error";
    } catch (const firebird::Error& e) {
        // The server folds the unquoted name to upper case, so the message is searched for that
        // form.
        EXPECT_TRUE(e.message().contains(QStringLiteral("TABELA_QUE_NAO_EXISTE"))) << e.what();
    }
    // One placeholder and no value must give an error.
    EXPECT_THROW(c.query(QStringLiteral("select id from textos where id = ?"), {}), firebird::Error);
}

TEST_F(FirebirdConnectionTest, AWrongPasswordIsRefused) {
    auto p = params();
    p.password = QStringLiteral("errada");
    firebird::Connection c;
    try {
        c.connect(p);
        FAIL() << "connected with a wrong password";
    } catch (const firebird::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("password"), Qt::CaseInsensitive)) << e.what();
    }
    EXPECT_FALSE(c.connected());
}

TEST_F(FirebirdConnectionTest, AStoppedServerIsReported) {
    // This connection is opened before the stop, so the test covers both a new connection and one
    // that loses its server while open.
    firebird::Connection before;
    before.connect(params());
    peer_->stop();
    firebird::Connection c;
    try {
        c.connect(params());
        FAIL() << "connected to a stopped server";
    } catch (const firebird::Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_THROW(before.query(QStringLiteral("select 1 from rdb$database")), firebird::Error);
    // Disconnecting must also work when the server behind the connection is gone, and must leave
    // the object disconnected.
    before.disconnect();
    EXPECT_FALSE(before.connected());
    QString error;
    // The server is shared by the suite, so it has to run again before another test connects.
    ASSERT_TRUE(peer_->restart(&error)) << error.toStdString();
}

TEST(FirebirdTarget, ServerAndPathOrPathAlone) {
    firebird::Params p;
    p.server = QStringLiteral("10.0.0.5/3051");
    p.database = QStringLiteral("/dados/legado.fdb");
    EXPECT_EQ(firebird::Connection::target(p), QStringLiteral("10.0.0.5/3051:/dados/legado.fdb"));
    p.server.clear();
    EXPECT_EQ(firebird::Connection::target(p), QStringLiteral("/dados/legado.fdb"));
    firebird::Connection c;
    p.database.clear();
    // With neither server nor path there is nothing to attach to. The test needs no server, so it
    // is not part of the fixture.
    EXPECT_THROW(c.connect(p), firebird::Error);
}

TEST(Windows1252, EncodesAndDecodesTheWholeTable) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    // The table includes the zero byte and the five codes that Windows-1252 leaves unassigned. For
    // an exact round trip each of them needs a character of its own, and the length must not be
    // taken from a terminator.
    EXPECT_EQ(ParaWindows1252(DeWindows1252(all)), all);
    // A character outside the table becomes a question mark instead of being dropped.
    EXPECT_EQ(ParaWindows1252(QStringLiteral("€ç日")), QByteArray("\x80\xE7?"));
}

} // namespace
