// The e-mail view's side panels offscreen over the real server: the favourite mailboxes of the
// ribbon and the comments of the focused row come by the window's jobs (the counter of requests
// made on the GUI thread does not move); adding and deleting a favourite go in the same job as the
// list; a comment read for a row that lost the focus is never shown; a reading the stopped server
// cannot answer asks the reconnect question and keeps the list.
#include "client/cliente_teste.h"

#include "client/email/untEmails.h"
#include "client/email/untEmails_Pastas.h"
#include "model/dbCaixas.h"
#include "model/dbCaixasFavoritas.h"
#include "model/dbTickets.h"
#include "platform/widgets/FolderBar.h"

#include <QAction>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeView>

namespace {

class JanelaPaineisEmailsTeste : public ClienteTeste {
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
        for (int n = 0; n < 2; ++n) {
            TSQLTicketsItem i;
            i.ID_Ticket = int(ticket);
            i.ID_Caixa = int(caixa);
            i.ID_Atendente = 1;
            i.Localizacao = tilEntrada;
            i.Assunto = QStringLiteral("Pedido %1").arg(n + 1);
            i.Cliente = QStringLiteral("João <joao@cliente.test>");
            ids << admin->add(i, true, false);
        }
        TSQLUsuarios u;
        ASSERT_TRUE(admin->retrieve(u, 1));
        nomeAdmin = u.Nome;
        agente = NovoAgente(QStringLiteral("PC1"));
        agente->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        agente->sessao.UsuarioAtivo->ID = 1;
        agente->sessao.UsuarioAtivo->Administrador = true;
    }

    void Favorita(int IDCaixa) {
        TSQLCaixasFavoritas f;
        f.IDUsuario = 1;
        f.IDCaixa = IDCaixa;
        ASSERT_GT(admin->add(f, true, false), 0);
    }
    void Comentario(qint64 Item, const QString& Texto, const QTime& Hora) {
        TSQLTicketsHistorico h;
        h.ID_Ticket = int(ticket);
        h.ID_TicketItem = int(Item);
        h.ID_Usuario = 1;
        h.Tipo = thtAdicionouComentario;
        h.Texto = Texto;
        h.Criado_EM = orm::toDayCount(QDateTime(QDate(2026, 12, 16), Hora));
        ASSERT_GT(admin->add(h, true, false), 0);
    }
    static QStringList Itens(const QListWidget* Lista) {
        QStringList t;
        for (int i = 0; i < Lista->count(); ++i)
            t << Lista->item(i)->text();
        return t;
    }
    qint64 Favoritas() {
        return admin->count(TSQLCaixasFavoritas::Def(), QStringLiteral("IDUsuario=1"), {}).value_or(-1);
    }

    // The window shown with its folder tree, the favourites and its own mailbox's list.
    void Abre(TfrmEmails& Janela) {
        Janela.resize(1280, 720);
        Janela.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Janela));
        ASSERT_TRUE(Janela.Visao().Trabalhos().Espera());
        ASSERT_TRUE(Janela.TrabalhosPaineis().Espera());
        MostraPasta(Janela);
    }
    void MostraPasta(TfrmEmails& Janela) {
        Q_EMIT Janela.NavBarPastas->linkClicked(Janela.Visao().Arvore().PegaIndexPeloIDCaixa(int(caixa)));
        ASSERT_TRUE(Janela.Visao().Trabalhos().Espera());
        ASSERT_EQ(Janela.Grid->model()->rowCount(), 2);
    }
    // The focused row's panel timer went off: its comments were asked for.
    static void EsperaPainel(TfrmEmails& Janela) {
        ASSERT_TRUE(Espera([&] { return !Janela.tmrMaisInfoItem.isActive(); }, 5000));
        ASSERT_TRUE(Janela.TrabalhosPaineis().Espera());
    }
    int LinhaDoItem(TfrmEmails& Janela, qint64 ID) {
        for (int l = 0; l < Janela.Visao().Modelo().rowCount(); ++l)
            if (Janela.Visao().Modelo().Linha(l).ID == ID)
                return l;
        return -1;
    }

    qint64 caixa = 0, ticket = 0;
    QList<qint64> ids;
    QString nomeAdmin;
    std::unique_ptr<Agente> agente;
};

} // namespace

