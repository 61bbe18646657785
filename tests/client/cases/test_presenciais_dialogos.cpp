// The telephone and in-person screen (F6/F7/F8 with and without the right, a missing text file),
// the chat transcripts with their case- and accent-insensitive search, and the dialogs the e-mail
// view shares: designation, earlier comments and categories.
#include "casos_teste.h"

#include "client/cases/logic/untDialogosCasosLogica.h"
#include "client/cases/logic/untPresenciaisLogica.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCategorias.h"

#include <gtest/gtest.h>

namespace {

// The fixture holds a telephone case with a text file, an in-person case whose item has none, and
// an e-mail case that the telephone and in-person lists must leave out.
class PresenciaisTeste : public CasosTeste {
protected:
    void SetUp() override {
        CasosTeste::SetUp();
        cliente = Cliente(QStringLiteral("Carla"));
        caixa = Caixa(QStringLiteral("Suporte"));
        // The start of today: inside the period "Hoje", and earlier than any save the tests make, at
        // whatever time of day they run.
        const QDateTime hoje(QDate::currentDate(), QTime(0, 0));
        fone = Ticket(cliente, ttFone, hoje, caixa, QStringLiteral("{F.0001}"));
        // One minute later than the telephone case, which fixes the order of the two lines in the
        // list.
        presencial = Ticket(cliente, ttPresencial, hoje.addSecs(60), caixa, QStringLiteral("{P.0001}"));
        Ticket(cliente, ttEmail, hoje, caixa, QStringLiteral("{E.0001}"));
        itemFone = Item(fone, QStringLiteral("{F.0001}"), QStringLiteral("Texto do telefonema"), cliente);
        // The null text leaves this item without a file, for the tests of a missing one.
        itemSemArquivo = Item(presencial, QStringLiteral("{P.0001}"), QString(), cliente);
    }
    qint64 cliente = 0, caixa = 0, fone = 0, presencial = 0, itemFone = 0, itemSemArquivo = 0;
};

// The lists load by job, as their windows ask: ask, wait, answer (false: nothing was asked, or
// the load failed and ErroCarga says why).
bool CarregaCasos(TPresenciaisLogica& l, TSessaoCliente& sessao) {
    TTrabalhos t(sessao);
    bool ok = false;
    // When nothing was asked, no callback will come, so the helper returns without waiting.
    // Otherwise the callback writes to the local flag, which is why Espera() has to finish before
    // the function returns.
    if (!l.CarregaCasos(t, [&ok](const TResultado& r) { ok = r.Ok(); }))
        return false;
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns bool.
    EXPECT_TRUE(t.Espera());
    return ok;
}
bool CarregaChats(TChatsLogica& l, TSessaoCliente& sessao) {
    TTrabalhos t(sessao);
    bool ok = false;
    l.CarregaChats(t, [&ok](const TResultado& r) { ok = r.Ok(); });
    EXPECT_TRUE(t.Espera());
    return ok;
}

// The categories are read by job, as their window asks: ask, wait, apply.
bool CarregaCategorias(TCategoriasLogica& l) {
    TTrabalhos t(l.Sessao());
    bool ok = false;
    // The reading does not touch the object itself. Its result is applied only after success, so a
    // failed read leaves the lines as they were.
    TCategoriasLogica::PedeLeitura(t, l.Sessao(), l.IDTicketItem,
                                   [&l, &ok](TResultadoDe<TCategoriasLogica::TLeitura> r) {
                                       ok = r.Ok();
                                       if (ok)
                                           l.Aplica(std::move(r.Valor()));
                                   });
    EXPECT_TRUE(t.Espera());
    return ok;
}

} // namespace

