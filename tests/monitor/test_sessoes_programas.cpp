// VDesk_Servidor and VDesk_Monitor as real processes on 127.0.0.1 with the real mail sessions: the
// monitor fetches a message from a Dovecot peer into an item that the REST service then serves,
// and sends a queued outgoing item to the aiosmtpd peer; in plain text, and over TLS (implicit,
// STLS, STARTTLS) with the peers' test CA named by tsl.cfg's "ArquivoCAEmail", which the monitor
// trusts in place of the system's and only it. Another program on the server's event relay hears
// of the stored message, and the monitor takes files from its drop folder.
#include "server/servidor_teste.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/events/Profile.h"
#include "platform/mail/MailPeers.h"

#include <QTest>

#include <csignal>

namespace {

using mailtest::Peers;

class SessoesProgramasTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(raiz.isValid());
        dovecot = Peers::get().dovecot();
        ASSERT_NE(dovecot, nullptr);
        dovecot->clearMailbox(mailtest::kUser);
        inicioLogDovecot = dovecot->logText().size();
        smtp = Peers::get().smtp();
        ASSERT_NE(smtp, nullptr);
        smtp->clearSpool();

        s = std::make_unique<ServidorTeste>(raiz.path(), QStringLiteral("a"));
        monitor = s->poeMonitor();
        pastaMonitor = s->xdgDados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Monitor");
        arquivos = raiz.filePath(QStringLiteral("Arquivos"));
        QDir().mkpath(arquivos);
        portaEventos = PortaUdpLivre();
        grupo = QStringLiteral("Grupo-%1").arg(portaEventos);
        GravaTsl();
        s->gravaIniPadrao();
        GravaArquivo(pastaMonitor + QStringLiteral("/cfg_monitor.ini"),
                     QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\nSenhaAdmin=%2\n")
                         .arg(s->porta)
                         .arg(kSenhaServicoTeste)
                         .toUtf8());
        runtimeAnterior = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", s->pastaExecucao.toUtf8());
        DefineProvedorLocalizacaoArquivos([this] { return arquivos; });
    }
    void TearDown() override {
        DefineProvedorLocalizacaoArquivos({});
        s->mata();
        for (qint64 pid : ProcessosDoPrograma(monitor)) // started by our server
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        qputenv("XDG_RUNTIME_DIR", runtimeAnterior);
    }

    // The monitor starts 1 s after the server; the mail files go to the temporary folder.
    void GravaTsl(const QString& extra = QString()) {
        GravaArquivo(
            s->pastaPrograma + QStringLiteral("/tsl.cfg"),
            QStringLiteral(
                "ProfileGrupo=Grupo-%1\nPortaDescobertaEventos=%1\nEnderecoDescobertaEventos=127.0.0.1\n"
                "EsperaAbreMonitor=1\nLocalizacaoArquivos=%2\n%3")
                .arg(portaEventos)
                .arg(arquivos, extra)
                .toUtf8());
    }

    QString LogMonitor() const {
        return QString::fromUtf8(LeArquivo(pastaMonitor + QStringLiteral("/Logs/Log.txt")));
    }

    // A message on the host, the mailbox (POP3 and SMTP with the given ports and SSL types; SMTP
    // port 0: SMTP off) and an outgoing item queued for it, straight into the database.
    void PreparaCaixa(quint16 portaPOP3, int tipoPOP3, quint16 portaSMTP, int tipoSMTP) {
        ASSERT_TRUE(dovecot->seed(mailtest::kUser,
                                  "From: Cliente <cliente@cliente.test>\r\nTo: suporte@peer.test\r\n"
                                  "Subject: Impressora parada\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
                                  "Message-ID: <impressora@cliente.test>\r\n\r\nA impressora parou.\r\n"));
        auto db = s->abreBanco();
        db->createMissingTables();
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Email = QStringLiteral("suporte@peer.test");
        c.POP3_Ativo = true;
        c.POP3_Host = QStringLiteral("127.0.0.1");
        c.POP3_Porta = QString::number(portaPOP3);
        c.POP3_SSLTipo = tipoPOP3;
        c.POP3_Usuario = mailtest::kUser;
        c.POP3_Senha = mailtest::kPassword;
        c.SMTP_Ativo = portaSMTP != 0;
        c.SMTP_Host = QStringLiteral("127.0.0.1");
        c.SMTP_Porta = QString::number(portaSMTP);
        c.SMTP_SSLTipo = tipoSMTP;
        c.SMTP_RequerAuth = true;
        c.SMTP_LogonSeguro = true;
        c.SMTP_Usuario = mailtest::kUser;
        c.SMTP_Senha = mailtest::kPassword;
        idCaixa = db->add(c, true, false);

        TSQLTicketsItem i;
        i.ID_Caixa = static_cast<int>(idCaixa);
        i.Para = QStringLiteral("Cliente <cliente@cliente.test>");
        i.Assunto = QStringLiteral("Resposta da fila");
        i.Definicao = tidNormal;
        i.Prioridade = tipNormal;
        i.Localizacao = tilSaida;
        i.Status = tisNormal;
        i.Criado_Por = tioInterno;
        i.SetProtocolo(QStringLiteral("{26A.1}"));
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Março"));
        idSaida = db->add(i, true, false);
        i.ID = idSaida;
        StringToFile(MontaDestino(i) + QStringLiteral("email.txt"), QStringLiteral("Segue a resposta."));
    }

    // The fetched message becomes an item that the REST service serves, and leaves the host.
    void EsperaItemBaixado(rest::Client& cliente) {
        const bool chegou = QTest::qWaitFor(
            [&] {
                auto itens =
                    cliente.select(TSQLTicketsItem::Def(), {QStringLiteral("ID")},
                                   QStringLiteral("Assunto like ?"), {QStringLiteral("%Impressora parada%")});
                return itens && itens->rowCount() == 1;
            },
            60000);
        EXPECT_TRUE(chegou) << LogMonitor().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dovecot->messageFiles(mailtest::kUser).isEmpty(); }, 20000));
    }

    // The queued item reaches the SMTP peer (returned) and leaves the outbox.
    peers::SmtpPeer::Message EsperaItemEnviado(rest::Client& cliente) {
        peers::SmtpPeer::Message enviada;
        const bool enviou = QTest::qWaitFor(
            [&] {
                for (const auto& m : smtp->messages())
                    if (m.data.contains("Resposta da fila")) {
                        enviada = m;
                        return true;
                    }
                return false;
            },
            60000);
        EXPECT_TRUE(enviou) << LogMonitor().toStdString();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                TSQLTicketsItem saida;
                return cliente.retrieve(saida, idSaida) && saida.Localizacao != tilSaida;
            },
            20000));
        return enviada;
    }

    // The lines Dovecot logged since the test began.
    QStringList LinhasDovecot() const {
        return dovecot->logText().mid(inicioLogDovecot).split(QLatin1Char('\n'));
    }

    QTemporaryDir raiz;
    std::unique_ptr<ServidorTeste> s;
    peers::DovecotPeer* dovecot = nullptr;
    peers::SmtpPeer* smtp = nullptr;
    QString monitor, pastaMonitor, arquivos, grupo;
    quint16 portaEventos = 0;
    qint64 idCaixa = 0, idSaida = 0;
    qsizetype inicioLogDovecot = 0;
    QByteArray runtimeAnterior;
};

} // namespace

