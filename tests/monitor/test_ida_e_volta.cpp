// The round trip of an agent's reply through the real peers, with the rows on the project's REST
// service on 127.0.0.1: a customer's message comes in by POP3 from Dovecot, the reply the agents'
// client leaves in the outbox goes out through the SMTP session to aiosmtpd, which delivers it
// into the same Dovecot mailbox, and the next POP3 session files it under the ticket by its
// protocol tag.
#include "pares_monitor_teste.h"
#include "servico_monitor_teste.h"

#include "client/email/logic/untNovoEmailLogica.h"
#include "client/logic/untGlobais_Cliente.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbConfigGlobal.h"
#include "model/dbGruposAcesso.h"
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
#include <QTest>

#include <gtest/gtest.h>

namespace {

using mailtest::Peers;

const QString kContaCaixa = QStringLiteral("suporte@vexor.test");

class IdaEVoltaTeste : public ServicoMonitorTeste {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ServicoMonitorTeste::SetUp());
        config.LocalizacaoArquivos = raiz;
        // Another program's session: what it reads is what the others can see.
        outroPrograma = NovaConexao();
        outroPrograma->setTimeouts(2000, 5000);
        ASSERT_TRUE(outroPrograma->connect());

        dovecot = Peers::get().dovecot();
        ASSERT_NE(dovecot, nullptr);
        dovecot->clearMailbox(mailtest::kUser);
        smtp = Peers::get().smtpToDovecot();
        ASSERT_NE(smtp, nullptr);
        smtp->clearSpool();
    }

    void AoAnuncio(const TMensagem& m) override {
        if (m.Tipo == QLatin1String("NOVO_EMAIL")) {
            // Announced once committed: the item is there for every program, no transaction open.
            TSQLTicketsItem visto;
            visiveisNoAnuncio << (!cliente->inTransaction() &&
                                  outroPrograma->retrieve(visto, m.Valor.toLongLong()) &&
                                  visto.ID == m.Valor.toLongLong());
        }
    }

    // The mailbox reads alice's Maildir on Dovecot and sends through the peer that delivers there.
    qint64 CriaCaixa() {
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Email = kContaCaixa;
        c.Email_Resposta = QStringLiteral("Suporte Vexor <atendimento@vexor.test>");
        c.TipoDistribuicao = tdFila;
        RecebePeloDovecot(c, *dovecot);
        c.LimiteEspera = 1;
        EnviaPeloPar(c, *smtp);
        return c.Insere(true, false);
    }

    qint64 CriaAtendente(qint64 caixa) {
        TSQLGruposAcesso grupo;
        grupo.Nome = QStringLiteral("Atendimento");
        grupo.RecebeCaixas = QStringLiteral(".%1.").arg(caixa);
        TSQLUsuarios u;
        u.Nome = QStringLiteral("Carla Dias");
        u.IDGrupo = static_cast<int>(grupo.Insere(true, false));
        return u.Insere(true, false);
    }

    void RodaPOP3(qint64 caixa) {
        TSessaoPOP3 sessao;
        sessao.SetIDCaixa(caixa);
        sessao.DefineConfigGlobal(&config);
        sessao.DefineArmazem(&armazem);
        ASSERT_TRUE(RodaSessao(sessao)) << sessao.Log().join('\n').toStdString();
        log = sessao.Log().join('\n');
    }

    void RodaSMTP(qint64 caixa) {
        TSessaoSMTP sessao;
        sessao.SetIDCaixa(caixa);
        sessao.ArquivoCA = Peers::get().pki().caCert;
        ASSERT_TRUE(RodaSessao(sessao, 0)) << sessao.Log().join('\n').toStdString();
        log = sessao.Log().join('\n');
    }

    // The reply as the agents' client leaves it when the agent sends it and closes the case: the
    // draft row turned outbox item, its body in the item folder, linked to the ticket, and the
    // answered item archived.
    qint64 Responde(const TSQLTicketsItem& respondido, qint64 atendente, const QString& corpo) {
        auto ticket = TSQLTickets::CriaEPopula(respondido.ID_Ticket);
        auto clienteTicket = TSQLClientes::CriaEPopula(ticket->ID_Cliente);
        auto endereco = TSQLClientesEmails::CriaEPopula(QStringLiteral("ID_Cliente=?"), {ticket->ID_Cliente});
        EXPECT_TRUE(endereco->fillOne());
        TSQLTicketsItem r;
        r.Para = clienteTicket->Nome + QLatin1Char('<') + endereco->Email + QLatin1Char('>');
        r.Cliente = clienteTicket->Nome;
        r.ID_Cliente = ticket->ID_Cliente;
        r.ID_Caixa = ticket->ID_Caixa;
        r.ID_Atendente = static_cast<int>(atendente);
        r.Definicao = tidNormal;
        r.Localizacao = tilSaida;
        r.Status = tisNormal;
        r.SituacaoAuditoria = tisaLiberado;
        r.Tamanho = corpo.size();
        r.ID_Ticket = static_cast<int>(ticket->ID);
        r.Criado_EM = r.Enviado_EM = orm::nowDayCount();
        r.Criado_Por = tioInterno;
        r.Assunto = QStringLiteral("Re: ") + ticket->Assunto;
        r.SetProtocolo(ticket->Protocolo);
        r.SetPath_Ano(QDate::currentDate().toString(QStringLiteral("yyyy")));
        r.SetPath_Mes(NomeMes(QDate::currentDate()));
        r.LidoPor = QStringLiteral(".%1.").arg(atendente);
        r.Prioridade = respondido.Prioridade;
        r.TicketItem_Pai = static_cast<int>(respondido.ID);
        r.ID = r.Insere(true, false);
        EXPECT_GT(r.ID, 0);
        StringToFile(MontaDestino(r) + QStringLiteral("email.txt"), corpo);
        EXPECT_TRUE(ticket->Associa(QStringLiteral("Itens"), ticket->ID, r.ID));
        auto arquivado = TSQLTicketsItem::CriaEPopula(respondido.ID);
        arquivado->Localizacao = tilArquivo;
        EXPECT_TRUE(arquivado->Salva());
        return r.ID;
    }

    std::unique_ptr<rest::Client> outroPrograma;
    peers::DovecotPeer* dovecot = nullptr;
    peers::SmtpPeer* smtp = nullptr;
    TSQLConfigGlobal config;
    TArmazenaEmail armazem;
    QList<bool> visiveisNoAnuncio;
    QString log;
};

} // namespace

