// The register windows offscreen over the real server: the bar's Ctrl shortcuts (also with the
// focus in an editor), save and cancel taking the navigation buttons' place while editing, an edit
// refused without the right (the editor goes back), "Inserir Variáveis" at the caret, and the
// signature picker's buttons, preview and Esc; the log viewer and the new-task notice.
#include "client/cliente_teste.h"

#include "client/email/untAssinaturas.h"
#include "client/email/untInsereAssinaturas.h"
#include "client/untAvisoNovaTarefa.h"
#include "client/untLogs.h"
#include "model/dbAssinaturas.h"
#include "model/dbLogs.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Each test starts with a server, an administrator session and two signatures with IDs 3 and 8.
// The IDs leave a gap, so a check for 8 cannot pass by mistaking a row position for an ID.
class JanelasCadastroTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        agente = NovoAdministrador();
        for (const auto& [id, descricao, texto] :
             {std::tuple{3, "Cordial", "Prezado cliente,"}, std::tuple{8, "Suporte", "Equipe de suporte"}}) {
            TSQLAssinaturas a;
            a.ID = id;
            a.Descricao = QString::fromUtf8(descricao);
            a.Texto = QString::fromUtf8(texto);
            // The ID is set beforehand, and the add must give back that same one. A fatal failure
            // here ends SetUp, and GoogleTest then skips the test body.
            ASSERT_EQ(admin->add(a, true, true), id);
        }
    }
    // Reads the row through the admin connection rather than the window, so it shows what the
    // server really holds. It uses EXPECT because ASSERT needs a void function; after a failed
    // read the test carries on.
    QString TextoGuardado(qint64 id) {
        TSQLAssinaturas a;
        EXPECT_TRUE(admin->retrieve(a, id));
        return a.Texto;
    }

    // The windows are locals of the test bodies, so they are destroyed before this member and the
    // session they were given.
    std::unique_ptr<Agente> agente;
};

} // namespace

TEST_F(JanelasCadastroTeste, TheSignatureRegisterNavigatesEditsAndSavesFromTheKeyboard) {
    TfrmAssinaturas janela(agente->sessao);
    janela.resize(900, 600);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    // Each row comes (and goes) by job.
    const auto carregou = [&] { ASSERT_TRUE(janela.Trabalhos().Espera()); };
    // The ASSERT inside the lambda leaves only the lambda: a failed wait marks the test as failed,
    // but the lines below still run.
    carregou();
    EXPECT_EQ(janela.edtID->text(), QStringLiteral("3"));
    EXPECT_EQ(janela.edtDescricao->text(), QStringLiteral("Cordial"));
    EXPECT_FALSE(janela.btnSalva->isVisible());
    EXPECT_TRUE(janela.btnProximo->isVisible());

    // Ctrl+Right with the focus in a text editor still moves to the next row.
    janela.edtDescricao->setFocus();
    QTest::keyClick(janela.edtDescricao, Qt::Key_Right, Qt::ControlModifier);
    carregou();
    EXPECT_EQ(janela.IDAtual(), 8);
    EXPECT_EQ(janela.mmoTexto->toPlainText(), QStringLiteral("Equipe de suporte"));
    // Inside a multi-line editor Ctrl+Home would normally move the caret to the start of the text;
    // here it must reach the bar and go to the first row.
    QTest::keyClick(janela.mmoTexto, Qt::Key_Home, Qt::ControlModifier);
    carregou();
    EXPECT_EQ(janela.IDAtual(), 3);
    QTest::keyClick(janela.edtDescricao, Qt::Key_End, Qt::ControlModifier);
    carregou();
    EXPECT_EQ(janela.IDAtual(), 8);

    // Typing puts the row into editing: save and cancel show, the navigation hides.
    janela.mmoTexto->setFocus();
    // textCursor() returns a copy, so moving it has no effect on the editor until setTextCursor
    // hands it back.
    QTextCursor cursor = janela.mmoTexto->textCursor();
    cursor.setPosition(7); // "Equipe |de suporte"
    janela.mmoTexto->setTextCursor(cursor);
    // The variable menu puts its text at the caret.
    QAction* nome = janela.btnVariaveis->menu()->actions().at(1);
    EXPECT_EQ(nome->text(), QStringLiteral("Nome Completo do Usuário"));
    EXPECT_EQ(nome->toolTip(), QStringLiteral("<NomeUsuario>"));
    nome->trigger();
    EXPECT_EQ(janela.mmoTexto->toPlainText(), QStringLiteral("Equipe <NomeUsuario>de suporte"));
    // Text inserted by the menu counts as an edit just as typing does.
    EXPECT_EQ(janela.Cadastro().Estado(), TEstadoCadastro::Editando);
    EXPECT_TRUE(janela.btnSalva->isVisible());
    EXPECT_TRUE(janela.btnCancela->isVisible());
    EXPECT_FALSE(janela.btnPrimeiro->isVisible());
    EXPECT_FALSE(janela.btnApaga->isVisible());

    // Ctrl+S saves; the server has the new text and the bar is back.
    QTest::keyClick(janela.mmoTexto, Qt::Key_S, Qt::ControlModifier);
    // The save runs as a job, so reading the server before it ends could still find the old text.
    carregou();
    EXPECT_EQ(TextoGuardado(8), QStringLiteral("Equipe <NomeUsuario>de suporte"));
    EXPECT_FALSE(janela.btnSalva->isVisible());
    EXPECT_TRUE(janela.btnPrimeiro->isVisible());

    // An edit cancelled with Ctrl+Backspace comes back from the server.
    QTest::keyClicks(janela.edtDescricao, QStringLiteral("X"));
    EXPECT_EQ(janela.Cadastro().Estado(), TEstadoCadastro::Editando);
    // The answer is queued before the key, because the cancel asks its question while the key is
    // being handled.
    ponte->answerMessage(ui::IDYES);
    QTest::keyClick(janela.edtDescricao, Qt::Key_Backspace, Qt::ControlModifier);
    carregou();
    EXPECT_EQ(janela.edtDescricao->text(), QStringLiteral("Suporte"));
    EXPECT_EQ(janela.Cadastro().Estado(), TEstadoCadastro::Navegando);
    // An empty queue shows that the question was really asked and took the Yes.
    EXPECT_EQ(ponte->pendingAnswers(), 0u);
}