TEST_F(SessoesProgramasTest, TheMonitorFetchesIntoAnItemAndSendsTheQueuedOne) {
    ASSERT_NO_FATAL_FAILURE(PreparaCaixa(dovecot->plainPort(), 0, smtp->port(QStringLiteral("plain")), 0));
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    auto cliente = s->cliente();
    ASSERT_TRUE(cliente->connect());
    EsperaItemBaixado(*cliente);
    EsperaItemEnviado(*cliente);
}

// ---------------------------------------------------------------------------------------------
// Over TLS, the peers' certificates checked against the CA that tsl.cfg names

struct ModoTLS {
    const char* nome;
    int tipoPOP3;     // 1: TLS from the start (Dovecot's pop3s listener); 2: STLS on the plain one
    const char* smtp; // the SMTP peer's listener
    int tipoSMTP;     // 1: TLS from the start; 2: STARTTLS
};

class SessoesProgramasTLS : public SessoesProgramasTest, public ::testing::WithParamInterface<ModoTLS> {};

TEST_P(SessoesProgramasTLS, FetchesAndSendsOverTLSTrustingTheConfiguredCA) {
    const ModoTLS m = GetParam();
    GravaTsl(QStringLiteral("ArquivoCAEmail=%1\n").arg(Peers::get().pki().caCert));
    ASSERT_NO_FATAL_FAILURE(PreparaCaixa(m.tipoPOP3 == 1 ? dovecot->tlsPort() : dovecot->plainPort(),
                                         m.tipoPOP3, smtp->port(QString::fromLatin1(m.smtp)), m.tipoSMTP));
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    auto cliente = s->cliente();
    ASSERT_TRUE(cliente->connect());
    EsperaItemBaixado(*cliente);
    const peers::SmtpPeer::Message enviada = EsperaItemEnviado(*cliente);
    EXPECT_TRUE(enviada.meta.value(QStringLiteral("tls")).toBool()) << "sent in clear";
    EXPECT_TRUE(enviada.meta.value(QStringLiteral("authenticated")).toBool());

    // Dovecot saw every log-on of the account over TLS.
    const QStringList logins =
        LinhasDovecot().filter(QStringLiteral("Login: user=<%1>").arg(mailtest::kUser));
    ASSERT_FALSE(logins.isEmpty()) << LinhasDovecot().join('\n').toStdString();
    for (const QString& l : logins)
        EXPECT_TRUE(l.contains(QLatin1String(", TLS"))) << l.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modos, SessoesProgramasTLS,
                         ::testing::Values(ModoTLS{"POP3ImplicitoSMTPStartTLS", 1, "plain", 2},
                                           ModoTLS{"POP3STLSSMTPImplicito", 2, "implicit", 1}),
                         [](const ::testing::TestParamInfo<ModoTLS>& i) {
                             return std::string(i.param.nome);
                         });

