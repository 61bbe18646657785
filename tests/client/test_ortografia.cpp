// The client's spelling: the full dictionary loaded on a thread and published whole, the step of
// AdicionaPalavraDicionario that releases a word the dictionary knows, the user dictionary file
// written from the released words (one query, off the GUI thread), and a word added from an
// editor, known at once and stored for everybody.
#include "client/cliente_teste.h"

#include "client/logic/untDicionarioCompleto.h"
#include "client/logic/untOrtografiaLogica.h"
#include "model/dbGruposAcesso.h"
#include "model/dbPalavrasDicionario.h"
#include "platform/spell/UserDictionary.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Exercises the dictionary holder, the word-adding logic and the user dictionary file. Two tests
// publish a dictionary by hand, so they see the states before and after without a loader thread;
// the parameterised one starts the shared loader and waits for it. The fixture brings up a server,
// writes words straight through `admin` and reads rows back the same way, so what the client did
// is judged by what reached the database. Asynchronous results arrive as signals: a spy is
// connected before the call, and Espera then waits until it has caught one. The static here opens
// the dictionary once and shares it between the tests.
std::shared_ptr<const spell::Dictionary> PtBr() {
    static std::shared_ptr<const spell::Dictionary> d(spell::Dictionary::open(ArquivoDicionarioCompleto()));
    return d;
}

TEST(DicionarioCompleto, EveryWordIsUnknownUntilTheWholeDictionaryIsPublished) {
    TDicionarioCompleto d;
    EXPECT_EQ(d.Status(), dcsCarregando);
    // A correct word also gets false while loading, so a false answer means "misspelt" only once
    // the status is dcsPronto.
    EXPECT_FALSE(d.Existe(QStringLiteral("ação")));
    EXPECT_FALSE(d.Dicionario());
    QSignalSpy pronto(&d, &TDicionarioCompleto::Pronto);
    d.Publica(PtBr());
    EXPECT_EQ(pronto.size(), 1);
    EXPECT_EQ(d.Status(), dcsPronto);
    // The lookup trims and ignores case, and accepts plural forms; text that is blank after
    // trimming is no word.
    EXPECT_TRUE(d.Existe(QStringLiteral("  AÇÕES ")));
    EXPECT_TRUE(d.Existe(QStringLiteral("Corações")));
    EXPECT_FALSE(d.Existe(QStringLiteral("impresora")));
    EXPECT_FALSE(d.Existe(QStringLiteral("   ")));
}

TEST(DicionarioCompleto, AMissingFileLeavesAReadyEmptyDictionary) {
    TDicionarioCompleto d;
    // Publishing must end the loading state even when nothing could be opened, or whoever waits
    // for dcsPronto would wait until the timeout.
    d.Publica(std::shared_ptr<const spell::Dictionary>(
        spell::Dictionary::open(QStringLiteral("/nonexistent/pt_BR"))));
    EXPECT_EQ(d.Status(), dcsPronto);
    EXPECT_FALSE(d.Existe(QStringLiteral("ação")));
}

// ----------------------------------------------------------------------------------------------

class OrtografiaTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
    }
    void TearDown() override {
        // The provider outlives the test that set it; left in place, it would name this test's
        // user as the actor in the next one.
        DefineProvedorAtor({});
        ClienteTeste::TearDown();
    }
    // Finds the row by its exact text, then retrieves the whole object by ID. Gives null when the
    // word isn't stored, so callers assert the pointer before using it.
    std::unique_ptr<TSQLPalavrasDicionario> Busca(const QString& palavra) {
        auto r = admin->select(TSQLPalavrasDicionario::Def(), {}, QStringLiteral("Palavra=?"), {palavra});
        if (!r || r->rowCount() == 0)
            return nullptr;
        auto w = std::make_unique<TSQLPalavrasDicionario>();
        EXPECT_TRUE(admin->retrieve(*w, r->value(0, r->columnIndex(u"ID")).toLongLong()));
        return w;
    }
    qint64 Palavra(const QString& p, bool liberada) {
        TSQLPalavrasDicionario w;
        w.Palavra = p;
        w.Liberada = liberada;
        return admin->add(w, true, false);
    }
};

struct CasoLiberacao {
    const char* nome;
    const char* palavra;
    bool administrador;
    const char* telas; // the group's screen rights (non-administrators)
    bool liberada;
    bool peloSistema; // UsuarioLiberou 0
};
void PrintTo(const CasoLiberacao& c, std::ostream* os) {
    *os << c.nome;
}
class LiberacaoPalavra : public OrtografiaTeste, public ::testing::WithParamInterface<CasoLiberacao> {};

