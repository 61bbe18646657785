// The word manager of the shared dictionary against the real server process: the search of
// pending and released words (a fragment taken literally, "%" and "_" included), release and
// delete written all or nothing (a row the database refuses, and the server lost at the batch,
// both leave the list and the rows as they were and say so), a new word, who added and who
// released, the selection menu. Every call runs off the GUI thread: the tests wait for its signal.
#include "client/cliente_teste.h"
#include "support/fault_proxy.h"

#include "client/email/logic/untGerenciadorDicionarioLogica.h"
#include "model/dbPalavrasDicionario.h"
#include "platform/ui/message_box.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Seeds dictionary rows through the admin connection, lets TGerenciadorDicionario act on them
// through Ana's session, then compares both the manager's list and the rows read back by id. Every
// action ends in a signal whose first argument is the success flag, so a test creates its spy
// before the call and waits on it afterwards. Rows have to exist before the search, and the search
// has to finish before words are checked, because the marks live in the list that the search
// filled. Texts shown to the user are collected in ponte.
class GerenciadorTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        ConfirmaTudo();
        ana = CriaUsuario(QStringLiteral("ana"), QStringLiteral("x"), true);
        beto = CriaUsuario(QStringLiteral("beto"), QStringLiteral("x"), false);
    }

    // Writes the row directly, without the manager, so a test can start from any state. An id of 0
    // for adicionou or liberou means that no user did it, which the manager shows as "(Sistema)".
    qint64 Palavra(const QString& p, bool liberada, qint64 adicionou = 0, qint64 liberou = 0) {
        TSQLPalavrasDicionario w;
        w.Palavra = p;
        w.Liberada = liberada;
        w.UsuarioAdicionou = int(adicionou);
        w.UsuarioLiberou = int(liberou);
        const qint64 id = admin->add(w, true, false);
        EXPECT_GT(id, 0) << admin->lastErrorText().toStdString();
        return id;
    }
    // Gives null when the row cannot be read. The tests use that as the sign of a deleted word, so
    // dereference the result only where the row must still exist.
    std::unique_ptr<TSQLPalavrasDicionario> Le(qint64 id) {
        auto w = std::make_unique<TSQLPalavrasDicionario>();
        return admin->retrieve(*w, id) ? std::move(w) : nullptr;
    }
    // The session's user is what a release records: after Ana's release the tests expect
    // UsuarioLiberou to equal her id.
    std::unique_ptr<Agente> EntraAna() {
        auto a = NovoAgente(QStringLiteral("PC1"));
        a->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        EXPECT_TRUE(admin->retrieve(*a->sessao.UsuarioAtivo, ana));
        return a;
    }
    static QStringList Palavras(TGerenciadorDicionario& g) {
        QStringList l;
        for (const TPalavraLinha& p : g.Modelo().Linhas())
            l << p.Palavra;
        return l;
    }
    // Runs the search and waits for it (false when it failed).
    static bool Pesquisa(TGerenciadorDicionario& g, bool liberadas, const QString& trecho = QString()) {
        // A QSignalSpy records only what is emitted after its construction, so it has to exist
        // before Pesquisa() is called.
        QSignalSpy fim(&g, &TGerenciadorDicionario::Pesquisou);
        g.Liberadas = liberadas;
        g.Trecho = trecho;
        g.Pesquisa();
        // The leading :: is needed: the member Espera below hides the free function of the same
        // name inside this class.
        EXPECT_TRUE(::Espera([&] { return !fim.isEmpty(); }));
        return !fim.isEmpty() && fim.last().at(0).toBool();
    }
    // Returns false both for a refused action and for a timeout, but a timeout also fails the
    // EXPECT_TRUE, so it cannot pass for a refusal. It is satisfied by any signal already in the
    // spy; a second action on the same spy has to wait for size() == 2 instead.
    static bool Espera(TGerenciadorDicionario& g, QSignalSpy& fim) {
        EXPECT_TRUE(::Espera([&] { return !fim.isEmpty(); }));
        return !fim.isEmpty() && fim.last().at(0).toBool();
    }
    // Returns void because ASSERT_GE needs it. A word absent from the list ends this helper and
    // marks the test as failed, but the calling test goes on.
    void Marca(TGerenciadorDicionario& g, const QStringList& palavras) {
        for (const QString& p : palavras) {
            const int r = g.Modelo().Linha(p);
            ASSERT_GE(r, 0) << p.toStdString();
            g.Modelo().setData(g.Modelo().index(r), Qt::Checked, Qt::CheckStateRole);
        }
    }

    qint64 ana = 0, beto = 0;
};