TEST_F(IdaEVoltaTeste, TheSentReplyComesBackIntoItsOwnTicket) {
    const qint64 caixa = CriaCaixa();
    const qint64 atendente = CriaAtendente(caixa);

    // 1. The customer writes in.
    ASSERT_TRUE(dovecot->seed(
        mailtest::kUser, "From: Ana Souza <ana@cliente.test>\r\nTo: suporte@vexor.test\r\n"
                         "Subject: =?UTF-8?Q?Impressora_n=C3=A3o_liga?=\r\n"
                         "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <impressora@cliente.test>\r\n"
                         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                         "Content-Transfer-Encoding: 8bit\r\n\r\n"
                         "A impressora n\xc3\xa3o liga desde ontem.\r\n"));
    RodaPOP3(caixa);
    auto recebido = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Caixa=?"), {caixa});
    ASSERT_TRUE(recebido->fillOne()) << log.toStdString();
    const qint64 idTicket = recebido->ID_Ticket;
    const QString etiqueta = TSQLTickets::CriaEPopula(idTicket)->Protocolo;
    ASSERT_EQ(etiqueta, GeraProtocolo(idTicket));
    EXPECT_EQ(recebido->ID_Atendente, atendente);
    EXPECT_TRUE(dovecot->messageFiles(mailtest::kUser).isEmpty()) << log.toStdString();

    // 2. The agent answers; the SMTP session sends the outbox and the peer delivers it back into
    //    the mailbox.
    const QString corpo = QStringLiteral(
        "Olá, Ana,\r\n\r\nReinicie a impressora segurando o botão por 10 "
        "segundos.\r\n\r\nAtenciosamente,\r\nCarla\r\n\r\n"
        "-------- Mensagem Original --------\r\nEm 15 de Dezembro de 2026, Ana Souza escreveu:\r\n\r\n"
        "> A impressora não liga desde ontem.\r\n");
    const qint64 resposta = Responde(*recebido, atendente, corpo);
    RodaSMTP(caixa);
    ASSERT_EQ(smtp->messages().size(), 1) << log.toStdString();
    const QJsonObject envelope = smtp->messages().first().meta;
    EXPECT_EQ(envelope.value(QStringLiteral("rcpt_tos")).toArray().first().toString(),
              QStringLiteral("ana@cliente.test"));
    EXPECT_EQ(TSQLTicketsItem::CriaEPopula(resposta)->Localizacao, tilArquivo);
    EXPECT_EQ(Anunciados(QStringLiteral("ENVIOU_EMAIL_SAIDA")), QStringList{QString::number(resposta)});
    ASSERT_EQ(dovecot->messageFiles(mailtest::kUser).size(), 1);

    // 3. The next POP3 session files it under the same ticket.
    RodaPOP3(caixa);
    EXPECT_TRUE(dovecot->messageFiles(mailtest::kUser).isEmpty()) << log.toStdString();
    EXPECT_EQ(Linhas(TSQLTickets::Def()), 1);
    EXPECT_EQ(Linhas(TSQLClientes::Def()), 1);
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def(), QStringLiteral("ID_Ticket=?"), {idTicket}), 3);
    EXPECT_EQ(Linhas(TSQLTicketsItemPivot::Def(), QStringLiteral("Source=?"), {idTicket}), 3);
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def(), QStringLiteral("ID_Ticket=? and Criado_Por=? and Localizacao=?"),
                     {idTicket, int(tioExterno), int(tilEntrada)}),
              1); // the customer's first message was archived by the reply
    auto volta = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Ticket=? and ID>? order by ID"),
                                              {idTicket, resposta});
    ASSERT_TRUE(volta->fillOne()) << log.toStdString();
    EXPECT_EQ(volta->Definicao, tidNormal);
    EXPECT_EQ(volta->Localizacao, tilEntrada);
    EXPECT_EQ(volta->Criado_Por, tioExterno);
    EXPECT_EQ(volta->Protocolo(), etiqueta);
    EXPECT_EQ(volta->ID_Caixa, caixa);
    EXPECT_EQ(volta->ID_Atendente, atendente);
    EXPECT_EQ(volta->Assunto, etiqueta + QStringLiteral(" Re: Impressora não liga"));

    // The text came back whole, and its footer alone would have found the ticket too.
    QString texto = FileToString(MontaDestino(*volta) + QStringLiteral("email.txt"));
    texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString esperado = corpo;
    esperado.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_TRUE(texto.startsWith(esperado)) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QString(71, QLatin1Char('_')) +
                               QStringLiteral("\nPor favor, não remova esta linha - ") + etiqueta))
        << texto.toStdString();
    EXPECT_EQ(TArmazenaEmail::ExtraiProtocolo(QString(), texto), etiqueta);

    // Both incoming items were announced, each once stored for every program.
    EXPECT_EQ(Anunciados(QStringLiteral("NOVO_EMAIL")),
              (QStringList{QString::number(recebido->ID), QString::number(volta->ID)}));
    EXPECT_EQ(visiveisNoAnuncio, (QList<bool>{true, true}));
}