TEST_P(LiberacaoPalavra, AWordTheDictionaryKnowsIsReleasedAtOnce) {
    const CasoLiberacao& c = GetParam();
    TDicionarioCompleto& d = TCarregarDicionario::Inicia();
    // The dictionary must be ready before the word is added: during loading "Corações" would count
    // as unknown and wouldn't be released.
    ASSERT_TRUE(Espera([&d] { return d.Status() == dcsPronto; }, 60000));
    TSQLGruposAcesso g;
    g.Nome = QStringLiteral("Agentes");
    g.AcessaTelas = QString::fromLatin1(c.telas);
    const qint64 grupo = admin->add(g, true, false);
    const qint64 id = CriaUsuario(QStringLiteral("beto"), QStringLiteral("x"), c.administrador, int(grupo));
    // Captures by value, because the provider is still set after the test body has returned, until
    // TearDown clears it.
    DefineProvedorAtor([id, c, t = g.AcessaTelas] {
        return std::optional<TAtor>(TAtor{int(id), QStringLiteral("Beto"), c.administrador, t});
    });
    auto a = NovoAgente(QStringLiteral("PC1"));
    TOrtografia o(a->sessao, &d);
    QSignalSpy gravada(&o, &TOrtografia::PalavraGravada);
    o.AdicionaPalavra(QString::fromUtf8(c.palavra));
    EXPECT_TRUE(o.Verificador().isUserWord(QString::fromUtf8(c.palavra))); // at once, before the server
    ASSERT_TRUE(Espera([&] { return !gravada.isEmpty(); }));
    EXPECT_TRUE(gravada.first().at(1).toBool()) << gravada.first().at(2).toString().toStdString();
    // Words are stored in lower case by Brazilian rules, so "Corações" is looked up as "corações".
    const auto w = Busca(QLocale(QLocale::Portuguese, QLocale::Brazil).toLower(QString::fromUtf8(c.palavra)));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Liberada, c.liberada);
    EXPECT_EQ(w->UsuarioAdicionou, id);
    // The releaser is the user only when the release was that user's own: id for the
    // administrator's "vexorr", 0 for the known word and 0 for the word still pending.
    EXPECT_EQ(w->UsuarioLiberou, c.liberada && !c.peloSistema ? id : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, LiberacaoPalavra,
    ::testing::Values(CasoLiberacao{"KnownWordByAnAgent", "Corações", false, "", true, true},
                      CasoLiberacao{"UnknownWordByAnAgent", "vexorr", false, "", false, false},
                      CasoLiberacao{"UnknownWordByAnAdministrator", "vexorr", true, "", true, false}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST_F(OrtografiaTeste, TheUserDictionaryHoldsTheReleasedWords) {
    Palavra(QStringLiteral("vexor"), true);
    Palavra(QStringLiteral("tcp/ip"), true);
    // A released word with a line break, which a file of one word per line can't hold.
    Palavra(QStringLiteral("duas\npalavras"), true);
    Palavra(QStringLiteral("pendentee"), false);
    auto a = NovoAgente(QStringLiteral("PC1"));
    EXPECT_EQ(PalavrasLiberadas(a->sessao), (QStringList{QStringLiteral("duas\npalavras"),
                                                         QStringLiteral("tcp/ip"), QStringLiteral("vexor")}));

    TDicionarioCompleto d;
    d.Publica(PtBr());
    TOrtografia o(a->sessao, &d);
    // Delivers events already queued before the spy is connected, so that it sees the load
    // requested below.
    QCoreApplication::processEvents();
    QSignalSpy carregado(&o, &TOrtografia::DicionarioUsuarioCarregado);
    o.CarregaDicionarioUsuario();
    ASSERT_TRUE(Espera([&] { return !carregado.isEmpty(); }));
    ASSERT_TRUE(carregado.first().at(0).toBool()) << carregado.first().at(1).toString().toStdString();
    // Three words are released but two are written: the query returns the one with the line break
    // and the file writer leaves it out.
    EXPECT_EQ(carregado.first().at(2).toInt(), 2);
    EXPECT_EQ(spell::readUserDictionary(ArquivoDicionarioUsuario()),
              (QStringList{QStringLiteral("tcp/ip"), QStringLiteral("vexor")}));
    QFile arquivo(ArquivoDicionarioUsuario());
    ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly));
    // The first line is the word count, then one word per line; the slash is escaped in the file
    // and comes back plain from readUserDictionary.
    EXPECT_EQ(arquivo.readAll(), QByteArray("2\ntcp\\/ip\nvexor\n"));

    spell::Checker& c = o.Verificador();
    ASSERT_TRUE(c.hasDictionary());
    // "pendentee" starts at offset 12 and has 9 letters. "Vexor" passes although the stored word
    // is "vexor".
    EXPECT_EQ(c.misspelt(QStringLiteral("O Vexor usa pendentee")), (QList<spell::WordSpan>{{12, 9}}));
    EXPECT_TRUE(c.isUserWord(QStringLiteral("tcp/ip")));
}

TEST_F(OrtografiaTeste, AFailedReadKeepsTheOldFile) {
    // The agent needs a live server to be created, so this comes before the server is killed.
    auto a = NovoAgente(QStringLiteral("PC1"));
    spell::writeUserDictionary(ArquivoDicionarioUsuario(), {QStringLiteral("antiga")});
    s->mata();
    TOrtografia o(a->sessao, nullptr);
    QSignalSpy carregado(&o, &TOrtografia::DicionarioUsuarioCarregado);
    o.CarregaDicionarioUsuario();
    ASSERT_TRUE(Espera([&] { return !carregado.isEmpty(); }, 60000));
    EXPECT_FALSE(carregado.first().at(0).toBool());
    EXPECT_EQ(spell::readUserDictionary(ArquivoDicionarioUsuario()), QStringList{QStringLiteral("antiga")});
    // The old file's words stay in use after the failed read, even with no full dictionary (null
    // above).
    EXPECT_TRUE(o.Verificador().isUserWord(QStringLiteral("Antiga")));
}

} // namespace
