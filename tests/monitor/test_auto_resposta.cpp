// The mailboxes' automatic answer, with the rows on the project's REST service on 127.0.0.1: the
// ledger of answered addresses and its days, "NaoControlaAutoresposta", SPAM, the answer item and
// its text, automatic messages that get no answer, pruning, threads sharing the ledger, and two
// mailboxes of this system that answer each other through Dovecot and the SMTP peer.
#include "gravacao_teste.h"
#include "pares_monitor_teste.h"

#include "model/dbCaixas.h"
#include "model/dbConfigGlobal.h"
#include "model/dbGruposAcesso.h"
#include "model/dbListaNegra.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "monitor/untAutoResposta.h"
#include "monitor/untGravaEmail.h"
#include "monitor/untPOP3Sessao.h"
#include "monitor/untSMTPSessao.h"
#include "monitor/untSessoesMonitor.h"
#include "platform/mail/MailPeers.h"

#include <QJsonArray>
#include <QTest>

#include <gmime/gmime.h>

#include <thread>
#include <vector>

namespace {

// The blank line that ends the headers comes from the last "\r\n" before corpo, so each header
// passed in cabecalhos must carry its own line end. With cabecalhos empty, that blank line follows
// Date directly. The default body is quoted byte for byte by the test of the answer's text.
QByteArray Mensagem(const QString& de, const QString& assunto = QStringLiteral("Pedido"),
                    const QByteArray& cabecalhos = {}, const QByteArray& corpo = "Linha 1\r\nLinha 2\r\n") {
    return "From: " + de.toUtf8() + "\r\nTo: suporte@vexor.test\r\nSubject: " + assunto.toUtf8() +
           "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n" + cabecalhos + "\r\n" + corpo;
}

// Day in the ledger's form, counted back from today: on 15 December 2026, Dia(0) gives 20261215
// and Dia(10) gives 20261205.
QString Dia(int diasAtras) {
    return QDate::currentDate().addDays(-diasAtras).toString(QStringLiteral("yyyyMMdd"));
}

class AutoRespostaTeste : public GravacaoTeste {
protected:
    void SetUp() override {
        // A fatal assertion inside the base SetUp only returns from that function. The macro turns
        // it into a return here too, so the hook is not set on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(GravacaoTeste::SetUp());
        // The hook as the program installs it.
        armazem.EnviaAutoResposta = [](const TEmailRecebido& Email, const TSQLTickets& Ticket,
                                       const TSQLTicketsItem& Item) {
            return EnviaAutoResposta(Email, Ticket, Item);
        };
    }

    // Inserts an answering mailbox and keeps the new ID in the object, since the tests query by it
    // and may save the same object again. The caller owns the result. The checks here and in Grava
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<TSQLCaixas> NovaCaixa(int dias, bool incluiOriginal = false,
                                          const QString& email = QStringLiteral("suporte@vexor.test")) {
        auto caixa = std::make_unique<TSQLCaixas>();
        caixa->Nome = QStringLiteral("Suporte");
        caixa->Email = email;
        caixa->AutoResposta_Envia = true;
        caixa->AutoResposta_Texto = QStringLiteral("Recebemos sua mensagem.\r\nObrigado.");
        caixa->AutoResposta_IncluiOriginal = incluiOriginal;
        caixa->AutoResposta_DiasEntreEnvio = dias;
        caixa->ID = caixa->Insere(true, false);
        EXPECT_GT(caixa->ID, 0);
        return caixa;
    }

    // Stores the message through the store with the program's hook; the stored item.
    std::unique_ptr<TSQLTicketsItem> Grava(const TSQLCaixas& caixa, const QByteArray& bruto,
                                           TGravacaoEmail* saida = nullptr) {
        TGravacaoEmail r;
        const bool ok = armazem.GravaEmail(Recebido(caixa, bruto), r);
        if (saida)
            *saida = r;
        EXPECT_TRUE(ok) << r.Erro.toStdString();
        // The automatic answer lies in the same ticket as the message it answers, so the filter on
        // tidNormal is what picks the received item. A message stored as SPAM has no such row,
        // which is why the SPAM test calls GravaEmail itself.
        auto item = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Ticket=? and Definicao=?"),
                                                 {r.IDTicket, int(tidNormal)});
        item->fillOne();
        return item;
    }