// A reply carries In-Reply-To and References of the message it answers, so the customer's mail
// program threads it; a message without Message-ID gives a reply without them, and hostile ids
// never reach a header.
TEST_F(IdaEVoltaTeste, TheReplyCarriesInReplyToAndReferencesOfTheAnsweredMessage) {
    const qint64 caixa = CriaCaixa();
    const qint64 atendente = CriaAtendente(caixa);
    struct Caso {
        const char* nome;
        QByteArray cabecalhos; // Message-ID, References, In-Reply-To lines of the customer's message
        QString inReplyTo;     // expected on the reply ("" = absent)
        QString references;
    };
    const Caso casos[] = {
        {"first message", "Message-ID: <um@cliente.test>\r\n", QStringLiteral("<um@cliente.test>"),
         QStringLiteral("<um@cliente.test>")},
        {"answer in a thread",
         "Message-ID: <tres@cliente.test>\r\nIn-Reply-To: <dois@vexor.test>\r\n"
         "References: <um@cliente.test>\r\n <dois@vexor.test>\r\n",
         QStringLiteral("<tres@cliente.test>"),
         QStringLiteral("<um@cliente.test> <dois@vexor.test> <tres@cliente.test>")},
        {"only In-Reply-To", "Message-ID: <b@cliente.test>\r\nIn-Reply-To: <a@vexor.test>\r\n",
         QStringLiteral("<b@cliente.test>"), QStringLiteral("<a@vexor.test> <b@cliente.test>")},
        {"no Message-ID", "", QString(), QString()},
        {"hostile ids", "Message-ID: <x y@cliente.test>\r\nReferences: <ok@cliente.test> <bad\x01@c>\r\n",
         QString(), QString()},
    };
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        dovecot->clearMailbox(mailtest::kUser);
        smtp->clearSpool();
        const QByteArray assunto = "Pedido " + QByteArray::number(++n);
        ASSERT_TRUE(dovecot->seed(
            mailtest::kUser, "From: Ana Souza <ana@cliente.test>\r\nTo: suporte@vexor.test\r\n"
                             "Subject: " +
                                 assunto + "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n" + c.cabecalhos +
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n\r\nTexto.\r\n"));
        RodaPOP3(caixa);
        auto recebido =
            TSQLTicketsItem::CriaEPopula(QStringLiteral("Assunto=?"), {QString::fromLatin1(assunto)});
        ASSERT_TRUE(recebido->fillOne()) << log.toStdString();
        Responde(*recebido, atendente, QStringLiteral("Resposta.\r\n"));
        RodaSMTP(caixa);
        ASSERT_EQ(smtp->messages().size(), 1) << log.toStdString();
        const QByteArray dados = smtp->messages().first().data;
        const QString cabecalho = QString::fromLatin1(dados.left(dados.indexOf("\r\n\r\n")));
        auto valor = [&](const QString& nome) {
            // Unfolded value of the header, or a null text when absent.
            const QStringList linhas = cabecalho.split(QStringLiteral("\r\n"));
            for (qsizetype i = 0; i < linhas.size(); ++i) {
                if (!linhas[i].startsWith(nome + QStringLiteral(":"), Qt::CaseInsensitive))
                    continue;
                QString v = linhas[i].mid(nome.size() + 1);
                for (qsizetype j = i + 1; j < linhas.size() && linhas[j].startsWith(u' '); ++j)
                    v += linhas[j];
                return v.simplified();
            }
            return QString();
        };
        EXPECT_EQ(valor(QStringLiteral("In-Reply-To")), c.inReplyTo) << cabecalho.toStdString();
        EXPECT_EQ(valor(QStringLiteral("References")), c.references) << cabecalho.toStdString();
        // The reply's own Message-ID is a new one.
        EXPECT_FALSE(valor(QStringLiteral("Message-ID")).isEmpty());
        EXPECT_NE(valor(QStringLiteral("Message-ID")), c.inReplyTo);
    }
}

// The same road with the agents' compose core in place of the hand-made reply: the agent answers
// with an attachment and closes the case, the SMTP session sends the tagged reply with its file,
// and the customer's next answer lands in the same ticket.
TEST_F(IdaEVoltaTeste, AComposedReplyWithAnAttachmentGoesOutAndTheAnswerComesBack) {
    const qint64 caixa = CriaCaixa();
    const qint64 atendente = CriaAtendente(caixa);
    ASSERT_TRUE(dovecot->seed(mailtest::kUser,
                              "From: Ana Souza <ana@cliente.test>\r\nTo: suporte@vexor.test\r\n"
                              "Subject: Nota fiscal\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
                              "Message-ID: <nota@cliente.test>\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n\r\nPreciso da nota.\r\n"));
    RodaPOP3(caixa);
    auto recebido = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Caixa=?"), {caixa});
    ASSERT_TRUE(recebido->fillOne()) << log.toStdString();
    const qint64 idTicket = recebido->ID_Ticket;
    const QString etiqueta = TSQLTickets::CriaEPopula(idTicket)->Protocolo;

    auto ponte = std::make_shared<ui::ScriptedBridge>();
    ponte->answerMessage(ui::IDYES); // "Confirma o envio deste email ?"
    ui::setBridge(ponte);
    TSessaoCliente sessao;
    sessao.UsuarioAtivo = TSQLUsuarios::CriaEPopula(atendente);
    sessao.GrupoAcessoAtivo = TSQLGruposAcesso::CriaEPopula(sessao.UsuarioAtivo->IDGrupo);
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString nota = fora.filePath(QStringLiteral("nota-fiscal.pdf"));
    StringToFile(nota, QStringLiteral("%PDF-1.4 nota"));

    TNovoEmail compose(sessao);
    ASSERT_TRUE(composicao::Abre(sessao, compose, recebido->ID, caixa));
    EXPECT_EQ(compose.Assunto, QStringLiteral("Re: Nota fiscal"));
    compose.IncluiTexto(QStringLiteral("Segue a nota em anexo."), compose.LinhaCursor, 0);
    ASSERT_TRUE(compose.AdicionaAnexo(nota));
    ASSERT_TRUE(composicao::Envia(sessao, compose, true));
    ui::setBridge(nullptr);
    EXPECT_EQ(TSQLTicketsItem::CriaEPopula(recebido->ID)->Localizacao, tilArquivo);

    RodaSMTP(caixa);
    ASSERT_EQ(smtp->messages().size(), 1) << log.toStdString();
    const QByteArray dados = smtp->messages().first().data;
    EXPECT_TRUE(dados.contains(etiqueta.toUtf8())) << dados.left(600).toStdString();
    EXPECT_TRUE(dados.contains("nota-fiscal.pdf")) << dados.left(2000).toStdString();
    EXPECT_EQ(smtp->messages().first().meta.value(QStringLiteral("rcpt_tos")).toArray().first().toString(),
              QStringLiteral("ana@cliente.test"));

    RodaPOP3(caixa);
    auto volta =
        TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Ticket=? and Criado_Por=? and ID>? order by ID"),
                                     {idTicket, int(tioExterno), recebido->ID});
    ASSERT_TRUE(volta->fillOne()) << log.toStdString();
    EXPECT_EQ(volta->Protocolo(), etiqueta);
    EXPECT_EQ(volta->Localizacao, tilEntrada);
    EXPECT_TRUE(volta->Anexos.contains(QStringLiteral("nota-fiscal.pdf"))) << volta->Anexos.toStdString();
    EXPECT_EQ(Linhas(TSQLTickets::Def()), 1);
}

