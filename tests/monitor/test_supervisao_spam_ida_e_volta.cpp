// Supervision and SPAM through the real peers, with the rows on the project's REST service on
// 127.0.0.1: a supervised agent's reply waits unsent in the outbox, a supervisor's acceptance lets
// the SMTP session deliver it to aiosmtpd, a rejection reaches the agent's main window as the
// rejection pop-up and comes back as its reminder; and once an agent has purged a sender's SPAM,
// that sender's next message delivered into Dovecot is filed as SPAM by the POP3 intake.
#include "pares_monitor_teste.h"
#include "server/untAcoesEmail_Servidor.h"
#include "servico_monitor_teste.h"

#include "client/email/logic/untEmails_RejeicaoLogica.h"
#include "client/email/logic/untNovoEmailLogica.h"
#include "client/email/logic/untSpamLixeiraLogica.h"
#include "client/email/logic/untSupervisaoLogica.h"
#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untPrincipal_ClienteLogica.h"
#include "model/dbCaixas.h"
#include "model/dbConfigGlobal.h"
#include "model/dbGruposAcesso.h"
#include "model/dbListaNegra.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "monitor/untGravaEmail.h"
#include "monitor/untPOP3Sessao.h"
#include "monitor/untSMTPSessao.h"
#include "platform/mail/MailPeers.h"
#include "platform/ui/message_box.h"
#include "platform/ui/scripted_bridge.h"
#include "support/composicao_teste.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using mailtest::Peers;

