// The running VDesk_Monitor process follows the administration screens: a mailbox switched off in
// a batch change stops being polled. The server starts the monitor; the mailboxes read two
// accounts of a Dovecot peer; the batch and the register saves go through an agent's session
// on the server's relay, as in the client.
#include "client/pedidos_em_trabalho.h"
#include "cliente_teste.h"

#include "client/cases/logic/untCaixasLogica.h"
#include "client/cases/logic/untCaixas_AlteracaoEmLoteLogica.h"
#include "client/logic/untWizardLogica.h"
#include "model/dbCaixas.h"
#include "model/dbTickets.h"
#include "platform/mail/MailPeers.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using mailtest::Peers;

class MonitorSegueCaixas : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        dovecot = Peers::get().dovecot();
        ASSERT_NE(dovecot, nullptr);
        dovecot->clearMailbox(mailtest::kUser);
        dovecot->clearMailbox(mailtest::kOtherUser);
        monitor = s->poeMonitor();
        pastaMonitor = s->xdgDados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Monitor");
        arquivos = raiz.filePath(QStringLiteral("Arquivos"));
        QDir().mkpath(arquivos);
        // This time the server starts the monitor (one second after itself).
        GravaArquivo(
            s->pastaPrograma + QStringLiteral("/tsl.cfg"),
            (TslEventos() + QStringLiteral("EsperaAbreMonitor=1\nLocalizacaoArquivos=%1\n").arg(arquivos))
                .toUtf8());
        GravaArquivo(pastaMonitor + QStringLiteral("/cfg_monitor.ini"),
                     QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\nSenhaAdmin=%2\n")
                         .arg(s->porta)
                         .arg(kSenhaServicoTeste)
                         .toUtf8());
        runtimeAnterior = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", s->pastaExecucao.toUtf8());
        ConfirmaTudo();
    }
    void TearDown() override {
        ClienteTeste::TearDown();
        for (qint64 pid : ProcessosDoPrograma(monitor))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        qputenv("XDG_RUNTIME_DIR", runtimeAnterior);
    }

    qint64 Caixa(orm::Database& db, const QString& nome, const QString& conta, const QString& senha) {
        TSQLCaixas c;
        c.Nome = nome;
        c.Email = conta + QStringLiteral("@peer.test");
        c.POP3_Ativo = true;
        c.POP3_Host = QStringLiteral("127.0.0.1");
        c.POP3_Porta = QString::number(dovecot->plainPort());
        c.POP3_Usuario = conta;
        c.POP3_Senha = senha;
        return db.add(c, true, false);
    }
    QString LogMonitor() const {
        return QString::fromUtf8(LeArquivo(pastaMonitor + QStringLiteral("/Logs/Log.txt")));
    }
    bool MonitorRegistra(const QString& linha, int vezes = 1) {
        return Espera([&] { return LogMonitor().count(linha) >= vezes; }, 30000);
    }
    QStringList LoginsDesde(qsizetype inicio, const QString& conta) const {
        return dovecot->logText().mid(inicio).split(u'\n').filter(
            QStringLiteral("Login: user=<%1>").arg(conta));
    }
    QByteArray Mensagem(const QString& assunto) const {
        return QStringLiteral("From: Cliente <cliente@cliente.test>\r\nTo: caixa@peer.test\r\nSubject: %1\r\n"
                              "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <%2@cliente.test>\r\n\r\n"
                              "Texto.\r\n")
            .arg(assunto, assunto.toLower().remove(u' '))
            .toUtf8();
    }

    peers::DovecotPeer* dovecot = nullptr;
    QString monitor, pastaMonitor, arquivos;
    QByteArray runtimeAnterior;
};

} // namespace

