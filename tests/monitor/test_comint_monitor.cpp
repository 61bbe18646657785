// The monitor's event window against a stand-in for the server's relay (a manager of the event
// transport on 127.0.0.1 that answers as the relay does): which manager it pairs with, what it
// sends then, how published lists reach the main window, and pairing again after the manager
// went away.
#include "monitor/untComInt_Monitor.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "platform/events/Manager.h"
#include "support/resposta_falsa.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <thread>

namespace {

const QString kGrupo = QStringLiteral("GrupoDoTeste");

QString Msg(const QString& tipo, const QString& valor) {
    return TMensagem{tipo,
                     valor,
                     QStringLiteral("1"),
                     QStringLiteral("0"),
                     QStringLiteral("0"),
                     QStringLiteral("01/02/2026 10:00:00")}
        .ToString();
}

// As the relay delivers a client's message: stamped with the client's name and identity and the
// user whose session its link is bound to.
QString DeCliente(const QString& texto) {
    return CarimbaMensagem(texto, QStringLiteral("ATEND1 - [01-02-2026]"),
                           events::identityFromSeed(events::newIdentitySeed()).identifier, 7);
}

// A manager that answers as the relay: the announcement gives the sender its own resource.
struct Relay {
    explicit Relay(const QString& texto, quint16 portaDescoberta = 0, const QByteArray& semente = {}) {
        if (!semente.isEmpty())
            manager.setIdentitySeed(semente);
        manager.setName(QStringLiteral("V2Manager"));
        manager.setText(texto);
        manager.setPassword(texto);
        manager.addAction(QStringLiteral("acGetList"));
        QObject::connect(&manager, &events::Manager::stringReceived,
                         [this](events::PeerId de, const QString& dica, const QString& texto_) {
                             eventos << dica;
                             textos << texto_;
                             TMensagem m;
                             m.FromString(texto_);
                             if (dica == TipoMensagem::CRIA_PROFILE && !manager.hasResource(m.Valor))
                                 manager.addResource(m.Valor, de);
                             else if (dica == TipoMensagem::CRIA_PROFILE)
                                 manager.setResourceOwner(m.Valor, de);
                         });
        QObject::connect(&manager, &events::Manager::actionRequested,
                         [this](events::PeerId, const QString& acao) { eventos << acao; });
        events::Manager::Options o;
        o.bindAddress = QHostAddress(QHostAddress::LocalHost);
        o.port = 0;
        o.discoveryPort = portaDescoberta;
        ok = manager.start(o);
    }
    events::DiscoveryTarget alvo() const {
        return {QHostAddress(QHostAddress::LocalHost), manager.discoveryPort()};
    }

    // The values of the strings received, as "hint:value", from the first one of `desde` on.
    QStringList Valores(qsizetype desde = 0) const {
        QStringList valores;
        for (const QString& t : textos.mid(desde)) {
            TMensagem m;
            m.FromString(t);
            valores << m.Tipo + u':' + m.Valor;
        }
        return valores;
    }

    events::Manager manager;
    QStringList eventos;
    QStringList textos;
    bool ok = false;
};

class ComIntMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("dados")).toUtf8());
        DefineNomePrograma(QStringLiteral("VDesk_Monitor"));
        AjustesTeste::DefinePastaTslCfg(tmp.path());
        StringToFile(tmp.filePath(QStringLiteral("tsl.cfg")), QStringLiteral("ProfileGrupo=") + kGrupo);
        comInt.IntervaloChecagemMs = 50;
        comInt.TempoDescobertaMs = 300;
        comInt.ChecagensEntreDescobertas = 1;
    }
    void TearDown() override { AjustesTeste::DefinePastaTslCfg(QString()); }

    QTemporaryDir tmp;
    TComIntMonitor comInt;
};

bool Espera(const std::function<bool()>& condicao) {
    return QTest::qWaitFor(condicao, 10000);
}

} // namespace