TEST_F(PresenciaisTeste, ViewChoosesTypesAndAMissingFileEmptiesTheText) {
    TPresenciaisLogica l(sessao());
    EXPECT_FALSE(CarregaCasos(l, sessao())) << "nothing loads without a customer";
    l.IDCliente = cliente;
    l.SetaPeriodo(pHoje, QDate::currentDate());
    ASSERT_TRUE(CarregaCasos(l, sessao())) << l.ErroCarga.toStdString();
    // Three cases lie in the period, but the e-mail one is not of a type this screen shows.
    ASSERT_EQ(l.Linhas().size(), 2);
    EXPECT_EQ(l.Linhas().at(0).IDItem, itemFone) << "sorted by the case's update time";
    EXPECT_EQ(l.Linhas().at(0).Tipo, ttFone);
    EXPECT_EQ(l.Linhas().at(1).Tipo, ttPresencial);
    // Loading already puts the focus on the first line and reads its text; no call to SetaFoco()
    // is needed.
    EXPECT_EQ(l.Texto, QStringLiteral("Texto do telefonema\r\n"));
    EXPECT_EQ(l.TextoBotaoDesdobramento(), QStringLiteral("Novo caso ligado ao protocolo {F.0001}"));

    // The second line is the item without a file. Its text must come out empty instead of keeping
    // the telephone text read before.
    ASSERT_TRUE(l.SetaFoco(1));
    EXPECT_EQ(l.Texto, QString()) << "the previous item's text never stays";

    // A change of view takes effect with the next load, so each change is followed by one.
    l.Visualizar = vpTelefones;
    ASSERT_TRUE(CarregaCasos(l, sessao()));
    ASSERT_EQ(l.Linhas().size(), 1);
    l.Visualizar = vpPresenciais;
    ASSERT_TRUE(CarregaCasos(l, sessao()));
    ASSERT_EQ(l.Linhas().size(), 1);
    EXPECT_EQ(l.Linhas().at(0).IDTicket, presencial);
}

TEST_F(PresenciaisTeste, AlterNeedsTheRightAndSaveStoresCaseItemAndFileTogether) {
    // An agent of a group with access but without the alter right.
    sessao().UsuarioAtivo->Administrador = false;
    sessao().GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    sessao().GrupoAcessoAtivo->Nome = QStringLiteral("Atendimento");
    sessao().GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<17@1000>");

    TPresenciaisLogica l(sessao());
    l.IDCliente = cliente;
    l.SetaPeriodo(pHoje, QDate::currentDate());
    ASSERT_TRUE(CarregaCasos(l, sessao()));
    EXPECT_FALSE(l.PodeAlterar());
    // A refused Alterar() leaves the screen out of editing, and Salvar() then refuses as well.
    EXPECT_FALSE(l.Alterar());
    EXPECT_FALSE(l.EmEdicao());
    QString erro;
    EXPECT_FALSE(l.Salvar(QStringLiteral("não"), &erro));

    // Only the third digit after the @ differs from the earlier value, and that is enough to allow
    // the change. The same object is still in use, so the right is read when asked for, not kept
    // from its creation.
    sessao().GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<17@1010>");
    ASSERT_TRUE(l.Alterar());
    EXPECT_FALSE(l.SetaFoco(1)) << "no navigation while editing";
    // A reload is refused too, since it would replace the lines while one of them is being edited.
    EXPECT_FALSE(CarregaCasos(l, sessao()));

    // F8 goes back to the stored text.
    l.Cancelar();
    EXPECT_FALSE(l.EmEdicao());
    EXPECT_EQ(l.Texto, QStringLiteral("Texto do telefonema\r\n"));

    TSQLTickets antes;
    ASSERT_TRUE(admin->retrieve(antes, fone));
    // Cancelar() ended the first edit, so saving needs a new call to Alterar().
    ASSERT_TRUE(l.Alterar());
    ASSERT_TRUE(l.Salvar(QStringLiteral("Texto corrigido"), &erro)) << erro.toStdString();
    EXPECT_FALSE(l.EmEdicao());
    TSQLTickets depois;
    ASSERT_TRUE(admin->retrieve(depois, fone));
    EXPECT_GT(depois.Atualizado_EM.value, antes.Atualizado_EM.value);
    TSQLTicketsItem item;
    ASSERT_TRUE(admin->retrieve(item, itemFone));
    // The item now belongs to the agent who saved it.
    EXPECT_EQ(item.ID_Atendente, idAgente);
    EXPECT_EQ(LeTextoItem(PastaDoItem(item) + QStringLiteral("email.txt")).value_or(QString()),
              QStringLiteral("Texto corrigido\r\n"));
    // The line in memory shows the new agent without another load.
    EXPECT_EQ(l.Linhas().at(0).Usuario, QStringLiteral("Agente ana"));
}

