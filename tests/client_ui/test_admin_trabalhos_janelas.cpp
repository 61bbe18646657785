// The administration registers offscreen over the real server process, their server work as jobs:
// the users, access-groups, mailboxes (and the batch change), signatures (and the picker), settings
// and log windows open, navigate, save and delete without one request on the main thread
// (rest::Client::requestsOnMainThread() does not move), with the same results as before; the
// checks that read the server (a repeated login, the last administrator) refuse from the save's
// job. With the server stopped, a save or a delete ends in the message and the screen keeps the
// row as it was.
#include "client/cliente_teste.h"

#include "client/cases/untCaixas.h"
#include "client/cases/untCaixas_AlteracaoEmLote.h"
#include "client/cases/untConfiguracoes.h"
#include "client/cases/untGruposAcesso.h"
#include "client/cases/untUsuarios.h"
#include "client/email/untAssinaturas.h"
#include "client/email/untInsereAssinaturas.h"
#include "client/untLogs.h"
#include "common/untSenhas.h"
#include "model/dbAssinaturas.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbConfigUsuario.h"
#include "model/dbLogs.h"
#include "platform/rest/Client.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

const QString kPerguntaReconexao =
    QStringLiteral("Não foi possível se conectar ao servidor do V2 !! Verifique se o mesmo esta "
                   "online. Deseja tentar novamente?");

class AdminTrabalhosTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        // "Confirma..." and the reconnection question yes (a save or delete is never retried by
        // it), every other message OK.
        ponte->responde = [](const QString& texto) {
            return texto.startsWith(QStringLiteral("Confirma")) || texto == kPerguntaReconexao ? IDYES : IDOK;
        };
        agente = NovoAdministrador();
    }
    static quint64 NaThreadPrincipal() { return rest::Client::requestsOnMainThread(); }
    template <class J> void Abre(J& janela) {
        janela.resize(1000, 720);
        janela.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    }
    bool Disse(const QString& texto) const { return ponte->textos.contains(texto); }
    qint64 CriaGrupo(const QString& nome) {
        TSQLGruposAcesso g;
        g.Nome = nome;
        g.AcessaTelas = QStringLiteral("<1@1000>");
        return admin->add(g, true, false);
    }
    qint64 CriaCaixa(const QString& nome, const QString& grupo) {
        TSQLCaixas c;
        c.Nome = nome;
        c.Grupo = grupo;
        c.Email = nome.toLower() + QStringLiteral("@empresa.com.br");
        c.POP3_Ativo = true;
        return admin->add(c, true, false);
    }

    std::unique_ptr<Agente> agente;
};

// The cases every register shares once the server is gone: the row on screen is deleted (the
// message, the row kept), then edited and saved (the message, the edit kept).
template <class J>
void FalhaComServidorParado(J& janela, TTrabalhos& trabalhos, QLineEdit* editor, ServidorTeste& s,
                            PonteFuncao& ponte) {
    const quint64 antes = rest::Client::requestsOnMainThread();
    const qint64 id = janela.IDAtual();
    ASSERT_GT(id, 0);
    const QString texto = editor->text();
    s.mata();
    ponte.textos.clear();
    janela.ApagaExecute();
    ASSERT_TRUE(trabalhos.Espera());
    ASSERT_GE(ponte.textos.size(), 2) << ponte.textos.join(u'|').toStdString();
    EXPECT_TRUE(ponte.textos[0].startsWith(QStringLiteral("Confirma")));
    EXPECT_EQ(janela.IDAtual(), id);
    EXPECT_TRUE(janela.Cadastro().TemLinha());
    EXPECT_EQ(editor->text(), texto);

    ponte.textos.clear();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("X"));
    ASSERT_TRUE(janela.Cadastro().EmEdicao());
    janela.SalvaExecute();
    ASSERT_TRUE(trabalhos.Espera());
    EXPECT_EQ(ponte.textos.size(), 1) << ponte.textos.join(u'|').toStdString();
    EXPECT_TRUE(janela.Cadastro().EmEdicao());
    EXPECT_FALSE(janela.Cadastro().Gravando());
    EXPECT_EQ(janela.IDAtual(), id);
    EXPECT_EQ(editor->text(), texto + u'X');
    EXPECT_EQ(rest::Client::requestsOnMainThread(), antes);
}

} // namespace

