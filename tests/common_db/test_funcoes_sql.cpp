// Nomes em cache, linhas de histórico e de log, lista negra, comentários, dicionário e consultas,
// pelas operações em processo e por um servidor HTTP de verdade.
#include "conexao_teste.h"

#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbListaNegra.h"
#include "model/dbLogs.h"
#include "model/dbPalavrasDicionario.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"

#include <atomic>
#include <thread>

namespace {

// Exercises the shared database functions on a small set of rows: two users, one box inside a
// group and one without, and a ticket with no client. Tests typically call a function and then
// read the rows back through the record classes, so they check what was stored and not just what
// was returned. The current user, the comment dialog and the dictionary come from process-wide
// providers, which a test installs and the base TearDown clears. A second fixture at the end
// checks that the global lock stays free while requests are made.
class FuncoesSQLTest : public ConexaoTest {
protected:
    void SetUp() override {
        ConexaoTest::SetUp();
        // The rows are inserted only after the base SetUp, which prepares the database and, in the
        // server case, installs the remote data module.
        ana = NovoUsuario(QStringLiteral("Ana"));
        bruno = NovoUsuario(QStringLiteral("Bruno"));
        suporte = NovaCaixa(QStringLiteral("Suporte"), QStringLiteral("Atendimento"));
        vendas = NovaCaixa(QStringLiteral("Vendas"), QString());
        ticket = NovoTicket(0);
    }

    // With an ID above zero the row is stored under exactly that ID, which the cache tests use to
    // create user 99 after looking it up in vain. With zero the database chooses the ID.
    static int NovoUsuario(const QString& nome, qint64 id = 0) {
        TSQLUsuarios u;
        u.Nome = nome;
        // A user without a name still gets a login, so the empty-name case differs from the others
        // only in its name.
        u.Login = nome.isEmpty() ? QStringLiteral("sem-nome") : nome.toLower();
        u.ID = id;
        return static_cast<int>(u.Insere(true, id > 0));
    }
    static int NovaCaixa(const QString& nome, const QString& grupo) {
        TSQLCaixas c;
        c.Nome = nome;
        c.Grupo = grupo;
        return static_cast<int>(c.Insere(true, false));
    }
    static int NovoTicket(int idCliente) {
        TSQLTickets t;
        t.ID_Cliente = idCliente;
        return static_cast<int>(t.Insere());
    }
    // Troca os nomes gravados de Ana e da caixa Suporte (os caches não devem ver a troca).
    void RenomeiaAnaESuporte() {
        // Writes through the record classes and not through the name functions, so the database
        // changes while the cached names stay as they were.
        auto u = TSQLUsuarios::CriaEPopula(ana);
        u->Nome = QStringLiteral("Ana Maria");
        ASSERT_TRUE(u->Salva());
        auto c = TSQLCaixas::CriaEPopula(suporte);
        c->Nome = QStringLiteral("Suporte 2");
        ASSERT_TRUE(c->Salva());
    }
    void AtorAna() {
        // The ID is copied into the lambda, so the provider does not depend on the fixture object.
        DefineProvedorAtor([id = ana] {
            return std::optional<TAtor>(TAtor{id, QStringLiteral("Ana"), false, {}});
        });
    }
    // Linhas do pivô ticket -> histórico.
    qint64 Ligacoes(qint64 idTicket, qint64 idHistorico) {
        // A failed count gives -1, which can never be mistaken for the expected single link.
        return db
            ->count(TSQLTicketsHistoricoPivot::Def(), QStringLiteral("Source=? and Dest=?"),
                    {idTicket, idHistorico})
            .value_or(-1);
    }

