// The monitor's mailboxes: panels built from the stored rows, the schedulers behind them, the
// internal messages that change them (also while a session runs) and the "Lista Negra" category.
// Records in-process over a temporary database; sessions of the test's own with a clock it moves.
#include "banco_monitor_teste.h"

#include "monitor/untCaixasMonitor.h"
#include "monitor/untGlobais_Monitor.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCategorias.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

struct POP3Falso : ISessaoPOP3 {
    bool baixando = false;
    quint32 ultima = 0;
    int conexoes = 0;
    const quint32* relogio = nullptr;
    bool BaixandoEmail() const override { return baixando; }
    quint32 UltimaAtividade() const override { return ultima; }
    void Conecta() override {
        ++conexoes;
        baixando = true;
        ultima = *relogio;
    }
};

struct SMTPFalso : ISessaoSMTP {
    bool conectado = false;
    QList<int> pedidos;
    bool Conectado() const override { return conectado; }
    bool Enviando() const override { return conectado; }
    void Conecta(int item) override { pedidos << item; }
};

struct PainelFalso : IPainelCaixa {
    qint64 id = 0;
    QString nome;
    std::unique_ptr<POP3Falso> pop3;
    std::unique_ptr<SMTPFalso> smtp;
    int* vivos = nullptr;
    ~PainelFalso() override { --*vivos; }
    qint64 IDCaixa() const override { return id; }
    QString NomeComGrupo() const override { return nome; }
    ISessaoPOP3* POP3() const override { return pop3.get(); }
    ISessaoSMTP* SMTP() const override { return smtp.get(); }
};

QString Mensagem(const QString& tipo, const QString& valor, const QString& caixa) {
    return TMensagem{
        tipo, valor, caixa, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("01/02/2026 10:00:00")}
        .ToString();
}

class CaixasMonitorTest : public BancoMonitorTeste {
protected:
    void TearDown() override {
        caixas.reset();
        BancoMonitorTeste::TearDown();
    }

    void Cria() {
        caixas = std::make_unique<TCaixasMonitor>(
            [this](const TSQLCaixas& c) {
                auto p = std::make_unique<PainelFalso>();
                p->id = c.ID;
                p->nome = c.NomeComGrupo();
                p->vivos = &vivos;
                ++vivos;
                if (c.POP3_Ativo) {
                    p->pop3 = std::make_unique<POP3Falso>();
                    p->pop3->relogio = &agora;
                }
                if (c.SMTP_Ativo)
                    p->smtp = std::make_unique<SMTPFalso>();
                return p;
            },
            [this] { return agora; });
        caixas->EsperaOcupadaMs = 20;
    }

    PainelFalso* Painel(qint64 id) { return static_cast<PainelFalso*>(caixas->Painel(id)); }
    // The POP3 sessions the start (or a save) began have ended.
    void TerminaPOP3() {
        for (qint64 id : caixas->Caixas())
            if (Painel(id)->pop3)
                Painel(id)->pop3->baixando = false;
    }

    std::unique_ptr<TCaixasMonitor> caixas;
    quint32 agora = 100000;
    int vivos = 0;
};

} // namespace

