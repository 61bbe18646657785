// The summaries window offscreen over the real server: its four tabs and the last week's dates,
// "Seleção por Grupo" checking that group's users on its own tab only, "Reabrir Selecionados"
// without a selection, and the closed case's body shown and the selected row reopened.
#include "client/cases/casos_teste.h"

#include "client/cases/untResumos.h"
#include "model/dbGruposAcesso.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

namespace {

class JanelaResumosTeste : public CasosTeste {
protected:
    void SetUp() override {
        CasosTeste::SetUp();
        ponte->responde = [](const QString& t) {
            return t.startsWith(QStringLiteral("Confirma")) ? IDYES : IDOK;
        };
        TSQLGruposAcesso g;
        g.Nome = QStringLiteral("Suporte N1");
        grupo = admin->add(g, true, false);
        CriaUsuario(QStringLiteral("BIA"), QStringLiteral("x"), false, int(grupo));
    }
    qint64 grupo = 0;
};

QAction* Acao(QToolButton* b, const QString& texto) {
    for (QAction* a : b->menu()->actions())
        if (a->text() == texto)
            return a;
    return nullptr;
}

} // namespace

TEST_F(JanelaResumosTeste, TabsDatesGroupSelectionAndReopening) {
    const qint64 t = Ticket(0, ttEmail, QDateTime::currentDateTime());
    const qint64 item = Item(t, QStringLiteral("{P1}"), QStringLiteral("Pedido encerrado."));
    TSQLTicketsItem i;
    ASSERT_TRUE(admin->retrieve(i, item));
    i.FechadoManualmente = true;
    i.Localizacao = tilArquivo;
    i.Assunto = QStringLiteral("Encerrado à mão");
    ASSERT_TRUE(admin->update(i));

    TfrmResumos w(sessao());
    w.resize(1200, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w.Logica().Trabalhos().Espera());
    ASSERT_EQ(w.pcResumos->count(), 4);
    EXPECT_EQ(w.pcResumos->tabText(0), QStringLiteral("E-mails Recebidos e Enviados"));
    EXPECT_EQ(w.pcResumos->tabText(3), QStringLiteral("E-mails Fechados Manualmente"));
    EXPECT_EQ(w.pcResumos->currentIndex(), 0);
    EXPECT_EQ(w.edtResumoDataF->date(), QDate::currentDate());
    EXPECT_EQ(w.edtResumoDataI->date(), QDate::currentDate().addDays(-6));
    EXPECT_FALSE(w.btnAbreCaso->isEnabled());

    // The group checks its user on the sent-e-mail tab only.
    QAction* g = Acao(w.btnGrupoResumo, QStringLiteral("Suporte N1"));
    ASSERT_NE(g, nullptr);
    g->trigger();
    EXPECT_EQ(w.cbUsuariosResumo->text(), QStringLiteral("Agente BIA"));
    EXPECT_EQ(w.cbUsuariosEmails->text(), QStringLiteral("(todos os usuários)"));
    Acao(w.btnGrupoResumo, QStringLiteral("(Limpar Seleção)"))->trigger();
    EXPECT_EQ(w.cbUsuariosResumo->text(), QStringLiteral("(todos os usuários)"));

    // Closed by hand: nothing selected, then the row's body, then the row reopened.
    w.pcResumos->setCurrentIndex(3);
    w.btnReabrirClick();
    EXPECT_EQ(ponte->textos.value(0), QStringLiteral("Nenhum e-mail selecionado!"));
    w.btnFechados_VisualizarClick();
    ASSERT_TRUE(w.Logica().Trabalhos().Espera());
    ASSERT_EQ(w.GridFechados->model()->rowCount(), 1);
    w.GridFechados->selectRow(0);
    ASSERT_TRUE(w.Logica().Trabalhos().Espera());
    EXPECT_EQ(w.mmoCorpoFechado->toPlainText(), QStringLiteral("Pedido encerrado.\n"));
    w.btnReabrirClick();
    ASSERT_TRUE(w.Logica().Trabalhos().Espera());
    EXPECT_EQ(w.GridFechados->model()->rowCount(), 0);
    ASSERT_TRUE(admin->retrieve(i, item));
    EXPECT_FALSE(i.FechadoManualmente);
}

// Every date field of the summaries takes the date typed in dd/mm/aaaa, after a click anywhere in it
// or a Tab into it; an unfinished date ("12/02/5") leaves the date the field had.
TEST_F(JanelaResumosTeste, EveryDateFieldTakesTheDateTyped) {
    TfrmResumos w(sessao());
    w.resize(1200, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w.Logica().Trabalhos().Espera());
    const std::pair<int, QDateEdit*> campos[] = {
        {0, w.edtEmailsDataI},    {0, w.edtEmailsDataF},    {1, w.edtResumoDataI},   {1, w.edtResumoDataF},
        {2, w.edtRejeicoesDataI}, {2, w.edtRejeicoesDataF}, {3, w.edtFechadosDataI}, {3, w.edtFechadosDataF},
    };
    struct Caso {
        const char* teclas;
        QDate esperada;
    };
    const QDate antes(2026, 1, 18);
    const Caso casos[] = {
        {"11/01/2026", QDate(2026, 1, 11)}, {"12/02/5", antes}, {"12/02/26", QDate(2026, 2, 12)}};
    for (const auto& [aba, campo] : campos) {
        w.pcResumos->setCurrentIndex(aba);
        for (const Caso& c : casos) {
            SCOPED_TRACE(campo->objectName().toStdString() + " " + c.teclas);
            campo->setDate(antes);
            QLineEdit* texto = campo->findChild<QLineEdit*>();
            QTest::mouseClick(texto, Qt::LeftButton, {}, QPoint(4, texto->height() / 2));
            ASSERT_TRUE(campo->hasFocus());
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.teclas));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(campo->date(), c.esperada);
            EXPECT_EQ(texto->text(), c.esperada.toString(QStringLiteral("dd/MM/yyyy")));
        }
    }
}
