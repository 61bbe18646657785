// The e-mail view's item actions from the window offscreen over the real server: Ctrl+Alt+C
// closes every selected case and their rows leave the list with the folder's counter; a
// shortcut whose button is disabled does nothing; "Definir Prioridade" entries reach every
// selected row; "Abrir Cliente", "Abrir Tickets" and "Acompanhar Cliente" go through the
// session's navigation.
#include "client/cliente_teste.h"

#include "client/email/untEmails.h"
#include "client/navegacao_teste.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbTickets.h"
#include "platform/ui/message_box.h"
#include "platform/widgets/FolderBar.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeView>

namespace {

class JanelaAcoesEmailTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Grupo = QStringLiteral("Atendimento");
        caixa = admin->add(c, true, false);
        TSQLTickets t;
        t.Tipo = ttEmail;
        t.ID_Caixa = int(caixa);
        t.Protocolo = QStringLiteral("{26A.1}");
        ticket = admin->add(t, true, false);
        for (int n = 0; n < 3; ++n) {
            TSQLTicketsItem i;
            i.ID_Ticket = int(ticket);
            i.ID_Caixa = int(caixa);
            i.ID_Atendente = 1;
            i.Localizacao = tilEntrada;
            i.Assunto = QStringLiteral("Pedido %1").arg(n + 1);
            i.Cliente = QStringLiteral("João <joao@cliente.test>");
            ids << admin->add(i, true, false);
        }
        agente = NovoAgente(QStringLiteral("PC1"));
        agente->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        agente->sessao.UsuarioAtivo->ID = 1;
        agente->sessao.UsuarioAtivo->Administrador = true;
        ponte->responde = [](const QString&) { return ui::IDYES; };
    }
    TTicketItemLocalizacao Local(qint64 id) {
        TSQLTicketsItem i;
        admin->retrieve(i, id);
        return i.Localizacao;
    }

    qint64 caixa = 0, ticket = 0;
    QList<qint64> ids;
    std::unique_ptr<Agente> agente;
};

} // namespace

