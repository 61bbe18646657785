// The supervision panel, the rejection pop-up and the SPAM/trash ribbon actions of the e-mail
// view offscreen over the real server: F2/F3 act only while the supervisor's buttons are enabled,
// a rejection turns the panel into the red reason headed by the supervisor's name, the agent sees
// that reason and nothing on a pending item; the pop-up opened by the main window's event shows
// the reason and its "Fechar" opens the e-mail screen on the outbox; "Limpar Lixeira" and
// "Apagar SPAMs" empty their folders.
#include "client/cliente_teste.h"

#include "client/email/untEmails.h"
#include "client/email/untEmails_Pastas.h"
#include "client/email/untEmails_Rejeicao.h"
#include "client/untNavegacao_Cliente.h"
#include "client/untPrincipal_Cliente.h"
#include "common/untComInt_Comum.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbListaNegra.h"
#include "model/dbTickets.h"
#include "platform/widgets/FolderBar.h"
#include "platform/widgets/TileBoard.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

namespace {

// Every test starts from the records written here: one mailbox, one client, an audited agent "ana"
// and an auditor "sofia". Item() hangs its tickets on those ids, and each test logs in as one of
// the two users through Entra(), so the same outbox can be looked at from either side.
class JanelaSupervisaoTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Grupo = QStringLiteral("Atendimento");
        caixa = admin->add(c, true, false);
        agente = Usuario(QStringLiteral("ana"), uaEhAuditado);
        supervisor = Usuario(QStringLiteral("sofia"), uaAuditor);
        TSQLClientes cl;
        cl.Nome = QStringLiteral("Maria");
        cliente = admin->add(cl, true, false);
    }

    // CriaUsuario makes the user first; the record is then read back whole and only Auditoria is
    // changed before the update, so the fields CriaUsuario filled keep their values.
    qint64 Usuario(const QString& login, TUsuarioAuditoria auditoria) {
        const qint64 id = CriaUsuario(login, QStringLiteral("x"), true);
        TSQLUsuarios u;
        admin->retrieve(u, id);
        u.Auditoria = auditoria;
        admin->update(u);
        return id;
    }
    // The workstation name is built from the user id, so user 7 enters from "PC7" and two users
    // never share a name.
    std::unique_ptr<Agente> Entra(qint64 id) {
        return NovoAgenteComoUsuario(QStringLiteral("PC%1").arg(id), id);
    }
    // Each call adds a ticket of its own and then the item that points to it, so two items never
    // share a ticket although the Protocolo is the same. The id returned is the item's; a test
    // that needs the ticket reads the item back and takes ID_Ticket from it.
    qint64 Item(TTicketItemLocalizacao loc, TTicketItemDefinicao def, const QString& assunto,
                int situacao = tisaLiberado, const QString& de = QStringLiteral("Maria <maria@x.test>")) {
        TSQLTickets t;
        t.Tipo = ttEmail;
        t.ID_Caixa = int(caixa);
        t.ID_Cliente = int(cliente);
        t.Protocolo = QStringLiteral("{26A.1}");
        TSQLTicketsItem i;
        i.ID_Ticket = int(admin->add(t, true, false));
        i.ID_Caixa = int(caixa);
        i.ID_Cliente = int(cliente);
        i.ID_Atendente = int(agente);
        i.Localizacao = loc;
        i.Definicao = def;
        i.Assunto = assunto;
        i.Cliente = de;
        i.SituacaoAuditoria = TTicketItemSituacaoAuditoria(situacao);
        // Status follows the audit state: a tisaLiberado item is stored as tisNormal, while a
        // pending or rejected one is stored as tisAuditado. Accepting an item therefore has to
        // change both fields, and the F3 check reads both.
        i.Status = situacao == tisaLiberado ? tisNormal : tisAuditado;
        i.Enviado_EM = orm::nowDayCount();
        return admin->add(i, true, false);
    }
    // The two waits have different jobs to cover: the first lets the folder tree arrive, because
    // the folder id is turned into a tree index right after it, and the second lets the rows of
    // that folder arrive. The checks are EXPECT and not ASSERT because a fatal assertion can't be
    // used in a function that returns a value.
    std::unique_ptr<TfrmEmails> Abre(Agente& a, int IDPasta) {
        auto j = std::make_unique<TfrmEmails>(a.sessao);
        j->resize(1200, 700);
        j->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(j.get()));
        EXPECT_TRUE(j->Visao().Trabalhos().Espera());
        j->MostraPasta(j->Visao().Arvore().PegaIndexPeloIDCaixa(IDPasta));
        EXPECT_TRUE(j->Visao().Trabalhos().Espera());
        return j;
    }
    // Rows are looked up by item id at each use, so the tests don't depend on the order in which
    // the list shows them.
    int LinhaDe(TfrmEmails& j, qint64 id) { return j.Visao().Modelo().LinhaDoID(id); }

    // Filled by SetUp. They are kept as qint64, as admin->add returns them, and narrowed to int
    // where a record field takes them.
    qint64 caixa = 0, agente = 0, supervisor = 0, cliente = 0;
};

} // namespace

