// The agents' turn of the distributing modes, as the intake service and the monitor share it:
// the next active agent not on pause, by ID, after the last one, of a group that receives the
// mailbox; past the last one the turn wraps to the start (two rounds at most).
#include "support/banco_teste.h"

#include "model/dbGruposAcesso.h"
#include "model/dbUsuarios.h"
#include "model/untVezAtendentes.h"

#include <ostream>
#include <stdexcept>

namespace {

struct CasoVez {
    const char* nome;
    qint64 caixa;
    qint64 ultimo;
    qint64 atendente; // expected
    qint64 depois;    // expected turn after the choice
    bool mudou;
    int consultas; // statements run
};

void PrintTo(const CasoVez& c, std::ostream* saida) {
    *saida << c.nome;
}

// Agents 1..6 (IDs in order): 1 and 5 receive mailbox 5 (5 among others), 2 is on pause and 3
// inactive in the same group, 4 receives only mailbox 15 (".15." is not mailbox 5), 6 has no group
// row that receives anything.
class VezAtendentes : public BancoTeste, public ::testing::WithParamInterface<CasoVez> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BancoTeste::SetUp());
        const qint64 recebe5 = Grupo(".5.");
        const qint64 recebe15 = Grupo(".15.");
        const qint64 varias = Grupo(".3.5.9.");
        const qint64 nada = Grupo("");
        const qint64 ids[] = {Atendente(recebe5, false, false), Atendente(recebe5, true, false),
                              Atendente(recebe5, false, true),  Atendente(recebe15, false, false),
                              Atendente(varias, false, false),  Atendente(nada, false, false)};
        for (qint64 i = 0; i < 6; ++i)
            ASSERT_EQ(ids[i], i + 1);
    }
    qint64 Grupo(const char* recebe) {
        TSQLGruposAcesso g;
        g.Nome = QString::fromLatin1(recebe);
        g.RecebeCaixas = QString::fromLatin1(recebe);
        return db->add(g, true, false);
    }
    qint64 Atendente(qint64 grupo, bool pausa, bool inativo) {
        TSQLUsuarios u;
        u.Nome = QStringLiteral("Atendente");
        u.IDGrupo = int(grupo);
        u.EmPausa = pausa;
        u.Inativo = inativo;
        return db->add(u, true, false);
    }
};

TEST_P(VezAtendentes, ChoosesTheNextOneAndWrapsOnce) {
    const CasoVez& c = GetParam();
    int consultas = 0;
    const TVezAtendente vez = ProximoAtendenteDaVez(
        [&](const QString& sql, const QVariantList& valores) {
            ++consultas;
            return db->query(sql, valores);
        },
        c.caixa, c.ultimo);
    EXPECT_EQ(vez.Atendente, c.atendente);
    EXPECT_EQ(vez.Ultimo, c.depois);
    EXPECT_EQ(vez.Mudou, c.mudou);
    EXPECT_EQ(consultas, c.consultas);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, VezAtendentes,
    ::testing::Values(CasoVez{"first_from_the_start", 5, 0, 1, 1, true, 1},
                      CasoVez{"skips_pause_inactive_and_other_mailbox", 5, 1, 5, 5, true, 1},
                      CasoVez{"past_the_last_wraps_to_the_first", 5, 5, 1, 1, true, 2},
                      CasoVez{"a_turn_beyond_every_agent_wraps", 5, 99, 1, 1, true, 2},
                      CasoVez{"another_mailbox_its_own_agents", 15, 4, 4, 4, true, 2},
                      CasoVez{"nobody_from_the_start_changes_nothing", 7, 0, 0, 0, false, 1},
                      CasoVez{"nobody_after_a_turn_resets_it", 7, 3, 0, 0, true, 2}),
    [](const ::testing::TestParamInfo<CasoVez>& info) { return std::string(info.param.nome); });

// A failed statement is the caller's error; a null result is one too.
TEST(VezAtendentesFalha, TheTurnsQueryFailureReachesTheCaller) {
    EXPECT_THROW(ProximoAtendenteDaVez(
                     [](const QString&, const QVariantList&) -> std::unique_ptr<orm::ResultTable> {
                         throw std::invalid_argument("banco fora");
                     },
                     5, 0),
                 std::invalid_argument);
    EXPECT_THROW(
        ProximoAtendenteDaVez(
            [](const QString&, const QVariantList&) { return std::unique_ptr<orm::ResultTable>(); }, 5, 0),
        std::runtime_error);
}

} // namespace