    // The rows come back before the first one is loaded: the caller has to call fillOne and check
    // it before reading a field.
    std::unique_ptr<TSQLTicketsItem> Respostas(qint64 caixa) {
        return TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Caixa=? and Definicao=? order by ID"),
                                            {caixa, int(tidAutoResposta)});
    }
    qint64 NumRespostas(qint64 caixa) {
        return Linhas(TSQLTicketsItem::Def(), QStringLiteral("ID_Caixa=? and Definicao=?"),
                      {caixa, int(tidAutoResposta)});
    }

    // Replaces the whole ledger. Lines are joined by CRLF with none after the last one.
    void EscreveRegistro(const QStringList& linhas) {
        StringToFile(ArquivoAutoResposta(), linhas.join(QStringLiteral("\r\n")));
    }
    QStringList Registro() { return FileToStringList(ArquivoAutoResposta()); }
};

struct CasoIntervalo {
    const char* nome;
    int dias;   // AutoResposta_DiasEntreEnvio
    int ultima; // last answer, days ago (-1: never)
    bool responde;
};

class IntervaloTeste : public AutoRespostaTeste, public ::testing::WithParamInterface<CasoIntervalo> {};

} // namespace

// Checks three results of one message together: the number of answer items, the SMTPPendente flag
// that goes with them, and the exact ledger lines afterwards. An unanswered message must leave the
// ledger as it was.
TEST_P(IntervaloTeste, AnAddressIsAnsweredAgainOnlyAfterTheMailboxDays) {
    const CasoIntervalo c = GetParam();
    auto caixa = NovaCaixa(c.dias);
    // Another address stands first, so Ana's entry, when there is one, is at index 1. This line
    // must survive unchanged in each case, although it is ten days old: answering someone does not
    // prune.
    QStringList antes{QStringLiteral("outro@cliente.test=") + Dia(10)};
    if (c.ultima >= 0)
        antes << QStringLiteral("ANA@Cliente.Test=") + Dia(c.ultima); // keys compare without case
    EscreveRegistro(antes);

    TGravacaoEmail r;
    ASSERT_TRUE(Grava(*caixa, Mensagem(QStringLiteral("Ana <ana@cliente.test>")), &r));
    EXPECT_EQ(NumRespostas(caixa->ID), c.responde ? 1 : 0) << c.nome;
    EXPECT_EQ(r.SMTPPendente, c.responde);

    QStringList esperado = antes;
    // A repeated answer changes the day in the existing line and keeps the spelling of its key. A
    // first answer adds a line at the end, with the address as the message gave it.
    if (c.responde && c.ultima >= 0)
        esperado[1] = QStringLiteral("ANA@Cliente.Test=") + Dia(0);
    else if (c.responde)
        esperado << QStringLiteral("ana@cliente.test=") + Dia(0);
    EXPECT_EQ(Registro(), esperado) << c.nome;
}

// The days since the last answer must exceed the mailbox's number, not just reach it. With 3 days,
// an answer 3 days old still blocks (3 > 3 is false) and one 4 days old does not. With 0 days, an
// address gets at most one answer per calendar day: today blocks, yesterday does not.
INSTANTIATE_TEST_SUITE_P(Tabela, IntervaloTeste,
                         ::testing::Values(CasoIntervalo{"ZeroDiasNunca", 0, -1, true},
                                           CasoIntervalo{"ZeroDiasHoje", 0, 0, false},
                                           CasoIntervalo{"ZeroDiasOntem", 0, 1, true},
                                           CasoIntervalo{"ZeroDiasDoisDias", 0, 2, true},
                                           CasoIntervalo{"TresDiasDoisDias", 3, 2, false},
                                           CasoIntervalo{"TresDiasTresDias", 3, 3, false},
                                           CasoIntervalo{"TresDiasQuatroDias", 3, 4, true}),
                         [](const auto& i) { return std::string(i.param.nome); });