    int ana = 0, bruno = 0, suporte = 0, vendas = 0, ticket = 0;
};

// Passes an empty text for each history type, so the stored wording has to come from the
// function's defaults. The 16 types run once with a user and once without, giving 32 rows.
TEST_P(FuncoesSQLTest, TextosPadraoDoHistoricoComESemUsuario) {
    struct Caso {
        TTicketHistoricoTipo tipo;
        const char* texto; // "%s" é o nome do usuário
    };
    const Caso casos[] = {
        {thtCriou, "%s criou o Ticket"},
        {thtAdicionouComentario, "%s criou um comentário para o Ticket"},
        {thtExcluiuComentario, "%s excluiu um comentário do Ticket"},
        {thtMarcouSPAM, "%s marcou o Ticket como SPAM"},
        {thtDesmarcouSPAM, "%s desmarcou o Ticket com SPAM"},
        {thtMandouLixeira, "%s enviou o Ticket para a lixeira"},
        {thtRestaurouLixeira, "%s restaurou o Ticket da lixeira"},
        {thtDesignouPara, "%s designou o Ticket para Bruno"},
        {thtFechouCaso, "%s fechou o Ticket"},
        {thtFechouComResposta, "%s fechou o caso com uma resposta"},
        {thtEnviouResposta, "%s enviou uma resposta"},
        {thtReabriuCaso, "%s reabriu o Ticket"},
        {thtAlterouCaixa, "%s alterou a caixa do Ticket de Suporte para Vendas"},
        {thtEnviouAuditoria, "%s enviou email de auditoria"},
        {thtRejeitouEmail, ""},
        {thtApagouResposta, "%s apagou email da caixa de saída"},
    };
    for (const bool comUsuario : {true, false}) {
        if (comUsuario)
            AtorAna();
        else
            DefineProvedorAtor({});
        // Without a current user the sentence starts with this fixed label, while the stored user
        // ID is 0.
        const QString nome = comUsuario ? QStringLiteral("Ana") : QStringLiteral("(AUTOMÁTICO)");
        for (const Caso& c : casos) {
            SCOPED_TRACE(testing::Message() << c.texto << (comUsuario ? " (Ana)" : " (sem usuário)"));
            // Lower bound for the creation time. Times are counted in days, so the 2.0 / 86400
            // subtracted below is two seconds.
            const double antes = orm::nowDayCount();
            // Item 44 is never inserted: the history row keeps the number it is given. Boxes and
            // users are passed for every type, and must be stored even where the text does not
            // mention them.
            const qint64 id = RegistraHistorico(ticket, 44, c.tipo, QString(), suporte, vendas, ana, bruno);
            ASSERT_GT(id, 0);
            auto h = TSQLTicketsHistorico::CriaEPopula(id);
            // Puts the name in place of the marker: "%s fechou o Ticket" becomes "Ana fechou o
            // Ticket". The empty text of thtRejeitouEmail has no marker and stays empty.
            EXPECT_EQ(h->Texto, QString::fromUtf8(c.texto).replace(QStringLiteral("%s"), nome));
            EXPECT_EQ(h->Tipo, c.tipo);
            EXPECT_EQ(h->ID_Ticket, ticket);
            EXPECT_EQ(h->ID_TicketItem, 44);
            EXPECT_EQ(h->ID_Usuario, comUsuario ? ana : 0);
            EXPECT_EQ(h->CaixaAnterior, suporte);
            EXPECT_EQ(h->CaixaNovo, vendas);
            EXPECT_EQ(h->UsuarioAnterior, ana);
            EXPECT_EQ(h->UsuarioNovo, bruno);
            EXPECT_GE(h->Criado_EM, antes - 2.0 / 86400); // gravado com precisão de segundos
            // Exactly one pivot row must join the ticket to this history row; zero would leave it
            // unlinked and two would duplicate it.
            EXPECT_EQ(Ligacoes(ticket, id), 1);
        }
    }
}

TEST_P(FuncoesSQLTest, TextoDadoEntraComoEstaESemAtualizarGravaOsValores) {
    AtorAna();
    // This type has an empty default text, so the stored sentence can only come from the argument.
    const qint64 dado =
        RegistraHistorico(ticket, 1, thtRejeitouEmail, QStringLiteral("Faltou o anexo"), 0, 0, 0, 0);
    EXPECT_EQ(TSQLTicketsHistorico::CriaEPopula(dado)->Texto, "Faltou o anexo");

    // This variant must still fill in the default text, the user, the date and the ticket link, as
    // RegistraHistorico does.
    const qint64 id = RegistraHistoricoSemAtualizar(ticket, 9, thtMarcouSPAM, QString(), 0, 0, 0, 0);
    auto h = TSQLTicketsHistorico::CriaEPopula(id);
    EXPECT_EQ(h->Tipo, thtMarcouSPAM);
    EXPECT_EQ(h->Texto, "Ana marcou o Ticket como SPAM");
    EXPECT_EQ(h->ID_TicketItem, 9);
    EXPECT_EQ(h->ID_Usuario, ana);
    EXPECT_FALSE(h->Criado_EM.isZero());
    // The display line is built from the type and not from the stored text, hence the different
    // wording. Only the start is compared, because the end depends on the clock.
    EXPECT_TRUE(MontaLinhaHistorico(*h).startsWith("Ana - Marcou o Ticket como SPAM em "));
    EXPECT_EQ(Ligacoes(ticket, id), 1);
}

TEST_P(FuncoesSQLTest, LinhasDeExibicao) {
    // The 30 seconds show that the display cuts to the minute: 14:07:30 must appear as 14:07, not
    // rounded up to 14:08.
    const double quando = orm::toDayCount(QDateTime(QDate(2025, 3, 5), QTime(14, 7, 30)));
    const QString d = QStringLiteral("05/03/2025 14:07");
    struct Caso {
        TTicketHistoricoTipo tipo;
        int usuario;
        int usuarioAnterior;
        QString linha;
    };
    // Lines are compared character by character, spaces included. User 0 is shown as "(SISTEMA)".
    // In a designation, a previous user of 0 drops the "de Ana" part but keeps the double space
    // before "para". The last two types have no display line and give an empty string.
    const Caso casos[] = {
        {thtCriou, 0, 0, "(SISTEMA) - Criou Ticket em " + d},
        {thtCriou, ana, 0, "Ana - Criou Ticket em " + d},
        {thtAdicionouComentario, ana, 0, "Ana - Adicionou um comentário em " + d},
        {thtExcluiuComentario, ana, 0, "Ana - Excluiu um comentário em " + d},
        {thtMarcouSPAM, ana, 0, "Ana - Marcou o Ticket como SPAM em " + d},
        {thtDesmarcouSPAM, ana, 0, "Ana - Desmarcou o Ticket como SPAM em " + d},
        {thtMandouLixeira, ana, 0, "Ana - Enviou o Ticket para Lixeria em " + d},
        {thtRestaurouLixeira, ana, 0, "Ana - Restaurou o Ticket da Lixeira em " + d},
        {thtDesignouPara, ana, ana, "Ana - Designou o Ticket de Ana  para Bruno em " + d},
        {thtDesignouPara, ana, 0, "Ana - Designou o Ticket  para Bruno em " + d},
        {thtFechouCaso, ana, 0, "Ana - Fechou o Ticket em " + d},
        {thtFechouComResposta, ana, 0, "Ana - Respondeu e Fechou o Ticket em " + d},
        {thtEnviouResposta, ana, 0, "Ana - Respondeu o Ticket em " + d},
        {thtReabriuCaso, ana, 0, "Ana - Re-abriu o Ticket em " + d},
        {thtAlterouCaixa, ana, 0, "Ana - Designou o Ticket da caixa Suporte para a caixa Vendas em " + d},
        {thtRejeitouEmail, ana, 0, "Ana - Rejeitou o e-mail em " + d},
        {thtEnviouAuditoria, ana, 0, ""},
        {thtApagouResposta, ana, 0, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.linha.toStdString());
        // The row exists only in memory; the formatter needs just its fields and finds the user
        // and box names from their IDs.
        TSQLTicketsHistorico h;
        h.Tipo = c.tipo;
        h.ID_Usuario = c.usuario;
        h.UsuarioAnterior = c.usuarioAnterior;
        h.UsuarioNovo = bruno;
        h.CaixaAnterior = suporte;
        h.CaixaNovo = vendas;
        h.Criado_EM = quando;
        EXPECT_EQ(MontaLinhaHistorico(h), c.linha);
    }
}

TEST_P(FuncoesSQLTest, EntradaDoMonitorEDesignacaoGravadas) {
    // O monitor não tem usuário.
    const qint64 criou = RegistraHistorico(ticket, 1, thtCriou, QString(), 0, 0, 0, 0);
    auto h = TSQLTicketsHistorico::CriaEPopula(criou);
    // The same row carries two labels for a missing user: "(AUTOMÁTICO)" in the stored text and
    // "(SISTEMA)" in the display line built from user ID 0.
    EXPECT_EQ(h->Texto, "(AUTOMÁTICO) criou o Ticket");
    EXPECT_TRUE(MontaLinhaHistorico(*h).startsWith("(SISTEMA) - Criou Ticket em "));

    // O agente Ana passa o ticket dela para Bruno.
    AtorAna();
    const qint64 designou = RegistraHistorico(ticket, 1, thtDesignouPara, QString(), 0, 0, ana, bruno);
    h = TSQLTicketsHistorico::CriaEPopula(designou);
    EXPECT_EQ(h->Texto, "Ana designou o Ticket para Bruno");
    const QString linha = MontaLinhaHistorico(*h);
    // The previous user is passed and stored, so the line names both sides, although the stored
    // text above names only the new one.
    EXPECT_TRUE(linha.startsWith("Ana - Designou o Ticket de Ana  para Bruno em ")) << linha.toStdString();
}

TEST_P(FuncoesSQLTest, CachesDeNomesNaoGuardamNomesVazios) {
    // These first lookups fill the caches and must come before the rename, or the checks after it
    // would find the new names.
    EXPECT_EQ(NomeUsuario(ana), "Ana");
    EXPECT_EQ(NomeCaixa(suporte), "Suporte");
    EXPECT_EQ(NomeCaixaComGrupo(suporte), "Atendimento - Suporte");
    // A box without a group shows its plain name, with no separator in front.
    EXPECT_EQ(NomeCaixaComGrupo(vendas), "Vendas");

    // Guardados para o resto do processo: a troca de nome não aparece.
    ASSERT_NO_FATAL_FAILURE(RenomeiaAnaESuporte());
    EXPECT_EQ(NomeUsuario(ana), "Ana");
    EXPECT_EQ(NomeCaixa(suporte), "Suporte");
    EXPECT_EQ(NomeCaixaComGrupo(suporte), "Atendimento - Suporte");

    // Um ID que não existe dá "" e é procurado de novo depois.
    EXPECT_EQ(NomeUsuario(99), "");
    EXPECT_EQ(NomeCaixa(99), "");
    NovoUsuario(QStringLiteral("Zeca"), 99);
    // Had the empty answer for 99 been cached, this would still be "".
    EXPECT_EQ(NomeUsuario(99), "Zeca");

    // Um nome vazio também não fica guardado.
    const int semNome = NovoUsuario(QString());
    EXPECT_EQ(NomeUsuario(semNome), "");
    // The name is changed directly in the row, so the next lookup sees it only if the earlier
    // empty name was not kept.
    auto vazio = TSQLUsuarios::CriaEPopula(semNome);
    vazio->Nome = QStringLiteral("Agora com nome");
    ASSERT_TRUE(vazio->Salva());
    EXPECT_EQ(NomeUsuario(semNome), "Agora com nome");
}

// Os nomes de uma lista de uma vez: depois, cada nome vem do cache (a troca de nome não aparece),
// o ID que falta continua fora dele e um ID repetido ou zero não atrapalha.
TEST_P(FuncoesSQLTest, NomesDeUmaListaCarregadosDeUmaVez) {
    EXPECT_EQ(NomeUsuario(bruno), "Bruno"); // já no cache antes
    // Loads before the rename, so the old names below prove that this call filled the cache. The
    // lists mix a name already cached, repeats, a zero and the missing ID 99.
    CarregaNomes({ana, bruno, ana, 0, 99}, {suporte, vendas, suporte});
    ASSERT_NO_FATAL_FAILURE(RenomeiaAnaESuporte());
    EXPECT_EQ(NomeUsuario(ana), "Ana");
    EXPECT_EQ(NomeUsuario(bruno), "Bruno");
    EXPECT_EQ(NomeCaixa(suporte), "Suporte");
    // This is the first request for the name with its group, and it comes after the rename. The
    // old name therefore shows that the bulk load covers this form too.
    EXPECT_EQ(NomeCaixaComGrupo(suporte), "Atendimento - Suporte");
    EXPECT_EQ(NomeCaixaComGrupo(vendas), "Vendas");
    NovoUsuario(QStringLiteral("Zeca"), 99);
    EXPECT_EQ(NomeUsuario(99), "Zeca");
    CarregaNomes({}, {}); // nada a pedir
}

TEST_P(FuncoesSQLTest, HistoricosPendentesUmPorItem) {
    // The four last values are all different, so two swapped fields would show up in the checks
    // below.
    AdicionaHistoricoEmails(ticket, 7, thtMandouLixeira, QStringLiteral("t"), 1, 2, 3, 4);
    // Entries are keyed by the item ID. A second one for item 7 is refused even with another type,
    // and the first must survive unchanged.
    EXPECT_THROW(AdicionaHistoricoEmails(ticket, 7, thtRestaurouLixeira, QString(), 0, 0, 0, 0),
                 std::runtime_error);
    // The pending entries are shared by the whole process, so they are read under the global lock.
    // It is released at the end of the test, before TearDown takes it again.
    QMutexLocker trava(&TravaGlobal());
    ASSERT_EQ(HistoricoEmailsPendentes().size(), 1);
    // A missing key would give a default entry, so the field checks also prove that the key is the
    // item ID.
    const THistoricoEmails e = HistoricoEmailsPendentes().value(7);
    EXPECT_EQ(e.ID_Ticket, ticket);
    EXPECT_EQ(e.ID_TicketItem, 7);
    EXPECT_EQ(e.Tipo, thtMandouLixeira);
    EXPECT_EQ(e.Texto, "t");
    EXPECT_EQ(e.CaixaAnterior, 1);
    EXPECT_EQ(e.CaixaNovo, 2);
    EXPECT_EQ(e.UsuarioAnterior, 3);
    EXPECT_EQ(e.UsuarioNovo, 4);
}

TEST_P(FuncoesSQLTest, AddLogGravaUmaLinhaDeErro) {
    const double antes = orm::nowDayCount();
    // The line break inside the text must come back unchanged.
    AddLog(QStringLiteral("Falhou\r\ncom detalhes"), QStringLiteral("Erro"));
    // The second argument does not choose the stored type: "qualquer" is also recorded as tlErro.
    AddLog(QStringLiteral("outro"), QStringLiteral("qualquer"));
    // An empty filter selects every row; the checks then expect them in insertion order.
    auto logs = TSQLLogs::CriaEPopula(QString());
    ASSERT_EQ(logs->RecordCount(), 2);
    ASSERT_TRUE(logs->fillOne());
    EXPECT_EQ(logs->Texto, "Falhou\r\ncom detalhes");
    EXPECT_EQ(logs->Tipo, tlErro);
    EXPECT_GE(logs->DataHora, antes - 2.0 / 86400);
    ASSERT_TRUE(logs->fillOne());
    EXPECT_EQ(logs->Tipo, tlErro);
}

TEST_P(FuncoesSQLTest, ClienteDoTicketEClienteSemRespostas) {
    TSQLClientes cliente;
    cliente.Nome = QStringLiteral("Padaria Central");
    const int idCliente = static_cast<int>(cliente.Insere(true, false));
    // A separate ticket is needed because the one from SetUp has no client.
    const int seu = NovoTicket(idCliente);
    EXPECT_EQ(ClienteDoTicket(seu)->Nome, "Padaria Central");
    // A ticket with no items at all counts as having no replies.
    EXPECT_TRUE(ClienteSemRespostas(seu));

    // Itens que não são respostas da equipe ao cliente não contam.
    const auto item = [&](int cliente, TTicketItemOrigem origem, TTicketItemStatus status,
                          TTicketItemDefinicao definicao) {
        TSQLTicketsItem i;
        i.ID_Ticket = seu;
        i.ID_Cliente = cliente;
        i.Criado_Por = origem;
        i.Status = status;
        i.Definicao = definicao;
        i.Insere(true, false);
    };
    // Each of these four items misses the definition of a reply in one respect: it comes from
    // outside, failed in SMTP, is a draft, or belongs to another client. Together they must still
    // leave the answer true.
    item(idCliente, tioExterno, tisNormal, tidNormal);
    item(idCliente, tioInterno, tisErroSMTP, tidNormal);
    item(idCliente, tioInterno, tisNormal, tidRascunho);
    item(idCliente + 1, tioInterno, tisNormal, tidNormal);
    EXPECT_TRUE(ClienteSemRespostas(seu));

    // This item meets all four conditions at once: internal, normal status, normal definition and
    // the ticket's own client. One is enough to turn the answer to false.
    item(idCliente, tioInterno, tisNormal, tidNormal);
    EXPECT_FALSE(ClienteSemRespostas(seu));
}

TEST_P(FuncoesSQLTest, TiraDaListaNegraTodasAsLinhasDoEndereco) {
    // The same address is stored twice, so a removal that stopped at the first match would leave a
    // row behind.
    for (const char* email : {"a@x.com", "a@x.com", "b@x.com"}) {
        TSQLListaNegra l;
        l.Email = QString::fromLatin1(email);
        l.Insere(true, false);
    }
    // An empty address must match nothing, so all three rows stay.
    TiraDaListaNegra(QString());
    EXPECT_EQ(TSQLListaNegra::CriaEPopula(QString())->RecordCount(), 3);

    TiraDaListaNegra(QStringLiteral("\"Fulano de Tal\" <a@x.com>"));
    auto resto = TSQLListaNegra::CriaEPopula(QString());
    ASSERT_EQ(resto->RecordCount(), 1);
    ASSERT_TRUE(resto->fillOne());
    EXPECT_EQ(resto->Email, "b@x.com");

    TiraDaListaNegra(QStringLiteral("b@x.com"));
    EXPECT_EQ(TSQLListaNegra::CriaEPopula(QString())->RecordCount(), 0);
}

TEST_P(FuncoesSQLTest, AdicionaComentarioPelaJanelaDoCliente) {
    TSQLTicketsItem item;
    item.ID_Ticket = ticket;
    const int idItem = static_cast<int>(item.Insere(true, false));
    AtorAna();

    EXPECT_FALSE(AdicionaComentario(idItem)); // sem janela instalada

    // No value means the dialog was cancelled, and an empty string means it was accepted with
    // nothing typed. Neither may write a row.
    struct Caso {
        std::optional<QString> resposta;
        bool gravou;
    };
    const Caso casos[] = {
        {std::nullopt, false}, {QString(), false}, {QStringLiteral("Cliente ligou de novo"), true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.resposta.value_or("(cancelado)").toStdString());
        // Both start with values that differ from the expected ones, so the checks fail if the
        // dialog is never called.
        qint64 pedido = 0;
        TTicketHistoricoTipo tipo = thtCriou;
        // Captures locals of this iteration by reference. That holds because each pass installs a
        // new dialog, and the one after the loop replaces the last before it could be called
        // again.
        DefineDialogoComentario([&](qint64 id, TTicketHistoricoTipo t) {
            pedido = id;
            tipo = t;
            return c.resposta;
        });
        // Counted anew on each pass, so the check measures only what this call adds.
        const qint64 antes = TSQLTicketsHistorico::CriaEPopula(QString())->RecordCount();
        EXPECT_EQ(AdicionaComentario(idItem), c.gravou);
        EXPECT_EQ(pedido, idItem);
        EXPECT_EQ(tipo, thtAdicionouComentario);
        auto todos = TSQLTicketsHistorico::CriaEPopula(QString());
        EXPECT_EQ(todos->RecordCount(), antes + (c.gravou ? 1 : 0));
    }
    auto h = TSQLTicketsHistorico::CriaEPopula(QStringLiteral("Tipo=?"), {int(thtAdicionouComentario)});
    ASSERT_TRUE(h->fillOne());
    EXPECT_EQ(h->Texto, "Cliente ligou de novo");
    // Only the item ID was passed in, so the ticket must have been found through the item.
    EXPECT_EQ(h->ID_Ticket, ticket);
    EXPECT_EQ(h->ID_TicketItem, idItem);
    EXPECT_EQ(h->ID_Usuario, ana);

    // This dialog would accept, so the false below is due to the missing item and not to a
    // cancelled comment.
    DefineDialogoComentario(
        [](qint64, TTicketHistoricoTipo) { return std::optional<QString>(QStringLiteral("x")); });
    EXPECT_FALSE(AdicionaComentario(987654)); // item inexistente
}

TEST_P(FuncoesSQLTest, PalavrasDoDicionario) {
    // Matches only the lowercase form. The case "Conhecida" is therefore approved only if the word
    // is lowered before the dictionary is asked.
    DefineDicionarioCompleto([](const QString& p) { return p == QStringLiteral("conhecida"); });
    struct Caso {
        const char* palavra;
        std::optional<TAtor> ator;
        const char* gravada;
        bool liberada;
        int liberou;
    };
    // A word is approved by an administrator, by a user whose permissions contain entry 16, or by
    // the dictionary; in the last case the approver stays 0. The "Nova" case has entry 160, which
    // must not be taken for 16. "Ação" shows that accented letters are lowered too.
    const Caso casos[] = {
        {"Ação", TAtor{7, "Admin", true, {}}, "ação", true, 7},
        {"Grupo", TAtor{8, "Revisor", false, "<3@1111><16@1000>"}, "grupo", true, 8},
        {"Conhecida", TAtor{9, "Agente", false, "<3@1111>"}, "conhecida", true, 0},
        {"Nova", TAtor{9, "Agente", false, "<3@1111><160@1111>"}, "nova", false, 0},
        {"Monitor", std::nullopt, "monitor", false, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.palavra);
        // The provider holds its own copy of the actor, so the one left from the last pass stays
        // valid after the loop.
        DefineProvedorAtor([a = c.ator] { return a; });
        AdicionaPalavraDicionario(QString::fromUtf8(c.palavra));
        auto p =
            TSQLPalavrasDicionario::CriaEPopula(QStringLiteral("Palavra=?"), {QString::fromUtf8(c.gravada)});
        ASSERT_EQ(p->RecordCount(), 1);
        ASSERT_TRUE(p->fillOne());
        EXPECT_EQ(p->Palavra, QString::fromUtf8(c.gravada));
        EXPECT_EQ(p->Liberada, c.liberada);
        EXPECT_EQ(p->UsuarioLiberou, c.liberou);
        // With no current user the word is still stored, with 0 as the user who added it.
        EXPECT_EQ(p->UsuarioAdicionou, c.ator ? c.ator->ID : 0);
    }
    // Com maiúscula, mas já guardada em minúsculas: nada novo.
    AdicionaPalavraDicionario(QStringLiteral("NOVA"));
    // The five cases stored one row each; a sixth would mean that "NOVA" was compared before being
    // lowered.
    EXPECT_EQ(TSQLPalavrasDicionario::CriaEPopula(QString())->RecordCount(), 5);
}

TEST_P(FuncoesSQLTest, ExecutaConsultaSoLeitura) {
    auto r = ExecutaConsulta({&TSQLTickets::Def()}, QStringLiteral("select count(*) as N from Tickets"));
    ASSERT_EQ(r->rowCount(), 1);
    // The only ticket is the one created in SetUp.
    EXPECT_EQ(r->value(0, 0).toInt(), 1);

    EXPECT_THROW(ExecutaConsulta({&TSQLTickets::Def()}, QStringLiteral("delete from Tickets")), orm::Error);
    // The exception alone would not show that nothing was deleted, so the row is counted again.
    EXPECT_EQ(TSQLTickets::CriaEPopula(QString())->RecordCount(), 1);
}

// A trava do processo nunca fica presa durante uma operação de registro: a cada pedido à conexão
// em processo, outra thread precisa conseguir tomá-la.
class TravaTest : public ModeloTest {
protected:
    void SetUp() override {
        ModeloTest::SetUp();
        // Empty caches make the name lookups in the test go to the database, where the hook can
        // observe them.
        AjustesTeste::LimpaCachesNomes();
    }
    void TearDown() override {
        {
            QMutexLocker trava(&TravaGlobal());
            HistoricoEmailsPendentes().clear();
        }
        AjustesTeste::LimpaCachesNomes();
        ModeloTest::TearDown();
    }
};

// Hooks the in-process connection and tries the global lock before every request. An operation
// that held the lock across a database call would be counted in presa.
TEST_F(TravaTest, LivreDuranteAsOperacoes) {
    TSQLUsuarios u;
    u.Nome = QStringLiteral("Ana");
    const qint64 ana = u.Insere(true, false);
    TSQLCaixas c;
    c.Nome = QStringLiteral("Suporte");
    const qint64 caixa = c.Insere(true, false);

    int pedidos = 0;
    // Atomic because the helper thread increments it; pedidos is changed only in the hook itself.
    std::atomic<int> presa{0};
    rest->antes = [&](const char*) {
        ++pedidos;
        // The attempt needs another thread: the one making the request might itself hold the lock,
        // so trying from there would not show whether others can get in.
        std::thread outra([&] {
            if (TravaGlobal().tryLock())
                TravaGlobal().unlock();
            else
                ++presa;
        });
        // Joining here keeps the request waiting until the attempt is over, so the result belongs
        // to this request.
        outra.join();
    };
    EXPECT_EQ(NomeUsuario(ana), "Ana");
    EXPECT_EQ(NomeCaixa(caixa), "Suporte");
    EXPECT_EQ(NomeCaixaComGrupo(caixa), "Suporte");
    // An empty text and zero IDs are enough here: what matters is the lock, not the stored
    // content.
    AdicionaHistoricoEmails(1, 5, thtMandouLixeira, QString(), 0, 0, 0, 0);
    RegistraHistorico(1, 5, thtDesignouPara, QString(), 0, 0, 0, static_cast<int>(ana));
    // The hook refers to locals of this test, so it must be removed before they go out of scope
    // and TearDown uses the connection.
    rest->antes = nullptr;
    // Shows that the hook really ran; with no requests, a presa of zero would prove nothing.
    EXPECT_GE(pedidos, 5);
    EXPECT_EQ(presa.load(), 0);
}

// Runs every parameterized test once per connection, with NomeConexao supplying the name suffix.
// TravaTest is not parameterized and runs once, in process.
INSTANTIATE_TEST_SUITE_P(Conexoes, FuncoesSQLTest, ::testing::Values(Conexao::EmProcesso, Conexao::Servidor),
                         NomeConexao);

} // namespace
