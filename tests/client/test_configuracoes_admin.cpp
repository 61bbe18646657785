// The settings screen's logic against the real server process: the user's row made once on the
// first opening, who sees "Globais", and saving only what this screen changed, so that a change
// another session made meanwhile survives and a user without "Globais" never writes the row.
#include "cliente_teste.h"

#include "client/cases/logic/untConfiguracoesLogica.h"
#include "model/dbConfigGlobal.h"
#include "model/dbConfigUsuario.h"

#include "client/pedidos_em_trabalho.h"

#include <gtest/gtest.h>

namespace {

class ConfiguracoesTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        ponte->responde = [](const QString&) { return IDOK; };
        TSQLConfigGlobal g;
        g.TextoAuditoria = QStringLiteral("Avalie o atendimento");
        g.AssuntoAuditoria = QStringLiteral("Pesquisa");
        idGlobal = admin->add(g, true, false);
        idUsuario = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"), false, 0);
        agente = NovoAgente(QStringLiteral("PC1"));
    }
    // ANA logs on as herself: an administrator, or in a group with or without "Globais" (the server
    // holds her to the same right as the screen).
    void Permissoes(bool administrador, bool grupoComGlobais) {
        TSQLUsuarios u;
        ASSERT_TRUE(admin->retrieve(u, idUsuario));
        u.Administrador = administrador;
        u.IDGrupo = 0;
        if (!administrador) {
            TSQLGruposAcesso g;
            g.Nome = QStringLiteral("Grupo de ANA");
            g.AcessaConfigGlobal = grupoComGlobais;
            u.IDGrupo = int(admin->add(g, true, false));
            ASSERT_GT(u.IDGrupo, 0);
        }
        ASSERT_TRUE(admin->update(u));
        Entra(*agente, DaSenhaDeTeste(idUsuario), kSenhaAgenteTeste);
    }
    qint64 LinhasDoUsuario() {
        return admin->count(TSQLConfigUsuario::Def(), QStringLiteral("IDUsuario=?"), {idUsuario})
            .value_or(-1);
    }
    std::unique_ptr<TSQLConfigGlobal> Global() {
        auto g = std::make_unique<TSQLConfigGlobal>();
        EXPECT_TRUE(admin->retrieve(*g, idGlobal));
        return g;
    }

    std::unique_ptr<Agente> agente;
    qint64 idGlobal = 0, idUsuario = 0;
};

struct CasoGlobais {
    const char* nome;
    bool administrador;
    bool grupoComGlobais;
    bool mostra;
};
void PrintTo(const CasoGlobais& c, std::ostream* os) {
    *os << c.nome;
}
class AbaGlobais : public ConfiguracoesTeste, public ::testing::WithParamInterface<CasoGlobais> {};

// The settings screen opens and saves by job, as its window asks: ask, wait, answer.
bool Abre(TConfiguracoesLogica& l, const QString& fonte, int tamanho) {
    const auto r = PedeEEspera(l, &TConfiguracoesLogica::Aberta, [&] { l.AbreAsync(fonte, tamanho); });
    return r && r->Ok();
}
bool Salva(TConfiguracoesLogica& l) {
    const auto r = PedeEEspera(l, &TConfiguracoesLogica::Salvou, [&l] { return l.SalvaAsync(); });
    return r && r->Ok();
}

} // namespace

TEST_F(ConfiguracoesTeste, TheFirstOpeningMakesOneRowAndLaterOnesNone) {
    Permissoes(false, false);
    {
        TConfiguracoesLogica l(agente->sessao);
        ASSERT_TRUE(Abre(l, QStringLiteral("Sans Serif"), 9));
        EXPECT_GT(l.LinhaCriada, 0);
        EXPECT_EQ(l.Usuario.TimerRefresh, 5);
        EXPECT_EQ(l.Usuario.Fonte, QStringLiteral("Sans Serif"));
        EXPECT_EQ(l.Usuario.FonteTamanho, 9);
    }
    TConfiguracoesLogica l(agente->sessao);
    ASSERT_TRUE(Abre(l, QStringLiteral("Outra"), 12));
    EXPECT_EQ(l.LinhaCriada, 0);
    EXPECT_EQ(l.Usuario.Fonte, QStringLiteral("Sans Serif"));
    EXPECT_EQ(LinhasDoUsuario(), 1);
}

TEST_P(AbaGlobais, IsShownByRightAndOnlyThenWritten) {
    const CasoGlobais& caso = GetParam();
    Permissoes(caso.administrador, caso.grupoComGlobais);
    TConfiguracoesLogica l(agente->sessao);
    int aplicou = 0;
    l.AplicaConfiguracoes = [&] { ++aplicou; };
    ASSERT_TRUE(Abre(l, QStringLiteral("Sans Serif"), 9));
    EXPECT_EQ(l.MostraGlobais(), caso.mostra);
    l.Global.AssuntoAuditoria = QStringLiteral("Mudado");
    l.Usuario.EfeitoTela = etRandomSegmentedFade;
    ASSERT_TRUE(Salva(l));
    EXPECT_EQ(aplicou, 1);
    EXPECT_EQ(Global()->AssuntoAuditoria,
              caso.mostra ? QStringLiteral("Mudado") : QStringLiteral("Pesquisa"));
    TSQLConfigUsuario u;
    ASSERT_TRUE(admin->retrieve(u, l.Usuario.ID));
    EXPECT_EQ(u.EfeitoTela, etRandomSegmentedFade);
}

INSTANTIATE_TEST_SUITE_P(Casos, AbaGlobais,
                         ::testing::Values(CasoGlobais{"Administrator", true, false, true},
                                           CasoGlobais{"GroupWithGlobals", false, true, true},
                                           CasoGlobais{"GroupWithout", false, false, false}),
                         [](const auto& i) { return std::string(i.param.nome); });

TEST_F(ConfiguracoesTeste, AChangeMadeMeanwhileByAnotherSessionSurvives) {
    Permissoes(true, false);
    TConfiguracoesLogica l(agente->sessao);
    ASSERT_TRUE(Abre(l, QStringLiteral("Sans Serif"), 9));
    // Another session changes the text and the user's duration while this screen is open.
    auto g = Global();
    g->TextoAuditoria = QStringLiteral("Texto de outra sessão");
    ASSERT_TRUE(admin->update(*g));
    TSQLConfigUsuario u;
    ASSERT_TRUE(admin->retrieve(u, l.Usuario.ID));
    u.DuracaoEfeito = 700;
    ASSERT_TRUE(admin->update(u));

    l.Global.AssuntoAuditoria = QStringLiteral("Novo assunto");
    l.Usuario.Skin = QStringLiteral("Dark");
    ASSERT_TRUE(Salva(l));
    const auto depois = Global();
    EXPECT_EQ(depois->TextoAuditoria, QStringLiteral("Texto de outra sessão"));
    EXPECT_EQ(depois->AssuntoAuditoria, QStringLiteral("Novo assunto"));
    ASSERT_TRUE(admin->retrieve(u, l.Usuario.ID));
    EXPECT_EQ(u.DuracaoEfeito, 700);
    EXPECT_EQ(u.Skin, QStringLiteral("Dark"));
    // The screen shows what is stored now, and the session's global settings follow.
    EXPECT_EQ(l.Global.TextoAuditoria, QStringLiteral("Texto de outra sessão"));
    EXPECT_EQ(agente->sessao.ConfigGlobal.AssuntoAuditoria, QStringLiteral("Novo assunto"));
}