TEST_F(AutoRespostaTeste, TheAnswerItemAndItsTextWithAndWithoutTheOriginal) {
    auto comOriginal = NovaCaixa(0, true);
    TSQLGruposAcesso grupo;
    grupo.Nome = QStringLiteral("Grupo");
    // The group's mailboxes are IDs between dots, so mailbox 7 gives ".7.". The group is inserted
    // before the agent because the agent's row needs its ID. Maria is the only agent set up here,
    // and the queue distribution is expected to give her the ticket, and with it the answer.
    grupo.RecebeCaixas = QStringLiteral(".%1.").arg(comOriginal->ID);
    TSQLUsuarios agente;
    agente.Nome = QStringLiteral("Maria");
    agente.IDGrupo = static_cast<int>(grupo.Insere(true, false));
    const qint64 idAgente = agente.Insere(true, false);
    comOriginal->TipoDistribuicao = tdFila;
    // NovaCaixa had already inserted the row, so the distribution set afterwards reaches the
    // database only through this save.
    ASSERT_TRUE(comOriginal->Salva());

    TGravacaoEmail r;
    auto recebido = Grava(
        *comOriginal, Mensagem(QStringLiteral("Ana <ana@cliente.test>"), QStringLiteral("Pedido 12")), &r);
    ASSERT_TRUE(recebido);
    auto resposta = Respostas(comOriginal->ID);
    ASSERT_TRUE(resposta->fillOne());
    EXPECT_EQ(resposta->Para, QStringLiteral("ana@cliente.test"));
    EXPECT_EQ(resposta->ID_Caixa, comOriginal->ID);
    EXPECT_EQ(resposta->ID_Atendente, idAgente);
    EXPECT_EQ(resposta->ID_Ticket, r.IDTicket);
    EXPECT_EQ(resposta->Localizacao, tilSaida);
    EXPECT_EQ(resposta->Status, tisNormal);
    EXPECT_EQ(resposta->Criado_Por, tioInterno);
    EXPECT_EQ(resposta->Tamanho, 0.0);
    EXPECT_EQ(resposta->Assunto, QStringLiteral("[AUTORESPOSTA] Pedido 12"));
    // The answer takes the protocol and the path from the received item, not new ones of its own.
    EXPECT_EQ(resposta->Protocolo(), recebido->Protocolo());
    EXPECT_EQ(resposta->Path_Completo(), recebido->Path_Completo());
    // Dates are day counts, so 1.0 / 24 allows one hour of difference. Enviado_EM equals Criado_EM
    // from the start, even though the item is still in tilSaida; a filled send date therefore does
    // not show that the answer has left.
    EXPECT_LT(qAbs(double(resposta->Criado_EM) - orm::nowDayCount()), 1.0 / 24);
    EXPECT_EQ(double(resposta->Enviado_EM), double(resposta->Criado_EM));
    EXPECT_EQ(Linhas(TSQLTicketsItemPivot::Def(), QStringLiteral("Source=? and Dest=?"),
                     {r.IDTicket, resposta->ID}),
              1);
    const QString pasta = MontaDestino(*resposta);
    // The ID is padded with zeros to six digits: 42 gives SMTP.AUTO.000042. A longer ID is written
    // whole.
    EXPECT_TRUE(pasta.endsWith(QStringLiteral("/SMTP.AUTO.%1/").arg(resposta->ID, 6, 10, QLatin1Char('0'))));
    // The comparison is exact, line ends included. The mailbox text gets one CRLF, then come two
    // empty lines, the divider, another empty line and the body of the received message. Without
    // the original, the file ends after that first CRLF, as the second mailbox below shows.
    EXPECT_EQ(LeBytes(pasta + QStringLiteral("email.txt")),
              QByteArray("Recebemos sua mensagem.\r\nObrigado.\r\n\r\n\r\n--- Mensagem Original ---\r\n\r\n"
                         "Linha 1\r\nLinha 2\r\n"));

    auto semOriginal = NovaCaixa(0, false);
    ASSERT_TRUE(Grava(*semOriginal, Mensagem(QStringLiteral("bia@cliente.test"))));
    auto outra = Respostas(semOriginal->ID);
    ASSERT_TRUE(outra->fillOne());
    EXPECT_EQ(LeBytes(MontaDestino(*outra) + QStringLiteral("email.txt")),
              QByteArray("Recebemos sua mensagem.\r\nObrigado.\r\n"));
}