class SupervisaoSpamIdaEVolta : public ServicoMonitorTeste {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ServicoMonitorTeste::SetUp());
        // Os serviços das ações da tela de e-mails, como o servidor os publica.
        RegistraAcoesEmail(*servidor, *db);
        config.LocalizacaoArquivos = raiz;
        dovecot = Peers::get().dovecot();
        ASSERT_NE(dovecot, nullptr);
        dovecot->clearMailbox(mailtest::kUser);
        smtp = Peers::get().smtpToDovecot();
        ASSERT_NE(smtp, nullptr);
        smtp->clearSpool();
        ponte = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ponte);

        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Email = QStringLiteral("suporte@vexor.test");
        c.Email_Resposta = QStringLiteral("Suporte Vexor <atendimento@vexor.test>");
        c.TipoDistribuicao = tdFila;
        RecebePeloDovecot(c, *dovecot);
        c.LimiteEspera = 1;
        EnviaPeloPar(c, *smtp);
        caixa = c.Insere(true, false);

        TSQLGruposAcesso grupo;
        grupo.Nome = QStringLiteral("Atendimento");
        grupo.RecebeCaixas = QStringLiteral(".%1.").arg(caixa);
        grupo.Emails_PodeLimparSPAM = true;
        const qint64 idGrupo = grupo.Insere(true, false);
        atendente = Usuario(QStringLiteral("Carla Dias"), idGrupo, uaEhAuditado);
        supervisor = Usuario(QStringLiteral("Sofia Lima"), 0, uaAuditor);
        // The supervisor gets no mail: only the agent's group receives the mailbox.
        sessaoAgente.UsuarioAtivo = TSQLUsuarios::CriaEPopula(atendente);
        sessaoAgente.GrupoAcessoAtivo = TSQLGruposAcesso::CriaEPopula(idGrupo);
        sessaoSupervisor.UsuarioAtivo = TSQLUsuarios::CriaEPopula(supervisor);
    }
    void TearDown() override {
        ui::setBridge(nullptr);
        ServicoMonitorTeste::TearDown();
    }

    qint64 Usuario(const QString& nome, qint64 grupo, TUsuarioAuditoria auditoria) {
        TSQLUsuarios u;
        u.Nome = nome;
        u.Login = nome.section(u' ', 0, 0).toUpper();
        u.IDGrupo = int(grupo);
        u.Auditoria = auditoria;
        return u.Insere(true, false);
    }

    void RodaPOP3() {
        TSessaoPOP3 sessao;
        sessao.SetIDCaixa(caixa);
        sessao.DefineConfigGlobal(&config);
        sessao.DefineArmazem(&armazem);
        ASSERT_TRUE(RodaSessao(sessao)) << sessao.Log().join('\n').toStdString();
        log = sessao.Log().join('\n');
    }
    void RodaSMTP() {
        TSessaoSMTP sessao;
        sessao.SetIDCaixa(caixa);
        sessao.ArquivoCA = Peers::get().pki().caCert;
        ASSERT_TRUE(RodaSessao(sessao, 0)) << sessao.Log().join('\n').toStdString();
        log = sessao.Log().join('\n');
    }

    // A customer's message taken in by POP3: the new inbox item.
    std::unique_ptr<TSQLTicketsItem> Recebe(const QByteArray& mensagem) {
        EXPECT_TRUE(dovecot->seed(mailtest::kUser, mensagem));
        const qint64 ultimo = Linhas(TSQLTicketsItem::Def()) > 0 ? UltimoItem() : 0;
        RodaPOP3();
        auto i = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID>? and Criado_Por=? order by ID"),
                                              {ultimo, int(tioExterno)});
        EXPECT_TRUE(i->fillOne()) << log.toStdString();
        return i;
    }
    qint64 UltimoItem() {
        auto i = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID>? order by ID desc limit 1"), {0});
        return i->fillOne() ? i->ID : 0;
    }

    // The supervised agent answers the item through the compose core: the reply waits pending.
    qint64 Responde(qint64 recebido, const QString& texto) {
        ponte->answerMessage(ui::IDYES); // "Confirma o envio deste email ?"
        TNovoEmail compose(sessaoAgente);
        EXPECT_TRUE(composicao::Abre(sessaoAgente, compose, recebido, caixa));
        compose.IncluiTexto(texto, compose.LinhaCursor, 0);
        const qint64 id = compose.Rascunho()->ID;
        EXPECT_TRUE(composicao::Envia(sessaoAgente, compose, true));
        auto r = TSQLTicketsItem::CriaEPopula(id);
        EXPECT_EQ(r->Localizacao, tilSaida);
        EXPECT_EQ(r->SituacaoAuditoria, tisaPendente);
        EXPECT_EQ(r->Status, tisAuditado);
        return id;
    }

    peers::DovecotPeer* dovecot = nullptr;
    peers::SmtpPeer* smtp = nullptr;
    std::shared_ptr<ui::ScriptedBridge> ponte;
    TSQLConfigGlobal config;
    TArmazenaEmail armazem;
    QString log;
    qint64 caixa = 0, atendente = 0, supervisor = 0;
    TSessaoCliente sessaoAgente, sessaoSupervisor;
};

} // namespace

