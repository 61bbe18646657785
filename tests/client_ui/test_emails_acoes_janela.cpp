// The e-mail view's item actions from the window offscreen over the real server: Ctrl+Alt+C
// closes every selected case and their rows leave the list with the folder's counter; a
// shortcut whose button is disabled does nothing; "Definir Prioridade" entries reach every
// selected row; "Abrir Cliente", "Abrir Tickets" and "Acompanhar Cliente" go through the
// session's navigation. Each action through the window reaches the server only off the GUI thread,
// its write in one request, with its buttons off while it waits; a refused write leaves the list.
#include "client/cliente_teste.h"

#include "client/email/untEmails.h"
#include "client/email/untEmails_Pastas.h"
#include "client/navegacao_teste.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbTickets.h"
#include "platform/rest/Client.h"
#include "platform/ui/message_box.h"
#include "platform/widgets/FolderBar.h"
#include "support/fault_proxy.h"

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
    ASSERT_TRUE(janela.AcoesItem.Trabalhos()->Espera());
    int urgentes = 0;
    for (const TLinhaEmail& l : v.Modelo().Linhas())
        urgentes += l.Prioridade == tipUrgente;
    EXPECT_EQ(urgentes, 2);

    // One selected row closed: the row that takes the focus is selected too, so its buttons act.
    janela.FocaLinha(2);
    const qint64 fechado = v.Modelo().Linha(2).ID;
    QTest::keyClick(janela.Grid, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(janela.AcoesItem.Trabalhos()->Espera());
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
    ASSERT_TRUE(janela.AcoesItem.Trabalhos()->Espera());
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
    auto* abre = janela.pnl2->pnlComentarios->findChild<QToolButton*>(QStringLiteral("btnAbreHistorico2"));
    ASSERT_NE(abre, nullptr);
    EXPECT_EQ(abre->text(), QStringLiteral("Abrir Comentários"));
    abre->click();
    ASSERT_TRUE(janela.AcoesItem.Trabalhos()->Espera());
    DefineDialogoComentario({});
    EXPECT_EQ(pedido, item);
    ASSERT_TRUE(janela.TrabalhosPaineis().Espera()); // the comments are read again by job
    EXPECT_TRUE(janela.pnl2->pnlComentarios->isVisible());
    EXPECT_TRUE(
        janela.pnl2->mmoComentarios->toPlainText().contains(QStringLiteral("Cliente pediu retorno amanhã")))
        << janela.pnl2->mmoComentarios->toPlainText().toStdString();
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
    // Each reads the customer by a job; the window stays usable meanwhile.
    janela.Acao(QStringLiteral("btnAbrirCliente"))->trigger();
    ASSERT_TRUE(janela.AcoesItem.Trabalhos()->Espera());
    janela.Acao(QStringLiteral("btnAbrirTickets"))->trigger();
    ASSERT_TRUE(janela.AcoesItem.Trabalhos()->Espera());
    janela.Acao(QStringLiteral("btnAcompanhar"))->trigger(); // the bridge answers Yes
    ASSERT_TRUE(janela.AcoesItem.Trabalhos()->Espera());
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

// Each action through the window over the real server: nothing reaches the server on the GUI thread,
// the write is one request (the actions that check a right first add that read: Designar and
// Apagar; Comentários reads the comments back for its panel), the row buttons are off while the job
// waits, and the result reaches the list once it is back. A refused write leaves the list as it was.
TEST_F(JanelaAcoesEmailTeste, EachActionIsOneRequestOffTheGuiThread) {
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto ag = NovoAgente(QStringLiteral("PC2"));
    ag->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    ag->sessao.UsuarioAtivo->ID = 1;
    ag->sessao.UsuarioAtivo->Administrador = true;
    TSQLCaixas c;
    c.Nome = QStringLiteral("Vendas");
    c.Grupo = QStringLiteral("Atendimento");
    const qint64 vendas = admin->add(c, true, false);
    // One row for each action that takes its row out, and one left for the refused write.
    TSQLTicketsItem quarto;
    ASSERT_TRUE(admin->retrieve(quarto, ids[0]));
    quarto.ID = 0;
    ids << admin->add(quarto, true, false);

    TfrmEmails janela(ag->sessao);
    janela.resize(1280, 720);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    ASSERT_TRUE(janela.Visao().Trabalhos().Espera());
    Q_EMIT janela.NavBarPastas->linkClicked(janela.Visao().Arvore().PegaIndexPeloIDCaixa(int(caixa)));
    ASSERT_TRUE(janela.Visao().Trabalhos().Espera());
    ASSERT_EQ(janela.Grid->model()->rowCount(), 4);
    // The reading pane's own reads wait for a later focus.
    janela.tmrMaisInfoItem.setInterval(3600000);
    janela.tmrLido.setInterval(3600000);
    // The names the history rows carry are read once, before counting.
    NomeUsuario(1);
    NomeCaixa(caixa);
    NomeCaixa(vendas);
    janela.AcoesItem.PedeDesignacao = [vendas](qint64 Caixa, qint64 Usuario) {
        TResultadoDesignacao d;
        d.CaixaAtual = Caixa;
        d.UsuarioAtual = d.UsuarioNovo = Usuario;
        d.CaixaNovo = vendas;
        return std::optional<TResultadoDesignacao>(d);
    };
    DefineDialogoComentario(
        [](qint64, TTicketHistoricoTipo) { return std::optional<QString>(QStringLiteral("Ligar amanhã")); });
    TVisaoEmails& v = janela.Visao();
    auto idDaLinha = [&](int l) { return v.Modelo().Linha(l).ID; };

    struct Passo {
        const char* nome;
        const char* botao; // off while the job waits
        std::function<void()> aciona;
        int pedidos;
        std::function<void()> confere;
    };
    qint64 alvo = 0;
    const std::vector<Passo> passos{
        {"Prioridade", "btnPrioridade",
         [&] {
             janela.FocaLinha(0);
             alvo = idDaLinha(0);
             janela.Acao(QStringLiteral("btnPrioridade"))->menu()->actions().at(2)->trigger();
         },
         1,
         [&] {
             EXPECT_EQ(v.Modelo().Linha(v.Modelo().LinhaDoID(alvo)).Prioridade, int(tipCritico));
             TSQLTicketsItem i;
             ASSERT_TRUE(admin->retrieve(i, alvo));
             EXPECT_EQ(i.Prioridade, tipCritico);
         }},
        {"Comentarios", "btnComentarios",
         [&] {
             janela.FocaLinha(0);
             alvo = idDaLinha(0);
             janela.Acao(QStringLiteral("btnComentarios"))->trigger();
         },
         2,
         [&] {
             EXPECT_TRUE(janela.pnl2->mmoComentarios->toPlainText().contains(QStringLiteral("Ligar amanhã")));
         }},
        {"FecharCaso", "btnFecharCaso",
         [&] {
             janela.FocaLinha(0);
             alvo = idDaLinha(0);
             QTest::keyClick(janela.Grid, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
         },
         1,
         [&] {
             EXPECT_EQ(v.Modelo().LinhaDoID(alvo), -1);
             EXPECT_EQ(Local(alvo), tilArquivo);
         }},
        {"Designar", "btnDesignar",
         [&] {
             janela.FocaLinha(0);
             alvo = idDaLinha(0);
             janela.Acao(QStringLiteral("btnDesignar"))->trigger();
         },
         2,
         [&] {
             EXPECT_EQ(v.Modelo().LinhaDoID(alvo), -1);
             TSQLTicketsItem i;
             ASSERT_TRUE(admin->retrieve(i, alvo));
             EXPECT_EQ(i.ID_Caixa, vendas);
         }},
        {"Apagar", "btnApagar",
         [&] {
             janela.FocaLinha(0);
             alvo = idDaLinha(0);
             QTest::keyClick(janela.Grid, Qt::Key_Delete, Qt::ControlModifier);
         },
         2,
         [&] {
             EXPECT_EQ(v.Modelo().LinhaDoID(alvo), -1);
             EXPECT_EQ(Local(alvo), tilLixeira);
         }},
    };
    for (const Passo& p : passos) {
        SCOPED_TRACE(p.nome);
        ASSERT_GT(janela.Grid->model()->rowCount(), 0);
        janela.Grid->setFocus();
        const quint64 naJanela = rest::Client::requestsOnMainThread();
        const int antes = proxy.requests();
        p.aciona();
        EXPECT_FALSE(janela.Acao(QString::fromLatin1(p.botao))->isEnabled());
        ASSERT_TRUE(janela.AcoesItem.Trabalhos()->Espera());
        EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela);
        EXPECT_EQ(proxy.requests() - antes, p.pedidos);
        p.confere();
        if (janela.Grid->model()->rowCount() > 0) {
            janela.FocaLinha(0);
            EXPECT_TRUE(janela.Acao(QString::fromLatin1(p.botao))->isEnabled());
        }
    }
    DefineDialogoComentario({});

    // A refused write: the message, and the row as it was.
    ASSERT_EQ(janela.Grid->model()->rowCount(), 1);
    janela.FocaLinha(0);
    alvo = idDaLinha(0);
    const int antes = v.Modelo().Linha(0).Prioridade;
    ponte->textos.clear();
    proxy.script({FaultProxy::Act::Error500});
    janela.Acao(QStringLiteral("btnPrioridade"))->menu()->actions().at(1)->trigger();
    ASSERT_TRUE(janela.AcoesItem.Trabalhos()->Espera());
    ASSERT_FALSE(ponte->textos.isEmpty());
    EXPECT_TRUE(ponte->textos.last().startsWith(QStringLiteral("Não foi possível gravar: ")))
        << ponte->textos.last().toStdString();
    EXPECT_EQ(v.Modelo().Linha(0).Prioridade, antes);
    TSQLTicketsItem i;
    ASSERT_TRUE(admin->retrieve(i, alvo));
    EXPECT_EQ(int(i.Prioridade), antes);
}