TEST_F(AutoRespostaTeste, NaoControlaAutorespostaAnswersEveryMessageAndNeverWritesTheLedger) {
    EscreveTslCfg("NaoControlaAutoresposta=1\r\n");
    auto caixa = NovaCaixa(3);
    // With 3 days set, the 30-day-old line is one that pruning would normally drop. Its survival
    // is what shows that PodaAutoResposta wrote nothing.
    EscreveRegistro(
        {QStringLiteral("velho@cliente.test=") + Dia(30), QStringLiteral("outro@cliente.test=") + Dia(1)});
    const QByteArray antes = LeBytes(ArquivoAutoResposta());

    // The same sender three times in a row: with the ledger in use, a mailbox of 3 days would
    // answer only the first.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Grava(*caixa, Mensagem(QStringLiteral("ana@cliente.test"))));
    EXPECT_EQ(NumRespostas(caixa->ID), 3);
    PodaAutoResposta(*caixa); // not even the pruning writes it
    EXPECT_EQ(LeBytes(ArquivoAutoResposta()), antes);

    // With no ledger on disk the message is still answered, and the answer must not create the
    // file.
    QFile::remove(ArquivoAutoResposta());
    ASSERT_TRUE(Grava(*caixa, Mensagem(QStringLiteral("ana@cliente.test"))));
    EXPECT_EQ(NumRespostas(caixa->ID), 4);
    EXPECT_FALSE(QFile::exists(ArquivoAutoResposta()));
}

TEST_F(AutoRespostaTeste, SpamIsNeverAnswered) {
    // With 0 days and no ledger, the interval cannot be what stops the answer; only the sender's
    // place in the black list can.
    auto caixa = NovaCaixa(0);
    TSQLListaNegra negra;
    negra.Email = QStringLiteral("spam@lixo.test");
    ASSERT_GT(negra.Insere(true, false), 0);
    TGravacaoEmail r;
    ASSERT_TRUE(armazem.GravaEmail(Recebido(*caixa, Mensagem(QStringLiteral("spam@lixo.test"))), r))
        << r.Erro.toStdString();
    auto item = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Ticket=?"), {r.IDTicket});
    ASSERT_TRUE(item->fillOne());
    EXPECT_EQ(item->Definicao, tidSPAM);
    EXPECT_EQ(NumRespostas(caixa->ID), 0);
    EXPECT_FALSE(r.SMTPPendente);
    EXPECT_FALSE(QFile::exists(ArquivoAutoResposta()));
}

TEST_F(AutoRespostaTeste, AutomaticMessagesGetNoAnswer) {
    struct Caso {
        QByteArray cabecalho;
        bool responde;
    };
    // Header values are compared without regard to case ("No", "List"), and a parameter after the
    // Auto-Submitted value does not hide it. An empty Return-Path blocks the answer, while one
    // with an address does not. Neither does the mere presence of Auto-Submitted or Precedence:
    // their values decide.
    const QList<Caso> casos = {
        {"Auto-Submitted: auto-replied\r\n", false},
        {"Auto-Submitted: auto-generated; type=aviso\r\n", false},
        {"Auto-Submitted: No\r\n", true},
        {"Precedence: bulk\r\n", false},
        {"Precedence: List\r\n", false},
        {"Precedence: junk\r\n", false},
        {"Precedence: first-class\r\n", true},
        {"X-AutoResposta: segunda-feira, 1 de março de 2026 10:00:00\r\n", false},
        {"Return-Path: <>\r\n", false},
        {"Return-Path: <ana@cliente.test>\r\n", true},
    };
    auto caixa = NovaCaixa(0);
    for (int i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].cabecalho.toStdString());
        // Each case needs a sender of its own. The mailbox answers an address once a day, so a
        // shared sender would make the later cases that expect an answer fail.
        const QString remetente = QStringLiteral("cliente%1@cliente.test").arg(i);
        TGravacaoEmail r;
        ASSERT_TRUE(Grava(*caixa, Mensagem(remetente, QStringLiteral("Assunto"), casos[i].cabecalho), &r));
        EXPECT_EQ(r.SMTPPendente, casos[i].responde);
        // Counted by ticket because all the cases share one mailbox, whose total keeps growing.
        EXPECT_EQ(Linhas(TSQLTicketsItem::Def(), QStringLiteral("ID_Ticket=? and Definicao=?"),
                         {r.IDTicket, int(tidAutoResposta)}),
                  casos[i].responde ? 1 : 0);
        EXPECT_EQ(Registro().contains(remetente + QLatin1Char('=') + Dia(0)), casos[i].responde);
    }
}

