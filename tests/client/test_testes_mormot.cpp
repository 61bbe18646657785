// The developer test screen's actions against the real server: every action works on rows of its
// own test domain only, so black-list rows of a real installation survive "Batch UPD" and
// "Parallel Delete"; the background actions run over a connection of their own and report on the
// thread that started them. Also the repair of customer addresses without a customer.
#include "cliente_teste.h"

#include "client/logic/untTestesMormotLogica.h"
#include "model/dbClientes.h"
#include "model/dbListaNegra.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class TestesMormotTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        agente = NovoAgente(QStringLiteral("PC1"));
    }
    qint64 CriaListaNegra(const QString& email) {
        TSQLListaNegra l;
        l.Email = email;
        return admin->add(l, true, false);
    }
    // Email of every black-list row, by ID.
    QMap<qint64, QString> ListaNegra() {
        QMap<qint64, QString> m;
        auto t = admin->select(TSQLListaNegra::Def(), {QStringLiteral("ID"), QStringLiteral("Email")},
                               QString(), {});
        EXPECT_TRUE(t);
        if (!t)
            return m;
        const int id = t->columnIndex(u"ID"), email = t->columnIndex(u"Email");
        for (int r = 0; r < t->rowCount(); ++r)
            m.insert(t->value(r, id).toLongLong(), t->value(r, email).toString());
        return m;
    }
    int Teste(const QMap<qint64, QString>& m) {
        int n = 0;
        for (const QString& e : m)
            n += e.endsWith(QLatin1Char('@') + TTestesMormot::DominioTeste());
        return n;
    }
    std::unique_ptr<Agente> agente;
};

} // namespace

TEST_F(TestesMormotTeste, EveryActionTouchesOnlyTheTestDomainRows) {
    const qint64 real1 = CriaListaNegra(QStringLiteral("spam@golpe.com"));
    const qint64 real2 = CriaListaNegra(QStringLiteral("ofertas@lixo.net"));
    ASSERT_GT(real2, real1);
    TTestesMormot t(agente->sessao);
    QSignalSpy fim(&t, &TTestesMormot::Terminou);
    QList<int> lote;
    QObject::connect(&t, &TTestesMormot::LoteTerminou, [&](int N, const TResultado&) { lote << N; });
    const auto Lote = [&](bool Pedido) {
        EXPECT_TRUE(Pedido);
        EXPECT_TRUE(t.Espera());
        return lote.isEmpty() ? -2 : lote.takeLast();
    };

    EXPECT_EQ(Lote(t.BatchAdd(5)), 5);
    auto m = ListaNegra();
    EXPECT_EQ(Teste(m), 5);
    EXPECT_EQ(m.size(), 7);

    // The background insert: its own connection, in a transaction, its end on this thread.
    ASSERT_TRUE(t.TransactionAdd(4));
    EXPECT_FALSE(t.TransactionAdd(1)); // one background action at a time
    ASSERT_TRUE(Espera([&] { return fim.size() == 1; }));
    EXPECT_EQ(fim[0][0].toString(), QStringLiteral("acabou transaction"));
    EXPECT_TRUE(fim[0][1].toBool()) << fim[0][2].toString().toStdString();
    EXPECT_FALSE(t.Ocupado());
    m = ListaNegra();
    EXPECT_EQ(Teste(m), 9);

    // The update gives the test rows new addresses (still of the test domain); the others stay.
    const auto antes = m;
    EXPECT_EQ(Lote(t.BatchUpd()), 9);
    m = ListaNegra();
    EXPECT_EQ(Teste(m), 9);
    for (auto it = antes.begin(); it != antes.end(); ++it)
        if (it.key() == real1 || it.key() == real2)
            EXPECT_EQ(m.value(it.key()), it.value());
        else
            EXPECT_NE(m.value(it.key()), it.value());

    // The parallel delete removes the test rows only.
    ASSERT_TRUE(t.ParallelDelete());
    ASSERT_TRUE(Espera([&] { return fim.size() == 2; }));
    EXPECT_EQ(fim[1][0].toString(), QStringLiteral("acabou"));
    EXPECT_TRUE(fim[1][1].toBool()) << fim[1][2].toString().toStdString();
    m = ListaNegra();
    EXPECT_EQ(m.keys(), (QList<qint64>{real1, real2}));
    EXPECT_EQ(Lote(t.BatchUpd()), 0);
}

TEST_F(TestesMormotTeste, ABackgroundActionThatCannotConnectReportsItsError) {
    TTestesMormot t(agente->sessao);
    QSignalSpy fim(&t, &TTestesMormot::Terminou);
    s->mata();
    ASSERT_TRUE(t.TransactionAdd(2));
    ASSERT_TRUE(Espera([&] { return fim.size() == 1; }));
    EXPECT_FALSE(fim[0][1].toBool());
    EXPECT_FALSE(fim[0][2].toString().isEmpty());
    EXPECT_FALSE(t.Ocupado());
}

TEST_F(TestesMormotTeste, AddressesWithoutACustomerGetOne) {
    for (const auto& [email, cliente] : {std::pair{"ana@empresa.com.br", 0}, std::pair{"bruno@x.com", 0}}) {
        TSQLClientesEmails e;
        e.Email = QString::fromLatin1(email);
        e.ID_Cliente = cliente;
        ASSERT_GT(admin->add(e, true, false), 0);
    }
    TTestesMormot t(agente->sessao);
    QSignalSpy corrigidos(&t, &TTestesMormot::CorrecaoTerminou);
    const auto Corrige = [&] {
        EXPECT_TRUE(t.CorrigeClientesEmBranco());
        EXPECT_TRUE(t.Espera());
        return corrigidos.isEmpty() ? -1 : corrigidos.takeLast()[0].toInt();
    };
    EXPECT_EQ(Corrige(), 2);
    auto emails = admin->select(TSQLClientesEmails::Def(),
                                {QStringLiteral("Email"), QStringLiteral("ID_Cliente")}, QString(), {});
    ASSERT_TRUE(emails);
    const int colEmail = emails->columnIndex(u"Email"), colCliente = emails->columnIndex(u"ID_Cliente");
    ASSERT_TRUE(emails);
    ASSERT_EQ(emails->rowCount(), 2);
    for (int r = 0; r < 2; ++r) {
        TSQLClientes c;
        ASSERT_TRUE(admin->retrieve(c, emails->value(r, colCliente).toLongLong()))
            << emails->value(r, colCliente).toString().toStdString();
        EXPECT_EQ(c.Nome, emails->value(r, colEmail).toString().section(QLatin1Char('@'), 0, 0));
    }
    EXPECT_EQ(Corrige(), 0);
}
