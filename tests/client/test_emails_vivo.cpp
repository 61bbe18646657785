// The e-mail view live: the server and the monitor as real processes, a mailbox read from the
// Dovecot peer; a message delivered there is taken by the monitor and its NOVO_EMAIL, received
// through the relay, puts the row into the open folder once, with the folder's counter; also when
// the monitor took and announced it before it could reach the relay.
#include "client/cliente_teste.h"
#include "common/untSenhas.h"

#include "client/email/logic/untEmailsLogica.h"
#include "model/dbCaixas.h"
#include "model/dbUsuarios.h"
#include "monitor/pares_monitor_teste.h"
#include "platform/mail/MailPeers.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>

#include <csignal>

namespace {

class EmailsVivoTeste : public ClienteTeste {
protected:
    void TearDown() override {
        DefineProvedorLocalizacaoArquivos({});
        if (proprioMonitor && proprioMonitor->state() != QProcess::NotRunning) {
            proprioMonitor->kill();
            proprioMonitor->waitForFinished(10000);
        }
        ClienteTeste::TearDown();
        for (qint64 pid : ProcessosDoPrograma(monitor))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // The monitor beside the server (started by the server after a second, or by the test when
    // tslExtra says NaoAbreMonitorAutomaticamente=1); both keep the item files in a folder of the
    // test. A mailbox read from Dovecot and an administrator ANA ("x"), stored before the server
    // starts.
    void PreparaMonitorECaixa(peers::DovecotPeer& dovecot, const QString& tslExtra) {
        arquivos = raiz.filePath(QStringLiteral("Arquivos"));
        QDir().mkpath(arquivos);
        GravaArquivo(
            s->pastaPrograma + QStringLiteral("/tsl.cfg"),
            (TslEventos() + QStringLiteral("LocalizacaoArquivos=%1\n").arg(arquivos) + tslExtra).toUtf8());
        monitor = s->poeMonitor();
        GravaArquivo(PastaMonitor() + QStringLiteral("/cfg_monitor.ini"),
                     QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\nSenhaAdmin=%2\n")
                         .arg(s->porta)
                         .arg(kSenhaServicoTeste)
                         .toUtf8());
        auto db = s->abreBanco();
        db->createMissingTables();
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Grupo = QStringLiteral("Atendimento");
        c.Email = QStringLiteral("suporte@peer.test");
        RecebePeloDovecot(c, dovecot);
        idCaixa = db->add(c, true, false);
        TSQLUsuarios u;
        u.Login = QStringLiteral("ANA");
        u.Nome = QStringLiteral("Ana");
        u.Administrador = true;
        u.Senha = GeraHashSenha(QStringLiteral("x"));
        idUsuario = db->add(u, true, false);
    }

    // ANA logged on, the mailbox's whole folder open and the events link up; what arrives through
    // the relay goes to the view.
    void AbrePastaComEventos(Agente& a, TVisaoEmails& v) {
        ASSERT_TRUE(a.sessao.UsuarioAtivo);
        ASSERT_EQ(a.sessao.UsuarioAtivo->ID, idUsuario);
        v.CriaCaixas();
        inteira = v.Arvore().PegaIndexPeloIDCaixa(int(idCaixa) + DeslocamentoEntrada);
        ASSERT_GE(inteira, 0);
        ASSERT_TRUE(v.MostraPasta(inteira));
        EXPECT_FALSE(v.Arvore().Pasta(inteira).Visivel());
        LigaEventos(a);
        a.eventos->TrataMensagem = [this, &a, &v](const QString& t) {
            TEscopoSessao escopo(a.sessao);
            TMensagem m;
            m.FromString(t);
            tipos << m.Tipo;
            v.TrataMensagemInterna(t);
        };
        ASSERT_TRUE(Espera([&] { return a.eventos->isConnected(); }));
    }

    QString PastaMonitor() const {
        return s->xdgDados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Monitor");
    }
    QString LogMonitor() const {
        return QString::fromUtf8(LeArquivo(PastaMonitor() + QStringLiteral("/Logs/Log.txt")));
    }

    QString monitor, arquivos;
    qint64 idCaixa = 0, idUsuario = 0;
    int inteira = -1;
    QStringList tipos;
    std::unique_ptr<QProcess> proprioMonitor;
};

const char kImpressora[] = "From: Maria Souza <maria@cliente.test>\r\nTo: suporte@peer.test\r\n"
                           "Subject: Impressora parada\r\nDate: Wed, 16 Dec 2026 10:00:00 +0000\r\n"
                           "Message-ID: <impressora@cliente.test>\r\n\r\nA impressora parou.\r\n";

} // namespace

TEST_F(EmailsVivoTeste, AMessageDeliveredIntoDovecotAppearsOnceInTheOpenFolder) {
    peers::DovecotPeer* dovecot = mailtest::Peers::get().dovecot();
    ASSERT_NE(dovecot, nullptr);
    dovecot->clearMailbox(mailtest::kUser);

    ASSERT_NO_FATAL_FAILURE(PreparaMonitorECaixa(*dovecot, QStringLiteral("EsperaAbreMonitor=1\n")));
    IniciaServidor();
    auto a = NovoAgente(QStringLiteral("ATEND1"), QStringLiteral("ANA"), QStringLiteral("x"));
    TVisaoEmails v(a->sessao);
    ASSERT_NO_FATAL_FAILURE(AbrePastaComEventos(*a, v));

    ASSERT_TRUE(dovecot->seed(mailtest::kUser, kImpressora));
    ASSERT_TRUE(Espera([&] { return v.Modelo().rowCount() > 0; }, 120000)) << tipos.join(u',').toStdString();
    ASSERT_TRUE(Espera([&] { return dovecot->messageFiles(mailtest::kUser).isEmpty(); }, 30000));
    // Once, with its counter; the same announcement again changes nothing.
    ASSERT_EQ(v.Modelo().rowCount(), 1);
    const TLinhaEmail& linha = v.Modelo().Linha(0);
    EXPECT_EQ(linha.Assunto, QStringLiteral("Impressora parada"));
    EXPECT_EQ(linha.De(), QStringLiteral("Maria Souza"));
    EXPECT_EQ(v.Arvore().Pasta(inteira).Caption(), QStringLiteral("Atendimento - Suporte (1/1)"));
    v.TrataMensagemInterna(TMensagem{QStringLiteral("NOVO_EMAIL"), QString::number(linha.ID),
                                     QString::number(idCaixa), QStringLiteral("0"), QStringLiteral("0"),
                                     QStringLiteral("16/12/2026 10:00:00")}
                               .ToString());
    ASSERT_TRUE(v.Trabalhos().Espera());
    EXPECT_EQ(v.Modelo().rowCount(), 1);
    EXPECT_EQ(v.Arvore().Pasta(inteira).Caption(), QStringLiteral("Atendimento - Suporte (1/1)"));
    // The body the monitor stored is the one the pane reads (the same store root).
    DefineProvedorLocalizacaoArquivos([pasta = arquivos] { return pasta; });
    EXPECT_TRUE(
        CarregaConteudo(a->sessao, linha, false).Corpo.contains(QStringLiteral("A impressora parou.")));
}

// The monitor reaches the relay only through a gate of the test (its discovery goes there), shut
// while it takes the message and announces it: the NOVO_EMAIL waits for the pairing and, once the
// gate opens, still puts the row into the open folder, with no refresh.
TEST_F(EmailsVivoTeste, AMessageAnnouncedBeforeTheMonitorPairsStillReachesTheOpenFolder) {
    peers::DovecotPeer* dovecot = mailtest::Peers::get().dovecot();
    ASSERT_NE(dovecot, nullptr);
    dovecot->clearMailbox(mailtest::kUser);
    ASSERT_TRUE(dovecot->seed(mailtest::kUser, kImpressora));

    // The gate: datagrams to it go on to the relay's discovery port only once it is open.
    QUdpSocket portao, saida;
    ASSERT_TRUE(portao.bind(QHostAddress(QHostAddress::LocalHost), 0));
    ASSERT_TRUE(saida.bind(QHostAddress(QHostAddress::LocalHost), 0));
    bool aberto = false;
    QHostAddress quem;
    quint16 dePorta = 0;
    QObject::connect(&portao, &QUdpSocket::readyRead, [&] {
        while (portao.hasPendingDatagrams()) {
            const QNetworkDatagram d = portao.receiveDatagram();
            if (!aberto)
                continue;
            quem = d.senderAddress();
            dePorta = quint16(d.senderPort());
            saida.writeDatagram(d.data(), QHostAddress(QHostAddress::LocalHost), portaEventos);
        }
    });
    QObject::connect(&saida, &QUdpSocket::readyRead, [&] {
        while (saida.hasPendingDatagrams()) {
            const QNetworkDatagram d = saida.receiveDatagram();
            if (dePorta)
                portao.writeDatagram(d.data(), quem, dePorta);
        }
    });

    ASSERT_NO_FATAL_FAILURE(
        PreparaMonitorECaixa(*dovecot, QStringLiteral("NaoAbreMonitorAutomaticamente=1\n")));
    IniciaServidor();
    auto a = NovoAgente(QStringLiteral("ATEND1"), QStringLiteral("ANA"), QStringLiteral("x"));
    TVisaoEmails v(a->sessao);
    ASSERT_NO_FATAL_FAILURE(AbrePastaComEventos(*a, v));

    // The relay listens where it started; the monitor, started now, searches at the gate.
    GravaArquivo(
        s->pastaPrograma + QStringLiteral("/tsl.cfg"),
        QStringLiteral("ProfileGrupo=%1\nPortaDescobertaEventos=%2\nEnderecoDescobertaEventos=127.0.0.1\n"
                       "NaoAbreMonitorAutomaticamente=1\nLocalizacaoArquivos=%3\n")
            .arg(grupo)
            .arg(portao.localPort())
            .arg(arquivos)
            .toUtf8());
    proprioMonitor = s->iniciaMonitor(monitor);
    ASSERT_TRUE(proprioMonitor);

    // Stored, taken off the host and announced, with no relay to take the announcement.
    ASSERT_TRUE(Espera(
        [&] { return LogMonitor().contains(QStringLiteral("Mensagem NOVO_EMAIL aguarda o pareamento.")); },
        120000))
        << LogMonitor().toStdString();
    ASSERT_TRUE(Espera([&] { return dovecot->messageFiles(mailtest::kUser).isEmpty(); }, 30000));
    EXPECT_FALSE(LogMonitor().contains(QStringLiteral("Comunicador Interno: pareado")));
    ASSERT_TRUE(v.Trabalhos().Espera());
    EXPECT_EQ(v.Modelo().rowCount(), 0);
    EXPECT_FALSE(tipos.contains(QStringLiteral("NOVO_EMAIL")));

    aberto = true;
    ASSERT_TRUE(Espera([&] { return v.Modelo().rowCount() > 0; }, 60000))
        << tipos.join(u',').toStdString() << "\n"
        << LogMonitor().toStdString();
    ASSERT_TRUE(v.Trabalhos().Espera());
    ASSERT_EQ(v.Modelo().rowCount(), 1);
    EXPECT_EQ(v.Modelo().Linha(0).Assunto, QStringLiteral("Impressora parada"));
    EXPECT_EQ(v.Arvore().Pasta(inteira).Caption(), QStringLiteral("Atendimento - Suporte (1/1)"));
    EXPECT_EQ(tipos.count(QStringLiteral("NOVO_EMAIL")), 1);
    EXPECT_FALSE(LogMonitor().contains(QStringLiteral("Mensagem NOVO_EMAIL descartada")))
        << LogMonitor().toStdString();
}
