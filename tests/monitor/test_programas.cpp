// VDesk_Servidor and VDesk_Monitor as real processes on 127.0.0.1, over temporary data and runtime
// folders: the server starts the monitor after its delay; the monitor connects, builds its panels
// from the stored mailboxes, pairs with the server's relay and applies what another program sends;
// the window messages between the two (and from a third party of the same user).
#include "server/servidor_teste.h"

#include "common/untComInt_Comum.h"
#include "model/dbCaixas.h"
#include "model/dbCategorias.h"
#include "platform/events/Profile.h"
#include "platform/ui/window_channel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>

namespace {

const QString kMonitor = QStringLiteral("Monitor do Vexor HelpDesk");
const QString kServidor = QStringLiteral("Servidor do Vexor Desk");

QString Msg(const QString& tipo, const QString& valor, qint64 caixa) {
    return TMensagem{tipo,
                     valor,
                     QString::number(caixa),
                     QStringLiteral("0"),
                     QStringLiteral("0"),
                     QStringLiteral("01/02/2026 10:00:00")}
        .ToString();
}

class ProgramasTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(raiz.isValid());
        s = std::make_unique<ServidorTeste>(raiz.path(), QStringLiteral("a"));
        monitor = s->poeMonitor();
        pastaMonitor = s->xdgDados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Monitor");
        portaDescoberta = PortaUdpLivre();
        grupo = QStringLiteral("Grupo-%1").arg(portaDescoberta);
        s->gravaIniPadrao();
        GravaArquivo(pastaMonitor + QStringLiteral("/cfg_monitor.ini"),
                     QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\nSenhaAdmin=%2\n")
                         .arg(s->porta)
                         .arg(kSenhaServicoTeste)
                         .toUtf8());
        // The window messages of the test go to the programs' runtime folder.
        runtimeAnterior = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", s->pastaExecucao.toUtf8());
    }
    void TearDown() override {
        if (proprioMonitor && proprioMonitor->state() != QProcess::NotRunning) {
            proprioMonitor->kill();
            proprioMonitor->waitForFinished(10000);
        }
        s->mata();
        for (qint64 pid : ProcessosDoPrograma(monitor)) // started by our server
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        qputenv("XDG_RUNTIME_DIR", runtimeAnterior);
    }

    void GravaTsl(const QString& extras) {
        GravaArquivo(
            s->pastaPrograma + QStringLiteral("/tsl.cfg"),
            QStringLiteral(
                "ProfileGrupo=%1\nPortaDescobertaEventos=%2\nEnderecoDescobertaEventos=127.0.0.1\n%3")
                .arg(grupo)
                .arg(portaDescoberta)
                .arg(extras)
                .toUtf8());
    }

    // Mailboxes stored before the server opens the database.
    qint64 Caixa(orm::Database& db, const QString& grupo_, const QString& nome, bool pop3, bool smtp) {
        TSQLCaixas c;
        c.Grupo = grupo_;
        c.Nome = nome;
        c.Email = nome.toLower() + QStringLiteral("@exemplo.com.br");
        c.POP3_Ativo = pop3;
        c.SMTP_Ativo = smtp;
        return db.add(c, true, false);
    }

    QString LogMonitor() const {
        return QString::fromUtf8(LeArquivo(pastaMonitor + QStringLiteral("/Logs/Log.txt")));
    }
    bool MonitorRegistra(const QString& linha) {
        return QTest::qWaitFor([&] { return LogMonitor().contains(linha); }, 20000);
    }
    bool ServidorRegistra(const QString& linha) {
        return QTest::qWaitFor([&] { return s->log().contains(linha); }, 20000);
    }

    QTemporaryDir raiz;
    std::unique_ptr<ServidorTeste> s;
    QString monitor, pastaMonitor, grupo;
    quint16 portaDescoberta = 0;
    QByteArray runtimeAnterior;
    std::unique_ptr<QProcess> proprioMonitor;
};

} // namespace