TEST_F(JanelasCadastroTeste, AnEditWithoutTheRightIsRefusedAndTheEditorGoesBack) {
    // The session loses its administrator flag and gets a group before the window is built. With
    // these rights the window still loads its first row, but refuses to edit it.
    agente->sessao.UsuarioAtivo->Administrador = false;
    agente->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    agente->sessao.GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<4@1000>");
    TfrmAssinaturas janela(agente->sessao);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    ASSERT_TRUE(janela.Trabalhos().Espera());
    ponte->answerMessage(ui::IDOK);
    QTest::keyClicks(janela.edtDescricao, QStringLiteral("Z"));
    // There is no wait for a job here: the old text must be back as soon as the key has been
    // handled.
    EXPECT_EQ(janela.edtDescricao->text(), QStringLiteral("Cordial"));
    EXPECT_EQ(janela.Cadastro().Estado(), TEstadoCadastro::Navegando);
    // Fatal, since the next line reads element 0.
    ASSERT_EQ(ponte->messages().size(), 1u);
    EXPECT_EQ(ponte->messages()[0].text,
              QStringLiteral("Seu usuário não tem permissão para editar os registros!"));
}

TEST_F(JanelasCadastroTeste, ThePickerChoosesRemovesPreviewsAndEscCancels) {
    TfrmInsereAssinaturas janela(agente->sessao);
    // The header comes first, then the footer, each as IDs between dots: ".8." chooses signature 8
    // for the header, and an empty string chooses none.
    janela.Seta(QStringLiteral(".8."), QString());
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera()); // the signatures come by job
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    EXPECT_EQ(janela.windowTitle(), QStringLiteral("Insere Assinaturas"));
    // Signature 8 is already chosen and still listed as available, so choosing does not take it
    // out of this list.
    ASSERT_EQ(janela.lboxCab_Disponiveis->count(), 2);
    ASSERT_EQ(janela.lboxCab_Escolhidas->count(), 1);
    EXPECT_EQ(janela.lboxCab_Escolhidas->item(0)->text(), QStringLiteral("Suporte"));

    janela.lboxRod_Disponiveis->setCurrentRow(0);
    janela.btnRod_Insere->click();
    // The same signature may be chosen twice: row 0 is ID 3, so two clicks give ".3.3.", with one
    // dot between the entries.
    janela.btnRod_Insere->click();
    EXPECT_EQ(janela.Rodape(), QStringLiteral(".3.3."));
    janela.lboxCab_Escolhidas->setCurrentRow(0);
    janela.btnCab_Apaga->click();
    // Removing the last entry leaves an empty string, not a lone dot.
    EXPECT_EQ(janela.Cabecalho(), QString());

    janela.LayoutControl_BaseGroup_Root->setCurrentIndex(1);
    // The header is empty by now, so the sample opens with a line break before the greeting; the
    // footer's two copies of signature 3 follow, one per line.
    EXPECT_EQ(janela.mmoExemplo->toPlainText(),
              QStringLiteral("\nOlá,\n\n\nPrezado cliente,\nPrezado cliente,"));
    EXPECT_TRUE(janela.mmoExemplo->isReadOnly());

    QTest::keyClick(&janela, Qt::Key_Escape);
    EXPECT_EQ(janela.result(), QDialog::Rejected);
    EXPECT_FALSE(janela.isVisible());
}