TEST_F(AutoRespostaTeste, PruningWhenThePOP3WindowGetsItsMailbox) {
    const QStringList registro{
        QStringLiteral("a@x.test=") + Dia(0),  QStringLiteral("linha sem igual"),
        QStringLiteral("b@x.test=") + Dia(2),  QStringLiteral("c@x.test=") + Dia(3),
        QStringLiteral("d@x.test=") + Dia(4),  QStringLiteral("srs=e@x.test=") + Dia(1),
        QStringLiteral("f@x.test=") + Dia(400)};
    auto semDias = NovaCaixa(0);
    auto tresDias = NovaCaixa(3);
    EscreveRegistro(registro);
    {
        TSessaoPOP3 sessao;
        // Giving the session its mailbox is enough to prune; no connection is made. The mailbox of
        // 0 days goes first because it leaves the ledger whole for the second one.
        sessao.SetIDCaixa(semDias->ID);
    }
    EXPECT_EQ(Registro(), registro) << "0 days: nothing pruned";
    {
        TSessaoPOP3 sessao;
        sessao.SetIDCaixa(tresDias->ID);
    }
    EXPECT_EQ(Registro(), (QStringList{registro[0], registro[2], registro[3], registro[5]}));
}

TEST_F(AutoRespostaTeste, ThreadsShareTheLedgerWithoutLosingOrDoublingAnAnswer) {
    auto caixa = NovaCaixa(0);
    TGravacaoEmail r;
    // This message is answered on the main thread before any worker starts. It adds the first
    // answer and the first ledger line, the "1 +" in the totals below, and supplies the ticket and
    // item that the workers share.
    auto recebido = Grava(*caixa, Mensagem(QStringLiteral("primeiro@cliente.test")), &r);
    ASSERT_TRUE(recebido);
    const auto ticket = TSQLTickets::CriaEPopula(r.IDTicket);

    // Eight threads: six different senders, and two more messages of one sender.
    QStringList remetentes;
    for (int i = 0; i < 6; ++i)
        remetentes << QStringLiteral("t%1@cliente.test").arg(i);
    // These two differ only in case and so are one key in the ledger. Whichever thread comes
    // second must see the first one's entry and create nothing.
    remetentes << QStringLiteral("mesmo@cliente.test") << QStringLiteral("MESMO@cliente.test");
    QList<TEmailRecebido> emails;
    for (const QString& de : std::as_const(remetentes))
        emails << Recebido(*caixa, Mensagem(de));
    // Outcome per thread: 1 answered, 0 not answered, -2 an exception, -1 never written. Each
    // worker writes only its own element, so the vector needs no lock.
    std::vector<int> criou(size_t(emails.size()), -1);
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < emails.size(); ++i)
            threads.emplace_back([&, i] {
                // Each worker over a connection of its own, as the drop-folder tasks work.
                rest::Client conexao(*modelo, QStringLiteral("127.0.0.1"), servidor->port());
                conexao.setCredentials(QStringLiteral("Admin"), QStringLiteral("senha-do-teste"));
                TModuloDadosRemoto modulo(conexao);
                TModuloDadosDaThread daThread(modulo);
                // An exception that leaves a std::thread's function ends the whole process, so it
                // becomes a result that the checks below can report.
                try {
                    if (!conexao.connect())
                        throw std::runtime_error("connect");
                    criou[size_t(i)] = EnviaAutoResposta(emails[i], *ticket, *recebido) ? 1 : 0;
                } catch (const std::exception&) {
                    criou[size_t(i)] = -2;
                }
            });
        // The results may be read only after the joins. Destroying a thread that is still joinable
        // would also call std::terminate.
        for (auto& t : threads)
            t.join();
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(criou[size_t(i)], 1) << i;
    // With 1 as the highest value of each, the sum is 1 only when one thread answered and the
    // other declined; an error in either makes it lower.
    EXPECT_EQ(criou[6] + criou[7], 1) << "one answer for the one sender";
    EXPECT_EQ(NumRespostas(caixa->ID), 1 + 7);
    const QStringList linhas = Registro();
    EXPECT_EQ(linhas.size(), 1 + 7) << linhas.join('\n').toStdString();
    // The entry of the shared sender is left out, since its spelling depends on which of the two
    // threads came first. The line count above covers it.
    for (const QString& de : remetentes.mid(0, 6))
        EXPECT_TRUE(linhas.contains(de + QLatin1Char('=') + Dia(0))) << de.toStdString();
}