// One search and the exact list it must give; the comparison is between QStringLists, so order
// counts as well as content.
struct CasoPesquisa {
    const char* nome;
    bool liberadas;
    const char* trecho;
    QStringList esperadas;
};
// GoogleTest finds this overload through the parameter's namespace and prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const CasoPesquisa& c, std::ostream* os) {
    *os << c.nome;
}
// WithParamInterface adds just the parameter; the fixture already brings the test base class,
// which must not be inherited twice.
class PesquisaPalavras : public GerenciadorTeste, public ::testing::WithParamInterface<CasoPesquisa> {};

TEST_P(PesquisaPalavras, ShowsTheViewInOrder) {
    // The pairs differ only where a wildcard would match: were "0%" not escaped, "5000ff" would be
    // found along with "50%off", and "b_t" would find "subxtotal" along with "sub_total".
    for (const char* p : {"zebra", "abacate", "50%off", "5000ff", "sub_total", "subxtotal"})
        Palavra(QString::fromUtf8(p), false, beto);
    // These are released, so the pending search for "vexor" must come back empty: the view filters
    // before the fragment counts.
    for (const char* p : {"vexor", "ação", "cafeína", "tressel"})
        Palavra(QString::fromUtf8(p), true, beto, ana);
    auto a = EntraAna();
    TGerenciadorDicionario g(a->sessao);
    ASSERT_TRUE(Pesquisa(g, GetParam().liberadas, QString::fromUtf8(GetParam().trecho)));
    EXPECT_EQ(Palavras(g), GetParam().esperadas);
    EXPECT_EQ(g.TextoBotaoAdd(), GetParam().liberadas ? QStringLiteral("Nova") : QStringLiteral("Adicionar"));
    EXPECT_EQ(g.TextoBotaoQuem(), GetParam().liberadas ? QStringLiteral("Quem liberou essa palavra?")
                                                       : QStringLiteral("Quem cadastrou essa palavra?"));
    EXPECT_EQ(g.TituloLista(), GetParam().liberadas ? QStringLiteral("Palavras liberadas")
                                                    : QStringLiteral("Palavras aguardando liberação"));
}