TEST_F(MonitorSegueCaixas, AMailboxSwitchedOffInABatchStopsBeingPolled) {
    qint64 vendas = 0, compras = 0;
    {
        auto db = s->abreBanco();
        db->createMissingTables();
        vendas = Caixa(*db, QStringLiteral("Vendas"), mailtest::kUser, mailtest::kPassword);
        compras = Caixa(*db, QStringLiteral("Compras"), mailtest::kOtherUser, mailtest::kOtherPassword);
    }
    const qsizetype inicio = dovecot->logText().size();
    IniciaServidor();
    ASSERT_TRUE(MonitorRegistra(QStringLiteral("Caixa Vendas (ID %1): painel criado").arg(vendas)))
        << LogMonitor().toStdString();
    // Both mailboxes were polled once at the start.
    ASSERT_TRUE(Espera([&] { return !LoginsDesde(inicio, mailtest::kUser).isEmpty(); }, 30000))
        << dovecot->logText().mid(inicio).toStdString();

    auto agente = NovoAgente(QStringLiteral("ADMIN1"), QStringLiteral("ADMIN"));
    LigaEventos(*agente);
    ASSERT_TRUE(Espera([&] { return agente->eventos->isConnected(); }));

    // The batch switches "Vendas" off: the monitor rebuilds its panel, without a POP3 session.
    TAlteracaoEmLoteCaixas lote(agente->sessao);
    Carrega(lote);
    for (TCaixaLote& c : lote.Caixas())
        c.Marcada = c.ID == vendas;
    lote.LigaEmail = true;
    ASSERT_TRUE(Aplica(lote));
    ASSERT_TRUE(MonitorRegistra(QStringLiteral("Caixa Vendas (ID %1): painel removido").arg(vendas)))
        << LogMonitor().toStdString();
    ASSERT_TRUE(MonitorRegistra(QStringLiteral("Caixa Vendas (ID %1): painel criado").arg(vendas), 2));

    // Mail waits on both accounts. Saving both mailboxes in the register rebuilds both panels, in
    // order; a rebuilt panel with a POP3 session polls at once, so "Compras" fetches its message,
    // while "Vendas" leaves its own on the host.
    const qsizetype depois = dovecot->logText().size();
    ASSERT_TRUE(dovecot->seed(mailtest::kUser, Mensagem(QStringLiteral("Para Vendas"))));
    ASSERT_TRUE(dovecot->seed(mailtest::kOtherUser, Mensagem(QStringLiteral("Para Compras"))));
    TCadastro c(agente->sessao, IDTelaCaixas);
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Caixas")));
    TCaixasLogica l(agente->sessao, c);
    ASSERT_TRUE(c.Navega(vendas));
    c.SetaValor(QStringLiteral("Nome"), QStringLiteral("Vendas 2"));
    ASSERT_TRUE(l.Salva());
    ASSERT_TRUE(c.Navega(compras));
    c.SetaValor(QStringLiteral("Nome"), QStringLiteral("Compras 2"));
    ASSERT_TRUE(l.Salva());

    const bool chegou = Espera(
        [&] {
            auto itens = admin->select(TSQLTicketsItem::Def(), {QStringLiteral("ID_Caixa")},
                                       QStringLiteral("Assunto like ?"), {QStringLiteral("%Para Compras%")});
            return itens && itens->rowCount() == 1 && itens->value(0, 1).toLongLong() == compras;
        },
        60000);
    ASSERT_TRUE(chegou) << LogMonitor().toStdString();
    ASSERT_TRUE(MonitorRegistra(QStringLiteral("Caixa Vendas 2 (ID %1): painel criado").arg(vendas)));
    EXPECT_TRUE(LoginsDesde(depois, mailtest::kUser).isEmpty())
        << dovecot->logText().mid(depois).toStdString();
    EXPECT_EQ(dovecot->messageFiles(mailtest::kUser).size(), 1);
    auto deVendas =
        admin->select(TSQLTicketsItem::Def(), {QStringLiteral("ID")}, QStringLiteral("ID_Caixa=?"), {vendas});
    ASSERT_TRUE(deVendas);
    EXPECT_EQ(deVendas->rowCount(), 0);
}

TEST_F(MonitorSegueCaixas, TheMailboxTheAssistantRegistersIsFollowedWithoutARestart) {
    IniciaServidor();
    auto agente = NovoAgente(QStringLiteral("ADMIN1"), QStringLiteral("ADMIN"));
    LigaEventos(*agente);
    ASSERT_TRUE(Espera([&] { return agente->eventos->isConnected(); }));
    // The monitor is paired with the server's relay before the assistant runs.
    ASSERT_TRUE(MonitorRegistra(QStringLiteral("Comunicador Interno: pareado com")))
        << LogMonitor().toStdString();

    TWizard wizard(agente->sessao);
    TDadosCaixaWizard dados;
    dados.Email = QStringLiteral("contato@empresa.test");
    dados.Pop3 = QStringLiteral("127.0.0.1");
    dados.SMTP = QStringLiteral("127.0.0.1");
    dados.Usuario = mailtest::kUser;
    dados.Senha = mailtest::kPassword;
    // The mailbox step of the assistant, asked as its window asks.
    wizard.Posicao = TPosicaoWizard::pwCaixa;
    ASSERT_TRUE(Avanca(wizard, {}, {}, {}, dados));
    auto caixa =
        admin->select(TSQLCaixas::Def(), {QStringLiteral("ID")}, QStringLiteral("Email=?"), {dados.Email});
    ASSERT_TRUE(caixa);
    ASSERT_EQ(caixa->rowCount(), 1);
    const qint64 id = caixa->value(0, 0).toLongLong();
    // The running monitor builds the new mailbox's panel (and polls it) at once.
    EXPECT_TRUE(MonitorRegistra(
        QStringLiteral("Caixa empresa - contato@empresa.test (ID %1): painel criado").arg(id)))
        << LogMonitor().toStdString();
}