// A supervised agent's composed reply waits in the outbox as pending: the SMTP session leaves it.
TEST_F(IdaEVoltaTeste, ASupervisedAgentsComposedReplyStaysUnsent) {
    const qint64 caixa = CriaCaixa();
    const qint64 atendente = CriaAtendente(caixa);
    auto u = TSQLUsuarios::CriaEPopula(atendente);
    u->Auditoria = uaEhAuditado;
    ASSERT_TRUE(u->Salva());
    ASSERT_TRUE(dovecot->seed(mailtest::kUser,
                              "From: Ana Souza <ana@cliente.test>\r\nTo: suporte@vexor.test\r\n"
                              "Subject: Duvida\r\nMessage-ID: <duvida@cliente.test>\r\n\r\n"
                              "Uma pergunta.\r\n"));
    RodaPOP3(caixa);
    auto recebido = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Caixa=?"), {caixa});
    ASSERT_TRUE(recebido->fillOne()) << log.toStdString();

    auto ponte = std::make_shared<ui::ScriptedBridge>();
    ponte->answerMessage(ui::IDYES);
    ui::setBridge(ponte);
    TSessaoCliente sessao;
    sessao.UsuarioAtivo = TSQLUsuarios::CriaEPopula(atendente);
    TNovoEmail compose(sessao);
    ASSERT_TRUE(composicao::Abre(sessao, compose, recebido->ID, caixa));
    const qint64 id = compose.Rascunho()->ID;
    ASSERT_TRUE(composicao::Envia(sessao, compose, true));
    ui::setBridge(nullptr);

    RodaSMTP(caixa);
    EXPECT_TRUE(smtp->messages().isEmpty()) << log.toStdString();
    auto pendente = TSQLTicketsItem::CriaEPopula(id);
    EXPECT_EQ(pendente->Localizacao, tilSaida);
    EXPECT_EQ(pendente->SituacaoAuditoria, tisaPendente);
}