TEST_F(ComIntMonitorTest, PairsWithTheGroupsRelayAnnouncesItselfAndAppliesListsInOrder) {
    Relay outro(QStringLiteral("OutroGrupo"));
    Relay certo(kGrupo);
    ASSERT_TRUE(outro.ok && certo.ok);
    QSignalSpy recebidas(&comInt, &TComIntMonitor::MensagemRecebida);
    QSignalSpy registro(&comInt, &TComIntMonitor::Registro);

    comInt.Inicia({outro.alvo(), certo.alvo()});
    EXPECT_EQ(comInt.Grupo(), kGrupo);
    ASSERT_TRUE(Espera([&] { return comInt.isConnected(); }));
    EXPECT_TRUE(outro.manager.pairedPeers().isEmpty());
    ASSERT_EQ(certo.manager.pairedPeers().size(), 1);
    // The announcement first, so that the lists asked for next are bound to this link.
    ASSERT_TRUE(Espera([&] { return certo.eventos.size() >= 2; }));
    EXPECT_EQ(certo.eventos.mid(0, 2),
              (QStringList{QStringLiteral("CRIA_PROFILE"), QStringLiteral("acGetList")}));
    EXPECT_TRUE(certo.manager.hasResource(QStringLiteral("MONITOR")));

    QStringList linhas;
    for (const QList<QVariant>& l : registro)
        linhas << l[0].toString();
    EXPECT_TRUE(
        linhas.contains(QStringLiteral("Pairando com 127.0.0.1$") + QString::number(certo.manager.port())))
        << linhas.join(u'\n').toStdString();

    // Messages published as one list arrive in queue order; "NONE" and other resources are ignored.
    const QStringList textos{DeCliente(Msg(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"))),
                             Msg(TipoMensagem::NOVO_EMAIL, QStringLiteral("texto com \"aspas\" e § no meio")),
                             DeCliente(Msg(TipoMensagem::ENVIAR_EMAILS_AGORA, QStringLiteral("7")))};
    certo.manager.setResourceValue(QStringLiteral("MONITOR"), QStringLiteral("NONE"));
    certo.manager.setResourceValue(QStringLiteral("MONITOR"), JuntaListaMensagens(textos));
    ASSERT_TRUE(Espera([&] { return recebidas.count() == 3; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(recebidas[i][0].toString(), textos[i]);

    // The program's own messages go out through this profile.
    certo.eventos.clear();
    EnviaMensagemInterna(TipoMensagem::NOVO_EMAIL, QStringLiteral("1"), 1, 0, 0);
    ASSERT_TRUE(Espera([&] { return !certo.eventos.isEmpty(); }));
    EXPECT_EQ(certo.eventos.first(), QStringLiteral("NOVO_EMAIL"));
}

TEST_F(ComIntMonitorTest, AfterTheRelayWentAwayItFindsTheNewOneAndAnnouncesItselfAgain) {
    // The server keeps its identity across restarts.
    const QByteArray semente = events::newIdentitySeed();
    auto relay = std::make_unique<Relay>(kGrupo, 0, semente);
    ASSERT_TRUE(relay->ok);
    const quint16 porta = relay->manager.discoveryPort();
    comInt.Inicia({relay->alvo()});
    ASSERT_TRUE(Espera([&] { return comInt.isConnected(); }));

    relay->manager.stop();
    relay.reset();
    ASSERT_TRUE(Espera([&] { return !comInt.isConnected(); }));

    // The server started again (same discovery port).
    Relay novo(kGrupo, porta, semente);
    ASSERT_TRUE(novo.ok);
    ASSERT_TRUE(Espera([&] { return comInt.isConnected() && novo.eventos.size() >= 2; }));
    EXPECT_EQ(novo.eventos.mid(0, 2),
              (QStringList{QStringLiteral("CRIA_PROFILE"), QStringLiteral("acGetList")}));

    QSignalSpy recebidas(&comInt, &TComIntMonitor::MensagemRecebida);
    novo.manager.setResourceValue(QStringLiteral("MONITOR"),
                                  JuntaListaMensagens({DeCliente(Msg(TipoMensagem::ATUALIZA_CAIXA, "DEL"))}));
    ASSERT_TRUE(Espera([&] { return recebidas.count() == 1; }));
}

// What the program sends while the monitor has no relay (before the first pairing, from any
// thread, and after the relay went away) waits, and reaches the relay in order right after the
// announcement of the next pairing.
TEST_F(ComIntMonitorTest, WhatItSendsUnpairedWaitsAndGoesOutInOrderOnceItPairs) {
    const QByteArray semente = events::newIdentitySeed();
    quint16 porta = 0;
    {
        Relay livre(kGrupo, 0, semente); // a discovery port where no relay answers yet
        ASSERT_TRUE(livre.ok);
        porta = livre.manager.discoveryPort();
        livre.manager.stop();
    }
    comInt.Inicia({{QHostAddress(QHostAddress::LocalHost), porta}});
    EnviaMensagemInterna(TipoMensagem::NOVO_EMAIL, QStringLiteral("1"), 4, 0, 0);
    std::thread outra(
        [] { EnviaMensagemInterna(TipoMensagem::ENVIOU_EMAIL_SAIDA, QStringLiteral("2"), 4, 0, 0); });
    outra.join();
    ASSERT_TRUE(Espera([&] { return comInt.Esperando() == 2; }));
    EnviaMensagemInterna(TipoMensagem::NOVO_EMAIL, QStringLiteral("1"), 4, 0, 0); // the same again
    EnviaMensagemInterna(TipoMensagem::NOVO_EMAIL, QStringLiteral("3"), 4, 0, 0);
    EXPECT_EQ(comInt.Esperando(), 3);

    auto relay = std::make_unique<Relay>(kGrupo, porta, semente);
    ASSERT_TRUE(relay->ok);
    ASSERT_TRUE(Espera([&] { return comInt.isConnected() && relay->textos.size() >= 4; }));
    EXPECT_EQ(relay->Valores(),
              (QStringList{QStringLiteral("CRIA_PROFILE:MONITOR"), QStringLiteral("NOVO_EMAIL:1"),
                           QStringLiteral("ENVIOU_EMAIL_SAIDA:2"), QStringLiteral("NOVO_EMAIL:3")}));
    EXPECT_EQ(comInt.Esperando(), 0);
    // Paired, a message goes out at once.
    EnviaMensagemInterna(TipoMensagem::NOVO_EMAIL, QStringLiteral("4"), 4, 0, 0);
    ASSERT_TRUE(Espera([&] { return relay->textos.size() == 5; }));
    EXPECT_EQ(relay->Valores(4), QStringList{QStringLiteral("NOVO_EMAIL:4")});

    // The relay goes away: what is sent meanwhile waits for the next one.
    relay->manager.stop();
    relay.reset();
    ASSERT_TRUE(Espera([&] { return !comInt.isConnected(); }));
    EnviaMensagemInterna(TipoMensagem::NOVO_EMAIL, QStringLiteral("5"), 4, 0, 0);
    EXPECT_EQ(comInt.Esperando(), 1);
    Relay novo(kGrupo, porta, semente);
    ASSERT_TRUE(novo.ok);
    ASSERT_TRUE(Espera([&] { return comInt.isConnected() && novo.textos.size() >= 2; }));
    EXPECT_EQ(novo.Valores(),
              (QStringList{QStringLiteral("CRIA_PROFILE:MONITOR"), QStringLiteral("NOVO_EMAIL:5")}));
    const QString log = FileToString(PathAppData() + QStringLiteral("Logs/Log.txt"));
    EXPECT_TRUE(log.contains(QStringLiteral("Mensagem NOVO_EMAIL aguarda o pareamento.")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Mensagem NOVO_EMAIL descartada"))) << log.toStdString();
}

// The identity the relay binds "MONITOR" to is kept in the monitor's data folder (owner-only), so
// that the monitor started again is the same profile; a damaged file is replaced.
TEST_F(ComIntMonitorTest, KeepsItsEventIdentityAcrossStarts) {
    comInt.Inicia({});
    const QString arquivo = PathAppData() + QStringLiteral("IdentidadeEventos");
    ASSERT_TRUE(QFile::exists(arquivo));
    EXPECT_EQ(int(QFile::permissions(arquivo) & 0x0077), 0); // nothing for group and others
    const QString identidade = comInt.V2Profile().identifier();
    {
        TComIntMonitor outroInicio;
        outroInicio.Inicia({});
        EXPECT_EQ(outroInicio.V2Profile().identifier(), identidade);
    }
    StringToFile(arquivo, QStringLiteral("estragado"));
    TComIntMonitor depoisDoEstrago;
    depoisDoEstrago.Inicia({});
    EXPECT_NE(depoisDoEstrago.V2Profile().identifier(), identidade);
    EXPECT_EQ(QByteArray::fromBase64(FileToString(arquivo).trimmed().toLatin1()).size(), 32);
}

// After its first pairing the monitor keeps the relay's identity in its data folder and pairs
// with no other: another relay of the group that answers the discovery first (and even takes the
// relay's place after a restart) is tried and refused, and the monitor goes on to the next answer.
TEST_F(ComIntMonitorTest, RemembersItsRelayAndTriesEveryAnswerUntilThatOnePairs) {
    auto primeiro = std::make_unique<Relay>(kGrupo);
    ASSERT_TRUE(primeiro->ok);
    comInt.Inicia({primeiro->alvo()});
    ASSERT_TRUE(Espera([&] { return comInt.isConnected(); }));
    const QString arquivo = PathAppData() + QStringLiteral("RelayEventos");
    EXPECT_EQ(LeRelayConhecido(), primeiro->manager.identifier());
    EXPECT_EQ(int(QFile::permissions(arquivo) & 0x0077), 0);

    // The monitor started again; an impostor with the group secret answers before the relay.
    TComIntMonitor outroInicio;
    outroInicio.IntervaloChecagemMs = 50;
    outroInicio.TempoDescobertaMs = 300;
    outroInicio.ChecagensEntreDescobertas = 1;
    Relay impostor(kGrupo);
    ASSERT_TRUE(impostor.ok);
    QSignalSpy registro(&outroInicio, &TComIntMonitor::Registro);
    outroInicio.Inicia({impostor.alvo(), primeiro->alvo()});
    ASSERT_TRUE(Espera([&] { return outroInicio.isConnected(); }));
    EXPECT_TRUE(impostor.manager.pairedPeers().isEmpty());
    EXPECT_EQ(outroInicio.V2Profile().pairedManager().identifier, primeiro->manager.identifier());
    EXPECT_TRUE(impostor.eventos.isEmpty());
}

// The mailbox updates and "send now" change what the monitor does: it applies them only as the
// relay stamped them from a client or from the server itself, and logs the rest (a stamp the
// sender wrote into its own text does not count).
TEST_F(ComIntMonitorTest, AppliesMailboxUpdatesOnlyFromAClientOrTheServer) {
    Relay relay(kGrupo);
    ASSERT_TRUE(relay.ok);
    comInt.Inicia({relay.alvo()});
    ASSERT_TRUE(Espera([&] { return comInt.isConnected() && relay.manager.hasResource("MONITOR"); }));
    QSignalSpy recebidas(&comInt, &TComIntMonitor::MensagemRecebida);
    const QString alheio = events::identityFromSeed(events::newIdentitySeed()).identifier;
    const QString atualiza = Msg(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("DEL"));
    const struct {
        const char* caso;
        QString texto;
        bool aplica;
    } casos[] = {
        {"from a client", DeCliente(atualiza), true},
        {"from the server", CarimbaMensagem(atualiza, QStringLiteral("SERVIDOR"), relay.manager.identifier()),
         true},
        {"without a stamp", atualiza, false},
        {"from a peer without a name", CarimbaMensagem(atualiza, QString(), alheio), false},
        {"from a name that is no client's", CarimbaMensagem(atualiza, QStringLiteral("PC9"), alheio), false},
        {"from the monitor's name", CarimbaMensagem(atualiza, QStringLiteral("MONITOR"), alheio), false},
        // A holder of the group secret that calls itself a client but whose link is bound to no
        // user's session ("GHOST - [01-01-2000]").
        {"from a client-like name of an unbound link",
         CarimbaMensagem(atualiza, QStringLiteral("GHOST - [01-01-2000]"), alheio), false},
        {"send now from a client-like name of an unbound link",
         CarimbaMensagem(Msg(TipoMensagem::ENVIAR_EMAILS_AGORA, QStringLiteral("7")),
                         QStringLiteral("GHOST - [01-01-2000]"), alheio),
         false},
        {"a stamp the sender wrote",
         CarimbaMensagem(CarimbaMensagem(atualiza, QStringLiteral("PC1 - [01-02-2026]"), alheio, 7),
                         QString(), alheio),
         false},
        {"send now from an unknown peer",
         CarimbaMensagem(Msg(TipoMensagem::ENVIAR_EMAILS_AGORA, QStringLiteral("7")), QStringLiteral("X"),
                         alheio),
         false},
        {"another kind from anyone",
         CarimbaMensagem(Msg(TipoMensagem::NOVO_EMAIL, "1"), QStringLiteral("X"), alheio), true},
    };
    for (const auto& c : casos) {
        recebidas.clear();
        relay.manager.setResourceValue(
            QStringLiteral("MONITOR"),
            JuntaListaMensagens({c.texto, DeCliente(Msg(QStringLiteral("FIM"), "x"))}));
        ASSERT_TRUE(Espera([&] {
            return !recebidas.isEmpty() && recebidas.last()[0].toString().contains("FIM");
        })) << c.caso;
        EXPECT_EQ(recebidas.count(), c.aplica ? 2 : 1) << c.caso;
    }
}

// The hidden log window under a stream of long events: each line is cut, so what the window
// holds stays small whatever the events carry.
TEST_F(ComIntMonitorTest, TheLogWindowCutsLongLinesAndStaysSmall) {
    Relay relay(kGrupo);
    ASSERT_TRUE(relay.ok);
    TfrmComInt_Monitor janela;
    janela.ComInt().IntervaloChecagemMs = 50;
    janela.ComInt().TempoDescobertaMs = 300;
    janela.ComInt().ChecagensEntreDescobertas = 1;
    janela.ComInt().Inicia({relay.alvo()});
    ASSERT_TRUE(
        Espera([&] { return janela.ComInt().isConnected() && relay.manager.hasResource("MONITOR"); }));
    QSignalSpy recebidas(&janela.ComInt(), &TComIntMonitor::MensagemRecebida);
    constexpr int kEventos = 40;
    for (int i = 0; i < kEventos; ++i)
        relay.manager.setResourceValue(
            QStringLiteral("MONITOR"),
            JuntaListaMensagens(
                {Msg(TipoMensagem::NOVO_EMAIL, QString(256 * 1024, QLatin1Char('a' + i % 26)))}));
    ASSERT_TRUE(Espera([&] { return recebidas.count() == kEventos; }));
    // The events reach the main window whole.
    EXPECT_GT(recebidas.last()[0].toString().size(), 256 * 1024);
    const QTextDocument* documento = janela.mmo1->document();
    int longas = 0;
    for (QTextBlock bloco = documento->begin(); bloco.isValid(); bloco = bloco.next()) {
        EXPECT_LE(bloco.text().size(), MaxLinhaRegistro + 6);
        if (bloco.text().endsWith(QStringLiteral(" [...]")))
            ++longas;
    }
    EXPECT_EQ(longas, kEventos);
    EXPECT_LT(documento->characterCount(), (kEventos + 20) * (MaxLinhaRegistro + 100));
}

// An announcement the relay refuses is logged and made again after a while.
TEST_F(ComIntMonitorTest, ARefusedAnnouncementIsLoggedAndMadeAgain) {
    Relay relay(kGrupo);
    ASSERT_TRUE(relay.ok);
    comInt.IntervaloReanuncioMs = 100;
    QSignalSpy registro(&comInt, &TComIntMonitor::Registro);
    comInt.Inicia({relay.alvo()});
    ASSERT_TRUE(Espera([&] { return comInt.isConnected() && relay.manager.hasResource("MONITOR"); }));
    const int anuncios = int(relay.eventos.count(QStringLiteral("CRIA_PROFILE")));
    ASSERT_TRUE(relay.manager.sendResourceTo(relay.manager.pairedPeers().value(0), QStringLiteral("MONITOR"),
                                             QString(TipoMensagem::NOME_RECUSADO)));
    ASSERT_TRUE(Espera([&] { return relay.eventos.count(QStringLiteral("CRIA_PROFILE")) > anuncios; }));
    QStringList linhas;
    for (const QList<QVariant>& l : registro)
        linhas << l[0].toString();
    EXPECT_FALSE(linhas.filter(QStringLiteral("recusado pelo servidor")).isEmpty())
        << linhas.join(u'\n').toStdString();
}

// Beside the server the monitor takes the relay's identity and its own from the server's data
// folder: from the very first start it pairs with that relay only (another relay of the group
// that answers first gets nothing, not even a proof to test guesses on), under the identity the
// server gave it. An answer that shows the relay's identifier from another place does not hide the
// relay's own answer: the monitor goes on to it in the same round.
TEST_F(ComIntMonitorTest, TakesTheRelayFromTheServersFolderAndPairsWithNoOther) {
    Relay certo(kGrupo);
    Relay falso(kGrupo);
    ASSERT_TRUE(certo.ok && falso.ok);
    const QByteArray semente = events::newIdentitySeed();
    ASSERT_TRUE(GravaEventosMonitor({certo.manager.identifier(), semente}));
    EXPECT_TRUE(ArquivoEventosMonitor().contains(QStringLiteral("/VDesk_Servidor/")));

    // Answers discovery first, with the relay's identifier and a port where nothing proves it
    // (whatever connects there is closed at once: the real relay is the next answer).
    RespostaFalsa eco(certo.manager.identifier());
    ASSERT_TRUE(eco.ok);
    QSignalSpy recusasFalso(&falso.manager, &events::Manager::pairingRefused);
    comInt.ChecagensEntreDescobertas = 1000; // one discovery round
    comInt.Inicia(
        {{QHostAddress(QHostAddress::LocalHost), eco.portaDescoberta()}, falso.alvo(), certo.alvo()});
    ASSERT_TRUE(Espera([&] { return comInt.isConnected(); }));
    EXPECT_EQ(eco.rodadas.size(), 1);
    ASSERT_EQ(certo.manager.pairedPeers().size(), 1);
    EXPECT_EQ(certo.manager.peerInfo(certo.manager.pairedPeers().value(0)).identifier,
              events::identityFromSeed(semente).identifier);
    EXPECT_TRUE(falso.manager.pairedPeers().isEmpty());
    EXPECT_EQ(recusasFalso.count(), 0);
    EXPECT_TRUE(falso.eventos.isEmpty());
    // Nothing remembered on first use: the server's folder is the only source.
    EXPECT_FALSE(QFile::exists(PathAppData() + QStringLiteral("RelayEventos")));
}
