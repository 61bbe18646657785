// The client's event link and sessions against the real server process and its relay: PING and
// PONG keep the link without rediscovery, a killed and restarted server is found again, what is sent
// without a relay goes out once the link pairs, a relay of another group is never paired (and
// Servidor is left alone), and a second login of the same user ends the first client, leaving one
// session row.
#include "client/cliente_teste.h"
#include "support/resposta_falsa.h"

#include "common/untSenhas.h"

#include "client/logic/untPrincipal_ClienteLogica.h"
#include "model/dbUsuariosLogados.h"
#include "platform/events/Manager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <csignal>
#include <thread>

namespace {

struct Recebidos {
    QStringList textos;
    int pongs() const { return int(textos.count(QStringLiteral("PONG"))); }
};

} // namespace

TEST_F(ClienteTeste, PingPongKeepsTheLinkAndAKilledServerIsFoundAgain) {
    IniciaServidor();
    auto a = NovoAgente(QStringLiteral("ATEND1"));
    QFile::remove(ArquivoConfigCliente());
    Recebidos r;
    QStringList registro;
    LigaEventos(*a, 250, 4000);
    QObject::connect(a->eventos.get(), &TComIntCliente::Registro, [&](const QString& l) { registro << l; });
    a->eventos->TrataMensagem = [&](const QString& t) { r.textos << t; };
    int ressincronias = 0;
    a->eventos->Ressincroniza = [&] { ++ressincronias; };
    ASSERT_TRUE(Espera([&] { return a->eventos->isConnected(); })) << registro.join(u'\n').toStdString();
    EXPECT_EQ(ressincronias, 0); // the first pairing: nothing was missed
    // The server's address is written once the relay proved the group key.
    EXPECT_EQ(LeConfigCliente(QStringLiteral("Servidor"), QString()), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(
        a->eventos->NomeRecurso(),
        QStringLiteral("ATEND1 - [%1]").arg(QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"))));

    // Several PONGs, more than one rediscovery interval long, without a rediscovery.
    registro.clear();
    ASSERT_TRUE(Espera([&] { return r.pongs() >= 20; }, 30000));
    EXPECT_FALSE(registro.contains(QStringLiteral("Reconectando.."))) << registro.join(u'\n').toStdString();

    // Killed and started again on the same ports: found again, PONGs again.
    s->mata();
    ASSERT_TRUE(Espera([&] { return !a->eventos->Pareado(); }));
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    const int antes = r.pongs();
    ASSERT_TRUE(Espera([&] { return a->eventos->isConnected() && r.pongs() > antes + 1; }, 30000))
        << registro.join(u'\n').toStdString();
    EXPECT_TRUE(registro.contains(QStringLiteral("Reconectando..")) ||
                registro.contains(QStringLiteral("Procurando Servidor..")));
    // Paired again: what it shows is read again.
    EXPECT_GE(ressincronias, 1);
}

// Two links started back to back: once both report themselves connected, what each sends at once
// reaches the other. A link used to report itself connected when its announcement was sent, and a
// message the relay handled before that announcement had no queue of the new link to go to.
TEST_F(ClienteTeste, LinksStartedBackToBackHearEachOtherAsSoonAsBothAreConnected) {
    IniciaServidor();
    const auto mensagem = [](const QString& valor) {
        return TMensagem{QStringLiteral("TESTE"), valor,
                         QStringLiteral("0"),     QStringLiteral("0"),
                         QStringLiteral("0"),     FormataCriadoEm(QDateTime::currentDateTime())};
    };
    // A few rounds: the lost message showed up in most of them.
    for (int volta = 0; volta < 3; ++volta) {
        SCOPED_TRACE(volta);
        auto a = NovoAgente(QStringLiteral("PRIMEIRO%1").arg(volta));
        auto b = NovoAgente(QStringLiteral("SEGUNDO%1").arg(volta));
        LigaEventos(*a);
        LigaEventos(*b);
        QString deA, deB;
        a->eventos->TrataMensagem = [&](const QString& t) { deA += t; };
        b->eventos->TrataMensagem = [&](const QString& t) { deB += t; };
        ASSERT_TRUE(Espera([&] { return a->eventos->isConnected() && b->eventos->isConnected(); }));
        const QString paraB = QStringLiteral("para-b-%1").arg(volta);
        const QString paraA = QStringLiteral("para-a-%1").arg(volta);
        ASSERT_TRUE(a->eventos->Envia(mensagem(paraB)));
        ASSERT_TRUE(b->eventos->Envia(mensagem(paraA)));
        EXPECT_TRUE(Espera([&] { return deB.contains(paraB); }, 5000)) << deB.toStdString();
        EXPECT_TRUE(Espera([&] { return deA.contains(paraA); }, 5000)) << deA.toStdString();
    }
}

// What an agent's program sends while its link has no relay (before the first pairing, and while
// the link is made again after a network blip) waits, from any thread, and reaches the other
// programs in order right after the link pairs and binds to the agent's session again: stamped
// with his user, as if it had gone at once (the relay and the monitor act on that stamp).
TEST_F(ClienteTeste, WhatItSendsWithoutARelayWaitsAndReachesTheOthersInOrderOnceItPairs) {
    IniciaServidor();
    const qint64 id = CriaUsuario(QStringLiteral("CARLA"), GeraHashSenha(QStringLiteral("s")));
    ASSERT_GT(id, 0);
    auto b = NovoAgente(QStringLiteral("ATEND2"));
    LigaEventos(*b, 300, 5000);
    QStringList deA; // what B hears from A: the value and the user of A's stamp
    b->eventos->TrataMensagem = [&](const QString& t) {
        TMensagem m;
        m.FromString(t);
        if (m.Tipo == QLatin1String("TESTE") &&
            ComputadorDoNomeCliente(m.Remetente) == QLatin1String("ATEND1"))
            deA << m.Valor + u'|' + m.UsuarioRemetente;
    };
    ASSERT_TRUE(Espera([&] { return b->eventos->isConnected(); }));
    const auto teste = [](const char* valor) {
        return TMensagem{QStringLiteral("TESTE"), QString::fromLatin1(valor),
                         QStringLiteral("0"),     QStringLiteral("0"),
                         QStringLiteral("0"),     FormataCriadoEm(QDateTime::currentDateTime())};
    };
    const auto de = [&](const char* valor) {
        return QStringLiteral("%1|%2").arg(QLatin1String(valor)).arg(id);
    };

    // A's link starts with no relay yet (it pairs once the server names it).
    auto a = NovoAgenteComoUsuario(QStringLiteral("ATEND1"), id);
    LigaEventos(*a, 300, 2000, {}, true);
    ASSERT_FALSE(a->eventos->Pareado());
    EXPECT_TRUE(a->eventos->Envia(teste("0")));
    EXPECT_EQ(a->eventos->Esperando(), 1);
    ASSERT_TRUE(Espera([&] { return !deA.isEmpty(); }));
    EXPECT_EQ(deA, QStringList{de("0")});
    ASSERT_TRUE(Espera([&] { return a->eventos->isConnected(); }));

    // The link drops; the client makes it again on its own.
    a->eventos->V2Profile().unpair();
    ASSERT_FALSE(a->eventos->Pareado());
    EXPECT_TRUE(a->eventos->Envia(teste("1")));
    std::thread outra([] { EnviaMensagemInterna(QStringLiteral("TESTE"), QStringLiteral("2"), 0, 0, 0); });
    outra.join();
    ASSERT_TRUE(Espera([&] { return a->eventos->Esperando() == 2; }));
    EXPECT_TRUE(a->eventos->Envia(teste("1"))); // the same again: it waits once
    EXPECT_TRUE(a->eventos->Envia(teste("3")));
    EXPECT_EQ(a->eventos->Esperando(), 3);
    ASSERT_TRUE(Espera([&] { return deA.size() >= 4; })) << deA.join(u' ').toStdString();
    EXPECT_EQ(deA, (QStringList{de("0"), de("1"), de("2"), de("3")}));
    EXPECT_EQ(a->eventos->Esperando(), 0);
    // Nothing is left behind for the next one.
    EXPECT_TRUE(a->eventos->Envia(teste("4")));
    ASSERT_TRUE(Espera([&] { return deA.size() >= 5; }));
    EXPECT_EQ(deA.last(), de("4"));

    const QString log = QString::fromUtf8(LeArquivo(PathAppData() + QStringLiteral("Logs/Log.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("Mensagem TESTE aguarda o pareamento."))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Mensagem TESTE descartada"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("mensagem descartada"))) << log.toStdString();
}

struct CasoRelayEstranho {
    const char* nome;
    bool mesmoTexto; // the manager's text is the group's
};

void PrintTo(const CasoRelayEstranho& c, std::ostream* os) {
    *os << c.nome;
}

class RelayEstranho : public ClienteTeste, public ::testing::WithParamInterface<CasoRelayEstranho> {};

TEST_P(RelayEstranho, IsNeverPairedAndServidorLeftAlone) {
    // No server: only a manager of another group answers on the discovery port, or one that shows
    // the group's text but cannot prove the group key.
    events::Manager outro;
    outro.setName(QStringLiteral("V2Manager"));
    outro.setText(GetParam().mesmoTexto ? grupo : QStringLiteral("OutroGrupo"));
    outro.setPassword(QStringLiteral("OutroGrupo"));
    events::Manager::Options o;
    o.bindAddress = QHostAddress(QHostAddress::LocalHost);
    o.port = 0;
    o.discoveryPort = portaEventos;
    ASSERT_TRUE(outro.start(o));

    Agente a;
    a.sessao.NomeComputador = QStringLiteral("ATEND1");
    QStringList registro;
    LigaEventos(a, 200, 600);
    QObject::connect(a.eventos.get(), &TComIntCliente::Registro, [&](const QString& l) { registro << l; });
    // Seen (logged) at least twice, through a rediscovery, never paired.
    ASSERT_TRUE(Espera([&] { return registro.filter(QStringLiteral("V2Manager - ")).size() >= 2; }));
    EXPECT_FALSE(a.eventos->Pareado());
    EXPECT_TRUE(outro.pairedPeers().isEmpty());
    EXPECT_EQ(LeConfigCliente(QStringLiteral("Servidor"), QString()), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(LeConfigCliente(QStringLiteral("Porta"), QString()), QString::number(s->porta));
}

INSTANTIATE_TEST_SUITE_P(Casos, RelayEstranho,
                         ::testing::Values(CasoRelayEstranho{"AnotherGroup", false},
                                           CasoRelayEstranho{"GroupTextWithoutTheKey", true}),
                         [](const ::testing::TestParamInfo<CasoRelayEstranho>& i) {
                             return std::string(i.param.nome);
                         });

// The client learns its relay over the agent's session with the server, never from the first
// discovery answer: before any log-in it pairs with nobody (a relay of the group that holds the
// secret and answers first gets not even a connection, nor does an answer that shows the relay's
// identifier from a port where nothing proves it); once the agent is in, it pairs with the relay the
// server names at once, from the answers it already has. A client started again pairs with that
// relay before the log-in, and a remembered relay that no longer answers gives way to the one the
// server names as soon as the agent is in (no rediscovery interval elapses in this test).
TEST_F(ClienteTeste, LearnsItsRelayOverTheSessionAndNeverPairsWithTheFirstAnswer) {
    IniciaServidor();
    GravaCfgCliente(0, QString()); // an agent's machine: no service password
    // The relay's identity as the server provisions it for the monitor beside it.
    const auto relayDoServidor = [&] {
        return QJsonDocument::fromJson(LeArquivo(s->pastaDados + QStringLiteral("/EventosMonitor")))
            .object()[u"relay"]
            .toString();
    };
    ASSERT_TRUE(Espera([&] { return !relayDoServidor().isEmpty(); }));
    const QString relay = relayDoServidor();
    // Its relay answers discovery (on a busy machine it may still be starting).
    ASSERT_TRUE(Espera([&] {
        events::Profile sonda;
        sonda.setDiscoveryTargets({{QHostAddress(QHostAddress::LocalHost), portaEventos}});
        QSignalSpy achados(&sonda, &events::Profile::managersDiscovered);
        sonda.discoverManagers(500);
        return achados.wait(2000) && !achados.at(0).at(0).value<QList<events::RemoteManager>>().isEmpty();
    }));

    events::Manager falso;
    falso.setName(QStringLiteral("V2Manager"));
    falso.setText(grupo);
    falso.setPassword(grupo);
    events::Manager::Options o;
    o.bindAddress = QHostAddress(QHostAddress::LocalHost);
    o.discoveryPort = 0;
    ASSERT_TRUE(falso.start(o));
    QSignalSpy recusasFalso(&falso, &events::Manager::pairingRefused);
    RespostaFalsa eco(relay);
    ASSERT_TRUE(eco.ok);
    const QList<events::DiscoveryTarget> alvos{{QHostAddress(QHostAddress::LocalHost), falso.discoveryPort()},
                                               {QHostAddress(QHostAddress::LocalHost), eco.portaDescoberta()},
                                               {QHostAddress(QHostAddress::LocalHost), portaEventos}};
    const auto liga = [&](Agente& a, QStringList& registro) {
        LigaEventos(a, 300, 600000, alvos);
        QObject::connect(a.eventos.get(), &TComIntCliente::Registro,
                         [&](const QString& l) { registro << l; });
    };

    // Before the log-in: the answers are seen, nobody is tried.
    auto a = NovoAgente(QStringLiteral("ATEND1"), QString());
    QStringList registroA;
    liga(*a, registroA);
    ASSERT_TRUE(Espera([&] {
        return registroA.contains(QStringLiteral("Aguardando a identidade do relay do servidor"));
    })) << registroA.join(u'\n').toStdString();
    EXPECT_EQ(registroA.filter(QStringLiteral("V2Manager - ")).size(), 3)
        << registroA.join(u'\n').toStdString();
    QTest::qWait(300);
    EXPECT_FALSE(a->eventos->Pareado());
    EXPECT_EQ(eco.conexoes, 0);
    EXPECT_EQ(recusasFalso.count(), 0);
    EXPECT_TRUE(LeRelayConhecido().isEmpty());

    // The agent logs in: the server names its relay, and the link pairs with it alone.
    ponte->responde = [](const QString&) { return IDYES; };
    ASSERT_EQ(ValidaUsuario(a->sessao, QStringLiteral("admin"), kSenhaAdminTeste), TResultadoLogin::Ok);
    ASSERT_TRUE(Espera([&] { return a->eventos->isConnected(); })) << registroA.join(u'\n').toStdString();
    EXPECT_EQ(a->eventos->V2Profile().pairedManager().identifier, relay);
    EXPECT_EQ(LeRelayConhecido(), relay);
    EXPECT_TRUE(falso.pairedPeers().isEmpty());
    EXPECT_EQ(recusasFalso.count(), 0);
    // Paired from the answers it had: no search after the first (before the log was listened to).
    EXPECT_EQ(registroA.count(QStringLiteral("Procurando Servidor..")), 0)
        << registroA.join(u'\n').toStdString();

    // Started again on this machine: the relay the server named, before any log-in.
    auto b = NovoAgente(QStringLiteral("ATEND2"), QString());
    QStringList registroB;
    liga(*b, registroB);
    ASSERT_TRUE(Espera([&] { return b->eventos->isConnected(); })) << registroB.join(u'\n').toStdString();
    EXPECT_EQ(b->eventos->V2Profile().pairedManager().identifier, relay);
    EXPECT_TRUE(falso.pairedPeers().isEmpty());

    // A remembered relay that is gone (the server was installed again): nothing before the
    // log-in, the relay the server names right after it.
    ASSERT_TRUE(GravaRelayConhecido(events::identityFromSeed(events::newIdentitySeed()).identifier));
    ASSERT_GT(CriaUsuario(QStringLiteral("DANI"), GeraHashSenha(QStringLiteral("d"))), 0);
    auto c = NovoAgente(QStringLiteral("ATEND3"), QString());
    QStringList registroC;
    liga(*c, registroC);
    ASSERT_TRUE(Espera([&] { return registroC.filter(QStringLiteral("V2Manager - ")).size() == 3; }));
    QTest::qWait(300);
    EXPECT_FALSE(c->eventos->Pareado());
    ASSERT_EQ(ValidaUsuario(c->sessao, QStringLiteral("dani"), QStringLiteral("d")), TResultadoLogin::Ok);
    ASSERT_TRUE(Espera([&] { return c->eventos->isConnected(); })) << registroC.join(u'\n').toStdString();
    EXPECT_EQ(c->eventos->V2Profile().pairedManager().identifier, relay);
    EXPECT_EQ(LeRelayConhecido(), relay);
    // Paired from the answers it had: no search after the first (before the log was listened to).
    EXPECT_EQ(registroC.count(QStringLiteral("Procurando Servidor..")), 0)
        << registroC.join(u'\n').toStdString();
    EXPECT_TRUE(falso.pairedPeers().isEmpty());
    EXPECT_EQ(recusasFalso.count(), 0);
}

// When every answer that showed the server's relay fails to prove it (the real one missed the
// round: the server was busy), the client searches again within seconds, not after the long
// reconnection interval, and pairs with the real relay.
TEST_F(ClienteTeste, AFailedPairingWithTheOnlyAnswerSearchesAgainSoon) {
    IniciaServidor();
    GravaCfgCliente(0, QString());
    ASSERT_TRUE(Espera([&] {
        return !QJsonDocument::fromJson(LeArquivo(s->pastaDados + QStringLiteral("/EventosMonitor")))
                    .object()[u"relay"]
                    .toString()
                    .isEmpty();
    }));
    const QString relay =
        QJsonDocument::fromJson(LeArquivo(s->pastaDados + QStringLiteral("/EventosMonitor")))
            .object()[u"relay"]
            .toString();
    ASSERT_TRUE(GravaRelayConhecido(relay));
    // An answer that shows the relay's identifier from a port that closes every connection.
    RespostaFalsa eco(relay);
    ASSERT_TRUE(eco.ok);

    // The server stops answering for the first round.
    auto a = NovoAgente(QStringLiteral("ATEND1"), QString());
    const qint64 pid = s->processo->processId();
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    QStringList registro;
    LigaEventos(*a, 300, 600000,
                {{QHostAddress(QHostAddress::LocalHost), eco.portaDescoberta()},
                 {QHostAddress(QHostAddress::LocalHost), portaEventos}});
    QObject::connect(a->eventos.get(), &TComIntCliente::Registro, [&](const QString& l) { registro << l; });
    const bool recusado =
        Espera([&] { return !registro.filter(QStringLiteral("Pareamento recusado")).isEmpty(); });
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    ASSERT_TRUE(recusado) << registro.join(u'\n').toStdString();
    EXPECT_EQ(registro.filter(QStringLiteral("V2Manager - ")).size(), 1)
        << registro.join(u'\n').toStdString();

    ASSERT_TRUE(Espera([&] { return a->eventos->isConnected(); })) << registro.join(u'\n').toStdString();
    EXPECT_EQ(a->eventos->V2Profile().pairedManager().identifier, relay);
    EXPECT_EQ(registro.count(QStringLiteral("Procurando Servidor..")), 1)
        << registro.join(u'\n').toStdString();
}

// The relay's identity is told only on a session: without one the service answers 403.
TEST_F(ClienteTeste, TheRelaysIdentityNeedsASession) {
    IniciaServidor();
    rest::Client semConta(*s->modelo, QStringLiteral("127.0.0.1"), s->porta);
    EXPECT_FALSE(semConta.callMethod(QStringLiteral("RelayEventos"), QByteArray("{}")));
    EXPECT_TRUE(semConta.lastErrorText().contains(QLatin1String("403")))
        << semConta.lastErrorText().toStdString();
}

TEST_F(ClienteTeste, ASecondLoginOfTheSameUserEndsTheFirstClientAndOneSessionRowRemains) {
    IniciaServidor();
    const qint64 id = CriaUsuario(QStringLiteral("CARLA"), GeraHashSenha(QStringLiteral("s")));
    ASSERT_GT(id, 0);
    TRegistroTelas telas;

    auto a = NovoAgente(QStringLiteral("ATEND1"));
    LigaEventos(*a, 300, 5000);
    TPrincipalCliente principalA(a->sessao, telas);
    bool aTerminou = false;
    QStringList avisosA;
    a->eventos->TrataMensagem = [&](const QString& t) {
        try {
            principalA.TrataMensagemInterna(t);
        } catch (const ui::TerminateRequested&) {
            aTerminou = true;
        }
    };
    ASSERT_TRUE(Espera([&] { return a->eventos->isConnected(); }));
    ponte->responde = [](const QString&) { return IDYES; };
    ASSERT_EQ(ValidaUsuario(a->sessao, QStringLiteral("carla"), QStringLiteral("s")), TResultadoLogin::Ok);

    auto b = NovoAgente(QStringLiteral("ATEND2"));
    LigaEventos(*b, 300, 5000);
    TPrincipalCliente principalB(b->sessao, telas);
    bool bTerminou = false;
    b->eventos->TrataMensagem = [&](const QString& t) {
        try {
            principalB.TrataMensagemInterna(t);
        } catch (const ui::TerminateRequested&) {
            bTerminou = true;
        }
    };
    ASSERT_TRUE(Espera([&] { return b->eventos->isConnected(); }));
    ponte->textos.clear();
    DefineModuloDados(b->dm.get());
    ASSERT_EQ(ValidaUsuario(b->sessao, QStringLiteral("CARLA"), QStringLiteral("s")), TResultadoLogin::Ok);
    EXPECT_EQ(ponte->textos.value(0),
              QStringLiteral("Seu usuário já está logado! Deseja derrubar a conexão?"));

    // A asks to end once the server confirms that its session row is gone (a job).
    ASSERT_TRUE(Espera([&] { return aTerminou || !ponte->terminations().empty(); }));
    EXPECT_TRUE(ponte->textos.contains(QStringLiteral("Você foi deslogado pelo computador ATEND2!")));
    // B heard its own broadcast and kept running.
    QTest::qWait(500);
    EXPECT_FALSE(bTerminou);
    EXPECT_EQ(ponte->terminations().size(), 1u);

    auto linhas =
        admin->select(TSQLUsuariosLogados::Def(), {QStringLiteral("ID"), QStringLiteral("Computador")},
                      QStringLiteral("IDUsuario=?"), {id});
    ASSERT_TRUE(linhas);
    ASSERT_EQ(linhas->rowCount(), 1);
    EXPECT_EQ(linhas->value(0, 0).toLongLong(), b->sessao.IDSessao);
    EXPECT_EQ(linhas->value(0, 1).toString(), QStringLiteral("ATEND2"));

    // Closing B removes B's own row (the ID its insert returned).
    principalB.Encerra(1000);
    linhas = admin->select(TSQLUsuariosLogados::Def(), {QStringLiteral("ID")}, QStringLiteral("ID>?"), {0});
    ASSERT_TRUE(linhas);
    EXPECT_EQ(linhas->rowCount(), 0);
}

// A log-off waits for its sender's link (the relay link was down when the agent logged in there),
// and by then the user may have logged in again elsewhere: the late log-off still ends the session
// it dropped, and leaves the one that began after its sender's.
TEST_F(ClienteTeste, ALateLogOffEndsTheSessionItDroppedAndNotALaterOne) {
    IniciaServidor();
    const qint64 id = CriaUsuario(QStringLiteral("CARLA"), GeraHashSenha(QStringLiteral("s")));
    ASSERT_GT(id, 0);
    TRegistroTelas telas;
    ponte->responde = [](const QString&) { return IDYES; };
    const auto ouve = [&](Agente& x, TPrincipalCliente& principal) {
        x.eventos->TrataMensagem = [&principal](const QString& t) {
            try {
                principal.TrataMensagemInterna(t);
            } catch (const ui::TerminateRequested&) {
            }
        };
    };

    // A: the first session, its link up.
    auto a = NovoAgente(QStringLiteral("ATEND1"));
    LigaEventos(*a, 300, 5000);
    TPrincipalCliente principalA(a->sessao, telas);
    ouve(*a, principalA);
    ASSERT_TRUE(Espera([&] { return a->eventos->isConnected(); }));
    ASSERT_EQ(ValidaUsuario(a->sessao, QStringLiteral("carla"), QStringLiteral("s")), TResultadoLogin::Ok);

    // B logs in with no relay (its discovery finds nobody): A's row goes, the log-off waits.
    auto b = NovoAgente(QStringLiteral("ATEND2"));
    LigaEventos(*b, 300, 600000, {{QHostAddress(QHostAddress::LocalHost), PortaUdpLivre()}});
    ASSERT_EQ(ValidaUsuario(b->sessao, QStringLiteral("carla"), QStringLiteral("s")), TResultadoLogin::Ok);
    EXPECT_FALSE(b->eventos->Pareado());
    EXPECT_EQ(b->eventos->Esperando(), 1);

    // C logs in after B (B's row goes; what C tells B is lost, B has no link); A hears C and ends.
    auto c = NovoAgente(QStringLiteral("ATEND3"));
    LigaEventos(*c, 300, 5000);
    TPrincipalCliente principalC(c->sessao, telas);
    ouve(*c, principalC);
    ASSERT_TRUE(Espera([&] { return c->eventos->isConnected(); }));
    ASSERT_EQ(ValidaUsuario(c->sessao, QStringLiteral("carla"), QStringLiteral("s")), TResultadoLogin::Ok);
    ASSERT_TRUE(Espera([&] {
        return ponte->textos.contains(QStringLiteral("Você foi deslogado pelo computador ATEND3!"));
    }));

    // B's link comes back: its log-off goes out late. A, whose row it dropped, is told again; C
    // began later and keeps running.
    DefineModuloDados(b->dm.get());
    b->eventos->V2Profile().setDiscoveryTargets({{QHostAddress(QHostAddress::LocalHost), portaEventos}});
    b->eventos->ConectaManager();
    const QString log = PathAppData() + QStringLiteral("Logs/Log.txt");
    ASSERT_TRUE(Espera([&] {
        return QString::fromUtf8(LeArquivo(log))
            .contains(
                QStringLiteral("DESLOGA_USUARIO do computador ATEND2 ignorada: esta sessão começou depois"));
    })) << LeArquivo(log).toStdString();
    ASSERT_TRUE(Espera([&] {
        return ponte->textos.contains(QStringLiteral("Você foi deslogado pelo computador ATEND2!"));
    }));
    EXPECT_EQ(ponte->textos.count(QStringLiteral("Você foi deslogado pelo computador ATEND2!")), 1);
    EXPECT_EQ(ponte->terminations().size(), 2u); // A, once for each log-off
    EXPECT_EQ(b->eventos->Esperando(), 0);
    auto linhas =
        admin->select(TSQLUsuariosLogados::Def(), {QStringLiteral("ID"), QStringLiteral("Computador")},
                      QStringLiteral("IDUsuario=?"), {id});
    ASSERT_TRUE(linhas);
    ASSERT_EQ(linhas->rowCount(), 1);
    EXPECT_EQ(linhas->value(0, 0).toLongLong(), c->sessao.IDSessao);
    EXPECT_EQ(linhas->value(0, 1).toString(), QStringLiteral("ATEND3"));
    // The windows' logic goes before the links.
    a->eventos->TrataMensagem = nullptr;
    c->eventos->TrataMensagem = nullptr;
}

TEST_F(ClienteTeste, DecliningToDropTheOtherSessionKeepsItAndWritesNothing) {
    IniciaServidor();
    const qint64 id = CriaUsuario(QStringLiteral("CARLA"), GeraHashSenha(QStringLiteral("s")));
    auto a = NovoAgente(QStringLiteral("ATEND1"));
    ponte->responde = [](const QString&) { return IDYES; };
    ASSERT_EQ(ValidaUsuario(a->sessao, QStringLiteral("CARLA"), QStringLiteral("s")), TResultadoLogin::Ok);
    auto b = NovoAgente(QStringLiteral("ATEND2"));
    ponte->responde = [](const QString&) { return IDNO; };
    EXPECT_EQ(ValidaUsuario(b->sessao, QStringLiteral("CARLA"), QStringLiteral("s")),
              TResultadoLogin::NaoDerrubou);
    auto linhas = admin->select(TSQLUsuariosLogados::Def(), {QStringLiteral("ID")},
                                QStringLiteral("IDUsuario=?"), {id});
    ASSERT_TRUE(linhas);
    ASSERT_EQ(linhas->rowCount(), 1);
    EXPECT_EQ(linhas->value(0, 0).toLongLong(), a->sessao.IDSessao);
}

namespace {

// A program of the group in this process that pairs with the relay and announces `nome`.
std::unique_ptr<events::Profile> OutroPrograma(quint16 porta, const QString& grupo, const QString& nome) {
    auto p = std::make_unique<events::Profile>();
    p->setDiscoveryTargets({{QHostAddress(QHostAddress::LocalHost), porta}});
    p->subscribe(nome);
    events::Profile* bruto = p.get();
    QObject::connect(bruto, &events::Profile::managersDiscovered,
                     [bruto, grupo](const QList<events::RemoteManager>& lista) {
                         // The relay may not be up yet: ask again.
                         if (lista.isEmpty())
                             bruto->discoverManagers(300);
                         else
                             bruto->pairManager(lista.first(), grupo);
                     });
    p->discoverManagers(300);
    if (!Espera([&] { return bruto->isPaired(); }))
        return p;
    QSignalSpy valores(bruto, &events::Profile::resourceReceived);
    p->sendString(TipoMensagem::CRIA_PROFILE,
                  TMensagem{QString(TipoMensagem::CRIA_PROFILE), nome, "0", "0", "0", "01/02/2026 10:00:00"}
                      .ToString());
    // Its own event comes back once the announcement is in place.
    p->sendString(QStringLiteral("MARCA"), QStringLiteral("m"));
    Espera([&] { return !valores.isEmpty(); });
    return p;
}

} // namespace

// Another program took this computer's name for the day first: the client is told, announces an
// equivalent name and hears the others all the same.
TEST_F(ClienteTeste, AClientWhoseNameIsTakenGetsAnEquivalentThatIsHeard) {
    IniciaServidor();
    const QString nome =
        QStringLiteral("ATEND1 - [%1]").arg(QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")));
    auto posseiro = OutroPrograma(portaEventos, grupo, nome);
    ASSERT_TRUE(posseiro->isPaired());

    auto a = NovoAgente(QStringLiteral("ATEND1"));
    LigaEventos(*a, 300, 5000);
    QStringList recebidos;
    a->eventos->TrataMensagem = [&](const QString& t) { recebidos << t; };
    ASSERT_TRUE(Espera([&] { return a->eventos->isConnected(); }));
    EXPECT_EQ(a->eventos->NomeRecurso(), nome + QStringLiteral(" 2"));

    auto b = NovoAgente(QStringLiteral("ATEND2"));
    LigaEventos(*b, 300, 5000);
    ASSERT_TRUE(Espera([&] { return b->eventos->isConnected(); }));
    ASSERT_TRUE(b->eventos->Envia(TMensagem{QStringLiteral("TESTE"), QStringLiteral("para-todos"), "0", "0",
                                            "0", FormataCriadoEm(QDateTime::currentDateTime())}));
    EXPECT_TRUE(Espera([&] { return recebidos.join(u'|').contains(QStringLiteral("para-todos")); }));
}

// A log-off reaches the main window only from the client of the computer it names (or the
// server), over a link bound to the user's session: a program of the group whose link is bound to
// no session is refused by the relay, whatever computer it names.
TEST_F(ClienteTeste, AForgedLogOffIsIgnored) {
    IniciaServidor();
    auto a = NovoAgente(QStringLiteral("ATEND1"));
    LigaEventos(*a, 300, 5000);
    QStringList recebidos;
    a->eventos->TrataMensagem = [&](const QString& t) { recebidos << t; };
    ASSERT_TRUE(Espera([&] { return a->eventos->isConnected(); }));
    const QString hoje = QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
    auto forjador = OutroPrograma(portaEventos, grupo, QStringLiteral("PC9 - [%1]").arg(hoje));
    ASSERT_TRUE(forjador->isPaired());
    const auto desloga = [](const QString& computador) {
        return TMensagem{
            QString(TipoMensagem::DESLOGA_USUARIO), computador, "0", "1", "1", "01/02/2026 10:00:00"}
            .ToString();
    };
    forjador->sendString(TipoMensagem::DESLOGA_USUARIO, desloga(QStringLiteral("ATEND2")));
    forjador->sendString(TipoMensagem::DESLOGA_USUARIO, desloga(QStringLiteral("PC9")));
    forjador->sendString(
        QStringLiteral("MARCA"),
        TMensagem{QStringLiteral("MARCA"), "fim", "0", "0", "0", "01/02/2026 10:00:00"}.ToString());
    ASSERT_TRUE(Espera([&] { return recebidos.join(u'|').contains(QStringLiteral("Valor=\"fim\"")); }));
    EXPECT_FALSE(recebidos.join(u'|').contains(QStringLiteral("DESLOGA_USUARIO")));
    EXPECT_EQ(s->log().count(QStringLiteral("DESLOGA_USUARIO do usuário 1 recusada")), 2)
        << s->log().toStdString();
}