// ReleasedAll passes two blanks and still expects every released word, so a blank fragment means
// no filter. ReleasedFragment drops just "ação", the one released word without an "e".
INSTANTIATE_TEST_SUITE_P(
    Casos, PesquisaPalavras,
    ::testing::Values(
        CasoPesquisa{"PendingAll",
                     false,
                     "",
                     {QStringLiteral("50%off"), QStringLiteral("5000ff"), QStringLiteral("abacate"),
                      QStringLiteral("sub_total"), QStringLiteral("subxtotal"), QStringLiteral("zebra")}},
        CasoPesquisa{"ReleasedAll",
                     true,
                     "  ",
                     {QStringLiteral("ação"), QStringLiteral("cafeína"), QStringLiteral("tressel"),
                      QStringLiteral("vexor")}},
        CasoPesquisa{"ReleasedFragment",
                     true,
                     "e",
                     {QStringLiteral("cafeína"), QStringLiteral("tressel"), QStringLiteral("vexor")}},
        CasoPesquisa{"LiteralPercent", false, "0%", {QStringLiteral("50%off")}},
        CasoPesquisa{"LiteralUnderscore", false, "b_t", {QStringLiteral("sub_total")}},
        CasoPesquisa{"NothingFound", false, "vexor", {}}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST_F(GerenciadorTeste, ReleasingCheckedWordsMovesThemAndSaysWho) {
    const qint64 um = Palavra(QStringLiteral("alfa"), false, beto);
    const qint64 dois = Palavra(QStringLiteral("beta"), false, beto);
    const qint64 tres = Palavra(QStringLiteral("gama"), false, beto);
    const qint64 fica = Palavra(QStringLiteral("delta"), false, beto);
    auto a = EntraAna();
    TGerenciadorDicionario g(a->sessao);
    ASSERT_TRUE(Pesquisa(g, false));
    // "delta" stays unchecked as the control: it must be the only word left in the list and still
    // pending in its row.
    Marca(g, {QStringLiteral("alfa"), QStringLiteral("beta"), QStringLiteral("gama")});
    QSignalSpy fim(&g, &TGerenciadorDicionario::AcaoTerminou);
    g.Adiciona(); // "Adicionar" in the pending view
    ASSERT_TRUE(Espera(g, fim));
    EXPECT_EQ(ponte->textos.first(), QStringLiteral("Confirma a inclusão das palavras selecionadas?"));
    // No new search is run by the test: the released words have to be gone from the list by the
    // time AcaoTerminou arrives.
    EXPECT_EQ(Palavras(g), QStringList{QStringLiteral("delta")});
    for (qint64 id : {um, dois, tres}) {
        const auto w = Le(id);
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->Liberada);
        EXPECT_EQ(w->UsuarioLiberou, ana);
    }
    EXPECT_FALSE(Le(fica)->Liberada);

    // The released view knows who added and who released.
    ASSERT_TRUE(Pesquisa(g, true));
    QSignalSpy quem(&g, &TGerenciadorDicionario::QuemMudou);
    g.Quem(g.Modelo().Linha(QStringLiteral("beta")));
    ASSERT_TRUE(::Espera([&] { return !quem.isEmpty(); }));
    EXPECT_EQ(g.TextoQuem(), QStringLiteral("Adicionado por: Agente beto / Liberado por: Agente ana"));
    EXPECT_TRUE(g.RelogioQuem().isActive());
    EXPECT_EQ(g.RelogioQuem().interval(), 4000);
    // Called directly so the test need not wait the four seconds; it has to clear the text and
    // stop the timer too.
    g.ZeraQuem(); // what the timer does 4 s after the last click
    EXPECT_TRUE(g.TextoQuem().isEmpty());
    EXPECT_FALSE(g.RelogioQuem().isActive());
}

TEST_F(GerenciadorTeste, WhoOfAWordTheSystemReleased) {
    Palavra(QStringLiteral("ação"), true, beto, 0);
    Palavra(QStringLiteral("zzz"), false, 0);
    auto a = EntraAna();
    TGerenciadorDicionario g(a->sessao);
    ASSERT_TRUE(Pesquisa(g, true));
    QSignalSpy quem(&g, &TGerenciadorDicionario::QuemMudou);
    g.Quem(0);
    ASSERT_TRUE(::Espera([&] { return !quem.isEmpty(); }));
    EXPECT_EQ(g.TextoQuem(), QStringLiteral("Adicionado por: Agente beto / Liberado por: (Sistema)"));
    ASSERT_TRUE(Pesquisa(g, false));
    g.Quem(0);
    // The spy still holds the signal of the first click, so waiting for a non-empty spy would
    // return at once and read the earlier text.
    ASSERT_TRUE(::Espera([&] { return quem.size() == 2; }));
    EXPECT_EQ(g.TextoQuem(), QStringLiteral("Adicionado por: (Sistema)"));
}

TEST_F(GerenciadorTeste, AStoreTheDatabaseRefusesLeavesEverythingAsItWas) {
    {
        // The trigger can be created only on an existing table, hence createMissingTables() first.
        // The block closes this connection before the test goes on.
        auto db = s->abreBanco();
        db->createMissingTables();
        // Fires on UPDATE only, so inserting "beta" below still works. ABORT undoes just the
        // failing statement; "alfa" and "gama" stay pending only if the whole release is one
        // transaction.
        ASSERT_TRUE(db->executeAll(QStringLiteral(
            "CREATE TRIGGER recusa_palavra BEFORE UPDATE ON PalavrasDicionario WHEN NEW.Palavra = 'beta' "
            "BEGIN SELECT RAISE(ABORT, 'palavra recusada'); END;")));
    }
    const qint64 um = Palavra(QStringLiteral("alfa"), false, beto);
    const qint64 dois = Palavra(QStringLiteral("beta"), false, beto);
    const qint64 tres = Palavra(QStringLiteral("gama"), false, beto);
    auto a = EntraAna();
    TGerenciadorDicionario g(a->sessao);
    ASSERT_TRUE(Pesquisa(g, false));
    Marca(g, {QStringLiteral("alfa"), QStringLiteral("beta"), QStringLiteral("gama")});
    QSignalSpy fim(&g, &TGerenciadorDicionario::AcaoTerminou);
    g.LiberaPalavras();
    EXPECT_FALSE(Espera(g, fim));
    EXPECT_EQ(Palavras(g),
              (QStringList{QStringLiteral("alfa"), QStringLiteral("beta"), QStringLiteral("gama")}));
    // The check marks survive the refusal too, so the user can try again without selecting the
    // words anew.
    EXPECT_EQ(g.Modelo().Marcadas().size(), 3);
    for (qint64 id : {um, dois, tres})
        EXPECT_FALSE(Le(id)->Liberada) << id;
    EXPECT_TRUE(
        ponte->textos.last().startsWith(QStringLiteral("As palavras não foram liberadas; nada mudou.")))
        << ponte->textos.last().toStdString();
}

TEST_F(GerenciadorTeste, TheServerLostAtTheBatchLeavesEverythingAsItWas) {
    FaultProxy proxy(s->porta);
    // Written before NovoAgente so that the agent's session is created with the proxy's port and
    // its requests can be made to fail.
    GravaCfgCliente(proxy.port());
    const qint64 um = Palavra(QStringLiteral("alfa"), false, beto);
    const qint64 dois = Palavra(QStringLiteral("beta"), false, beto);
    auto a = EntraAna();
    TGerenciadorDicionario g(a->sessao);
    ASSERT_TRUE(Pesquisa(g, false));
    g.Modelo().MarcaTudo(true);
    // The release reads the rows, then sends the batch: the batch fails.
    proxy.script({FaultProxy::Act::Pass, FaultProxy::Act::Error500});
    QSignalSpy fim(&g, &TGerenciadorDicionario::AcaoTerminou);
    g.LiberaPalavras();
    EXPECT_FALSE(Espera(g, fim));
    EXPECT_EQ(Palavras(g), (QStringList{QStringLiteral("alfa"), QStringLiteral("beta")}));
    EXPECT_FALSE(Le(um)->Liberada);
    EXPECT_FALSE(Le(dois)->Liberada);
    EXPECT_TRUE(ponte->textos.last().startsWith(QStringLiteral("As palavras não foram liberadas")));
    // Deleting through the same failure: nothing is deleted.
    proxy.script({FaultProxy::Act::Error500});
    // Deleting needs no reading first: its first request is already the batch, so one Error500 is
    // enough where the release needed a Pass before it.
    g.Apaga();
    // The release's signal is already in the spy, so the helper Espera would report that old
    // result; the second entry is the deletion's.
    ASSERT_TRUE(::Espera([&] { return fim.size() == 2; }));
    EXPECT_FALSE(fim.last().at(0).toBool());
    EXPECT_TRUE(Le(um) && Le(dois));
    EXPECT_EQ(Palavras(g).size(), 2);
}

TEST_F(GerenciadorTeste, DeletingCheckedWords) {
    const qint64 um = Palavra(QStringLiteral("alfa"), true, beto, ana);
    const qint64 dois = Palavra(QStringLiteral("beta"), true, beto, ana);
    auto a = EntraAna();
    TGerenciadorDicionario g(a->sessao);
    ASSERT_TRUE(Pesquisa(g, true));
    // Only "beta" is checked, so "alfa" shows that the deletion follows the marks and not the
    // whole list.
    Marca(g, {QStringLiteral("beta")});
    QSignalSpy fim(&g, &TGerenciadorDicionario::AcaoTerminou);
    g.Apaga();
    ASSERT_TRUE(Espera(g, fim));
    EXPECT_EQ(ponte->textos.first(), QStringLiteral("Confirma a exclusão das palavras selecionadas?"));
    EXPECT_EQ(Palavras(g), QStringList{QStringLiteral("alfa")});
    EXPECT_TRUE(Le(um));
    EXPECT_FALSE(Le(dois));
}

TEST_F(GerenciadorTeste, ANewWordInTheReleasedView) {
    // The provider is set through a free function and not on the agent, so it is emptied again at
    // the end of the test. The lambda copies the id and does not depend on the fixture.
    DefineProvedorAtor([id = ana] {
        return std::optional<TAtor>(TAtor{int(id), QStringLiteral("Ana"), true, {}});
    });
    auto a = EntraAna();
    TGerenciadorDicionario g(a->sessao);
    ASSERT_TRUE(Pesquisa(g, true));
    // Queued before Adiciona(), which asks for the word. The typed "  Vexor  " is expected back as
    // "vexor", trimmed and in lower case.
    ponte->answerInput(QStringLiteral("  Vexor  "));
    QSignalSpy fim(&g, &TGerenciadorDicionario::AcaoTerminou);
    // Adding a word makes the manager search again by itself. The list shows the new word only
    // after that second signal, so the test waits for both.
    QSignalSpy pesquisou(&g, &TGerenciadorDicionario::Pesquisou);
    g.Adiciona(); // "Nova" in the released view
    ASSERT_TRUE(Espera(g, fim));
    ASSERT_TRUE(::Espera([&] { return !pesquisou.isEmpty(); }));
    ASSERT_EQ(ponte->inputs().size(), 1u);
    EXPECT_EQ(ponte->inputs().front().caption, QStringLiteral("Insira a palavra"));
    EXPECT_EQ(Palavras(g), QStringList{QStringLiteral("vexor")});
    DefineProvedorAtor({});
}

TEST_F(GerenciadorTeste, SelectionMenu) {
    auto a = EntraAna();
    TGerenciadorDicionario g(a->sessao);
    // The rows are put straight into the model, so no search is needed. Only id 1 starts checked,
    // so the inversion must give 2 and 3.
    g.Modelo().Troca(
        {{1, QStringLiteral("a"), true}, {2, QStringLiteral("b"), false}, {3, QStringLiteral("c"), false}});
    g.Modelo().InverteSelecao();
    EXPECT_EQ(g.Modelo().Marcadas(), (QList<qint64>{2, 3}));
    g.Modelo().MarcaTudo(true);
    EXPECT_EQ(g.Modelo().Marcadas().size(), 3);
    g.Modelo().MarcaTudo(false);
    EXPECT_TRUE(g.Modelo().Marcadas().isEmpty());
}

TEST(PadraoPalavra, EscapesTheWildcards) {
    // In plain characters, 50%_a\b becomes %50\%\_a\\b%: each wildcard and the backslash itself
    // get a backslash, and the outer, unescaped % signs let the fragment match anywhere in a word.
    EXPECT_EQ(PadraoPalavra(QStringLiteral("50%_a\\b")), QStringLiteral("%50\\%\\_a\\\\b%"));
}

} // namespace