// ----------------------------------------------------------------------------------------------
// Users

TEST_F(AdminTrabalhosTeste, TheUsersWindowWorksByJobsAndRefusesFromTheSavesJob) {
    const qint64 grupo = CriaGrupo(QStringLiteral("Atendentes"));
    const qint64 ana =
        CriaUsuario(QStringLiteral("ANA"), GeraHashSenha(QStringLiteral("x")), false, int(grupo));
    TSQLClientes cli;
    cli.Nome = QStringLiteral("Padaria Central");
    cli.ID_AtendentePadrao = int(ana);
    ASSERT_GT(admin->add(cli, true, false), 0);
    TSQLUsuarios antesAna;
    ASSERT_TRUE(admin->retrieve(antesAna, ana));

    quint64 antes = NaThreadPrincipal();
    TfrmUsuarios janela(agente->sessao);
    TTrabalhos& t = janela.Logica().Trabalhos();
    Abre(janela);
    ASSERT_TRUE(t.Espera());
    const qint64 idAdmin = janela.IDAtual();
    EXPECT_EQ(janela.edtLogin->text(), QStringLiteral("ADMIN"));
    ASSERT_EQ(janela.cbbGrupo->count(), 2);
    EXPECT_EQ(janela.cbbGrupo->itemText(1), QStringLiteral("Atendentes"));
    EXPECT_EQ(janela.modeloClientes->rowCount(), 0);

    // The next user with his customers; an edit saved by job keeps the password.
    janela.ProximoExecute();
    ASSERT_TRUE(t.Espera());
    EXPECT_EQ(janela.IDAtual(), ana);
    EXPECT_EQ(janela.cbbGrupo->currentText(), QStringLiteral("Atendentes"));
    ASSERT_EQ(janela.modeloClientes->rowCount(), 1);
    EXPECT_EQ(janela.modeloClientes->item(0, 1)->text(), QStringLiteral("Padaria Central"));
    janela.edtNome->setFocus();
    QTest::keyClicks(janela.edtNome, QStringLiteral(" Souza"));
    janela.SalvaExecute();
    EXPECT_TRUE(janela.Cadastro().Gravando());
    ASSERT_TRUE(t.Espera());
    EXPECT_FALSE(janela.Cadastro().EmEdicao());

    // A new user with another's login: refused from the save's job, the login editor focused.
    janela.InsereExecute();
    janela.edtLogin->setText(QStringLiteral("ana"));
    janela.Cadastro().SetaValor(QStringLiteral("Login"), QStringLiteral("ana"));
    janela.Cadastro().SetaValor(QStringLiteral("Senha"), QStringLiteral("s3nha"));
    janela.Cadastro().SetaValor(QStringLiteral("IDGrupo"), grupo);
    janela.edtNome->setFocus();
    janela.SalvaExecute();
    ASSERT_TRUE(t.Espera());
    EXPECT_TRUE(Disse(QStringLiteral("Já existe um usuário com este login!")));
    EXPECT_EQ(janela.Cadastro().Estado(), TEstadoCadastro::Inserindo);
    EXPECT_EQ(janela.Logica().CampoRecusado, QStringLiteral("Login"));
    // Another login is stored, shown with the server's copy.
    janela.Cadastro().SetaValor(QStringLiteral("Login"), QStringLiteral("bia"));
    janela.SalvaExecute();
    ASSERT_TRUE(t.Espera());
    const qint64 bia = janela.IDAtual();
    EXPECT_GT(bia, ana);
    EXPECT_EQ(janela.edtLogin->text(), QStringLiteral("BIA"));

    // The last administrator is not deleted (refused from the delete's job); BIA is.
    janela.PrimeiroExecute();
    ASSERT_TRUE(t.Espera());
    ASSERT_EQ(janela.IDAtual(), idAdmin);
    ponte->textos.clear();
    janela.ApagaExecute();
    ASSERT_TRUE(t.Espera());
    EXPECT_TRUE(Disse(QStringLiteral("Este é o último administrador ativo do sistema: ele não pode perder a "
                                     "marca de administrador, ficar inativo nem ser apagado!")));
    EXPECT_EQ(janela.IDAtual(), idAdmin);
    janela.UltimoExecute();
    ASSERT_TRUE(t.Espera());
    ASSERT_EQ(janela.IDAtual(), bia);
    janela.ApagaExecute();
    ASSERT_TRUE(t.Espera());
    EXPECT_EQ(janela.IDAtual(), idAdmin);
    EXPECT_EQ(NaThreadPrincipal(), antes);

    TSQLUsuarios u;
    ASSERT_TRUE(admin->retrieve(u, ana));
    EXPECT_EQ(u.Nome, antesAna.Nome + QStringLiteral(" Souza"));
    EXPECT_EQ(u.Senha, antesAna.Senha);
    EXPECT_FALSE(admin->retrieve(u, bia));
    EXPECT_TRUE(admin->retrieve(u, idAdmin));

    janela.UltimoExecute();
    ASSERT_TRUE(t.Espera());
    FalhaComServidorParado(janela, t, janela.edtNome, *s, *ponte);
}