// One item is rejected with F2 and the other accepted with F3. The counter pedidos follows the
// requests for a reason through the whole test: 0 while no row is focused, 1 after the rejection,
// and still 1 at the end, since accepting asks for none.
TEST_F(JanelaSupervisaoTeste, KeysActOnlyWithTheSupervisorsButtonsAndARejectionTurnsThePanelRed) {
    const qint64 rejeitar = Item(tilSaida, tidNormal, QStringLiteral("Resposta 1"), tisaPendente);
    const qint64 aceitar = Item(tilSaida, tidNormal, QStringLiteral("Resposta 2"), tisaPendente);
    auto sup = Entra(supervisor);
    auto j = Abre(*sup, IDPastaSaida);
    TfrmEmails* s = j.get();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(j->EmailEditadoPelaAuditoria());
    int pedidos = 0;
    // Stands in for the question to the supervisor: it counts the call and returns the reason at
    // once, so no dialog stops the test.
    s->Supervisao.PedeMotivo = [&](qint64, TTicketHistoricoTipo) {
        ++pedidos;
        return std::optional<QString>(QStringLiteral("Faltou a saudação"));
    };
    // Both pending items must be listed before any key is pressed, as the later steps look their
    // rows up by id.
    ASSERT_EQ(j->Visao().Modelo().rowCount(), 2);
    EXPECT_FALSE(j->Grid->isColumnHidden(TModeloEmails::Grid_Auditar));

    // No focused row (the focus put the first row current: cleared): the panel is hidden and
    // F2/F3 do nothing.
    j->Grid->setFocus();
    j->Grid->selectionModel()->clearCurrentIndex();
    EXPECT_FALSE(s->pnl2->pnlAuditoria->isVisible());
    QTest::keyClick(j->Grid, Qt::Key_F2);
    QTest::keyClick(j->Grid, Qt::Key_F3);
    EXPECT_EQ(pedidos, 0);

    // A pending row: the yellow bar with both buttons.
    j->FocaLinha(LinhaDe(*j, rejeitar));
    EXPECT_TRUE(s->pnl2->pnlAuditoria->isVisible());
    EXPECT_TRUE(s->pnl2->pnlAuditor->isVisible());
    EXPECT_FALSE(s->pnl2->pnlAuditado->isVisible());
    EXPECT_TRUE(s->pnl2->btnAuditRejeitar->isEnabled());
    EXPECT_EQ(s->pnl2->btnAuditRejeitar->text(), QStringLiteral("Rejeitar [F2]"));
    EXPECT_EQ(s->pnl2->btnAuditAceitar->text(), QStringLiteral("Aceitar [F3]"));
    // A picture is saved only when the variable names a file; unset or empty, the test goes on
    // without one.
    const QString foto = qEnvironmentVariable("VD_SUPERVISAO_SHOT");
    if (!foto.isEmpty())
        j->grab().save(foto);

    // The key goes to the grid, not to the button, which is how a supervisor moving through the
    // list presses it.
    QTest::keyClick(j->Grid, Qt::Key_F2);
    // The decision goes to the server as a job; then the reason is read for the panel.
    ASSERT_TRUE(s->Supervisao.Trabalhos()->Espera());
    EXPECT_EQ(pedidos, 1);
    TSQLTicketsItem i;
    // The decision is checked twice: first in the stored record, read through admin, and then in
    // the window's own row, which has to change without the folder being opened again.
    ASSERT_TRUE(admin->retrieve(i, rejeitar));
    EXPECT_EQ(i.SituacaoAuditoria, tisaRejeitado);
    // The row now shows the reason in red and the buttons (and their keys) are off.
    EXPECT_EQ(j->Visao().Modelo().Linha(LinhaDe(*j, rejeitar)).SituacaoAuditoria, int(tisaRejeitado));
    EXPECT_TRUE(s->pnl2->pnlAuditoria->isVisible());
    EXPECT_FALSE(s->pnl2->pnlAuditor->isVisible());
    EXPECT_TRUE(s->pnl2->pnlAuditado->isVisible());
    // Only the start of the heading is compared, because what follows "em" changes from run to
    // run.
    EXPECT_TRUE(
        s->pnl2->lbAuditor->text().startsWith(QStringLiteral("E-mail rejeitado por Agente sofia em ")))
        << s->pnl2->lbAuditor->text().toStdString();
    EXPECT_EQ(s->pnl2->mmoMotivoRejeicao->toPlainText(), QStringLiteral("Faltou a saudação"));
    EXPECT_FALSE(s->pnl2->actAuditAceitar->isEnabled());
    // With the action off, F3 must not turn the rejection into an acceptance, so the record is
    // read again and must still be tisaRejeitado.
    QTest::keyClick(j->Grid, Qt::Key_F3);
    ASSERT_TRUE(admin->retrieve(i, rejeitar));
    EXPECT_EQ(i.SituacaoAuditoria, tisaRejeitado);
    EXPECT_EQ(pedidos, 1);

    // F3 on the other one releases it for sending.
    j->FocaLinha(LinhaDe(*j, aceitar));
    EXPECT_TRUE(s->pnl2->actAuditAceitar->isEnabled());
    QTest::keyClick(j->Grid, Qt::Key_F3);
    ASSERT_TRUE(s->Supervisao.Trabalhos()->Espera());
    ASSERT_TRUE(admin->retrieve(i, aceitar));
    EXPECT_EQ(i.SituacaoAuditoria, tisaLiberado);
    // The item was stored as tisaPendente with tisAuditado; after F3 both fields have moved, to
    // tisaLiberado and tisNormal.
    EXPECT_EQ(i.Status, tisNormal);
    EXPECT_EQ(j->Visao().Modelo().Linha(LinhaDe(*j, aceitar)).SituacaoAuditoria, int(tisaLiberado));
    // The row is still the focused one, but a released item leaves nothing to decide and no reason
    // to show, so the panel goes away.
    EXPECT_FALSE(s->pnl2->pnlAuditoria->isVisible());
    EXPECT_EQ(pedidos, 1);
}