// The other tests set the hook themselves in SetUp; this one checks that the store returned by
// ArmazemMonitor() already has it.
TEST_F(AutoRespostaTeste, TheProgramsStoreCarriesTheHook) {
    EXPECT_TRUE(bool(ArmazemMonitor().EnviaAutoResposta));
}

// ---------------------------------------------------------------------------------------------
// Two mailboxes of this system that answer each other, through Dovecot and the SMTP peer

namespace {

// The parameter is the value of FiltraEmailsErroDelivery, so the same exchange runs with the
// filter off and on.
class DuasCaixasTeste : public AutoRespostaTeste, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        AutoRespostaTeste::SetUp();
        dovecot = mailtest::Peers::get().dovecot();
        smtp = mailtest::Peers::get().smtp();
        ASSERT_NE(dovecot, nullptr);
        ASSERT_NE(smtp, nullptr);
        // The peers come from a shared object, so mail left by an earlier run would spoil the
        // counts unless it is cleared here.
        dovecot->clearMailbox(mailtest::kUser);
        dovecot->clearMailbox(mailtest::kOtherUser);
        smtp->clearSpool();
        config.LocalizacaoArquivos = raiz;
    }

    std::unique_ptr<TSQLCaixas> Caixa(const QString& email, const QString& usuario, const QString& senha) {
        auto c = NovaCaixa(0, true, email);
        RecebePeloDovecot(*c, *dovecot, usuario, senha);
        c->LimiteEspera = 1;
        EnviaPeloPar(*c, *smtp);
        // NovaCaixa inserted the row before the server settings were filled in, so they have to be
        // saved. The sessions are given only the ID.
        EXPECT_TRUE(c->Salva());
        return c;
    }

    // One POP3 session; true when it asked for the SMTP session.
    bool RodaPOP3(qint64 caixa, QStringList* log) {
        TSessaoPOP3 sessao;
        sessao.SetIDCaixa(caixa);
        sessao.DefineConfigGlobal(&config);
        sessao.DefineArmazem(&armazem);
        bool enviar = false;
        QObject::connect(&sessao, &TSessaoPOP3::EnviarPendentes, [&] { enviar = true; });
        EXPECT_TRUE(RodaSessao(sessao)) << sessao.Log().join('\n').toStdString();
        // Runs the events still waiting, so that a signal delivered late is counted before enviar
        // is returned.
        QTest::qWait(0);
        *log = sessao.Log();
        return enviar;
    }

    QStringList RodaSMTP(qint64 caixa) {
        TSessaoSMTP sessao;
        sessao.SetIDCaixa(caixa);
        // The peer's certificate comes from the test's own authority, so the session needs this
        // file to verify it.
        sessao.ArquivoCA = mailtest::Peers::get().pki().caCert;
        EXPECT_TRUE(RodaSessao(sessao, 0)) << sessao.Log().join('\n').toStdString();
        return sessao.Log();
    }

    peers::DovecotPeer* dovecot = nullptr;
    peers::SmtpPeer* smtp = nullptr;
    TSQLConfigGlobal config;
};

} // namespace