// ----------------------------------------------------------------------------------------------
// Access groups

TEST_F(AdminTrabalhosTeste, TheGroupsWindowReadsItsMailboxesInOneJobAndSavesAndDeletesByJob) {
    const qint64 vendas = CriaCaixa(QStringLiteral("Vendas"), QStringLiteral("B"));
    const qint64 suporte = CriaCaixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    TSQLGruposAcesso g;
    g.Nome = QStringLiteral("Atendentes");
    g.AcessaTelas = QStringLiteral("<1@1000>");
    g.AcessaCaixas = QStringLiteral(".%1.").arg(vendas);
    g.Relatorios = QStringLiteral(".4.");
    const qint64 id = admin->add(g, true, false);
    const qint64 outro = CriaGrupo(QStringLiteral("Supervisores"));

    const quint64 antes = NaThreadPrincipal();
    TfrmGruposAcesso janela(agente->sessao);
    janela.Logica().FonteRelatorios = [] { return std::optional<QList<TDadosRelatorio>>(); };
    TTrabalhos& t = janela.Logica().Trabalhos();
    Abre(janela);
    ASSERT_TRUE(t.Espera());
    ASSERT_EQ(janela.IDAtual(), id);
    ASSERT_EQ(janela.lstAcessaCaixas->count(), 2);
    EXPECT_EQ(janela.lstAcessaCaixas->item(0)->text(), QStringLiteral("A - Suporte"));
    EXPECT_EQ(janela.lstAcessaCaixas->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(janela.lstAcessaCaixas->item(1)->checkState(), Qt::Checked);

    // A mailbox ticked and a right toggled, saved by job: the texts written, the reports kept.
    janela.lstAcessaCaixas->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(janela.Cadastro().EmEdicao());
    int linha = -1;
    for (int r = 0; r < janela.modeloTelas->rowCount(); ++r)
        if (janela.modeloTelas->item(r, 1)->data(Qt::UserRole).toInt() == 1)
            linha = r;
    ASSERT_GE(linha, 0);
    janela.GridAcessosClique(janela.modeloTelas->index(linha, 2));
    janela.SalvaExecute();
    ASSERT_TRUE(t.Espera());
    EXPECT_FALSE(janela.Cadastro().EmEdicao());

    // The next group; deleted by job, the first comes back.
    janela.ProximoExecute();
    ASSERT_TRUE(t.Espera());
    ASSERT_EQ(janela.IDAtual(), outro);
    janela.ApagaExecute();
    ASSERT_TRUE(t.Espera());
    EXPECT_EQ(janela.IDAtual(), id);
    EXPECT_EQ(NaThreadPrincipal(), antes);

    TSQLGruposAcesso lido;
    ASSERT_TRUE(admin->retrieve(lido, id));
    EXPECT_EQ(lido.AcessaCaixas, QStringLiteral(".%1.%2.").arg(suporte).arg(vendas));
    EXPECT_TRUE(lido.AcessaTelas.startsWith(QStringLiteral("<1@1100>")));
    EXPECT_EQ(lido.Relatorios, QStringLiteral(".4."));
    EXPECT_FALSE(admin->retrieve(lido, outro));

    FalhaComServidorParado(janela, t, janela.edtNome, *s, *ponte);
}

TEST_F(AdminTrabalhosTeste, ANonAdministratorsGroupSaveIsCheckedAgainstTheStoredGroupInTheJob) {
    TSQLGruposAcesso meu;
    meu.Nome = QStringLiteral("Supervisores");
    meu.AcessaTelas = QStringLiteral("<6@1110>");
    const qint64 idMeu = admin->add(meu, true, false);
    TSQLGruposAcesso outro;
    outro.Nome = QStringLiteral("Atendentes");
    outro.AcessaTelas = QStringLiteral("<1@1000>");
    const qint64 idOutro = admin->add(outro, true, false);
    agente->sessao.UsuarioAtivo->Administrador = false;
    agente->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    ASSERT_TRUE(admin->retrieve(*agente->sessao.GrupoAcessoAtivo, idMeu));

    const quint64 antes = NaThreadPrincipal();
    TfrmGruposAcesso janela(agente->sessao);
    janela.Logica().FonteRelatorios = [] { return std::optional<QList<TDadosRelatorio>>(); };
    TTrabalhos& t = janela.Logica().Trabalhos();
    Abre(janela);
    ASSERT_TRUE(t.Espera());
    janela.UltimoExecute();
    ASSERT_TRUE(t.Espera());
    ASSERT_EQ(janela.IDAtual(), idOutro);
    // "Inclui" on screen 1, which he lacks: refused by the save's job, nothing written.
    int linha = -1;
    for (int r = 0; r < janela.modeloTelas->rowCount(); ++r)
        if (janela.modeloTelas->item(r, 1)->data(Qt::UserRole).toInt() == 1)
            linha = r;
    ASSERT_GE(linha, 0);
    janela.GridAcessosClique(janela.modeloTelas->index(linha, 2));
    janela.SalvaExecute();
    ASSERT_TRUE(t.Espera());
    EXPECT_TRUE(Disse(QStringLiteral("Você não pode liberar na tela \"E-mails\" um direito que o seu grupo "
                                     "não tem!")))
        << ponte->textos.join(u'|').toStdString();
    EXPECT_TRUE(janela.Cadastro().EmEdicao());
    EXPECT_EQ(NaThreadPrincipal(), antes);
    TSQLGruposAcesso lido;
    ASSERT_TRUE(admin->retrieve(lido, idOutro));
    EXPECT_EQ(lido.AcessaTelas, QStringLiteral("<1@1000>"));
}

// ----------------------------------------------------------------------------------------------
// Mailboxes and the batch change

TEST_F(AdminTrabalhosTeste, TheMailboxWindowAndTheBatchDialogWorkByJobs) {
    const qint64 a = CriaCaixa(QStringLiteral("Vendas"), QStringLiteral("Comercial"));
    const qint64 b = CriaCaixa(QStringLiteral("Compras"), QString());

    quint64 antes = NaThreadPrincipal();
    TfrmCaixas janela(agente->sessao);
    int pastas = 0;
    janela.Logica().AtualizaPastasEmails = [&] { ++pastas; };
    TTrabalhos& t = janela.Logica().Trabalhos();
    Abre(janela);
    ASSERT_TRUE(t.Espera());
    ASSERT_EQ(janela.IDAtual(), a);
    EXPECT_EQ(janela.cbbGrupo->count(), 1);
    EXPECT_EQ(janela.cbbGrupo->currentText(), QStringLiteral("Comercial"));

    // The next mailbox gets a new group; saved by job: the group joins the list, the folders follow.
    janela.ProximoExecute();
    ASSERT_TRUE(t.Espera());
    ASSERT_EQ(janela.IDAtual(), b);
    janela.cbbGrupo->setCurrentText(QStringLiteral("Suprimentos"));
    ASSERT_TRUE(janela.Cadastro().EmEdicao());
    janela.SalvaExecute();
    ASSERT_TRUE(t.Espera());
    EXPECT_FALSE(janela.Cadastro().EmEdicao());
    EXPECT_TRUE(janela.Logica().Grupos().contains(QStringLiteral("Suprimentos")));
    EXPECT_EQ(pastas, 1);

    // A copy inserted and deleted by job.
    janela.btnDuplicarClick();
    janela.edtNome->setText(QStringLiteral("Compras 2"));
    janela.Cadastro().SetaValor(QStringLiteral("Nome"), QStringLiteral("Compras 2"));
    janela.SalvaExecute();
    ASSERT_TRUE(t.Espera());
    const qint64 c = janela.IDAtual();
    EXPECT_GT(c, b);
    janela.ApagaExecute();
    ASSERT_TRUE(t.Espera());
    EXPECT_EQ(janela.IDAtual(), a);
    EXPECT_EQ(pastas, 3);
    EXPECT_EQ(NaThreadPrincipal(), antes);
    TSQLCaixas lida;
    ASSERT_TRUE(admin->retrieve(lida, b));
    EXPECT_EQ(lida.Grupo, QStringLiteral("Suprimentos"));
    EXPECT_FALSE(admin->retrieve(lida, c));

    // The batch dialog: its list in one job, its change in one batch by job.
    antes = NaThreadPrincipal();
    {
        TfrmCaixas_AlteracaoEmLote lote(agente->sessao);
        lote.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&lote));
        ASSERT_TRUE(lote.Logica().Trabalhos().Espera());
        ASSERT_EQ(lote.lstCaixas->count(), 2);
        lote.MarcaTodas(true);
        lote.grpEmail->setChecked(true);
        lote.cboxSMTP->setChecked(true);
        ponte->textos.clear();
        ASSERT_TRUE(lote.btnSalvarClick());
        EXPECT_TRUE(lote.Logica().Gravando());
        // It does not close while the save runs.
        lote.btnFechar->click();
        EXPECT_TRUE(lote.isVisible());
        ASSERT_TRUE(lote.Logica().Trabalhos().Espera());
        EXPECT_TRUE(Disse(QStringLiteral("Alterações salvas com sucesso !!")));
        EXPECT_EQ(lote.Logica().Alteradas().size(), 2);
    }
    EXPECT_EQ(NaThreadPrincipal(), antes);
    for (qint64 id : {a, b}) {
        ASSERT_TRUE(admin->retrieve(lida, id));
        EXPECT_FALSE(lida.POP3_Ativo);
        EXPECT_TRUE(lida.SMTP_Ativo);
    }
    ASSERT_TRUE(admin->retrieve(lida, a));
    EXPECT_EQ(lida.Grupo, QStringLiteral("Comercial"));

    FalhaComServidorParado(janela, t, janela.edtNome, *s, *ponte);
}