TEST_F(CaixasMonitorTest, PanelsInGroupAndNameOrderAndTheSchedulersBehindThem) {
    const qint64 c = Caixa(QStringLiteral("Vendas"), QStringLiteral("Beta"), true, true);
    const qint64 a = Caixa(QString(), QStringLiteral("Zeta"), true, false);
    const qint64 b = Caixa(QStringLiteral("Vendas"), QStringLiteral("Alfa"), true, true);
    const qint64 d =
        Caixa(QStringLiteral("Vendas"), QStringLiteral("Alfa"), false, false); // same display name
    Cria();
    caixas->IniciaTrabalho();

    // Sorted by group then name; the queues start in the reverse order; a mailbox with neither
    // side still has its panel, and two panels may share a display name.
    ASSERT_EQ(caixas->Caixas().size(), 4);
    EXPECT_EQ(caixas->Caixas().first(), a);
    EXPECT_EQ(caixas->Caixas().last(), c);
    EXPECT_EQ(Painel(b)->NomeComGrupo(), Painel(d)->NomeComGrupo());
    // The start's own tick examined (and started) the first two, turning the queue by two.
    EXPECT_EQ(caixas->Agendamento().FilaPOP3(), (QList<qint64>{a, c, b}));
    EXPECT_EQ(caixas->Agendamento().FilaSMTP(), (QList<qint64>{c, b}));
    EXPECT_TRUE(caixas->tmrPOP3().isActive());
    EXPECT_TRUE(caixas->tmrSMTP().isActive());
    EXPECT_EQ(caixas->tmrPOP3().interval(), 5000);

    // Three due: two start; the third once one of them has ended.
    caixas->Agendamento().TickPOP3();
    EXPECT_EQ(Painel(c)->pop3->conexoes + Painel(b)->pop3->conexoes + Painel(a)->pop3->conexoes, 2);
    EXPECT_EQ(Painel(a)->pop3->conexoes, 0);
    Painel(c)->pop3->baixando = false;
    agora += 5000;
    caixas->Agendamento().TickPOP3();
    EXPECT_EQ(Painel(a)->pop3->conexoes, 1);

    // "Baixar Tudo" and "Enviar Tudo" ignore the limits.
    Painel(b)->pop3->baixando = false;
    caixas->BaixarTudo();
    EXPECT_EQ(Painel(b)->pop3->conexoes, 2);
    EXPECT_EQ(Painel(c)->pop3->conexoes, 2);
    caixas->EnviarTudo();
    EXPECT_EQ(Painel(b)->smtp->pedidos, QList<int>{0});
    EXPECT_EQ(Painel(c)->smtp->pedidos, QList<int>{0});
}

