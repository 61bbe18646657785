// The canned answer editor offscreen over the real server: its opening (the user's mailboxes, the
// groups, the answer being edited) and its save are the window's jobs, so the counter of requests
// made on the GUI thread does not move; while it saves, the editor shows it waits and does not save
// twice; a save the stopped server cannot take keeps the editor open with what was typed.
#include "client/cliente_teste.h"

#include "client/cases/untRespostasProntas_Edicao.h"
#include "model/dbCaixas.h"
#include "model/dbRespostasProntas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Builds on the real server the rows the editor tests start from: two mailboxes in one group and
// two answers in different groups. Each test makes its own editor from the agent's session, waits
// for its jobs through Espera and reads the outcome back through admin, not through the widgets
// that were just typed into.
class EditorRespostaJanelaTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        agente = NovoAdministrador();
        agente->sessao.RaizArquivos = raiz.filePath(QStringLiteral("arquivos"));
        // The IDs skip 2 so that an ID never equals its row: row 0 holds mailbox 1 and row 1 holds
        // mailbox 3. Saving row numbers instead of IDs would fail the checks on Caixas.
        for (int id : {1, 3}) {
            TSQLCaixas c;
            c.ID = id;
            c.Nome = QStringLiteral("Caixa %1").arg(id);
            c.Grupo = QStringLiteral("Suporte");
            admin->add(c, true, true);
        }
        // "Vendas" is added before "Geral", so the expected Geral, Vendas order in the combo box
        // cannot come from insertion order. It also fixes ids[0] as "Cotação" and ids[1] as
        // "Boas-vindas".
        for (const auto& [grupo, titulo] :
             {std::pair{"Vendas", "Cotação"}, std::pair{"Geral", "Boas-vindas"}}) {
            TSQLRespostasProntas r;
            r.Descricao = QString::fromUtf8(titulo);
            r.Grupo = QString::fromUtf8(grupo);
            r.Texto = QStringLiteral("Texto de ") + r.Descricao;
            // Mailbox IDs are stored as text with a comma after the number; "3," ticks Caixa 3
            // alone.
            r.Caixas = QStringLiteral("3,");
            ids << admin->add(r, true, false);
        }
    }

    // Appends " [x]" to ticked rows, so one list comparison covers names, order and ticks
    // together.
    static QStringList Caixas(const TfrmRespostasProntas_Edicao& e) {
        QStringList t;
        for (int i = 0; i < e.cbbCaixas->count(); ++i)
            t << e.cbbCaixas->item(i)->text() +
                     (e.cbbCaixas->item(i)->checkState() == Qt::Checked ? QStringLiteral(" [x]") : QString());
        return t;
    }
    static QStringList Grupos(const TfrmRespostasProntas_Edicao& e) {
        QStringList t;
        for (int i = 0; i < e.cbbGrupo->count(); ++i)
            t << e.cbbGrupo->itemText(i);
        return t;
    }

    QList<qint64> ids;
    std::unique_ptr<Agente> agente;
};

} // namespace

TEST_F(EditorRespostaJanelaTeste, ANewAnswerOpensAndSavesByJobs) {
    // Read before the editor exists, so requests made by its constructor count too. The comparison
    // must come before the admin calls below, which run on this same thread.
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    TfrmRespostasProntas_Edicao editor(agente->sessao);
    // Nothing is saved before the opening came back.
    EXPECT_TRUE(editor.Editor().Trabalhos().Ocupado());
    EXPECT_FALSE(editor.btnSalvar->isEnabled());
    // A save asked for during the opening is refused, not queued: the final count would otherwise
    // show an extra answer.
    EXPECT_FALSE(editor.Salva());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(editor.Editor().Trabalhos().Espera());
    EXPECT_TRUE(editor.btnSalvar->isEnabled());
    EXPECT_EQ(Caixas(editor),
              (QStringList{QStringLiteral("Suporte - Caixa 1"), QStringLiteral("Suporte - Caixa 3")}));
    EXPECT_EQ(Grupos(editor), (QStringList{QStringLiteral("Geral"), QStringLiteral("Vendas")}));
    // A combo box selects its first item when it is filled, so the blank text has to be checked;
    // otherwise a new answer would start in "Geral".
    EXPECT_EQ(editor.cbbGrupo->currentText(), QString());

    editor.edtDescricao->setText(QStringLiteral("Prazo"));
    editor.cbbGrupo->setCurrentText(QStringLiteral("Vendas"));
    editor.mmoTexto->setPlainText(QStringLiteral("O prazo é de 5 dias."));
    editor.cbbCaixas->item(0)->setCheckState(Qt::Checked);
    // click() runs its handler before returning, so the checks down to Espera see the editor while
    // the save is still pending.
    editor.btnSalvar->click();
    // Saving: the editor waits, Esc does not leave it and a second save is refused.
    EXPECT_TRUE(editor.Editor().Gravando());
    EXPECT_FALSE(editor.btnSalvar->isEnabled());
    EXPECT_FALSE(editor.Salva());
    // QDialog routes Esc to reject(), so calling it directly stands for the key.
    editor.reject();
    EXPECT_TRUE(editor.isVisible());
    ASSERT_TRUE(editor.Editor().Trabalhos().Espera());
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela) << "the window never waits on the server";

    TSQLRespostasProntas r;
    ASSERT_GT(editor.IDResposta(), 0);
    ASSERT_TRUE(admin->retrieve(r, editor.IDResposta()));
    EXPECT_EQ(r.Descricao, QStringLiteral("Prazo"));
    EXPECT_EQ(r.Grupo, QStringLiteral("Vendas"));
    EXPECT_EQ(r.Texto, QStringLiteral("O prazo é de 5 dias."));
    EXPECT_EQ(r.Caixas, QStringLiteral("1,"));
    // Two answers from SetUp plus this one make 3; a second save let through would make 4. A
    // failed count becomes -1 and fails too.
    EXPECT_EQ(admin->count(TSQLRespostasProntas::Def(), QString(), {}).value_or(-1), 3);
}