TEST_F(AdminTrabalhosTeste, ABatchWithTheServerStoppedSaysSoAndChangesNothing) {
    CriaCaixa(QStringLiteral("Vendas"), QStringLiteral("Comercial"));
    TfrmCaixas_AlteracaoEmLote lote(agente->sessao);
    lote.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lote));
    ASSERT_TRUE(lote.Logica().Trabalhos().Espera());
    ASSERT_EQ(lote.lstCaixas->count(), 1);
    const quint64 antes = NaThreadPrincipal();
    lote.MarcaTodas(true);
    lote.grpEmail->setChecked(true);
    s->mata();
    ponte->textos.clear();
    ASSERT_TRUE(lote.btnSalvarClick());
    ASSERT_TRUE(lote.Logica().Trabalhos().Espera());
    EXPECT_EQ(ponte->textos, QStringList{kPerguntaReconexao});
    EXPECT_TRUE(lote.Logica().Alteradas().isEmpty());
    EXPECT_EQ(lote.lstCaixas->item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(lote.grpEmail->isChecked());
    EXPECT_EQ(NaThreadPrincipal(), antes);
}

// ----------------------------------------------------------------------------------------------
// Signatures and the picker

TEST_F(AdminTrabalhosTeste, TheSignatureRegisterAndThePickerWorkByJobs) {
    for (const auto& [id, descricao, texto] :
         {std::tuple{3, "Cordial", "Prezado cliente,"}, std::tuple{8, "Suporte", "Equipe de suporte"}}) {
        TSQLAssinaturas a;
        a.ID = id;
        a.Descricao = QString::fromUtf8(descricao);
        a.Texto = QString::fromUtf8(texto);
        ASSERT_EQ(admin->add(a, true, true), id);
    }
    quint64 antes = NaThreadPrincipal();
    TfrmAssinaturas janela(agente->sessao);
    TTrabalhos& t = janela.Trabalhos();
    Abre(janela);
    ASSERT_TRUE(t.Espera());
    EXPECT_EQ(janela.IDAtual(), 3);
    janela.ProximoExecute();
    ASSERT_TRUE(t.Espera());
    EXPECT_EQ(janela.edtDescricao->text(), QStringLiteral("Suporte"));
    janela.mmoTexto->setFocus();
    janela.mmoTexto->moveCursor(QTextCursor::End);
    QTest::keyClicks(janela.mmoTexto, QStringLiteral("!"));
    janela.SalvaExecute();
    ASSERT_TRUE(t.Espera());
    EXPECT_FALSE(janela.Cadastro().EmEdicao());
    janela.InsereExecute();
    janela.edtDescricao->setFocus();
    QTest::keyClicks(janela.edtDescricao, QStringLiteral("Curta"));
    janela.SalvaExecute();
    ASSERT_TRUE(t.Espera());
    const qint64 nova = janela.IDAtual();
    EXPECT_GT(nova, 8);
    janela.ApagaExecute();
    ASSERT_TRUE(t.Espera());
    EXPECT_EQ(janela.IDAtual(), 3);
    EXPECT_EQ(NaThreadPrincipal(), antes);
    TSQLAssinaturas lida;
    ASSERT_TRUE(admin->retrieve(lida, 8));
    EXPECT_EQ(lida.Texto, QStringLiteral("Equipe de suporte!"));
    EXPECT_FALSE(admin->retrieve(lida, nova));

    // The picker reads every signature in one job; before the list arrives an Ok keeps the lists.
    antes = NaThreadPrincipal();
    {
        TfrmInsereAssinaturas picker(agente->sessao);
        picker.Seta(QStringLiteral(".8.99."), QStringLiteral(".3."));
        EXPECT_EQ(picker.Cabecalho(), QStringLiteral(".8.99."));
        EXPECT_EQ(picker.lboxCab_Disponiveis->count(), 0);
        ASSERT_TRUE(picker.Logica().Trabalhos().Espera());
        ASSERT_EQ(picker.lboxCab_Disponiveis->count(), 2);
        ASSERT_EQ(picker.lboxCab_Escolhidas->count(), 1); // 99 is gone
        EXPECT_EQ(picker.lboxCab_Escolhidas->item(0)->text(), QStringLiteral("Suporte"));
        EXPECT_EQ(picker.Rodape(), QStringLiteral(".3."));
    }
    EXPECT_EQ(NaThreadPrincipal(), antes);

    janela.UltimoExecute();
    ASSERT_TRUE(t.Espera());
    FalhaComServidorParado(janela, t, janela.edtDescricao, *s, *ponte);
    // With the server gone the picker keeps what it was given.
    TfrmInsereAssinaturas picker(agente->sessao);
    picker.Seta(QStringLiteral(".8."), QString());
    ASSERT_TRUE(picker.Logica().Trabalhos().Espera());
    EXPECT_EQ(picker.Cabecalho(), QStringLiteral(".8."));
}

