// The administration windows offscreen over the real server: every screen is registered so its
// tile opens it; password editors are masked and an untouched one leaves the stored digest; the
// "Testar" buttons stay hidden without the test dialogs; the mailbox window's survey days,
// presets and "Duplicar"; the rights grid toggled by a click and by "Seleção"; the report tab's
// notice when the list cannot be fetched; "Globais" only for those allowed.
#include "client/cliente_teste.h"

#include "client/cases/untCaixas.h"
#include "client/cases/untCaixas_AlteracaoEmLote.h"
#include "client/cases/untConfiguracoes.h"
#include "client/cases/untGruposAcesso.h"
#include "client/cases/untTelasAdministracao.h"
#include "client/cases/untUsuarios.h"
#include "common/untSenhas.h"
#include "model/dbCaixas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

namespace {

class JanelasAdminTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        ConfirmaTudo();
        agente = NovoAdministrador();
    }
    std::unique_ptr<Agente> agente;
};

} // namespace

TEST_F(JanelasAdminTeste, EveryAdministrationScreenIsRegistered) {
    TRegistroTelas registro;
    RegistraTelasAdministracao(registro, agente->sessao, [] {});
    std::vector<std::unique_ptr<QObject>> telas;
    for (int id : {2, 3, 5, 6}) {
        ASSERT_TRUE(registro.Registrada(id)) << id;
        QObject* tela = registro.PegaFormTela(id);
        ASSERT_NE(tela, nullptr) << id;
        EXPECT_EQ(registro.PegaFormTela(id), tela) << id;
        telas.emplace_back(tela);
    }
    // Their tiles show for an administrator.
    for (const TDefBloco& b : BlocosPrincipal())
        if (b.ID == 2 || b.ID == 3 || b.ID == 5 || b.ID == 6)
            EXPECT_TRUE(BlocoVisivel(agente->sessao, registro, b)) << b.ID;
}

TEST_F(JanelasAdminTeste, TheMailboxWindowMasksPasswordsHidesTestsAndEditsDays) {
    TSQLCaixas c;
    c.Nome = QStringLiteral("Suporte");
    c.Grupo = QStringLiteral("Atendimento");
    c.POP3_Senha = QStringLiteral("segredo");
    c.Auditoria_DiasEnvio = QStringLiteral("1");
    const qint64 id = admin->add(c, true, false);
    TfrmCaixas janela(agente->sessao);
    janela.resize(1100, 760);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    // The row and the groups come by job.
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    EXPECT_EQ(janela.IDAtual(), id);
    EXPECT_EQ(janela.edtPOP3_Senha->echoMode(), QLineEdit::Password);
    EXPECT_EQ(janela.edtSMTP_Senha->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(janela.btnTestarPOP3->isVisible());
    EXPECT_FALSE(janela.btnTestaSMTP->isVisible());
    EXPECT_EQ(janela.cbbGrupo->currentText(), QStringLiteral("Atendimento"));
    // "1" checks Sunday alone.
    EXPECT_EQ(janela.lst1->item(0)->checkState(), Qt::Checked);
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(janela.lst1->item(i)->checkState(), Qt::Unchecked) << i;

    // Checking Monday puts the row into editing; the save stores seven characters.
    janela.lst1->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(janela.Cadastro().EmEdicao());
    janela.cboxPreDefinidos->setCurrentIndex(1);
    Q_EMIT janela.cboxPreDefinidos->activated(1);
    EXPECT_EQ(janela.edtPOP3_Porta->text(), QStringLiteral("995"));
    EXPECT_EQ(janela.cbbPOP3_SSL->currentText(), QStringLiteral("SSL Implícita"));
    janela.SalvaExecute();
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    EXPECT_FALSE(janela.Cadastro().EmEdicao());
    TSQLCaixas lida;
    ASSERT_TRUE(admin->retrieve(lida, id));
    EXPECT_EQ(lida.Auditoria_DiasEnvio, QStringLiteral("1100000"));
    EXPECT_EQ(lida.POP3_Porta, QStringLiteral("995"));
    EXPECT_EQ(lida.POP3_Senha, QStringLiteral("segredo"));
    // After the move the preset list is cleared.
    EXPECT_EQ(janela.cboxPreDefinidos->currentIndex(), -1);

    // "Duplicar": an unsaved copy with the name to change.
    janela.btnDuplicar->click();
    EXPECT_EQ(janela.Cadastro().Estado(), TEstadoCadastro::Inserindo);
    EXPECT_EQ(janela.edtNome->text(), QStringLiteral("Suporte"));
    EXPECT_EQ(janela.edtID->text(), QString());

    // The chat tab shows the sample.
    EXPECT_TRUE(janela.mmoExemploChat->toPlainText().contains(QStringLiteral("Chat Transcript")));
}

TEST_F(JanelasAdminTeste, TheBatchDialogStartsWithEverySwitchOff) {
    TSQLCaixas c;
    c.Nome = QStringLiteral("Suporte");
    c.Grupo = QStringLiteral("Atendimento");
    c.POP3_Ativo = true;
    const qint64 id = admin->add(c, true, false);
    TfrmCaixas_AlteracaoEmLote lote(agente->sessao);
    lote.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lote));
    ASSERT_TRUE(lote.Logica().Trabalhos().Espera());
    EXPECT_EQ(lote.windowTitle(), QStringLiteral("Caixas - Alteração em Lote"));
    for (QGroupBox* g :
         {lote.grpPesquisaSatisfacao, lote.grpEmail, lote.grpGrupo, lote.grpTipoDistribuicao}) {
        EXPECT_FALSE(g->isChecked());
        EXPECT_FALSE(lote.cboxPOP3->isEnabled() && g == lote.grpEmail);
    }
    ASSERT_EQ(lote.lstCaixas->count(), 1);
    EXPECT_EQ(lote.lstCaixas->item(0)->text(), QStringLiteral("Atendimento - Suporte"));
    EXPECT_EQ(lote.cbbGrupo->count(), 1);
    // Switching e-mail on, the mailbox checked, POP3 unticked: stored, success said.
    lote.lstCaixas->item(0)->setCheckState(Qt::Checked);
    lote.grpEmail->setChecked(true);
    EXPECT_TRUE(lote.cboxPOP3->isEnabled());
    EXPECT_TRUE(lote.btnSalvarClick());
    ASSERT_TRUE(lote.Logica().Trabalhos().Espera());
    EXPECT_TRUE(ponte->textos.contains(QStringLiteral("Alterações salvas com sucesso !!")));
    TSQLCaixas lida;
    ASSERT_TRUE(admin->retrieve(lida, id));
    EXPECT_FALSE(lida.POP3_Ativo);
    EXPECT_TRUE(lote.isVisible());
}