TEST_F(ProgramasTest, TheServerStartsTheMonitorWhichBuildsItsPanelsAndAppliesEventsFromAnotherProgram) {
    GravaTsl(QStringLiteral("EsperaAbreMonitor=1\n"));
    qint64 suporte = 0, vendas = 0;
    {
        auto db = s->abreBanco();
        db->createMissingTables();
        suporte = Caixa(*db, QStringLiteral("Suporte"), QStringLiteral("Geral"), true, true);
        vendas = Caixa(*db, QString(), QStringLiteral("Vendas"), false, true);
    }
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();

    // Panels in group and name order ("" before "Suporte").
    ASSERT_TRUE(MonitorRegistra(QStringLiteral("Caixa Suporte - Geral (ID %1): painel criado").arg(suporte)))
        << LogMonitor().toStdString();
    const QString log = LogMonitor();
    EXPECT_LT(log.indexOf(QStringLiteral("Caixa Vendas (ID %1): painel criado").arg(vendas)),
              log.indexOf(QStringLiteral("Caixa Suporte - Geral")));
    EXPECT_EQ(ProcessosDoPrograma(monitor).size(), 1);
    // The server holds the tray icon; the monitor told it that it is hidden.
    EXPECT_TRUE(ServidorRegistra(QStringLiteral(
        "Monitor do Vexor Desk: O monitor está oculto, clique neste ícone para acessá-lo novamente.")));
    EXPECT_FALSE(LogMonitor().contains(QStringLiteral("Ícone da bandeja: visível")));
    // "Lista Negra" was made at the monitor's start.
    auto cliente = s->cliente();
    ASSERT_TRUE(cliente->connect());
    auto categorias = cliente->select(TSQLCategorias::Def(), {QStringLiteral("Descricao")},
                                      QStringLiteral("Descricao=?"), {QStringLiteral("Lista Negra")});
    ASSERT_TRUE(categorias);
    EXPECT_EQ(categorias->rowCount(), 1);

    // Another program of the group sends through the relay.
    ASSERT_TRUE(MonitorRegistra(QStringLiteral("Comunicador Interno: pareado com")))
        << LogMonitor().toStdString();
    events::Profile outro;
    outro.setText(QStringLiteral("V2Profile"));
    outro.setDiscoveryTargets({{QHostAddress(QHostAddress::LocalHost), portaDescoberta}});
    QObject::connect(&outro, &events::Profile::managersDiscovered,
                     [&](const QList<events::RemoteManager>& lista) {
                         if (!lista.isEmpty())
                             outro.pairManager(lista.first(), grupo);
                     });
    outro.discoverManagers(500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outro.isPaired(); }, 10000));
    // A client: the monitor applies mailbox updates only from a client (or the server), that is a
    // link bound to a user's session. Before it binds, its removal of a panel is ignored.
    outro.sendString(TipoMensagem::CRIA_PROFILE,
                     Msg(TipoMensagem::CRIA_PROFILE, QStringLiteral("ATEND9 - [01-02-2026]"), 0));
    outro.sendString(TipoMensagem::ATUALIZA_CAIXA,
                     Msg(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("DEL"), vendas));
    ASSERT_TRUE(MonitorRegistra(QStringLiteral("ATUALIZA_CAIXA ignorada; remetente inesperado \"ATEND9")))
        << LogMonitor().toStdString();
    EXPECT_FALSE(LogMonitor().contains(QStringLiteral("Caixa Vendas (ID %1): painel removido").arg(vendas)));
    // The ticket of a user's own session (the service account binds no link).
    auto agente = std::make_unique<rest::Client>(*s->modelo, QStringLiteral("127.0.0.1"), s->porta);
    agente->setCredentials(QStringLiteral("ADMIN"), QStringLiteral("Senha Inicial ç"));
    ASSERT_TRUE(agente->connect()) << agente->lastErrorText().toStdString();
    const std::optional<QByteArray> bilhete =
        agente->callMethod(QStringLiteral("BilheteEventos"), QByteArray("{}"));
    ASSERT_TRUE(bilhete) << agente->lastErrorText().toStdString();
    outro.sendString(QStringLiteral("VINCULA_SESSAO"),
                     QJsonDocument::fromJson(*bilhete).object().value(QStringLiteral("result")).toString());

    TSQLCaixas linha;
    ASSERT_TRUE(cliente->retrieve(linha, vendas));
    linha.Nome = QStringLiteral("Vendas Nova");
    ASSERT_TRUE(cliente->update(linha));
    outro.sendString(TipoMensagem::ATUALIZA_CAIXA,
                     Msg(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"), vendas));
    outro.sendString(TipoMensagem::ENVIAR_EMAILS_AGORA,
                     Msg(TipoMensagem::ENVIAR_EMAILS_AGORA, QStringLiteral("77"), suporte));
    outro.sendString(TipoMensagem::ATUALIZA_CAIXA,
                     Msg(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("DEL"), suporte));

    EXPECT_TRUE(MonitorRegistra(QStringLiteral("Caixa Vendas Nova (ID %1): painel criado").arg(vendas)))
        << LogMonitor().toStdString();
    EXPECT_TRUE(MonitorRegistra(
        QStringLiteral("[SMTP]  Suporte - Geral (geral@exemplo.com.br): envio do item 77 pedido")));
    EXPECT_TRUE(
        MonitorRegistra(QStringLiteral("Caixa Suporte - Geral (ID %1): painel removido").arg(suporte)));
    const QString fim = LogMonitor();
    EXPECT_LT(fim.indexOf(QStringLiteral("envio do item 77")),
              fim.indexOf(QStringLiteral("Caixa Suporte - Geral (ID %1): painel removido").arg(suporte)));
}

TEST_F(ProgramasTest, WindowMessagesBetweenServerAndMonitor) {
    // This time the server leaves the monitor alone; the test starts it.
    GravaTsl(QStringLiteral("EsperaAbreMonitor=0\nNaoAbreMonitorAutomaticamente=1\n"));
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    ASSERT_TRUE(ServidorRegistra(QStringLiteral("Ícone da bandeja: visível")));

    proprioMonitor = s->iniciaMonitor(monitor);
    ASSERT_TRUE(proprioMonitor);

    // +6 at the monitor's start: the server shows the balloon.
    ASSERT_TRUE(ServidorRegistra(QStringLiteral(
        "Monitor do Vexor Desk: O monitor está oculto, clique neste ícone para acessá-lo novamente.")))
        << s->log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return ui::WindowChannel::exists(kMonitor); }, 10000));
    EXPECT_TRUE(ui::WindowChannel::exists(kServidor));

    // +5: the monitor takes over the tray icon.
    EXPECT_FALSE(LogMonitor().contains(QStringLiteral("Ícone da bandeja: visível")));
    ASSERT_TRUE(ui::WindowChannel::send(kMonitor, 1029));
    EXPECT_TRUE(MonitorRegistra(QStringLiteral("Ícone da bandeja: visível"))) << LogMonitor().toStdString();

    // +6 to the monitor: its balloon about the hidden server.
    ASSERT_TRUE(ui::WindowChannel::send(kMonitor, 1030));
    EXPECT_TRUE(MonitorRegistra(QStringLiteral(
        "Servidor do Vexor Desk: O servidor está oculto, clique neste ícone para acessá-lo novamente.")));

    // +4 asks; without a display the answer is the default No and both go on.
    ASSERT_TRUE(ui::WindowChannel::send(kMonitor, 1028));
    EXPECT_TRUE(MonitorRegistra(QStringLiteral("Message \"Confirme\": Deseja fechar o Monitor? Os e-mails "
                                               "não poderão mais ser baixados ou enviados!")));
    ASSERT_TRUE(ui::WindowChannel::send(kServidor, 1028));
    EXPECT_TRUE(ServidorRegistra(QStringLiteral("Message \"Confirme\": Deseja fechar o Servidor? Todas as "
                                                "cópias do Vexor Desk abertas serão fechadas !! ")));

    // Codes outside the six are refused by both.
    ASSERT_TRUE(ui::WindowChannel::send(kMonitor, 9999));
    QTest::qWait(200);
    EXPECT_TRUE(proprioMonitor->state() == QProcess::Running);
    EXPECT_TRUE(s->rodando());
    // The server started no monitor of its own (its delay was 0): ours is the only one, and its
    // single-instance check did not stop it.
    EXPECT_EQ(ProcessosDoPrograma(monitor), QList<qint64>{proprioMonitor->processId()});
    EXPECT_FALSE(LogMonitor().contains(QStringLiteral("já se encontra em execução")));
}