// A CA that did not sign the server's certificate: the handshake fails before the log-on, nothing
// is fetched and the message stays on the host (verification stays on; only the anchor changes).
TEST_F(SessoesProgramasTest, ACertificateFromAnotherCAIsRefusedBeforeTheLogOn) {
    GravaTsl(QStringLiteral("ArquivoCAEmail=%1\n").arg(Peers::get().pki().otherCaCert));
    ASSERT_NO_FATAL_FAILURE(PreparaCaixa(dovecot->tlsPort(), 1, 0, 0));
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    // Each session opens two connections to the TLS port, both closed while handshaking: the
    // monitor's reachability probe and the session itself, which gives up on the certificate.
    const bool recusou = QTest::qWaitFor(
        [&] {
            return LinhasDovecot().filter(QStringLiteral("TLS handshaking: Connection closed")).size() >= 2;
        },
        90000);
    EXPECT_TRUE(recusou) << LinhasDovecot().join('\n').toStdString();
    EXPECT_TRUE(LinhasDovecot().filter(QStringLiteral("Login: user=")).isEmpty());
    EXPECT_EQ(dovecot->messageFiles(mailtest::kUser).size(), 1);
    auto cliente = s->cliente();
    ASSERT_TRUE(cliente->connect());
    auto itens = cliente->select(TSQLTicketsItem::Def(), {QStringLiteral("ID")},
                                 QStringLiteral("Assunto like ?"), {QStringLiteral("%Impressora parada%")});
    ASSERT_TRUE(itens);
    EXPECT_EQ(itens->rowCount(), 0);
}