TEST_F(SupervisaoSpamIdaEVolta, PendingStaysAcceptedIsSentRejectedPopsUpAndReminds) {
    auto pedido = Recebe("From: Ana Souza <ana@cliente.test>\r\nTo: suporte@vexor.test\r\n"
                         "Subject: Boleto\r\nMessage-ID: <boleto@cliente.test>\r\n\r\nCade o boleto?\r\n");
    ASSERT_EQ(pedido->ID_Atendente, atendente);
    const qint64 aceita = Responde(pedido->ID, QStringLiteral("Segue o boleto."));
    auto outro = Recebe("From: Ana Souza <ana@cliente.test>\r\nTo: suporte@vexor.test\r\n"
                        "Subject: Nota\r\nMessage-ID: <nota@cliente.test>\r\n\r\nE a nota?\r\n");
    const qint64 rejeitada = Responde(outro->ID, QStringLiteral("Nota? Que nota?"));

    // Pending: the SMTP session leaves both.
    RodaSMTP();
    EXPECT_TRUE(smtp->messages().isEmpty()) << log.toStdString();

    // Accepted: sent at the next session, to the customer.
    TSupervisao supervisao(sessaoSupervisor);
    ASSERT_EQ(supervisao.AuditaEmail(aceita, TDecisaoAuditoria::Aceitar, true), TResultadoAuditoria::Feito);
    RodaSMTP();
    ASSERT_EQ(smtp->messages().size(), 1) << log.toStdString();
    EXPECT_EQ(smtp->messages().first().meta.value(QStringLiteral("rcpt_tos")).toArray().first().toString(),
              QStringLiteral("ana@cliente.test"));
    EXPECT_TRUE(smtp->messages().first().data.contains("Segue o boleto.")) << log.toStdString();
    EXPECT_EQ(TSQLTicketsItem::CriaEPopula(aceita)->Localizacao, tilArquivo);

    // Rejected: never sent; the agent's main window gets the event and opens the pop-up.
    TRegistroTelas telas;
    TPrincipalCliente principal(sessaoAgente, telas);
    TLembreteRejeicoes lembrete(sessaoAgente);
    principal.AvisoRejeicao = [&](const QString& m) { lembrete.Rejeitado(m); };
    ASSERT_TRUE(lembrete.Inicia());
    EXPECT_TRUE(lembrete.tmrRejeicoes.isActive());
    EXPECT_EQ(lembrete.tmrRejeicoes.interval(), 5 * 60000);
    QSignalSpy avisos(&lembrete, &TLembreteRejeicoes::MostraAviso);

    supervisao.PedeMotivo = [](qint64, TTicketHistoricoTipo) {
        return std::optional<QString>(QStringLiteral("Não prometa o que não pode cumprir."));
    };
    const int antes = int(anuncios.size());
    ASSERT_EQ(supervisao.AuditaEmail(rejeitada, TDecisaoAuditoria::Rejeitar, true),
              TResultadoAuditoria::Feito);
    RodaSMTP();
    EXPECT_EQ(smtp->messages().size(), 1) << log.toStdString();
    EXPECT_EQ(TSQLTicketsItem::CriaEPopula(rejeitada)->SituacaoAuditoria, tisaRejeitado);
    EXPECT_EQ(TSQLTicketsItem::CriaEPopula(rejeitada)->Localizacao, tilSaida);

    // The event the supervisor sent, as the relay hands it to every client: only the agent's
    // window opens the pop-up.
    QStringList rejeicoes;
    {
        QMutexLocker trava(&travaEventos);
        for (qsizetype n = antes; n < anuncios.size(); ++n)
            if (anuncios[n].Tipo == QLatin1String("EMAIL_REJEITADO"))
                rejeicoes << anuncios[n].ToString();
    }
    ASSERT_EQ(rejeicoes.size(), 1);
    TSessaoCliente outraSessao;
    outraSessao.UsuarioAtivo = TSQLUsuarios::CriaEPopula(supervisor);
    TPrincipalCliente doSupervisor(outraSessao, telas);
    bool supervisorAvisado = false;
    doSupervisor.AvisoRejeicao = [&](const QString&) { supervisorAvisado = true; };
    doSupervisor.TrataMensagemInterna(rejeicoes[0]);
    EXPECT_FALSE(supervisorAvisado);
    principal.TrataMensagemInterna(rejeicoes[0]);
    ASSERT_EQ(avisos.size(), 1);
    EXPECT_EQ(avisos[0][0].toString(), QStringLiteral("Não prometa o que não pode cumprir."));
    EXPECT_TRUE(lembrete.AvisoAberto());
    EXPECT_FALSE(lembrete.tmrRejeicoes.isActive()); // no reminder over an open pop-up
    lembrete.Passada();
    EXPECT_EQ(avisos.size(), 1);

    // Closed: the timer runs again and its next turn reminds the agent of the reason.
    lembrete.AvisoFechado();
    EXPECT_TRUE(lembrete.tmrRejeicoes.isActive());
    lembrete.Passada();
    ASSERT_TRUE(lembrete.Trabalhos().Espera()); // the reminder's read is a job
    ASSERT_EQ(avisos.size(), 2);
    EXPECT_EQ(avisos[1][0].toString(), QStringLiteral("Não prometa o que não pode cumprir."));

    // Once the agent deletes the rejected reply there is nothing left to remind of.
    lembrete.AvisoFechado();
    auto r = TSQLTicketsItem::CriaEPopula(rejeitada);
    r->Localizacao = tilLixeira;
    ASSERT_TRUE(r->Salva());
    lembrete.Passada();
    ASSERT_TRUE(lembrete.Trabalhos().Espera());
    EXPECT_EQ(avisos.size(), 2);
    EXPECT_TRUE(lembrete.tmrRejeicoes.isActive());
}

