// The e-mail flow board window offscreen over the real server: it loads at show without blocking,
// the pause buttons follow the focused row (a mailbox row acts for its user), "Pausar" asks and
// then shows the paused status with the other button enabled, F5 reads the board again, and the
// detail tab charts the focused user's replies.
#include "client/cliente_teste.h"

#include "client/cases/untFluxoEmails.h"
#include "model/dbCaixas.h"
#include "model/dbTickets.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

namespace {

class JanelaFluxoTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        caixa = admin->add(c, true, false);
        ana = CriaUsuario(QStringLiteral("ana"), QStringLiteral("x"), true);
        beto = CriaUsuario(QStringLiteral("beto"), QStringLiteral("x"), false);
        for (int i = 0; i < 3; ++i) {
            TSQLTicketsItem item;
            item.ID_Atendente = int(beto);
            item.ID_Caixa = int(caixa);
            item.Localizacao = tilEntrada;
            admin->add(item, true, false);
        }
        TSQLTicketsItem r;
        r.ID_Atendente = int(beto);
        r.ID_Caixa = int(caixa);
        r.Localizacao = tilArquivo;
        r.Criado_Por = tioInterno;
        r.Enviado_EM = orm::toDayCount(QDateTime(QDate::currentDate(), QTime(10, 30)));
        admin->add(r, true, false);
        a = NovoAgenteComoUsuario(QStringLiteral("SUP"), ana);
    }
    qint64 caixa = 0, ana = 0, beto = 0;
    std::unique_ptr<Agente> a;
};

} // namespace

TEST_F(JanelaFluxoTeste, ButtonsFollowTheFocusedUserAndThePauseShowsAtOnce) {
    TfrmFluxoEmails w(a->sessao);
    w.resize(1000, 600);
    w.show();
    ASSERT_TRUE(
        Espera([&] { return w.Grid->model()->rowCount() == 3 && !w.Logica().Trabalhos().Ocupado(); }));
    // "Administrador" (the installation's), "Agente ana", then "Agente beto" with his mailbox row.
    QAbstractItemModel* m = w.Grid->model();
    const QModelIndex linhaBeto = m->index(2, 0);
    EXPECT_EQ(linhaBeto.data().toString(), QStringLiteral("Agente beto"));
    EXPECT_EQ(m->index(2, Grid_QtdeCasos).data().toInt(), 3);
    EXPECT_TRUE(w.Grid->isColumnHidden(Grid_IDUsuario));
    w.Grid->setCurrentIndex(m->index(0, 0, linhaBeto));
    EXPECT_TRUE(w.btnPause->isEnabled());
    EXPECT_FALSE(w.btnPlay->isEnabled());

    ConfirmaTudo();
    w.btnPause->click();
    ASSERT_TRUE(Espera([&] { return !w.Logica().Trabalhos().Ocupado(); }));
    ASSERT_FALSE(ponte->textos.isEmpty());
    EXPECT_EQ(ponte->textos.first(), QStringLiteral("Confirma a pausa para o usuário \"Agente beto\"?"));
    EXPECT_EQ(m->index(2, Grid_StatusImagem).data().toInt(), 1);
    EXPECT_FALSE(w.btnPause->isEnabled());
    EXPECT_TRUE(w.btnPlay->isEnabled());

    // F5 reads the board again; the focus stays on beto.
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_TRUE(w.Logica().Trabalhos().Ocupado());
    ASSERT_TRUE(Espera([&] { return !w.Logica().Trabalhos().Ocupado(); }));
    EXPECT_EQ(w.Logica().IDUsuario(w.Grid->currentIndex()), beto);
    EXPECT_TRUE(
        m->index(2, Grid_Status).data().toString().startsWith(QStringLiteral("Em Pausa por Agente ana")));

    // The detail tab charts beto's reply of today at 10:30 in the 11:00 bucket.
    w.Grid->setCurrentIndex(m->index(2, 0));
    w.lcgPrincipal->setCurrentIndex(1);
    ASSERT_TRUE(Espera([&] { return !w.Logica().Trabalhos().Ocupado() && w.lbTotalEmails->text() == u"1"; }));
    EXPECT_EQ(w.lbUsuario->text(), QStringLiteral("Agente beto"));
    EXPECT_EQ(w.Graficos().Periodos.value(1),
              QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" 11:00"));
}