TEST_F(SessoesProgramasTest, AnotherProgramOnTheRelayHearsOfTheStoredMessageOnceWhenItIsReadable) {
    qint64 idCaixa = 0, idAtendente = 0;
    {
        auto db = s->abreBanco();
        db->createMissingTables();
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Email = QStringLiteral("suporte@peer.test");
        c.TipoDistribuicao = tdFila;
        c.POP3_Ativo = true;
        c.POP3_Host = QStringLiteral("127.0.0.1");
        c.POP3_Porta = QString::number(dovecot->plainPort());
        c.POP3_Usuario = mailtest::kUser;
        c.POP3_Senha = mailtest::kPassword;
        idCaixa = db->add(c, true, false);
        TSQLGruposAcesso g;
        g.Nome = QStringLiteral("Atendimento");
        g.RecebeCaixas = QStringLiteral(".%1.").arg(idCaixa);
        TSQLUsuarios u;
        u.Nome = QStringLiteral("Carla Dias");
        u.IDGrupo = static_cast<int>(db->add(g, true, false));
        idAtendente = db->add(u, true, false);
    }
    // Not waiting for the monitor to pair: what it announces before that waits for the pairing.
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    auto cliente = s->cliente();
    ASSERT_TRUE(cliente->connect());

    // An agent's program: it pairs with the relay and announces its queue.
    const QString nome =
        QStringLiteral("ATEND1 - [%1]").arg(QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")));
    const auto texto = [](const QString& tipo, const QString& valor) {
        return TMensagem{tipo,
                         valor,
                         QStringLiteral("0"),
                         QStringLiteral("0"),
                         QStringLiteral("0"),
                         QStringLiteral("01/02/2026 10:00:00")}
            .ToString();
    };
    events::Profile agente;
    agente.setText(QStringLiteral("V2Profile"));
    agente.setDiscoveryTargets({{QHostAddress(QHostAddress::LocalHost), portaEventos}});
    agente.subscribe(nome);
    QList<TMensagem> novos;
    QList<bool> legiveis; // the item could be read through REST when its event arrived
    QStringList marcas;
    QObject::connect(
        &agente, &events::Profile::resourceReceived, [&](const QString& recurso, const QString& valor) {
            if (recurso != nome)
                return;
            for (const QString& item : SeparaListaMensagens(valor)) {
                TMensagem m;
                m.FromString(item);
                if (m.Tipo == QLatin1String("NOVO_EMAIL")) {
                    novos << m;
                    TSQLTicketsItem lido;
                    legiveis << (cliente->retrieve(lido, m.Valor.toLongLong()) &&
                                 lido.ID == m.Valor.toLongLong() && lido.Localizacao == tilEntrada);
                } else if (m.Tipo == QLatin1String("MARCA")) {
                    marcas << m.Valor;
                }
            }
        });
    QObject::connect(&agente, &events::Profile::managersDiscovered,
                     [&](const QList<events::RemoteManager>& lista) {
                         if (!lista.isEmpty())
                             agente.pairManager(lista.first(), grupo);
                     });
    agente.discoverManagers(500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return agente.isPaired(); }, 10000));
    agente.sendString(TipoMensagem::CRIA_PROFILE, texto(TipoMensagem::CRIA_PROFILE, nome));
    // Every event comes back to its sender too: once the mark is back, the queue is in place.
    agente.sendString(QStringLiteral("MARCA"), texto(QStringLiteral("MARCA"), QStringLiteral("1")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return marcas.contains(QStringLiteral("1")); }, 10000));

    ASSERT_TRUE(dovecot->seed(mailtest::kUser,
                              "From: Cliente <cliente@cliente.test>\r\nTo: suporte@peer.test\r\n"
                              "Subject: Monitor sem imagem\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
                              "Message-ID: <monitor@cliente.test>\r\n\r\nO monitor ficou sem imagem.\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !novos.isEmpty(); }, 120000)) << LogMonitor().toStdString();
    // Deleted on the host after the store: nothing can be stored (or announced) again. A second
    // mark sent after that comes back after anything the monitor sent before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dovecot->messageFiles(mailtest::kUser).isEmpty(); }, 30000));
    agente.sendString(QStringLiteral("MARCA"), texto(QStringLiteral("MARCA"), QStringLiteral("2")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return marcas.contains(QStringLiteral("2")); }, 10000));

    auto itens = cliente->select(TSQLTicketsItem::Def(), {QStringLiteral("ID")}, QStringLiteral("ID_Caixa=?"),
                                 {idCaixa});
    ASSERT_TRUE(itens);
    ASSERT_EQ(itens->rowCount(), 1);
    const QString idItem = QString::number(itens->value(0, itens->columnIndex(u"ID")).toLongLong());
    ASSERT_EQ(novos.size(), 1);
    EXPECT_EQ(novos[0].Valor, idItem);
    EXPECT_EQ(novos[0].Caixa, QString::number(idCaixa));
    EXPECT_EQ(novos[0].IDUsuario_Criou, QStringLiteral("0"));
    EXPECT_EQ(novos[0].IDUsuario_Destino, QString::number(idAtendente));
    EXPECT_EQ(legiveis, QList<bool>{true});
}

TEST_F(SessoesProgramasTest, TheMonitorTakesAFileFromItsDropFolder) {
    qint64 idCaixa = 0;
    {
        auto db = s->abreBanco();
        db->createMissingTables();
        TSQLCaixas c;
        c.Nome = QStringLiteral("Entrada");
        c.Email = QStringLiteral("entrada@peer.test");
        idCaixa = db->add(c, true, false);
    }
    // Written under another name and renamed in, as the program that drops files does.
    const QString pasta = s->pastaPrograma + QStringLiteral("/NovosEmails/");
    const QString nome = QStringLiteral("arq-1@%1.eml").arg(idCaixa);
    GravaArquivo(pasta + nome + QStringLiteral(".part"),
                 "From: Cliente <cliente@cliente.test>\r\nTo: entrada@peer.test\r\nSubject: Pela pasta\r\n"
                 "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\nVeio por arquivo.\r\n");
    ASSERT_TRUE(QFile::rename(pasta + nome + QStringLiteral(".part"), pasta + nome));
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();

    auto cliente = s->cliente();
    ASSERT_TRUE(cliente->connect());
    const bool chegou = QTest::qWaitFor(
        [&] {
            auto itens =
                cliente->select(TSQLTicketsItem::Def(), {QStringLiteral("ID")},
                                QStringLiteral("ID_Caixa=? and UIDL=?"), {idCaixa, QStringLiteral("arq-1")});
            return itens && itens->rowCount() == 1;
        },
        60000);
    EXPECT_TRUE(chegou) << LogMonitor().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !QFileInfo::exists(pasta + nome) &&
                   !QFileInfo::exists(pasta + QStringLiteral("Temp/") + nome);
        },
        20000));
}