TEST_F(JanelaPaineisEmailsTeste, FavouritesAreReadAddedAndDeletedByTheWindowsJobs) {
    Favorita(IDPastaSpam);
    TfrmEmails janela(agente->sessao);
    janela.resize(1280, 720);
    janela.show();
    // Shown: the favourites are asked for and come by job.
    EXPECT_TRUE(janela.TrabalhosPaineis().Ocupado());
    EXPECT_EQ(janela.rgiFavoritos->count(), 0);
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    ASSERT_TRUE(janela.Visao().Trabalhos().Espera());
    ASSERT_TRUE(janela.TrabalhosPaineis().Espera());
    EXPECT_EQ(Itens(janela.rgiFavoritos), QStringList{QStringLiteral("SPAM")});
    MostraPasta(janela);

    // Added from the mailbox on screen: the new row and the list again, in one job.
    ponte->responde = [](const QString& Texto) {
        return Texto.startsWith(QStringLiteral("Confirma")) ? IDYES : IDOK;
    };
    QAction* adiciona = janela.Acao(QStringLiteral("btnFavoritos_Add"));
    ASSERT_TRUE(adiciona->isEnabled());
    adiciona->trigger();
    EXPECT_TRUE(janela.TrabalhosPaineis().Ocupado());
    ASSERT_TRUE(janela.TrabalhosPaineis().Espera());
    EXPECT_EQ(Itens(janela.rgiFavoritos),
              (QStringList{QStringLiteral("SPAM"), QStringLiteral("Atendimento - Suporte")}));
    // Once more: it is already there, and the person is told so.
    adiciona->trigger();
    ASSERT_TRUE(janela.TrabalhosPaineis().Espera());
    EXPECT_EQ(ponte->textos, QStringList{QStringLiteral("A caixa selecionada já consta nas favoritas!")});
    EXPECT_EQ(janela.rgiFavoritos->count(), 2);

    // Deleted after the question: the list follows.
    Q_EMIT janela.rgiFavoritos->itemClicked(janela.rgiFavoritos->item(0));
    QAction* apaga = janela.Acao(QStringLiteral("btnFavoritos_Del"));
    ASSERT_TRUE(apaga->isEnabled());
    apaga->trigger();
    ASSERT_TRUE(janela.TrabalhosPaineis().Espera());
    EXPECT_EQ(Itens(janela.rgiFavoritos), QStringList{QStringLiteral("Atendimento - Suporte")});
    EXPECT_FALSE(apaga->isEnabled());
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela) << "the window never waits on the server";
    EXPECT_EQ(Favoritas(), 1);
    // The same list as the logic's own reading.
    QStringList daLogica;
    for (const TFavorita& f : CarregaFavoritas(agente->sessao))
        daLogica << f.Caption;
    EXPECT_EQ(Itens(janela.rgiFavoritos), daLogica);
    ponte->responde = nullptr;
}

TEST_F(JanelaPaineisEmailsTeste, TheCommentsPanelShowsOnlyTheFocusedRowsComments) {
    Comentario(ids[0], QStringLiteral("  Ligar amanhã  "), QTime(9, 30));
    Comentario(ids[0], QStringLiteral("Cliente retornou"), QTime(10, 5));
    TfrmEmails janela(agente->sessao);
    Abre(janela);
    const int comComentarios = LinhaDoItem(janela, ids[0]);
    const int semComentarios = LinhaDoItem(janela, ids[1]);
    ASSERT_GE(comComentarios, 0);
    ASSERT_GE(semComentarios, 0);

    // The focused row's comments arrive by job after the panel's short timer.
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    janela.FocaLinha(comComentarios);
    EsperaPainel(janela);
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela) << "the window never waits on the server";
    EXPECT_TRUE(janela.pnl2->pnlComentarios->isVisible());
    const QStringList esperado{
        nomeAdmin + QStringLiteral(" - Adicionou um comentário em 16/12/2026 09:30 -> Ligar amanhã"),
        nomeAdmin + QStringLiteral(" - Adicionou um comentário em 16/12/2026 10:05 -> Cliente retornou")};
    EXPECT_EQ(janela.pnl2->mmoComentarios->toPlainText(), esperado.join(u'\n'));
    EXPECT_EQ(CarregaComentarios(agente->sessao, ids[0]), esperado);

    janela.FocaLinha(semComentarios);
    EsperaPainel(janela);
    EXPECT_FALSE(janela.pnl2->pnlComentarios->isVisible());

    // A reading still on its way when the focus moves to a row without comments is dropped (the
    // other row's own reading is held back here, so nothing hides a stale one).
    bool mudou = false;
    const auto ligacao =
        QObject::connect(&janela.TrabalhosPaineis(), &TTrabalhos::OcupadoMudou, &janela, [&](bool Ocupado) {
            if (!Ocupado || mudou)
                return;
            mudou = true;
            janela.FocaLinha(semComentarios);
            janela.tmrMaisInfoItem.stop();
        });
    janela.FocaLinha(comComentarios);
    ASSERT_TRUE(Espera([&] { return mudou; }, 5000));
    ASSERT_TRUE(janela.TrabalhosPaineis().Espera());
    QObject::disconnect(ligacao);
    EXPECT_EQ(janela.LinhaFocada(), semComentarios);
    EXPECT_FALSE(janela.pnl2->pnlComentarios->isVisible());
}

