// A screen's job that loses the server (the server process behind a proxy that drops every
// connection and stops listening while a request of the job waits for its answer): the screen
// shows the job's result with MostraResultado, which asks the reconnection question; "Não" ends the
// client; after "Sim" the job reconnects and, when that is safe, runs again: a job that read, or
// that sent only writes that may go twice (a batch of field updates), is repeated and the screen
// gets the result of the repetition; a job that sent a write that may not go twice (a batch of
// adds) is not repeated, so the rows the server added before the answer was lost are not added
// again, and the person is told so. With the server still away after "Sim", nothing more happens.
#include "cliente_teste.h"

#include "client/logic/untTestesMormotLogica.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbListaNegra.h"
#include "support/fault_proxy.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kPergunta = QStringLiteral("Não foi possível se conectar ao servidor do V2 !! Verifique se o "
                                         "mesmo esta online. Deseja tentar novamente?");

class ReconexaoTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        proxy = std::make_unique<FaultProxy>(s->porta);
        GravaCfgCliente(proxy->port());
        agente = NovoAgente(QStringLiteral("PC1"));
        logica = std::make_unique<TTestesMormot>(agente->sessao);
        // As the window: a failure is shown with MostraResultado.
        QObject::connect(logica.get(), &TTestesMormot::LoteTerminou, [this](int N, const TResultado& r) {
            lote << N;
            MostraResultado(r);
        });
    }
    void TearDown() override {
        logica.reset();
        agente.reset();
        proxy.reset();
        ClienteTeste::TearDown();
    }

    // The test domain's black-list rows, counted by the test's own connection.
    int Linhas() {
        auto t = admin->select(TSQLListaNegra::Def(), {QStringLiteral("ID")}, QStringLiteral("Email like ?"),
                               {QStringLiteral("%@") + TTestesMormot::DominioTeste()});
        EXPECT_TRUE(t);
        return t ? t->rowCount() : -1;
    }
    int LinhasAtualizadas(const QString& antes) {
        const QStringList eram = antes.split(u' ');
        auto t =
            admin->select(TSQLListaNegra::Def(), {QStringLiteral("Email")}, QStringLiteral("Email like ?"),
                          {QStringLiteral("%@") + TTestesMormot::DominioTeste()});
        const int col = t ? t->columnIndex(u"Email") : -1;
        int n = 0;
        for (int r = 0; t && r < t->rowCount(); ++r)
            n += !eram.contains(t->value(r, col).toString());
        return n;
    }
    QString Emails() {
        auto t = admin->select(TSQLListaNegra::Def(), {QStringLiteral("Email")}, QString(), {});
        const int col = t ? t->columnIndex(u"Email") : -1;
        QStringList l;
        for (int r = 0; t && r < t->rowCount(); ++r)
            l << t->value(r, col).toString();
        return l.join(u' ');
    }
    void CriaLinhas(int N) {
        ASSERT_TRUE(logica->BatchAdd(N));
        ASSERT_TRUE(logica->Espera());
        ASSERT_EQ(lote, QList<int>{N});
        lote.clear();
    }
    // The server disappears while the request number `Pedido` of the next job waits for its answer.
    void SomeNoPedido(int Pedido) {
        for (int i = 1; i < Pedido; ++i)
            proxy->script({FaultProxy::Act::Pass});
        proxy->script({FaultProxy::Act::HoldAnswer});
    }
    // (An answer held by the proxy stays held until the proxy ends.)
    void SomeQuandoSegura() {
        ++segurados;
        ASSERT_TRUE(Espera([&] { return proxy->held() == segurados; }));
        proxy->stopListening();
    }
    // Answers the questions in order; "Volta" brings the server back before that answer.
    struct TResposta {
        int Resposta;
        bool Volta;
    };
    void Responde(std::vector<TResposta> Respostas) {
        auto restantes = std::make_shared<std::vector<TResposta>>(std::move(Respostas));
        ponte->responde = [this, restantes](const QString&) {
            if (restantes->empty())
                return int(IDNO);
            const TResposta r = restantes->front();
            restantes->erase(restantes->begin());
            if (r.Volta)
                proxy->startListening();
            return r.Resposta;
        };
    }
    int Perguntas() const { return int(ponte->textos.count(kPergunta)); }

    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<Agente> agente;
    std::unique_ptr<TTestesMormot> logica;
    QList<int> lote; // what the screen got, in order
    int segurados = 0;
};

} // namespace

