// Queries of the query model run by the server process over HTTP, the way a client's report runs
// them: the generated SQL with its parameters, a list parameter bound one value per item, and the
// read-only route refusing the account tables.
#include "model/dbCaixas.h"
#include "model/dbTickets.h"
#include "platform/orm/DateTime.h"
#include "reports/dmRelatorio.h"
#include "reports/logic/untConsulta.h"
#include "servidor_teste.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ConsultasServidor, ConsultaGeradaRodaNoServidorComListaLigadaPorItem) {
    QTemporaryDir raiz;
    ASSERT_TRUE(raiz.isValid());
    ServidorTeste servidor(raiz.path(), QStringLiteral("consultas"));
    servidor.gravaIniPadrao(
        QStringLiteral("SenhaAdminInicial=Senha Inicial\nPortaRelatorios=%1\n").arg(PortaLivre()));
    ASSERT_TRUE(servidor.inicia());
    const auto cliente = servidor.cliente();
    ASSERT_TRUE(cliente->connect());

    qint64 caixas[3] = {};
    for (int i = 0; i < 3; ++i) {
        TSQLCaixas c;
        c.Nome = QStringLiteral("Caixa %1").arg(i + 1);
        caixas[i] = cliente->add(c, true, false);
        ASSERT_GT(caixas[i], 0) << cliente->lastErrorText().toStdString();
    }
    for (int i = 0; i < 12; ++i) {
        TSQLTickets t;
        t.ID_Caixa = int(caixas[i % 3]);
        t.ID_Atendente = 1 + i % 2;
        t.Assunto = i == 5 ? QStringLiteral("O'Brien") : QStringLiteral("Chamado %1").arg(i);
        t.Criado_EM = orm::toDayCount(QDate(2026, 4, 1).addDays(i));
        ASSERT_GT(cliente->add(t, true, false), 0);
    }

    const TModeloDados modelo =
        TModeloDados::DoBanco(*servidor.modelo, {QStringLiteral("AuthUser"), QStringLiteral("AuthGroup"),
                                                 QStringLiteral("Usuarios"), QStringLiteral("GruposAcesso")});
    TConsulta c;
    c.TabelaPrincipal = QStringLiteral("Tickets");
    c.Campos.push_back({QStringLiteral("Tickets"),
                        QStringLiteral("ID_Atendente"),
                        TAgregado::Nenhum,
                        {},
                        TOrdem::Ascendente});
    c.Campos.push_back(
        {QStringLiteral("Tickets"), QStringLiteral("ID"), TAgregado::Conta, QStringLiteral("Total")});
    c.Acha(c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Caixas"), QStringLiteral("Nome"),
                          TOperador::NaLista))
        ->Valor1 = {true, {}};
    const QString entre = c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"),
                                         QStringLiteral("Criado_EM"), TOperador::Entre);
    c.Acha(entre)->Valor1 = {true, {}};
    c.Acha(entre)->Valor2 = {true, {}};
    const QString sql = c.GeraSQL(modelo);

    // Mailboxes 1 and 2 (8 tickets), the first ten days of April (tickets 0..9): 0,1,3,4,6,7,9.
    const auto r = GeraDados(
        *cliente,
        QStringLiteral("Param1=\"Caixa 1,Caixa 2\"\r\nParam2=\"2026-04-01\"\r\nParam3=\"2026-04-10\""), sql);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rowCount(), 2);
    EXPECT_EQ(r->value(0, 0).toInt(), 1);
    EXPECT_EQ(r->value(0, 1).toInt(), 3); // the even ones: 0, 4, 6
    EXPECT_EQ(r->value(1, 0).toInt(), 2);
    EXPECT_EQ(r->value(1, 1).toInt(), 4); // 1, 3, 7, 9

    // A fixed text with a quote, and the account tables stay closed on this route.
    TConsulta aspas;
    aspas.Acha(aspas.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"), QStringLiteral("Assunto")))
        ->Valor1.Texto = QStringLiteral("O'Brien");
    const auto um = GeraDados(*cliente, QString(), aspas.GeraSQL(modelo));
    ASSERT_TRUE(um);
    EXPECT_EQ(um->rowCount(), 1);
    EXPECT_THROW(GeraDados(*cliente, QString(), QStringLiteral("select * from AuthUser")), ErroRelatorio);
}