// ----------------------------------------------------------------------------------------------
// Settings and the log viewer

TEST_F(AdminTrabalhosTeste, TheSettingsWindowOpensAndSavesByJobsInOneBatch) {
    TSQLConfigGlobal g;
    g.TextoAuditoria = QStringLiteral("Avalie o atendimento");
    const qint64 idGlobal = admin->add(g, true, false);
    const qint64 caixa = CriaCaixa(QStringLiteral("Vendas"), QStringLiteral("Comercial"));

    const quint64 antes = NaThreadPrincipal();
    TfrmConfiguracoes janela(agente->sessao);
    int aplicou = 0;
    janela.Logica().AplicaConfiguracoes = [&] { ++aplicou; };
    TTrabalhos& t = janela.Logica().Trabalhos();
    EXPECT_FALSE(janela.btnSalvar->isEnabled());
    Abre(janela);
    ASSERT_TRUE(t.Espera());
    ASSERT_TRUE(janela.Aberta());
    EXPECT_TRUE(janela.btnSalvar->isEnabled());
    EXPECT_EQ(janela.mmoTextoAuditoria->toPlainText(), QStringLiteral("Avalie o atendimento"));
    ASSERT_EQ(janela.cbbCaixaAuditoria->count(), 1);
    EXPECT_EQ(janela.cbbCaixaAuditoria->itemData(0).toLongLong(), caixa);
    EXPECT_GT(janela.Logica().LinhaCriada, 0);

    janela.cbbEfeito->setCurrentIndex(2);
    janela.edtAssuntoAuditoria->setText(QStringLiteral("Pesquisa"));
    ASSERT_TRUE(janela.btnSalvarClick());
    EXPECT_FALSE(janela.btnSalvarClick()); // one save at a time
    ASSERT_TRUE(t.Espera());
    EXPECT_EQ(aplicou, 1);
    EXPECT_EQ(agente->sessao.ConfigGlobal.AssuntoAuditoria, QStringLiteral("Pesquisa"));
    EXPECT_EQ(NaThreadPrincipal(), antes);
    TSQLConfigUsuario u;
    ASSERT_TRUE(admin->retrieve(u, janela.Logica().Usuario.ID));
    EXPECT_EQ(u.EfeitoTela, TEfeitoTela(2));
    ASSERT_TRUE(admin->retrieve(g, idGlobal));
    EXPECT_EQ(g.AssuntoAuditoria, QStringLiteral("Pesquisa"));

    // With the server gone: the message, the screen keeps what was typed, nothing applied.
    const quint64 antesFalha = NaThreadPrincipal();
    s->mata();
    ponte->textos.clear();
    janela.edtAssuntoAuditoria->setText(QStringLiteral("Outra"));
    ASSERT_TRUE(janela.btnSalvarClick());
    ASSERT_TRUE(t.Espera());
    EXPECT_EQ(ponte->textos, QStringList{kPerguntaReconexao});
    EXPECT_EQ(janela.edtAssuntoAuditoria->text(), QStringLiteral("Outra"));
    EXPECT_TRUE(janela.btnSalvar->isEnabled());
    EXPECT_EQ(aplicou, 1);
    EXPECT_EQ(NaThreadPrincipal(), antesFalha);
}

