// The schedulers of the mailbox sessions, with sessions of the test's own and a clock it moves.
#include "monitor/untAgendamento.h"

#include <gtest/gtest.h>

namespace {

struct POP3Falso : ISessaoPOP3 {
    bool baixando = false;
    quint32 ultima = 0;
    int conexoes = 0;
    quint32* relogio = nullptr;
    bool BaixandoEmail() const override { return baixando; }
    quint32 UltimaAtividade() const override { return ultima; }
    void Conecta() override {
        ++conexoes;
        baixando = true;
        ultima = *relogio;
    }
    void Termina() { baixando = false; }
};

struct SMTPFalso : ISessaoSMTP {
    bool conectado = false;
    QList<int> pedidos;
    bool Conectado() const override { return conectado; }
    bool Enviando() const override { return conectado; }
    void Conecta(int item) override {
        pedidos << item;
        conectado = true;
    }
};

struct Cenario {
    quint32 agora = 100000;
    TAgendamentoCaixas ag{[this] { return agora; }};
    POP3Falso pop[3];
    SMTPFalso smtp[3];
    Cenario() {
        for (int i = 0; i < 3; ++i) {
            pop[i].relogio = &agora;
            ag.Adiciona(i + 1, QStringLiteral("Caixa %1").arg(i + 1), &pop[i], &smtp[i]);
        }
    }
};

} // namespace

TEST(Agendamento, AtMostTwoPOP3SessionsAndTheThirdAfterOneEnds) {
    Cenario c;
    // Added 1, 2, 3: each at the front, so the queue is 3, 2, 1.
    EXPECT_EQ(c.ag.FilaPOP3(), (QList<qint64>{3, 2, 1}));
    c.ag.TickPOP3();
    EXPECT_EQ(c.pop[2].conexoes, 1);
    EXPECT_EQ(c.pop[1].conexoes, 1);
    EXPECT_EQ(c.pop[0].conexoes, 0);
    EXPECT_EQ(c.ag.FilaPOP3(), (QList<qint64>{1, 3, 2}));

    c.agora += 5000;
    c.ag.TickPOP3(); // both slots busy: nothing starts, the queue stays
    EXPECT_EQ(c.pop[0].conexoes, 0);
    EXPECT_EQ(c.ag.FilaPOP3(), (QList<qint64>{1, 3, 2}));

    c.pop[2].Termina();
    c.agora += 5000;
    c.ag.TickPOP3();
    EXPECT_EQ(c.pop[0].conexoes, 1);
}

TEST(Agendamento, AMailboxPolledLessThan30SecondsAgoIsSkippedAndTheQueueStillTurns) {
    Cenario c;
    c.ag.TickPOP3(); // 3 and 2 start
    c.pop[2].Termina();
    c.pop[1].Termina();
    c.agora += 10000;
    c.ag.TickPOP3(); // 1 starts; 3 and 2 were polled 10 s ago: skipped, yet each turns the queue
    EXPECT_EQ(c.pop[0].conexoes, 1);
    EXPECT_EQ(c.pop[2].conexoes, 1);
    EXPECT_EQ(c.pop[1].conexoes, 1);
    EXPECT_EQ(c.ag.FilaPOP3(), (QList<qint64>{1, 3, 2}));

    c.pop[0].Termina();
    c.agora += 25000; // 35 s after 3 and 2
    c.ag.TickPOP3();
    EXPECT_EQ(c.pop[1].conexoes, 2);
    EXPECT_EQ(c.pop[0].conexoes, 1); // 25 s ago
    EXPECT_EQ(c.pop[2].conexoes, 2);
}

TEST(Agendamento, TheTickCounterMayWrap) {
    Cenario c;
    c.agora = 0xFFFFF000u;
    c.ag.TickPOP3();
    c.pop[2].Termina();
    c.pop[1].Termina();
    c.agora += 40000; // wraps past zero
    c.ag.TickPOP3();
    EXPECT_EQ(c.pop[0].conexoes, 1);
    EXPECT_EQ(c.pop[2].conexoes + c.pop[1].conexoes, 3);
}

TEST(Agendamento, OneSMTPSessionInTheWholeProgram) {
    Cenario c;
    c.ag.TickSMTP();
    EXPECT_EQ(c.smtp[2].pedidos, QList<int>{0});
    c.ag.TickSMTP(); // 3 still connected: nobody else starts
    EXPECT_TRUE(c.smtp[1].pedidos.isEmpty());
    c.smtp[2].conectado = false;
    c.ag.TickSMTP();
    EXPECT_EQ(c.smtp[1].pedidos, QList<int>{0});
    c.smtp[1].conectado = false;

    c.ag.EnviarAgora(1, 77);
    EXPECT_EQ(c.smtp[0].pedidos, QList<int>{77});
    c.ag.EnviarAgora(99, 5); // no such mailbox: nothing
}

TEST(Agendamento, RemovalWaitsForTheSessionsAndLeavesNothingBehind) {
    Cenario c;
    c.ag.TickPOP3(); // 3 and 2 busy
    EXPECT_FALSE(c.ag.Remove(3));
    EXPECT_TRUE(c.ag.Contem(3));
    c.pop[2].Termina();
    EXPECT_TRUE(c.ag.Remove(3));
    EXPECT_FALSE(c.ag.Contem(3));
    EXPECT_FALSE(c.ag.FilaPOP3().contains(3));
    EXPECT_FALSE(c.ag.FilaSMTP().contains(3));
    EXPECT_TRUE(c.ag.Remove(3)); // already gone

    // A reload puts the mailbox back at the front; a mailbox without sessions leaves the queues
    // empty and the timers with nothing to do.
    POP3Falso novo;
    novo.relogio = &c.agora;
    c.ag.Adiciona(3, QStringLiteral("Caixa 3"), &novo, nullptr);
    EXPECT_EQ(c.ag.FilaPOP3().first(), 3);
    TAgendamentoCaixas vazio;
    EXPECT_FALSE(vazio.TemFila());
    vazio.Adiciona(5, QStringLiteral("sem sessões"), nullptr, nullptr);
    EXPECT_FALSE(vazio.TemFila());
}

TEST(Agendamento, EverythingAtOnceIgnoresTheLimits) {
    Cenario c;
    c.ag.BaixarTudo();
    for (const auto& p : c.pop)
        EXPECT_EQ(p.conexoes, 1);
    c.ag.EnviarTudo();
    for (const auto& s : c.smtp)
        EXPECT_EQ(s.pedidos, QList<int>{0});
}