TEST_F(PresenciaisTeste, ChatSearchIgnoresCaseAndAccents) {
    // The second argument makes this a chat account. Contas() therefore offers it after "<Todas>"
    // but leaves out the mailbox "Suporte", which gives two entries.
    const qint64 contaChat = Caixa(QStringLiteral("Chat"), true);
    const QDateTime hoje(QDate::currentDate(), QTime(11, 0));
    const qint64 c1 = Ticket(cliente, ttChat, hoje, contaChat, QStringLiteral("{C.0001}"));
    const qint64 c2 = Ticket(cliente, ttChat, hoje.addSecs(5), contaChat, QStringLiteral("{C.0002}"));
    // Three days old, so it falls outside the period "Hoje" and only two of the three chats are
    // loaded.
    Ticket(cliente, ttChat, hoje.addDays(-3), contaChat, QStringLiteral("{C.0003}"));
    Item(c1, QStringLiteral("{C.0001}"), QStringLiteral("Cliente: Quero o CANCELAMENTO da AÇÃO JÁ"), cliente);
    Item(c2, QStringLiteral("{C.0002}"), QStringLiteral("Cliente: bom dia, câmbio?"), cliente);

    TChatsLogica l(sessao());
    const auto contas = l.Contas();
    ASSERT_EQ(contas.size(), 2);
    EXPECT_EQ(contas.at(0).first, QStringLiteral("<Todas>"));
    EXPECT_EQ(contas.at(1).second, contaChat);

    l.SetaPeriodo(pHoje, QDate::currentDate());
    ASSERT_TRUE(CarregaChats(l, sessao())) << l.ErroCarga.toStdString();
    ASSERT_EQ(l.Linhas().size(), 2);
    EXPECT_EQ(l.Linhas().at(0).Cliente, QStringLiteral("Carla"));
    EXPECT_EQ(l.TextoContagem(), QStringLiteral("2 registros visualizados"));

    // The search text is trimmed, and both sides are compared without case or accents, so "acao
    // ja" finds "AÇÃO JÁ" in the first chat.
    EXPECT_EQ(l.Filtra(QStringLiteral("  acao ja ")), 1);
    // Filtering marks lines as visible or not and removes none, so their positions stay the same.
    EXPECT_TRUE(l.Linhas().at(0).Visivel);
    EXPECT_FALSE(l.Linhas().at(1).Visivel);
    // The text shown follows the filter to a visible line and keeps its accents; only the
    // comparison ignores them.
    EXPECT_TRUE(l.TextoMostrado.contains(QStringLiteral("AÇÃO")));
    EXPECT_EQ(l.Filtra(QStringLiteral("CAMBIO")), 1);
    EXPECT_TRUE(l.TextoMostrado.contains(QStringLiteral("câmbio")));
    // Without a match the shown text is emptied, and an empty search brings both lines back.
    EXPECT_EQ(l.Filtra(QStringLiteral("inexistente")), 0);
    EXPECT_EQ(l.TextoMostrado, QString());
    EXPECT_EQ(l.Filtra(QString()), 2);

    // Another customer filter and account filter.
    l.IDCliente = Cliente(QStringLiteral("Ninguém"));
    ASSERT_TRUE(CarregaChats(l, sessao()));
    EXPECT_EQ(l.Linhas().size(), 0);
    EXPECT_EQ(l.TextoContagem(), QStringLiteral("Nenhum registro visualizado"));
    // Zero lifts the customer filter. The mailbox chosen next has telephone, in-person and e-mail
    // cases but no chats, so the list stays empty because the type still counts.
    l.IDCliente = 0;
    l.IDConta = caixa;
    ASSERT_TRUE(CarregaChats(l, sessao()));
    EXPECT_EQ(l.Linhas().size(), 0);
}