// No supervisor acts here. The rejection is written straight into the records, as an item in the
// rejected state plus the history entry that holds the reason, and the agent's window has to put
// the two together.
TEST_F(JanelaSupervisaoTeste, TheAgentSeesTheReasonAboveARejectedItemAndNothingOnAPendingOne) {
    const qint64 pendente = Item(tilSaida, tidNormal, QStringLiteral("Pendente"), tisaPendente);
    const qint64 rejeitado = Item(tilSaida, tidNormal, QStringLiteral("Rejeitado"), tisaRejeitado);
    TSQLTicketsItem item;
    // Item() returns only the item's id, while the history entry needs the ticket's id as well.
    admin->retrieve(item, rejeitado);
    TSQLTicketsHistorico h;
    h.ID_Ticket = item.ID_Ticket;
    h.ID_TicketItem = int(rejeitado);
    h.Tipo = thtRejeitouEmail;
    // The heading's name comes from this user: the entry carries sofia's id, and the panel must
    // read "Agente sofia" although ana is the one logged in.
    h.ID_Usuario = int(supervisor);
    h.Texto = QStringLiteral("Tom inadequado");
    h.Criado_EM = orm::nowDayCount();
    admin->add(h, true, false);

    auto a = Entra(agente);
    auto j = Abre(*a, IDPastaSaida);
    TfrmEmails* s = j.get();
    // The same outbox gives true for the supervisor in the previous test; for the agent the
    // decision buttons must stay away.
    EXPECT_FALSE(j->EmailEditadoPelaAuditoria());
    j->FocaLinha(LinhaDe(*j, pendente));
    // On the same kind of row the supervisor gets the bar with both buttons; the agent gets no
    // panel at all.
    EXPECT_FALSE(s->pnl2->pnlAuditoria->isVisible());
    j->FocaLinha(LinhaDe(*j, rejeitado));
    ASSERT_TRUE(s->Supervisao.Trabalhos()->Espera()); // the reason, read by a job
    EXPECT_TRUE(s->pnl2->pnlAuditoria->isVisible());
    EXPECT_TRUE(s->pnl2->pnlAuditado->isVisible());
    EXPECT_FALSE(s->pnl2->pnlAuditor->isVisible());
    EXPECT_EQ(s->pnl2->pnlAuditoria->height(), 70);
    EXPECT_TRUE(
        s->pnl2->lbAuditor->text().startsWith(QStringLiteral("E-mail rejeitado por Agente sofia em ")));
    EXPECT_EQ(s->pnl2->mmoMotivoRejeicao->toPlainText(), QStringLiteral("Tom inadequado"));
    EXPECT_TRUE(s->pnl2->mmoMotivoRejeicao->isReadOnly());
}