TEST_F(JanelasAdminTeste, TheUsersWindowMasksThePasswordAndKeepsAnUntouchedOne) {
    const qint64 id = CriaUsuario(QStringLiteral("ANA"), GeraHashSenha(QStringLiteral("x")), true);
    TSQLUsuarios antes;
    ASSERT_TRUE(admin->retrieve(antes, id));
    TfrmUsuarios janela(agente->sessao);
    janela.resize(900, 700);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    EXPECT_EQ(janela.edtSenha->echoMode(), QLineEdit::Password);
    EXPECT_EQ(janela.cbbGrupo->itemText(0), QStringLiteral("(sem grupo)"));
    ASSERT_TRUE(janela.Cadastro().Navega(id));
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    EXPECT_EQ(janela.edtSenha->text(), QString());
    janela.edtNome->setFocus();
    QTest::keyClicks(janela.edtNome, QStringLiteral(" Souza"));
    EXPECT_TRUE(janela.Cadastro().EmEdicao());
    janela.SalvaExecute();
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    TSQLUsuarios depois;
    ASSERT_TRUE(admin->retrieve(depois, id));
    EXPECT_EQ(depois.Senha, antes.Senha);
    EXPECT_TRUE(depois.Nome.endsWith(QStringLiteral(" Souza")));
}

TEST_F(JanelasAdminTeste, TheGroupsWindowTogglesRightsAndSaysWhenReportsAreMissing) {
    TSQLGruposAcesso g;
    g.Nome = QStringLiteral("Atendentes");
    g.AcessaTelas = QStringLiteral("<1@1000>");
    g.Relatorios = QStringLiteral(".4.");
    const qint64 id = admin->add(g, true, false);
    TfrmGruposAcesso janela(agente->sessao);
    janela.Logica().FonteRelatorios = [] { return std::optional<QList<TDadosRelatorio>>(); };
    janela.resize(1000, 700);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    ASSERT_EQ(janela.IDAtual(), id);
    // The list comes in a job: the tab says it is reading, then that it could not.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return janela.Logica().AvisoRelatorios().startsWith(QStringLiteral("Não")); }));
    EXPECT_FALSE(janela.lbAvisoRelatorios->isHidden());
    EXPECT_FALSE(janela.lbAvisoRelatorios->text().isEmpty());
    QStandardItemModel* m = janela.modeloTelas;
    ASSERT_GT(m->rowCount(), 0);
    // Row of screen 1 ("E-mails"): Acessa checked.
    int linha = -1;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->item(r, 1)->data(Qt::UserRole).toInt() == 1)
            linha = r;
    ASSERT_GE(linha, 0);
    EXPECT_EQ(m->item(linha, 0)->data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // A click on "Inclui" toggles it and puts the record into editing; the "Tela" column does nothing.
    janela.GridAcessosClique(m->index(linha, 2));
    EXPECT_EQ(m->item(linha, 2)->data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_TRUE(janela.Cadastro().EmEdicao());
    janela.GridAcessosClique(m->index(linha, 1));
    janela.MenuSelecao(43); // invert "Exclui"
    EXPECT_EQ(m->item(linha, 4)->data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(janela.mnuSelecao->actions().size(), 15 + 4);
    janela.SalvaExecute();
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    TSQLGruposAcesso lido;
    ASSERT_TRUE(admin->retrieve(lido, id));
    EXPECT_TRUE(lido.AcessaTelas.startsWith(QStringLiteral("<1@1101>")));
    EXPECT_EQ(lido.Relatorios, QStringLiteral(".4."));
}

TEST_F(JanelasAdminTeste, SettingsShowGlobalsOnlyToThoseAllowed) {
    {
        TfrmConfiguracoes janela(agente->sessao);
        janela.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
        ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
        EXPECT_TRUE(janela.Aberta());
        EXPECT_TRUE(janela.tabs->isTabVisible(1));
        EXPECT_EQ(janela.tabs->tabText(0), QStringLiteral("Por Usuário"));
        EXPECT_EQ(janela.cbbEfeito->itemText(3), QStringLiteral("Desvanecer Aleatório"));
        int aplicou = 0;
        janela.Logica().AplicaConfiguracoes = [&] { ++aplicou; };
        janela.cbbEfeito->setCurrentIndex(3);
        EXPECT_TRUE(janela.btnSalvarClick());
        ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
        EXPECT_EQ(aplicou, 1);
    }
    agente->sessao.UsuarioAtivo->Administrador = false;
    agente->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    TfrmConfiguracoes janela(agente->sessao);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    EXPECT_FALSE(janela.tabs->isTabVisible(1));
    EXPECT_EQ(janela.cbbEfeito->currentIndex(), 3);
}