TEST_F(PresenciaisTeste, DesignationOffersActiveAgentsAndKeepsTheCurrentValuesWhenNothingIsChosen) {
    const qint64 inativo = CriaUsuario(QStringLiteral("ze"), QStringLiteral("x"), false, 0, true);
    const qint64 ativo = CriaUsuario(QStringLiteral("bia"), QStringLiteral("x"), false);
    // The case's current agent is inactive and so is not among those offered. The dialog shows
    // this as index -1, while index 0 is the entry "<ninguém>".
    TDesignarLogica d(sessao(), caixa, inativo);
    for (const auto& u : d.Usuarios)
        EXPECT_NE(u.ID, inativo);
    EXPECT_EQ(d.Usuarios.at(0).Nome, QStringLiteral("<ninguém>"));
    EXPECT_EQ(d.IndiceUsuarioAtual, -1);
    ASSERT_GE(d.IndiceCaixaAtual, 0);

    // Ok at once: nothing changes, no comment.
    TResultadoDesignacao r = d.Resultado(d.IndiceCaixaAtual, d.IndiceUsuarioAtual, QStringLiteral("texto"));
    EXPECT_EQ(r.CaixaNovo, caixa);
    // Index -1 keeps the current agent even though he is not in the list. Read as "nobody", it
    // would take the case away from him on a plain Ok.
    EXPECT_EQ(r.UsuarioNovo, inativo);
    // The typed comment is dropped because the designation did not change.
    EXPECT_TRUE(r.Comentario.isEmpty());
    EXPECT_FALSE(r.Mudou());

    // The agent's position is looked up by ID, since the list also holds other users.
    int iAtivo = -1;
    for (int i = 0; i < d.Usuarios.size(); ++i)
        if (d.Usuarios.at(i).ID == ativo)
            iAtivo = i;
    ASSERT_GE(iAtivo, 0);
    EXPECT_TRUE(d.ComentarioHabilitado(d.IndiceCaixaAtual, iAtivo));
    r = d.Resultado(d.IndiceCaixaAtual, iAtivo, QStringLiteral("Assuma, por favor"));
    EXPECT_EQ(r.UsuarioNovo, ativo);
    EXPECT_EQ(r.Comentario, QStringLiteral("Assuma, por favor"));
    // "<ninguém>" for a case that has an agent.
    r = d.Resultado(d.IndiceCaixaAtual, 0, QString());
    // Choosing "<ninguém>" gives zero and counts as a change, unlike -1.
    EXPECT_EQ(r.UsuarioNovo, 0);
    EXPECT_TRUE(r.Mudou());

    qint64 cx = 0, us = 0;
    ASSERT_TRUE(CaixaEUsuarioDoItem(sessao(), itemFone, &cx, &us));
    EXPECT_EQ(cx, caixa);
}