// Follows one rejection from the event text to the pop-up, then to the e-mail screen its button
// opens, and last to the reminder. The reminder's timer is watched along the way: running before
// the pop-up, stopped while it is open, running again once it is closed.
TEST_F(JanelaSupervisaoTeste, TheRejectionEventOpensThePopUpWhoseCloseShowsTheOutbox) {
    Item(tilSaida, tidNormal, QStringLiteral("Rejeitado"), tisaRejeitado);
    auto a = Entra(agente);
    TRegistroTelas telas;
    // Only the way to build the screen is registered here. The window itself is made when the
    // navigation asks for it, and is later found again under the same id.
    telas.Registra(IDTelaEmails, [&a] { return new TfrmEmails(a->sessao); });
    a->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    TfrmPrincipal_Cliente principal(a->sessao, telas);
    principal.Quadro()->setTransition(widgets::DetailTransition::Fade, 0);
    principal.resize(1200, 700);
    principal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&principal));
    // The program's navigation, as the program installs it.
    TNavegacaoCliente navegacao(a->sessao, telas, principal);
    // The session keeps a plain pointer to this local object. It is declared after the session's
    // owner and so destroyed before it, which is why the pointer is set back to null at the end of
    // the test.
    a->sessao.Navegacao = &navegacao;
    TLembreteRejeicoes* lembrete = LigaAvisoRejeicoes(principal, a->sessao);
    ASSERT_NE(lembrete, nullptr);
    EXPECT_TRUE(lembrete->tmrRejeicoes.isActive()); // a supervised agent

    // The values go in a fixed order: event name, reason, mailbox, supervisor, agent, time. The
    // agent is the user logged in here.
    const TMensagem m{QStringLiteral("EMAIL_REJEITADO"),
                      QStringLiteral("Revise o anexo"),
                      QString::number(caixa),
                      QString::number(supervisor),
                      QString::number(agente),
                      QStringLiteral("16/12/2026 10:00:00")};
    // The message is handed over as text, in the form ToString gives it. This test writes no
    // history entry, so the reason the pop-up shows can only have come from the message.
    principal.TrataMensagemInterna(m.ToString());
    auto* aviso = principal.findChild<TfrmEmails_Rejeicao*>();
    ASSERT_NE(aviso, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(aviso));
    EXPECT_EQ(aviso->windowTitle(), QStringLiteral("Rejeição de E-mails"));
    EXPECT_TRUE(aviso->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(aviso->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(aviso->size(), QSize(495, 135));
    EXPECT_EQ(aviso->mmoRejeicao->toPlainText(), QStringLiteral("Revise o anexo"));
    EXPECT_TRUE(aviso->mmoRejeicao->isReadOnly());
    // The reminder rests while a pop-up is already on screen.
    EXPECT_FALSE(lembrete->tmrRejeicoes.isActive());
    QStringList textos;
    for (QLabel* l : aviso->findChildren<QLabel*>())
        textos << l->text();
    EXPECT_TRUE(textos.contains(QStringLiteral("Você teve um e-mail rejeitado pela Supervisão!")));
    const QString foto = qEnvironmentVariable("VD_REJEICAO_SHOT");
    if (!foto.isEmpty())
        aviso->grab().save(foto);
    // A second rejection while it is open only changes its text.
    principal.TrataMensagemInterna(
        TMensagem{QStringLiteral("EMAIL_REJEITADO"), QStringLiteral("Outro motivo"), QString::number(caixa),
                  QString::number(supervisor), QString::number(agente), QStringLiteral("16/12/2026 10:01:00")}
            .ToString());
    EXPECT_EQ(principal.findChildren<TfrmEmails_Rejeicao*>().size(), 1);
    EXPECT_EQ(aviso->mmoRejeicao->toPlainText(), QStringLiteral("Outro motivo"));

    // The pointer turns null when the pop-up is destroyed, which the wait below looks for. From
    // the click on, aviso itself must not be used.
    QPointer<TfrmEmails_Rejeicao> vivo(aviso);
    QTest::mouseClick(aviso->btnFechar, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vivo.isNull(); }, 3000));
    // The cast gives null for a missing screen or one of another type, and the assertion then
    // stops the test before the pointer is used.
    auto* emails = qobject_cast<TfrmEmails*>(telas.Aberta(IDTelaEmails));
    ASSERT_NE(emails, nullptr);
    // The screen opens with its tree and then the outbox, each by its job.
    ASSERT_TRUE(QTest::qWaitFor([&] { return emails->Visao().Arvore().Quantas() > 0; }, 10000));
    ASSERT_TRUE(emails->Visao().Trabalhos().Espera());
    EXPECT_EQ(emails->Visao().PastaAtual(), emails->Visao().Arvore().SaidaIndex);
    EXPECT_EQ(emails->Visao().Modelo().rowCount(), 1);
    EXPECT_TRUE(lembrete->tmrRejeicoes.isActive());
    // The timer's next turn reminds of the item still rejected.
    lembrete->Passada();
    ASSERT_TRUE(lembrete->Trabalhos().Espera());
    EXPECT_EQ(principal.findChildren<TfrmEmails_Rejeicao*>().size(), 1);
    // Done before navegacao goes out of scope, so the session isn't left pointing at a destroyed
    // object.
    a->sessao.Navegacao = nullptr;
}