TEST_P(DuasCaixasTeste, TwoAnsweringMailboxesStopAfterOneRound) {
    config.FiltraEmailsErroDelivery = GetParam();
    auto a = Caixa(QStringLiteral("a@vexor.test"), mailtest::kUser, mailtest::kPassword);
    auto b = Caixa(QStringLiteral("b@vexor.test"), mailtest::kOtherUser, mailtest::kOtherPassword);

    // Mailbox B writes to mailbox A, which answers.
    ASSERT_TRUE(dovecot->seed(mailtest::kUser,
                              Mensagem(QStringLiteral("Caixa B <b@vexor.test>"), QStringLiteral("Aviso"))));
    QStringList log;
    EXPECT_TRUE(RodaPOP3(a->ID, &log)) << log.join('\n').toStdString();
    EXPECT_EQ(NumRespostas(a->ID), 1);
    log = RodaSMTP(a->ID);
    const auto enviadas = smtp->messages();
    ASSERT_EQ(enviadas.size(), 1) << log.join('\n').toStdString();
    // The bytes the SMTP peer received are put into mailbox B unchanged, so B judges the headers
    // that mailbox A really sent.
    const QByteArray resposta = enviadas.first().data;
    EXPECT_TRUE(resposta.contains("\r\nAuto-Submitted: auto-replied\r\n"))
        << resposta.left(800).toStdString();
    // The leading line break in the search makes sure that the name starts a header line and is
    // not found inside another value.
    EXPECT_TRUE(resposta.contains("\r\nX-AutoResposta: "));
    EXPECT_EQ(enviadas.first().meta.value(QStringLiteral("rcpt_tos")).toArray().first().toString(),
              QStringLiteral("b@vexor.test"));

    // The answer reaches mailbox B: discarded by the filter, or stored without an answer.
    ASSERT_TRUE(dovecot->seed(mailtest::kOtherUser, resposta));
    // False means that B did not ask for an SMTP session: it has nothing to send, whichever way
    // the filter is set.
    EXPECT_FALSE(RodaPOP3(b->ID, &log)) << log.join('\n').toStdString();
    EXPECT_EQ(NumRespostas(b->ID), 0);
    // The message leaves the server in both cases, also when the filter discards it; otherwise the
    // next session would fetch it again.
    EXPECT_EQ(dovecot->messageFiles(mailtest::kOtherUser).size(), 0) << log.join('\n').toStdString();
    const qint64 guardadas =
        Linhas(TSQLTicketsItem::Def(), QStringLiteral("ID_Caixa=? and Definicao=?"), {b->ID, int(tidNormal)});
    if (GetParam()) {
        EXPECT_EQ(guardadas, 0);
        EXPECT_TRUE(log.contains(QStringLiteral("Retorno de Auto-Resposta. Email descartado...")))
            << log.join('\n').toStdString();
    } else {
        EXPECT_EQ(guardadas, 1);
    }
    EXPECT_EQ(Registro(), QStringList{QStringLiteral("b@vexor.test=") + Dia(0)});

    // Nothing goes back: the round is over.
    smtp->clearSpool();
    // The spool was emptied just before, so a message found after this session could only have
    // come from B.
    log = RodaSMTP(b->ID);
    EXPECT_TRUE(log.contains(QStringLiteral("Sem novos emails para enviar...")))
        << log.join('\n').toStdString();
    EXPECT_TRUE(smtp->messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Filtro, DuasCaixasTeste, ::testing::Values(false, true), [](const auto& i) {
    return std::string(i.param ? "FiltroLigado" : "FiltroDesligado");
});