TEST_F(EditorRespostaJanelaTeste, AnAnswerOpenedForEditingIsShownAndSavedInPlace) {
    const QString pasta = PastaAnexosResposta(agente->sessao, ids[0]);
    // Written before the editor opens, since the opening lists the attachments. The 2048 bytes are
    // 2 x 1024, hence "~2 KB" below.
    GravaArquivo(pasta + QStringLiteral("tabela.pdf"), QByteArray(2048, 'x'));
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    TfrmRespostasProntas_Edicao editor(agente->sessao);
    // The constructor has already started an opening for a new answer; what shows after the wait
    // must be this answer's data.
    editor.AbreCadastro(ids[0]);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(editor.Editor().Trabalhos().Espera());
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Editar Resposta Padrão"));
    EXPECT_EQ(editor.edtDescricao->text(), QStringLiteral("Cotação"));
    EXPECT_EQ(editor.cbbGrupo->currentText(), QStringLiteral("Vendas"));
    EXPECT_EQ(editor.mmoTexto->toPlainText(), QStringLiteral("Texto de Cotação"));
    EXPECT_EQ(Caixas(editor),
              (QStringList{QStringLiteral("Suporte - Caixa 1"), QStringLiteral("Suporte - Caixa 3 [x]")}));
    ASSERT_EQ(editor.GridAnexos->topLevelItemCount(), 1);
    EXPECT_EQ(editor.GridAnexos->topLevelItem(0)->text(0), QStringLiteral("tabela.pdf"));
    EXPECT_EQ(editor.lbTotalAnexos->text(), QStringLiteral("Tamanho dos anexos: ~2 KB"));

    editor.mmoTexto->setPlainText(QStringLiteral("Cotação em 24 horas."));
    editor.btnSalvar->click();
    ASSERT_TRUE(editor.Editor().Trabalhos().Espera());
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela) << "the window never waits on the server";
    TSQLRespostasProntas r;
    ASSERT_TRUE(admin->retrieve(r, ids[0]));
    EXPECT_EQ(r.Texto, QStringLiteral("Cotação em 24 horas."));
    // Only the text was edited, so the mailbox, the attachment and the total of 2 answers must be
    // unchanged: the save updates the row and adds none.
    EXPECT_EQ(r.Caixas, QStringLiteral("3,"));
    EXPECT_TRUE(QFileInfo::exists(pasta + QStringLiteral("tabela.pdf")));
    EXPECT_EQ(admin->count(TSQLRespostasProntas::Def(), QString(), {}).value_or(-1), 2);
}

// The server stopped while saving: the reconnect question, and the editor stays open with what was
// typed and can save again.
TEST_F(EditorRespostaJanelaTeste, ASaveTheStoppedServerCannotTakeKeepsTheEditorOpen) {
    TfrmRespostasProntas_Edicao editor(agente->sessao);
    editor.AbreCadastro(ids[1]);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(editor.Editor().Trabalhos().Espera());
    editor.edtDescricao->setText(QStringLiteral("Boas-vindas (nova)"));
    editor.cbbCaixas->item(0)->setCheckState(Qt::Checked);
    // Stopped only after the opening has finished, so the save is what meets the dead server.
    s->mata();
    QStringList perguntas;
    // Answers yes and records each question; the size check below allows exactly one.
    ponte->responde = [&](const QString& Texto) {
        perguntas << Texto;
        return IDYES;
    };
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    editor.btnSalvar->click();
    ASSERT_TRUE(editor.Editor().Trabalhos().Espera(60000));
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela);
    ASSERT_EQ(perguntas.size(), 1) << perguntas.join(u'|').toStdString();
    EXPECT_TRUE(perguntas[0].contains(QStringLiteral("Deseja tentar novamente?")));
    EXPECT_TRUE(editor.isVisible());
    // A dialog's result is not Accepted before it closes either, so this counts only together with
    // the visibility check above.
    EXPECT_NE(editor.result(), QDialog::Accepted);
    EXPECT_EQ(editor.edtDescricao->text(), QStringLiteral("Boas-vindas (nova)"));
    EXPECT_EQ(editor.cbbCaixas->item(0)->checkState(), Qt::Checked);
    // The editor still points at the same answer, so another save would not be taken for a new
    // one.
    EXPECT_EQ(editor.IDResposta(), ids[1]);
    EXPECT_TRUE(editor.btnSalvar->isEnabled());
    EXPECT_FALSE(editor.Editor().Gravando());
    // The lambda holds a reference to perguntas, a local of this test, so it is removed before
    // that list is destroyed.
    ponte->responde = nullptr;
}