TEST_F(JanelasCadastroTeste, TheLogViewerShowsAdministratorsTheRowsAndOkClearsThemWhenTicked) {
    TSQLLogs l;
    l.Texto = QStringLiteral("Falha no envio");
    // No ID is set this time, so any positive result will do.
    ASSERT_GT(admin->add(l, true, false), 0);
    {
        TfrmLogs janela(agente->sessao);
        ASSERT_TRUE(janela.Logica().Trabalhos().Espera()); // the rows come by job
        EXPECT_TRUE(janela.MostraTela());
        EXPECT_TRUE(janela.mmoLogs->toPlainText().contains(QStringLiteral("Falha no envio")));
        EXPECT_TRUE(janela.cboxVistos->isChecked());
        // The box starts ticked, so it has to be cleared to show that Ok alone keeps the row.
        janela.cboxVistos->setChecked(false);
        janela.btnOk->click();
        // A failed count becomes -1, which can match neither the 1 expected here nor the 0
        // expected further down.
        EXPECT_EQ(admin->count(TSQLLogs::Def(), QString(), {}).value_or(-1), 1);
    }
    TfrmLogs janela(agente->sessao);
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    // The box is left in its initial ticked state, so this Ok removes the row.
    janela.btnOk->click();
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera()); // the rows go by job too
    EXPECT_EQ(janela.result(), QDialog::Accepted);
    EXPECT_EQ(admin->count(TSQLLogs::Def(), QString(), {}).value_or(-1), 0);
    TfrmLogs vazia(agente->sessao);
    ASSERT_TRUE(vazia.Logica().Trabalhos().Espera());
    // With no rows left, even an administrator is not shown the window.
    EXPECT_FALSE(vazia.MostraTela());
}

TEST(AvisoNovaTarefa, TwoNoticesOpenAtTheSamePlaceAndCloseFreesThem) {
    // The notices have no parent and the test never deletes them. A QPointer turns null when its
    // object is destroyed, which is how the end of the test sees that closing freed them.
    QPointer<TfrmAvisoNovaTarefa> a = new TfrmAvisoNovaTarefa(Qt::darkGreen);
    QPointer<TfrmAvisoNovaTarefa> b = new TfrmAvisoNovaTarefa(Qt::darkGreen);
    a->SetaDescricao(QStringLiteral("Ligar para o cliente"));
    b->SetaDescricao(QStringLiteral("Responder o e-mail"));
    a->show();
    b->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(b));
    EXPECT_EQ(a->pos(), b->pos());
    EXPECT_EQ(a->Descricao(), QStringLiteral("Ligar para o cliente"));
    EXPECT_TRUE(a->mmoDescricao->isReadOnly());
    a->btnFechar->click();
    b->btnFechar->click();
    // The wait runs the event loop, so a deletion that is only scheduled by the click can happen;
    // it ends as soon as both are null, or fails after 5000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.isNull() && b.isNull(); }, 5000));
}