// A job whose read lost the server: the question, "Sim" with the server back, the read repeated and
// the screen's result is the one of the repetition.
TEST_F(ReconexaoTeste, ALostReadIsRepeatedAfterSimWithTheServerBack) {
    QList<TResultadoDe<int>> vistos;
    TTrabalhos trabalhos(agente->sessao);
    CriaLinhas(3);
    SomeNoPedido(1);
    Responde({{IDYES, true}});
    trabalhos.Roda<int>(
        QString(),
        []() -> TResultadoDe<int> {
            auto l = TSQLListaNegra::CriaEPopula(QStringLiteral("Email like ?"),
                                                 {QStringLiteral("%@") + TTestesMormot::DominioTeste()});
            int n = 0;
            while (l->fillOne())
                ++n;
            return n;
        },
        [&](TResultadoDe<int> r) {
            vistos << r;
            MostraResultado(r);
        });
    SomeQuandoSegura();
    ASSERT_TRUE(trabalhos.Espera());
    EXPECT_EQ(ponte->textos, QStringList{kPergunta});
    ASSERT_EQ(vistos.size(), 2);
    EXPECT_TRUE(vistos[0].SemConexao()); // the read that brought nothing is no result
    EXPECT_TRUE(vistos[1].Ok()) << vistos[1].Erro().toStdString();
    EXPECT_EQ(vistos[1].Valor(), 3);
    EXPECT_TRUE(ponte->terminations().empty());
}

// A batch of field updates is safe twice: lost at its read or at the batch itself, the whole job
// runs again after "Sim" and the screen gets the count of the repetition.
TEST_F(ReconexaoTeste, AFieldBatchIsRepeatedAfterSimAndTheScreenShowsItsResult) {
    for (const int pedido : {1, 2}) { // 1: the read of the rows, 2: the batch of updates
        SCOPED_TRACE(pedido);
        ponte->textos.clear();
        if (Linhas() == 0)
            CriaLinhas(4);
        const QString antes = Emails();
        Responde({{IDYES, true}});
        SomeNoPedido(pedido);
        ASSERT_TRUE(logica->BatchUpd());
        SomeQuandoSegura();
        ASSERT_TRUE(logica->Espera());
        EXPECT_EQ(ponte->textos, QStringList{kPergunta}); // no other message
        EXPECT_EQ(lote, (QList<int>{-1, 4}));
        lote.clear();
        EXPECT_EQ(LinhasAtualizadas(antes), 4);
        // A later job of the screen works as before.
        ASSERT_TRUE(logica->BatchUpd());
        ASSERT_TRUE(logica->Espera());
        EXPECT_EQ(lote, QList<int>{4});
        lote.clear();
    }
}

// "Sim" while the server is still away: the reconnection fails and nothing more happens (the
// screen keeps its failure); the next job asks again and, with the server back, works.
TEST_F(ReconexaoTeste, SimWithTheServerStillAwayChangesNothingAndTheNextJobAsksAgain) {
    CriaLinhas(2);
    const QString antes = Emails();
    Responde({{IDYES, false}, {IDYES, true}});
    SomeNoPedido(1);
    ASSERT_TRUE(logica->BatchUpd());
    SomeQuandoSegura();
    ASSERT_TRUE(logica->Espera());
    EXPECT_EQ(ponte->textos, QStringList{kPergunta});
    EXPECT_EQ(lote, QList<int>{-1});
    lote.clear();
    EXPECT_EQ(Emails(), antes);
    ASSERT_TRUE(logica->BatchUpd());
    ASSERT_TRUE(logica->Espera());
    EXPECT_EQ(ponte->textos, (QStringList{kPergunta, kPergunta}));
    EXPECT_EQ(lote, (QList<int>{-1, 2}));
    EXPECT_EQ(LinhasAtualizadas(antes), 2);
}

// A batch of adds whose answer was lost after the server applied it: after "Sim" and the
// reconnection it is not sent again (the rows would be added twice); the person is told so.
TEST_F(ReconexaoTeste, AnAddWhoseAnswerWasLostIsNotAppliedTwice) {
    Responde({{IDYES, true}, {IDOK, false}});
    SomeNoPedido(1);
    ASSERT_TRUE(logica->BatchAdd(5));
    SomeQuandoSegura();
    ASSERT_TRUE(logica->Espera());
    EXPECT_EQ(lote, QList<int>{-1});
    ASSERT_EQ(ponte->textos.size(), 2);
    EXPECT_EQ(ponte->textos[0], kPergunta);
    EXPECT_TRUE(ponte->textos[1].contains(QStringLiteral("não foi repetida")))
        << ponte->textos[1].toStdString();
    EXPECT_EQ(Linhas(), 5); // applied once, by the first attempt
    EXPECT_TRUE(ponte->terminations().empty());
}

// "Não" ends the client (no restart); nothing is repeated.
TEST_F(ReconexaoTeste, NaoEndsTheClient) {
    CriaLinhas(2);
    const QString antes = Emails();
    Responde({{IDNO, false}});
    SomeNoPedido(1);
    ASSERT_TRUE(logica->BatchUpd());
    SomeQuandoSegura();
    ASSERT_TRUE(logica->Espera());
    EXPECT_EQ(ponte->textos, QStringList{kPergunta});
    ASSERT_EQ(ponte->terminations().size(), 1u);
    EXPECT_FALSE(ponte->terminations()[0].restart);
    EXPECT_EQ(lote, QList<int>{-1});
    EXPECT_EQ(Emails(), antes);
}
