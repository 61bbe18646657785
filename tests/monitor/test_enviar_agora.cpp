// "Enviar Agora" from the agents' e-mail view on a reply whose sending failed: the regular SMTP
// round leaves the failed item alone; the agent's action puts it back in the queue and tells the
// monitor, and the SMTP session the monitor starts for that item hands it to the aiosmtpd peer at
// once.
#include "pares_monitor_teste.h"
#include "server/untAcoesEmail_Servidor.h"
#include "servico_monitor_teste.h"

#include "client/email/logic/untAcoesEmailLogica.h"
#include "client/logic/untGlobais_Cliente.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbTickets.h"
#include "monitor/untSMTPSessao.h"
#include "platform/mail/MailPeers.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using mailtest::Peers;

class EnviarAgoraTeste : public ServicoMonitorTeste {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ServicoMonitorTeste::SetUp());
        // Os serviços das ações da tela de e-mails, como o servidor os publica.
        RegistraAcoesEmail(*servidor, *db);
        smtp = Peers::get().smtp();
        ASSERT_NE(smtp, nullptr);
        smtp->clearSpool();
    }

    // The SMTP session of the mailbox, for every queued item (0) or for one item.
    QString RodaSMTP(qint64 caixa, int item) {
        TSessaoSMTP sessao;
        sessao.SetIDCaixa(caixa);
        sessao.ArquivoCA = Peers::get().pki().caCert;
        EXPECT_TRUE(RodaSessao(sessao, item)) << sessao.Log().join('\n').toStdString();
        return sessao.Log().join('\n');
    }

    peers::SmtpPeer* smtp = nullptr;
};

} // namespace

TEST_F(EnviarAgoraTeste, AReplyThatFailedSmtpReachesThePeerAsSoonAsTheAgentAsks) {
    TSQLCaixas c;
    c.Nome = QStringLiteral("Suporte");
    c.Email = QStringLiteral("suporte@vexor.test");
    EnviaPeloPar(c, *smtp);
    const qint64 caixa = c.Insere(true, false);
    TSQLClientes cli;
    cli.Nome = QStringLiteral("Ana Souza");
    const qint64 idCliente = cli.Insere(true, false);
    TSQLTickets t;
    t.ID_Caixa = int(caixa);
    t.ID_Cliente = int(idCliente);
    t.Assunto = QStringLiteral("Impressora");
    const qint64 ticket = t.Insere();
    TSQLTicketsItem r;
    r.Para = QStringLiteral("Ana Souza <ana@cliente.test>");
    r.Cliente = cli.Nome;
    r.ID_Cliente = int(idCliente);
    r.ID_Caixa = int(caixa);
    r.ID_Ticket = int(ticket);
    r.Definicao = tidNormal;
    r.Localizacao = tilSaida;
    r.Status = tisErroSMTP; // the last attempt failed
    r.Criado_Por = tioInterno;
    r.Criado_EM = r.Enviado_EM = orm::nowDayCount();
    r.Assunto = QStringLiteral("Re: Impressora");
    r.SetProtocolo(TSQLTickets::CriaEPopula(ticket)->Protocolo);
    r.SetPath_Ano(QDate::currentDate().toString(QStringLiteral("yyyy")));
    r.SetPath_Mes(NomeMes(QDate::currentDate()));
    r.ID = r.Insere(true, false);
    ASSERT_GT(r.ID, 0);
    StringToFile(MontaDestino(r) + QStringLiteral("email.txt"), QStringLiteral("Reinicie a impressora.\r\n"));

    // The regular round skips the failed reply.
    QString log = RodaSMTP(caixa, 0);
    EXPECT_TRUE(smtp->messages().isEmpty()) << log.toStdString();

    // The agent's "Enviar Agora" on the outbox row.
    TSessaoCliente sessao;
    sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    sessao.UsuarioAtivo->ID = 1;
    sessao.UsuarioAtivo->Administrador = true;
    TLinhaEmail linha;
    linha.ID = r.ID;
    linha.IDCaixa = int(caixa);
    linha.IDTicket = int(ticket);
    ASSERT_TRUE(TAcoesEmail(sessao).EnviaAgora(linha));
    ASSERT_EQ(Anunciados(QStringLiteral("ENVIAR_EMAILS_AGORA")), QStringList{QString::number(r.ID)});

    // The monitor answers the event with a session for that item of that mailbox.
    TMensagem m;
    {
        QMutexLocker trava(&travaEventos);
        m = anuncios.last();
    }
    ASSERT_EQ(m.Caixa, QString::number(caixa));
    log = RodaSMTP(m.Caixa.toLongLong(), m.Valor.toInt());
    ASSERT_EQ(smtp->messages().size(), 1) << log.toStdString();
    EXPECT_EQ(smtp->messages().first().meta.value(QStringLiteral("rcpt_tos")).toArray().first().toString(),
              QStringLiteral("ana@cliente.test"));
    EXPECT_EQ(TSQLTicketsItem::CriaEPopula(r.ID)->Localizacao, tilArquivo);
}