TEST_F(AdminTrabalhosTeste, TheLogViewerReadsAndClearsByJobs) {
    TSQLLogs l;
    l.Texto = QStringLiteral("Falha no envio");
    ASSERT_GT(admin->add(l, true, false), 0);
    const quint64 antes = NaThreadPrincipal();
    {
        TfrmLogs janela(agente->sessao);
        EXPECT_FALSE(janela.MostraTela());
        ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
        EXPECT_TRUE(janela.MostraTela());
        EXPECT_TRUE(janela.mmoLogs->toPlainText().contains(QStringLiteral("Falha no envio")));
        janela.show();
        janela.btnOk->click();
        // Open until the clearing returns.
        EXPECT_TRUE(janela.isVisible());
        ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
        EXPECT_EQ(janela.result(), QDialog::Accepted);
        EXPECT_FALSE(janela.isVisible());
    }
    EXPECT_EQ(NaThreadPrincipal(), antes);
    EXPECT_EQ(admin->count(TSQLLogs::Def(), QString(), {}).value_or(-1), 0);

    // Server stopped: the message, and the window still closes.
    ASSERT_GT(admin->add(l, true, false), 0);
    TfrmLogs janela(agente->sessao);
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    ASSERT_TRUE(janela.MostraTela());
    janela.show();
    s->mata();
    ponte->textos.clear();
    janela.btnOk->click();
    ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
    EXPECT_EQ(ponte->textos, QStringList{kPerguntaReconexao});
    EXPECT_EQ(janela.result(), QDialog::Accepted);
}