TEST_F(JanelaAcoesEmailTeste, ShortcutsActOnlyWhileTheirButtonIsEnabledAndCloseEverySelectedRow) {
    TfrmEmails janela(agente->sessao);
    janela.resize(1280, 720);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    ASSERT_TRUE(janela.Visao().Trabalhos().Espera());
    TVisaoEmails& v = janela.Visao();
    const int propria = v.Arvore().PegaIndexPeloIDCaixa(int(caixa));
    Q_EMIT janela.NavBarPastas->linkClicked(propria);
    ASSERT_TRUE(janela.Visao().Trabalhos().Espera());
    ASSERT_EQ(janela.Grid->model()->rowCount(), 3);

    // No row focused: "Fechar Caso" is disabled and its shortcut asks nothing.
    janela.Grid->setFocus();
    QTest::keyClick(janela.Grid, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(ponte->textos.isEmpty()) << ponte->textos.join(u'|').toStdString();

    // Two rows get "Urgente" from the priority menu.
    janela.FocaLinha(0);
    janela.Grid->selectionModel()->select(janela.Grid->model()->index(1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QMenu* menu = janela.Acao(QStringLiteral("btnPrioridade"))->menu();
    ASSERT_NE(menu, nullptr);
    menu->actions().at(1)->trigger();
    int urgentes = 0;
    for (const TLinhaEmail& l : v.Modelo().Linhas())
        urgentes += l.Prioridade == tipUrgente;
    EXPECT_EQ(urgentes, 2);

    // One selected row closed: the row that takes the focus is selected too, so its buttons act.
    janela.FocaLinha(2);
    const qint64 fechado = v.Modelo().Linha(2).ID;
    QTest::keyClick(janela.Grid, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(janela.Grid->model()->rowCount(), 2);
    EXPECT_EQ(Local(fechado), tilArquivo);
    ASSERT_GE(janela.LinhaFocada(), 0);
    EXPECT_EQ(janela.Grid->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(janela.Acao(QStringLiteral("btnFecharCaso"))->isEnabled());
    EXPECT_TRUE(janela.NavBarPastas->linkCaption(propria).endsWith(QStringLiteral("/2)")));
    ponte->textos.clear();

    // Every row selected: Ctrl+Alt+C asks once and closes the rest.
    janela.Grid->selectAll();
    QTest::keyClick(janela.Grid, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(ponte->textos,
              QStringList{QStringLiteral("Deseja realmente dar este(s) caso(s) como encerrado(s)?")});
    EXPECT_EQ(janela.Grid->model()->rowCount(), 0);
    EXPECT_EQ(janela.NavBarPastas->linkCaption(propria), QStringLiteral("Suporte"));
    for (qint64 id : ids)
        EXPECT_EQ(Local(id), tilArquivo) << id;

    // The list is empty: Ctrl+Del ("Apagar") is disabled and asks nothing.
    QTest::keyClick(janela.Grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ponte->textos.size(), 1);
}

TEST_F(JanelaAcoesEmailTeste, AbrirComentariosInTheCommentsPanelAddsACommentAndShowsItAtOnce) {
    TfrmEmails janela(agente->sessao);
    janela.resize(1280, 720);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    ASSERT_TRUE(janela.Visao().Trabalhos().Espera());
    Q_EMIT janela.NavBarPastas->linkClicked(janela.Visao().Arvore().PegaIndexPeloIDCaixa(int(caixa)));
    ASSERT_TRUE(janela.Visao().Trabalhos().Espera());
    ASSERT_EQ(janela.Grid->model()->rowCount(), 3);
    janela.FocaLinha(0);
    const qint64 item = janela.Visao().Modelo().Linha(0).ID;
    qint64 pedido = 0;
    DefineDialogoComentario([&](qint64 IDItem, TTicketHistoricoTipo) -> std::optional<QString> {
        pedido = IDItem;
        return QStringLiteral("Cliente pediu retorno amanhã");
    });
    auto* abre = janela.pnlComentarios->findChild<QToolButton*>(QStringLiteral("btnAbreHistorico2"));
    ASSERT_NE(abre, nullptr);
    EXPECT_EQ(abre->text(), QStringLiteral("Abrir Comentários"));
    abre->click();
    DefineDialogoComentario({});
    EXPECT_EQ(pedido, item);
    ASSERT_TRUE(janela.TrabalhosPaineis().Espera()); // the comments are read again by job
    EXPECT_TRUE(janela.pnlComentarios->isVisible());
    EXPECT_TRUE(janela.mmoComentarios->toPlainText().contains(QStringLiteral("Cliente pediu retorno amanhã")))
        << janela.mmoComentarios->toPlainText().toStdString();
}

TEST_F(JanelaAcoesEmailTeste, CustomerActionsAskTheSessionsNavigation) {
    TSQLClientes c;
    c.Nome = QStringLiteral("João");
    const qint64 cliente = admin->add(c, true, false);
    TSQLTickets t;
    ASSERT_TRUE(admin->retrieve(t, ticket));
    t.ID_Cliente = int(cliente);
    ASSERT_TRUE(admin->update(t));
    NavegacaoGravada navegacao;
    agente->sessao.Navegacao = &navegacao;

    TfrmEmails janela(agente->sessao);
    janela.resize(1280, 720);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    ASSERT_TRUE(janela.Visao().Trabalhos().Espera());
    Q_EMIT janela.NavBarPastas->linkClicked(janela.Visao().Arvore().PegaIndexPeloIDCaixa(int(caixa)));
    ASSERT_TRUE(janela.Visao().Trabalhos().Espera());
    ASSERT_EQ(janela.Grid->model()->rowCount(), 3);
    janela.FocaLinha(0);
    const QString protocolo = janela.Visao().Modelo().Linha(janela.LinhaFocada()).Protocolo;
    janela.Acao(QStringLiteral("btnAbrirCliente"))->trigger();
    janela.Acao(QStringLiteral("btnAbrirTickets"))->trigger();
    janela.Acao(QStringLiteral("btnAcompanhar"))->trigger(); // the bridge answers Yes
    ASSERT_EQ(navegacao.pedidos.size(), 3);
    EXPECT_EQ(navegacao.pedidos[0].Oque, QStringLiteral("AbreCliente"));
    EXPECT_EQ(navegacao.pedidos[0].ID, cliente);
    EXPECT_EQ(navegacao.pedidos[1].Oque, QStringLiteral("AbreTicketsCliente"));
    EXPECT_EQ(navegacao.pedidos[1].ID, cliente);
    EXPECT_EQ(navegacao.pedidos[1].Como.Protocolo, QStringLiteral("{") + protocolo + QStringLiteral("}"));
    EXPECT_FALSE(navegacao.pedidos[1].Como.DataI.isValid());
    EXPECT_EQ(navegacao.pedidos[2].Oque, QStringLiteral("AtualizaAcompanhamento"));
    TSQLClientes depois;
    ASSERT_TRUE(admin->retrieve(depois, cliente));
    EXPECT_TRUE(depois.Acompanhar);
    agente->sessao.Navegacao = nullptr;
}