TEST_F(CaixasMonitorTest, WithNoMailboxAtStartTheSchedulersStartWithTheFirstOneAdded) {
    Cria();
    caixas->IniciaTrabalho();
    EXPECT_TRUE(caixas->Caixas().isEmpty());
    EXPECT_FALSE(caixas->tmrPOP3().isActive());
    EXPECT_FALSE(caixas->tmrSMTP().isActive());

    // A mailbox with neither side gives no work yet.
    const qint64 id = Caixa(QString(), QStringLiteral("Nova"), false, false);
    caixas->TrataMensagemInterna(
        Mensagem(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"), QString::number(id)));
    EXPECT_EQ(caixas->Caixas(), QList<qint64>{id});
    EXPECT_FALSE(caixas->tmrPOP3().isActive());

    TSQLCaixas linha;
    ASSERT_TRUE(db->retrieve(linha, id));
    linha.SMTP_Ativo = true;
    ASSERT_TRUE(db->update(linha));
    caixas->TrataMensagemInterna(
        Mensagem(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"), QString::number(id)));
    EXPECT_EQ(caixas->Agendamento().FilaSMTP(), QList<qint64>{id});
    EXPECT_TRUE(caixas->tmrPOP3().isActive());
    EXPECT_TRUE(caixas->tmrSMTP().isActive());
}

// New mail does not wait for the schedulers' first tick: the start fetches at once (within the
// two-session limit), and so does a mailbox saved in the register (its "UPD"), as long as fewer than
// two sessions run; otherwise it is the next one the ticks take.
TEST_F(CaixasMonitorTest, FetchesAtOnceAfterTheStartAndAfterAMailboxIsSaved) {
    const qint64 a = Caixa(QString(), QStringLiteral("A"), true, false);
    const qint64 b = Caixa(QString(), QStringLiteral("B"), true, false);
    const qint64 c = Caixa(QString(), QStringLiteral("C"), true, false);
    Cria();
    caixas->IniciaTrabalho();
    EXPECT_EQ(Painel(a)->pop3->conexoes + Painel(b)->pop3->conexoes + Painel(c)->pop3->conexoes, 2);
    const qint64 esperando = Painel(a)->pop3->conexoes == 0 ? a : Painel(b)->pop3->conexoes == 0 ? b : c;

    // Saved while two sessions run: no third session; the mailbox heads the queue.
    const QString id = QString::number(esperando);
    caixas->TrataMensagemInterna(Mensagem(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"), id));
    EXPECT_EQ(Painel(esperando)->pop3->conexoes, 0);
    EXPECT_EQ(caixas->Agendamento().FilaPOP3().first(), esperando);

    // Once one ended, a save fetches at once.
    for (qint64 m : {a, b, c})
        Painel(m)->pop3->baixando = false;
    caixas->TrataMensagemInterna(Mensagem(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"), id));
    EXPECT_EQ(Painel(esperando)->pop3->conexoes, 1);
    EXPECT_TRUE(Painel(esperando)->pop3->baixando);

    // A mailbox whose POP3 is off is not fetched; the SMTP side is left to its own scheduler.
    const qint64 semPOP3 = Caixa(QString(), QStringLiteral("D"), false, true);
    caixas->TrataMensagemInterna(
        Mensagem(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"), QString::number(semPOP3)));
    ASSERT_NE(Painel(semPOP3), nullptr);
    EXPECT_TRUE(Painel(semPOP3)->smtp->pedidos.isEmpty());
}

TEST_F(CaixasMonitorTest, InternalMessages) {
    const qint64 a = Caixa(QString(), QStringLiteral("A"), true, true);
    const qint64 b = Caixa(QString(), QStringLiteral("B"), true, false);
    Cria();
    caixas->IniciaTrabalho();
    const QString ida = QString::number(a), idb = QString::number(b);

    struct Caso {
        const char* nome;
        QString texto;
        QList<int> pedidosSMTP_A;
    };
    const Caso casos[] = {
        {"send now: the item to the mailbox's SMTP session",
         Mensagem(TipoMensagem::ENVIAR_EMAILS_AGORA, "77", ida),
         {77}},
        {"send now to a mailbox without SMTP", Mensagem(TipoMensagem::ENVIAR_EMAILS_AGORA, "78", idb), {}},
        {"send now to no mailbox", Mensagem(TipoMensagem::ENVIAR_EMAILS_AGORA, "79", "999"), {}},
        {"send now with a non-numeric item", Mensagem(TipoMensagem::ENVIAR_EMAILS_AGORA, "x", ida), {}},
        {"another kind", Mensagem(TipoMensagem::NOVO_EMAIL, "80", ida), {}},
        {"an unknown update value", Mensagem(TipoMensagem::ATUALIZA_CAIXA, "XYZ", ida), {}},
        {"an update with a non-numeric mailbox", Mensagem(TipoMensagem::ATUALIZA_CAIXA, "DEL", "a"), {}},
        {"not a message", QStringLiteral("lixo sem campos"), {}},
        {"empty", QString(), {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Painel(a)->smtp->pedidos.clear();
        caixas->TrataMensagemInterna(caso.texto);
        EXPECT_EQ(Painel(a)->smtp->pedidos, caso.pedidosSMTP_A);
        EXPECT_EQ(caixas->Caixas(), (QList<qint64>{a, b}));
        EXPECT_FALSE(ui->busyCursor());
    }

    // "UPD" rebuilds the panel from the stored row; "DEL" removes it.
    TerminaPOP3();
    TSQLCaixas linha;
    ASSERT_TRUE(db->retrieve(linha, b));
    linha.Nome = QStringLiteral("B renomeada");
    ASSERT_TRUE(db->update(linha));
    caixas->TrataMensagemInterna(Mensagem(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"), idb));
    EXPECT_EQ(Painel(b)->NomeComGrupo(), QStringLiteral("B renomeada"));
    EXPECT_EQ(caixas->Agendamento().FilaPOP3(), (QList<qint64>{b, a}));

    caixas->TrataMensagemInterna(Mensagem(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("DEL"), ida));
    EXPECT_EQ(caixas->Caixas(), QList<qint64>{b});
    EXPECT_EQ(caixas->Agendamento().FilaSMTP(), QList<qint64>{});
    EXPECT_EQ(vivos, 1);

    // "UPD" of a row that is gone removes the panel and builds none.
    TerminaPOP3();
    ASSERT_TRUE(db->remove(TSQLCaixas::Def(), b));
    caixas->TrataMensagemInterna(Mensagem(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"), idb));
    EXPECT_TRUE(caixas->Caixas().isEmpty());
    EXPECT_EQ(vivos, 0);
}

TEST_F(CaixasMonitorTest, UpdateAndDeleteWhileASessionRunsWaitForIt) {
    const qint64 a = Caixa(QString(), QStringLiteral("A"), true, true);
    const qint64 b = Caixa(QString(), QStringLiteral("B"), true, false);
    Cria();
    caixas->IniciaTrabalho();
    Painel(a)->pop3->baixando = true;
    TSQLCaixas linha;
    ASSERT_TRUE(db->retrieve(linha, a));
    linha.Nome = QStringLiteral("A nova");
    ASSERT_TRUE(db->update(linha));

    caixas->TrataMensagemInterna(
        Mensagem(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"), QString::number(a)));
    EXPECT_EQ(Painel(a)->NomeComGrupo(), QStringLiteral("A"));
    EXPECT_TRUE(caixas->AguardandoRemocao(a));

    // While it waits no new session of that mailbox starts (the other ones go on).
    Painel(a)->pop3->baixando = false;
    Painel(a)->pop3->conexoes = 0;
    agora += 60000;
    caixas->Agendamento().TickPOP3();
    caixas->Agendamento().TickSMTP();
    caixas->TrataMensagemInterna(
        Mensagem(TipoMensagem::ENVIAR_EMAILS_AGORA, QStringLiteral("5"), QString::number(a)));
    EXPECT_EQ(Painel(a)->pop3->conexoes, 0);
    EXPECT_TRUE(Painel(a)->smtp->pedidos.isEmpty());
    EXPECT_EQ(Painel(b)->pop3->conexoes, 1);

    // The session ended: after the wait the panel is rebuilt from the stored row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !caixas->AguardandoRemocao(a); }, 5000));
    EXPECT_EQ(Painel(a)->NomeComGrupo(), QStringLiteral("A nova"));
    EXPECT_EQ(vivos, 2);

    // A removal of a busy mailbox that is still busy at the first retry waits again; a reload
    // asked meanwhile is replaced by the later removal; no empty panel remains.
    TerminaPOP3();
    Painel(a)->smtp->conectado = true;
    caixas->TrataMensagemInterna(
        Mensagem(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"), QString::number(a)));
    EXPECT_FALSE(caixas->RemoveCaixa(a));
    QTest::qWait(60); // a few retries go by
    EXPECT_TRUE(caixas->AguardandoRemocao(a));
    EXPECT_NE(caixas->Painel(a), nullptr);
    Painel(a)->smtp->conectado = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !caixas->AguardandoRemocao(a); }, 5000));
    EXPECT_EQ(caixas->Painel(a), nullptr);
    EXPECT_EQ(caixas->Caixas(), QList<qint64>{b});
    EXPECT_EQ(caixas->Agendamento().FilaPOP3(), QList<qint64>{b});
    EXPECT_EQ(vivos, 1);

    // A mailbox that is not here is removed at once.
    EXPECT_TRUE(caixas->RemoveCaixa(4242));
}

TEST_F(CaixasMonitorTest, TheBlackListCategoryIsMadeOnce) {
    IDCategoriaListaNegra = 0;
    const qint64 primeira = GaranteCategoriaListaNegra();
    EXPECT_GT(primeira, 0);
    EXPECT_EQ(GaranteCategoriaListaNegra(), primeira);
    EXPECT_EQ(IDCategoriaListaNegra, primeira);
    auto todas = TSQLCategorias::CriaEPopula(QStringLiteral("id>?"), {0});
    ASSERT_TRUE(todas->fillOne());
    EXPECT_EQ(todas->Descricao, QStringLiteral("Lista Negra"));
    EXPECT_EQ(todas->Cor, 0);
    EXPECT_FALSE(todas->fillOne());
}

// After the event link came back the monitor reads every mailbox again: the updates it missed
// meanwhile (a new mailbox, a renamed one, a deleted one) show without their messages.
TEST_F(CaixasMonitorTest, AfterTheLinkCameBackEveryMailboxIsReadAgain) {
    const qint64 fica = Caixa(QString(), QStringLiteral("Fica"), true, false);
    const qint64 sai = Caixa(QString(), QStringLiteral("Sai"), true, false);
    Cria();
    caixas->Ressincroniza(); // before the start: nothing
    EXPECT_TRUE(caixas->Caixas().isEmpty());
    caixas->IniciaTrabalho();
    ASSERT_EQ(caixas->Caixas().size(), 2);
    TerminaPOP3();

    TSQLCaixas linha;
    ASSERT_TRUE(db->retrieve(linha, fica));
    linha.Nome = QStringLiteral("Renomeada");
    ASSERT_TRUE(db->update(linha));
    ASSERT_TRUE(db->remove(TSQLCaixas::Def(), sai));
    const qint64 nova = Caixa(QString(), QStringLiteral("Nova"), true, false);

    caixas->Ressincroniza();
    QList<qint64> esperadas{fica, nova};
    QList<qint64> vistas = caixas->Caixas();
    std::sort(vistas.begin(), vistas.end());
    EXPECT_EQ(vistas, esperadas);
    EXPECT_EQ(Painel(fica)->NomeComGrupo(), QStringLiteral("Renomeada"));
    EXPECT_EQ(vivos, 2);
}