TEST_F(SupervisaoSpamIdaEVolta, AfterAPurgeTheSendersNextMessageIsFiledAsSpam) {
    const QByteArray spam1 = "From: Ofertas <Promo@Lixo.TEST>\r\nTo: suporte@vexor.test\r\n"
                             "Subject: Ganhe ja\r\nMessage-ID: <promo1@lixo.test>\r\n\r\nCompre!\r\n";
    auto item = Recebe(spam1);
    EXPECT_EQ(item->Localizacao, tilEntrada);
    EXPECT_EQ(item->Definicao, tidNormal);

    // Marked from the inbox, moved by "Apagar SPAMs" there, then purged from the SPAM folder.
    TSpamLixeira sl(sessaoAgente);
    TLinhaSpam linha;
    linha.ID = item->ID;
    linha.IDTicket = item->ID_Ticket;
    linha.Caixa = item->ID_Caixa;
    linha.EmailParaResposta = item->Cliente;
    ASSERT_TRUE(sl.MarcaSPAM(linha));
    ponte->answerMessage(ui::IDYES); // "Deseja realmente apagar os SPAMs selecionados?"
    ASSERT_EQ(sl.MoveSPAMs({linha}), QList<qint64>{item->ID});
    EXPECT_EQ(TSQLTicketsItem::CriaEPopula(item->ID)->Localizacao, tilSPAM);
    ponte->answerMessage(ui::IDYES);
    ASSERT_EQ(sl.ApagaSPAMs({linha}), QList<qint64>{item->ID});
    EXPECT_EQ(Linhas(TSQLListaNegra::Def(), QStringLiteral("Email=?"), {QStringLiteral("promo@lixo.test")}),
              1);
    EXPECT_EQ(Linhas(TSQLTickets::Def(), QStringLiteral("ID=?"), {item->ID_Ticket}), 0);

    // The same sender writes again (another case of the letters): filed as SPAM, in the SPAM
    // folder, with nobody attending it.
    auto volta = Recebe("From: Ofertas <promo@lixo.test>\r\nTo: suporte@vexor.test\r\n"
                        "Subject: Ultima chance\r\nMessage-ID: <promo2@lixo.test>\r\n\r\nCompre ja!\r\n");
    EXPECT_EQ(volta->Definicao, tidSPAM) << log.toStdString();
    EXPECT_EQ(volta->Localizacao, tilSPAM);
    EXPECT_EQ(volta->ID_Atendente, 0);
    EXPECT_TRUE(dovecot->messageFiles(mailtest::kUser).isEmpty());
    // Another sender is not affected.
    auto outro = Recebe("From: Ana Souza <ana@cliente.test>\r\nTo: suporte@vexor.test\r\n"
                        "Subject: Duvida\r\nMessage-ID: <duvida@cliente.test>\r\n\r\nUma pergunta.\r\n");
    EXPECT_EQ(outro->Definicao, tidNormal);
    EXPECT_EQ(outro->Localizacao, tilEntrada);
}