TEST_F(JanelaPaineisEmailsTeste, AddingACommentShowsItInThePanelByJob) {
    TfrmEmails janela(agente->sessao);
    Abre(janela);
    janela.FocaLinha(LinhaDoItem(janela, ids[1]));
    EsperaPainel(janela);
    EXPECT_FALSE(janela.pnl2->pnlComentarios->isVisible());
    DefineDialogoComentario([](qint64, TTicketHistoricoTipo) -> std::optional<QString> {
        return QStringLiteral("Retorno pedido");
    });
    janela.Comentarios();
    DefineDialogoComentario({});
    // The comment is stored, and the panel's comments read back, in the item action's job.
    ASSERT_NE(janela.AcoesItem.Trabalhos(), nullptr);
    EXPECT_TRUE(janela.AcoesItem.Trabalhos()->Ocupado());
    EXPECT_FALSE(janela.pnl2->pnlComentarios->isVisible());
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    ASSERT_TRUE(janela.AcoesItem.Trabalhos()->Espera());
    ASSERT_TRUE(janela.TrabalhosPaineis().Espera());
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela);
    EXPECT_TRUE(janela.pnl2->pnlComentarios->isVisible());
    EXPECT_TRUE(janela.pnl2->mmoComentarios->toPlainText().endsWith(QStringLiteral(" -> Retorno pedido")))
        << janela.pnl2->mmoComentarios->toPlainText().toStdString();
}

// The server stopped: adding a favourite asks the reconnect question while the list is still the
// one shown; "Sim" with the server back adds it and reads the list again.
TEST_F(JanelaPaineisEmailsTeste, AFavouriteTheStoppedServerCannotTakeKeepsTheList) {
    Favorita(IDPastaSpam);
    TfrmEmails janela(agente->sessao);
    Abre(janela);
    ASSERT_EQ(Itens(janela.rgiFavoritos), QStringList{QStringLiteral("SPAM")});
    s->mata();
    QStringList perguntas;
    QStringList naPergunta;
    quint64 doTeste = 0; // the test's own requests while it starts the server again
    ponte->responde = [&](const QString& Texto) {
        perguntas << Texto;
        naPergunta = Itens(janela.rgiFavoritos);
        const quint64 antes = rest::Client::requestsOnMainThread();
        if (!s->rodando())
            EXPECT_TRUE(s->inicia()) << s->log().toStdString();
        doTeste += rest::Client::requestsOnMainThread() - antes;
        return IDYES;
    };
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    janela.Acao(QStringLiteral("btnFavoritos_Add"))->trigger();
    ASSERT_TRUE(Espera([&] { return !perguntas.isEmpty(); }, 60000));
    ASSERT_TRUE(janela.TrabalhosPaineis().Espera(60000));
    EXPECT_EQ(rest::Client::requestsOnMainThread() - doTeste, naJanela);
    ASSERT_EQ(perguntas.size(), 1) << perguntas.join(u'|').toStdString();
    EXPECT_TRUE(perguntas[0].contains(QStringLiteral("Deseja tentar novamente?")));
    EXPECT_EQ(naPergunta, QStringList{QStringLiteral("SPAM")});
    EXPECT_EQ(Itens(janela.rgiFavoritos),
              (QStringList{QStringLiteral("SPAM"), QStringLiteral("Atendimento - Suporte")}));
    ponte->responde = nullptr;
    ASSERT_TRUE(admin->connect());
    EXPECT_EQ(Favoritas(), 2);
}