TEST_F(PresenciaisTeste, EarlierCommentsListOnlyTheirKind) {
    // The earlier comments as the dialog asks for them: in a job.
    const auto ComentariosAnteriores = [](TSessaoCliente& s, qint64 item, TTicketHistoricoTipo tipo) {
        TTrabalhos trabalhos(s);
        QString texto;
        // The callback fills a local text by reference, so the lambda waits for the job before it
        // returns that text.
        PedeComentariosAnteriores(trabalhos, s, item, tipo,
                                  [&](TResultadoDe<QString> r) { texto = r.Valor(); });
        EXPECT_TRUE(trabalhos.Espera());
        return texto;
    };
    EXPECT_EQ(ComentariosAnteriores(sessao(), itemFone, thtAdicionouComentario), QString());
    {
        // RegistraHistorico() takes no session as an argument; the scope object provides it, and
        // the block ends that before the next job is started.
        TEscopoSessao e(sessao());
        RegistraHistorico(int(fone), int(itemFone), thtAdicionouComentario, QStringLiteral("  Ligar depois "),
                          0, 0, 0, 0);
        // A second kind of entry on the same item: it must not show up among the comments.
        RegistraHistorico(int(fone), int(itemFone), thtRejeitouEmail, QStringLiteral("Grosseiro"), 0, 0, 0,
                          0);
    }
    const QString c = ComentariosAnteriores(sessao(), itemFone, thtAdicionouComentario);
    const QStringList linhas = c.split(QLatin1Char('\n'));
    // One comment gives four lines: heading, empty line, indented text and a row of dashes. An
    // entry of the other kind or a final line break would raise the number.
    ASSERT_EQ(linhas.size(), 4) << c.toStdString();
    EXPECT_TRUE(linhas.at(0).startsWith(QStringLiteral("[Comentario feito por Agente ana em ")));
    EXPECT_TRUE(linhas.at(0).contains(QStringLiteral(" às "))) << linhas.at(0).toStdString();
    EXPECT_EQ(linhas.at(1), QString());
    // The spaces stored around the comment are gone; those in front come from the layout.
    EXPECT_EQ(linhas.at(2), QStringLiteral("   -   Ligar depois"));
    EXPECT_EQ(linhas.at(3), QString(37, QLatin1Char('-')));
    EXPECT_TRUE(
        ComentariosAnteriores(sessao(), itemFone, thtRejeitouEmail).contains(QStringLiteral("Grosseiro")));
}

TEST_F(PresenciaisTeste, CategoriesRightsItemChoiceAndDeleteInOneTransaction) {
    TCategoriasLogica l(sessao());
    EXPECT_TRUE(l.Acessos.contains(acApaga));
    QString erro;
    // A blank description is refused with zero. A first argument of zero asks for a new category,
    // and the result is its ID.
    EXPECT_EQ(l.Salva(0, QStringLiteral(" "), 0, &erro), 0);
    const qint64 urgente = l.Salva(0, QStringLiteral("Urgente"), kCorPadraoCategoria, &erro);
    ASSERT_GT(urgente, 0) << erro.toStdString();
    // The colour is converted in both directions, so a stored number and the colour on screen stay
    // equal.
    EXPECT_EQ(CorDoNumero(kCorPadraoCategoria), QColor(128, 0, 0));
    EXPECT_EQ(NumeroDaCor(QColor(128, 0, 0)), kCorPadraoCategoria);

    // Opened for an item: "(sem categoria)" first.
    l.IDTicketItem = itemFone;
    ASSERT_TRUE(CarregaCategorias(l));
    ASSERT_EQ(l.Linhas().size(), 2);
    EXPECT_EQ(l.Linhas().at(0).Descricao, QStringLiteral("(sem categoria)"));
    // "(sem categoria)" is a choice for the item and not a stored category, so it cannot be
    // edited.
    EXPECT_FALSE(l.PodeEditar(0));
    EXPECT_TRUE(l.PodeEditar(1));
    ASSERT_TRUE(l.DefineCategoriaItem(urgente, &erro));
    EXPECT_EQ(l.IndiceCategoriaDoItem(), 1);
    // A second item gets the same category directly in the database, so that the deletion has to
    // release more than the item the window was opened for.
    TSQLTicketsItem outro;
    ASSERT_TRUE(admin->retrieve(outro, itemSemArquivo));
    outro.ID_Categoria = int(urgente);
    ASSERT_TRUE(admin->update(outro));

    ASSERT_TRUE(l.Apaga(urgente, &erro)) << erro.toStdString();
    // The items themselves stay; they only stop pointing to the deleted category.
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def(), QStringLiteral("ID_Categoria=?"), {urgente}), 0);
    EXPECT_EQ(Linhas(TSQLCategorias::Def()), 0);

    // A group without the insert right.
    sessao().UsuarioAtivo->Administrador = false;
    sessao().GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    sessao().GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<13@1010>");
    // A new object is created after the rights have changed, since the first one was made while
    // the user was still an administrator. This group may alter categories but not insert them.
    TCategoriasLogica g(sessao());
    EXPECT_FALSE(g.Acessos.contains(acInclui));
    EXPECT_TRUE(g.Acessos.contains(acAltera));
}
