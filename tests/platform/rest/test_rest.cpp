// The HTTP service and its client against each other on 127.0.0.1.
#include "sample.h"

#include <QDateTime>

#include <thread>

TEST(Rest, TimeStampNeedsNoSession) {
    Servico s;
    auto c = s.cliente();
    QString ts;
    EXPECT_TRUE(c->timeStamp(&ts));
    EXPECT_GT(ts.toLongLong(), 0);
    EXPECT_FALSE(c->isConnected());
    TSQLNota n;
    EXPECT_FALSE(c->retrieve(n, 1));
    EXPECT_TRUE(c->lastErrorText().contains(QStringLiteral("Forbidden")));
}

TEST(Rest, RecordsRoundTripThroughHttp) {
    Servico s;
    auto c = s.cliente();
    ASSERT_TRUE(c->connect()) << c->lastErrorText().toStdString();

    TSQLNota n;
    n.Texto = QStringLiteral("Olá \"mundo\" 'aspas' -- ; :x ?");
    n.Numero = -42;
    n.Lida = true;
    n.Quando = orm::toDayCount(QDateTime(QDate(2026, 12, 16), QTime(10, 11, 12)));
    n.Valor = 3.25;
    const qint64 id = c->add(n, true, false);
    ASSERT_GT(id, 0) << c->lastErrorText().toStdString();
    EXPECT_TRUE(c->lastErrorText().isEmpty());

    TSQLNota l;
    ASSERT_TRUE(c->retrieve(l, id));
    EXPECT_EQ(l.Texto, n.Texto);
    EXPECT_EQ(l.Numero, -42);
    EXPECT_TRUE(l.Lida);
    EXPECT_DOUBLE_EQ(l.Quando, n.Quando);
    EXPECT_DOUBLE_EQ(l.Valor, 3.25);

    l.Numero = 7;
    EXPECT_TRUE(c->update(l));
    auto t = c->select(TSQLNota::Def(), {QStringLiteral("Texto"), QStringLiteral("Numero")}, QStringLiteral("Texto=?"),
                       {n.Texto});
    ASSERT_TRUE(t);
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(t->value(0, 2).toInt(), 7);
    EXPECT_EQ(c->count(TSQLNota::Def(), QStringLiteral("Numero>?"), {5}).value_or(-1), 1);

    TSQLNota forcado;
    forcado.ID = 900;
    EXPECT_EQ(c->add(forcado, true, true), 900);
    TSQLNota vazio;
    EXPECT_GT(c->add(vazio, false, false), 900);

    EXPECT_TRUE(c->remove(TSQLNota::Def(), id));
    EXPECT_FALSE(c->retrieve(l, id));
    EXPECT_TRUE(c->lastErrorText().startsWith(QStringLiteral("404")));
    TSQLNota fantasma;
    fantasma.ID = 12345;
    EXPECT_FALSE(c->update(fantasma));
}

TEST(Rest, LargeResultsComeDeflatedAndIntact) {
    Servico s;
    auto c = s.cliente();
    ASSERT_TRUE(c->connect());
    orm::Batch b;
    for (int i = 0; i < 500; ++i) {
        TSQLNota n;
        n.Texto = QStringLiteral("linha %1 com acentuação").arg(i);
        n.Numero = i;
        b.add(n);
    }
    std::vector<qint64> ids;
    ASSERT_TRUE(c->sendBatch(b, &ids)) << c->lastErrorText().toStdString();
    ASSERT_EQ(ids.size(), 500u);
    EXPECT_EQ(ids.back(), 500);
    auto t = c->select(TSQLNota::Def(), {}, QStringLiteral("order by ID"), {});
    ASSERT_TRUE(t);
    ASSERT_EQ(t->rowCount(), 500);
    EXPECT_EQ(t->value(499, t->columnIndex(u"Texto")).toString(), QStringLiteral("linha 499 com acentuação"));
}