// One window is used for both folders: the trash is emptied first, then the same window moves to
// the SPAM folder. Each time the list on screen and the stored records are checked.
TEST_F(JanelaSupervisaoTeste, EmptyingTheTrashAndPurgingTheSpamFolderFromTheRibbon) {
    const qint64 lixo1 = Item(tilLixeira, tidNormal, QStringLiteral("Lixo 1"));
    const qint64 lixo2 = Item(tilLixeira, tidNormal, QStringLiteral("Lixo 2"));
    const qint64 spam = Item(tilSPAM, tidSPAM, QStringLiteral("Oferta"), tisaLiberado,
                             QStringLiteral("Promo <Promo@Lixo.test>"));
    auto a = Entra(agente);
    // Questions that start with "Deseja" get a yes and other messages an OK. It is set before the
    // window opens, so no message box waits for a user.
    ponte->responde = [](const QString& t) { return t.startsWith(QStringLiteral("Deseja")) ? IDYES : IDOK; };
    auto j = Abre(*a, IDPastaLixeira);
    QAction* limpar = j->Acao(QStringLiteral("btnLimparLixeira"));
    ASSERT_TRUE(limpar->isEnabled());
    ASSERT_EQ(j->Visao().Modelo().rowCount(), 2);
    limpar->trigger();
    // These actions run on the job queue of SpamLixeira, not on the one of Visao that loads the
    // folders, so this is the queue to wait for.
    ASSERT_TRUE(j->SpamLixeira.Trabalhos()->Espera());
    EXPECT_EQ(j->Visao().Modelo().rowCount(), 0);
    EXPECT_TRUE(ponte->textos.contains(QStringLiteral("Deseja apagar todos os itens da Lixeira ?")));
    // A count that fails gives -1 here, so an error can't pass for an emptied folder.
    EXPECT_EQ(
        admin->count(TSQLTicketsItem::Def(), QStringLiteral("ID in (?,?)"), {lixo1, lixo2}).value_or(-1), 0);
    const int lixeira = j->Visao().Arvore().LixeiraIndex;
    // The comparison is exact, so anything still added to the folder's name after the emptying
    // would fail it.
    EXPECT_EQ(j->NavBarPastas->linkCaption(lixeira), QStringLiteral("Lixeira"));

    j->MostraPasta(j->Visao().Arvore().SpamIndex);
    ASSERT_TRUE(j->Visao().Trabalhos().Espera());
    ASSERT_EQ(j->Visao().Modelo().rowCount(), 1);
    // The row is selected before the action is triggered, as a user would mark the messages to
    // purge.
    j->Grid->selectAll();
    j->Acao(QStringLiteral("btnApagarSPAM"))->trigger();
    ASSERT_TRUE(j->SpamLixeira.Trabalhos()->Espera());
    EXPECT_EQ(j->Visao().Modelo().rowCount(), 0);
    EXPECT_EQ(admin->count(TSQLTicketsItem::Def(), QStringLiteral("ID=?"), {spam}).value_or(-1), 0);
    // Purging does more than delete: the sender must be on the blacklist, exactly once.
    EXPECT_EQ(
        admin->count(TSQLListaNegra::Def(), QStringLiteral("Email=?"), {QStringLiteral("promo@lixo.test")})
            .value_or(-1),
        1);
    // The wait label must exist but be hidden, and the window enabled again, once the jobs have
    // ended; otherwise the user would be left with a blocked screen.
    auto* aguarde = j->findChild<QLabel*>(QStringLiteral("pnlAguarde"));
    ASSERT_NE(aguarde, nullptr);
    EXPECT_FALSE(aguarde->isVisible());
    EXPECT_TRUE(j->isEnabled());
}
