// The event relay of a real VDesk_Servidor process on 127.0.0.1 (discovery on loopback) against
// peers that know the group secret but not the rules: one that pairs under another profile's
// identifier or takes over a name, one that never reads, one that sends frames far larger than any
// message, and one that floods the relay with small frames. Each loop here is bounded and ends by
// itself.
#include "server/servidor_teste.h"
#include "server/sessao_crua.h"

#include "common/untComInt_Comum.h"
#include "platform/events/Channel.h"
#include "platform/events/Manager.h"
#include "platform/events/Profile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <thread>

namespace {

bool Espera(const std::function<bool()>& condicao, int ms = 20000) {
    return QTest::qWaitFor(condicao, ms);
}

QString Mensagem(const QString& tipo, const QString& valor) {
    return TMensagem{tipo, valor, "0", "0", "0", "01/02/2026 10:00:00"}.ToString();
}

// Peak resident memory of a process, in KiB (0 when unknown).
qint64 PicoMemoriaKiB(qint64 pid) {
    const QByteArray status = LeArquivo(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& linha : status.split('\n')) {
        if (linha.startsWith("VmHWM:"))
            return linha.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// A profile end driven by hand over a blocking socket, without an event loop: it pairs as a
// profile would, then writes frames and reads only when the test says so. Reads and writes give up
// after 15 s.
class PerfilCru {
public:
    explicit PerfilCru(quint16 porta, int bufferRecepcao = 0, int bufferEnvio = 0,
                       const char* origem = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (origem) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, origem, &local.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        if (bufferRecepcao > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bufferRecepcao, sizeof bufferRecepcao);
        if (bufferEnvio > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bufferEnvio, sizeof bufferEnvio);
        const timeval limite{15, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limite, sizeof limite);
        sockaddr_in endereco{};
        endereco.sin_family = AF_INET;
        endereco.sin_port = htons(porta);
        endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        conectado_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0;
    }
    ~PerfilCru() { ::close(fd_); }
    PerfilCru(const PerfilCru&) = delete;
    PerfilCru& operator=(const PerfilCru&) = delete;

    // Answers the challenge under `identidade`, signing with `assinante`'s key (by default its
    // own); the manager's answer ("paired", "refused") or "" when the link ended first.
    QString pareia(const QString& senha, const events::Identity& identidade,
                   const events::Identity* assinante = nullptr) {
        const std::optional<QJsonObject> desafio = leQuadro();
        if (!conectado_ || !desafio)
            return {};
        const events::PairingAnswer resposta_ =
            events::answerChallenge(*desafio, senha, identidade, assinante ? *assinante : identidade, "cru");
        envia(resposta_.hello);
        const std::optional<QJsonObject> provado = leQuadro();
        if (!provado || (*provado)["t"].toString() != QLatin1String("proven") ||
            !events::managerSigned(*provado, (*desafio)["manager"].toString(), resposta_))
            return {};
        envia(resposta_.message);
        const events::PairingProofs provas = resposta_.proofs;
        const std::optional<QJsonObject> resposta = leQuadro();
        const QString tipo = resposta ? (*resposta)["t"].toString() : QString();
        if (tipo == QLatin1String("paired"))
            chave_ = provas.sessionKey;
        return tipo;
    }
    QString pareia(const QString& senha) { return pareia(senha, identidade_); }

    QByteArray quadro(const QJsonObject& mensagem) {
        return events::encodeFrame(mensagem, chave_, events::Channel::Side::Profile,
                                   chave_.isEmpty() ? 0 : sequencia_++);
    }
    bool envia(const QJsonObject& mensagem) { return escreve(quadro(mensagem)); }
    QByteArray quadroTexto(const QString& dica, const QString& texto) {
        return quadro({{"t", "string"}, {"hint", dica}, {"value", texto}});
    }
    bool enviaTexto(const QString& dica, const QString& texto) { return escreve(quadroTexto(dica, texto)); }
    // Subscribes to `nome` and announces it.
    bool anuncia(const QString& nome) {
        return envia({{"t", "subscribe"}, {"resource", nome}}) &&
               enviaTexto(TipoMensagem::CRIA_PROFILE, Mensagem(TipoMensagem::CRIA_PROFILE, nome));
    }

    bool escreve(const QByteArray& bytes) {
        qsizetype feito = 0;
        while (feito < bytes.size()) {
            const ssize_t n =
                ::send(fd_, bytes.constData() + feito, size_t(bytes.size() - feito), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            feito += n;
        }
        return true;
    }
    // Writes without waiting while the connection takes it; how many bytes went.
    qsizetype escreveSemEsperar(const QByteArray& bytes) {
        qsizetype feito = 0;
        while (feito < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.constData() + feito, size_t(bytes.size() - feito),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                break;
            feito += n;
        }
        return feito;
    }

    // The next frame's JSON (a keyed frame opened with the session key); nothing when the link
    // ended, nothing came in time or the frame does not open.
    std::optional<QJsonObject> leQuadro() {
        QByteArray cabecalho;
        if (!le(cabecalho, 4))
            return std::nullopt;
        QByteArray carga;
        if (!le(carga, qFromBigEndian<quint32>(cabecalho.constData())))
            return std::nullopt;
        if (!chave_.isEmpty()) {
            const std::optional<QByteArray> json =
                events::decodeFramePayload(carga, chave_, events::Channel::Side::Manager, recebidos_++);
            if (!json)
                return std::nullopt;
            carga = *json;
        }
        return QJsonDocument::fromJson(carga).object();
    }
    // Raw bytes as they come (for a reader on another thread); <= 0 when the link ended.
    ssize_t leBytes(char* destino, size_t tamanho) { return ::recv(fd_, destino, tamanho, 0); }
    // Ends the connection both ways (a reader blocked on it returns).
    void encerra() { ::shutdown(fd_, SHUT_RDWR); }
    // Whether the manager closed the link already (nothing waits to be read).
    bool fechouJa() {
        char byte;
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
    // Reads until the manager closes the link; false when it did not within 15 s.
    bool esperaFechar() {
        char bloco[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, bloco, sizeof bloco, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
            if (n < 0)
                return false;
        }
    }

    events::Identity identidade_ = events::identityFromSeed(events::newIdentitySeed());

private:
    bool le(QByteArray& destino, qint64 tamanho) {
        destino.resize(tamanho);
        qint64 feito = 0;
        while (feito < tamanho) {
            const ssize_t n = ::recv(fd_, destino.data() + feito, size_t(tamanho - feito), 0);
            if (n <= 0)
                return false;
            feito += n;
        }
        return true;
    }

    int fd_ = -1;
    bool conectado_ = false;
    QByteArray chave_;
    quint64 sequencia_ = 0;
    quint64 recebidos_ = 0;
};

class RelayHostilTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prepara();
        ASSERT_TRUE(s->inicia()) << s->log().toStdString();
        Descobre();
    }
    // The server's folders and settings, before it starts.
    void Prepara() {
        ASSERT_TRUE(raiz.isValid());
        s = std::make_unique<ServidorTeste>(raiz.path(), QStringLiteral("h"));
        portaDescoberta = PortaUdpLivre();
        grupo = QStringLiteral("Grupo-%1").arg(portaDescoberta);
        s->gravaIniPadrao();
        GravaArquivo(s->pastaPrograma + QStringLiteral("/tsl.cfg"),
                     QStringLiteral("ProfileGrupo=%1\nPortaDescobertaEventos=%2\n"
                                    "EnderecoDescobertaEventos=127.0.0.1\nNaoAbreMonitorAutomaticamente=1\n")
                         .arg(grupo)
                         .arg(portaDescoberta)
                         .toUtf8());
    }
    // The monitor's identity, as the server provisions it in its data folder.
    QByteArray SementeMonitor() const {
        const QJsonObject eventos =
            QJsonDocument::fromJson(LeArquivo(s->pastaDados + QStringLiteral("/EventosMonitor"))).object();
        return QByteArray::fromBase64(eventos["monitor"].toString().toLatin1());
    }
    QString RelayProvisionado() const {
        return QJsonDocument::fromJson(LeArquivo(s->pastaDados + QStringLiteral("/EventosMonitor")))
            .object()["relay"]
            .toString();
    }
    // The relay, found the way the programs find it.
    void Descobre() {
        gerente = {};
        events::Profile procura;
        procura.setDiscoveryTargets({{QHostAddress(QHostAddress::LocalHost), portaDescoberta}});
        QSignalSpy achados(&procura, &events::Profile::managersDiscovered);
        for (int tentativa = 0; tentativa < 20 && gerente.port == 0; ++tentativa) {
            achados.clear();
            procura.discoverManagers(300);
            ASSERT_TRUE(Espera([&] { return achados.count() == 1; }));
            for (const auto& m : achados.at(0).at(0).value<QList<events::RemoteManager>>())
                gerente = m;
        }
        ASSERT_NE(gerente.port, 0);
    }
    void TearDown() override { s->mata(); }

    // A program of the group in this process: pairs (with the identity of `semente` when given),
    // subscribes to `nome` and announces it.
    struct Perfil {
        std::unique_ptr<events::Profile> perfil = std::make_unique<events::Profile>();
        std::unique_ptr<QSignalSpy> valores;
        // The items received, without the relay's stamp.
        QStringList itens() const {
            static const QRegularExpression carimbo(
                R"(^Remetente="(?:[^"\\]|\\.)*";IDRemetente="[^"]*";UsuarioRemetente="[^"]*";)");
            QStringList lista;
            for (const QList<QVariant>& chamada : *valores) {
                for (QString item : SeparaListaMensagens(chamada.at(1).toString()))
                    lista << item.remove(carimbo);
            }
            return lista;
        }
        // The items as received.
        QStringList carimbados() const {
            QStringList lista;
            for (const QList<QVariant>& chamada : *valores)
                lista << SeparaListaMensagens(chamada.at(1).toString());
            return lista;
        }
        bool envia(const QString& tipo, const QString& valor) {
            return perfil->sendString(tipo, Mensagem(tipo, valor));
        }
    };
    std::unique_ptr<Perfil> Conecta(const QString& nome, const QByteArray& semente = {}) {
        auto p = std::make_unique<Perfil>();
        p->perfil->setText(QStringLiteral("V2Profile"));
        if (!semente.isEmpty())
            p->perfil->setIdentitySeed(semente);
        p->perfil->subscribe(nome);
        p->valores = std::make_unique<QSignalSpy>(p->perfil.get(), &events::Profile::resourceReceived);
        QSignalSpy pareou(p->perfil.get(), &events::Profile::paired);
        p->perfil->pairManager(gerente, grupo);
        EXPECT_TRUE(Espera([&] { return pareou.count() == 1; }));
        p->envia(TipoMensagem::CRIA_PROFILE, nome);
        return p;
    }
    // `p` received an event of its own: the relay handled everything it sent before.
    bool Sincroniza(Perfil& p, const QString& marca) {
        p.envia(QStringLiteral("MARCA"), marca);
        return Espera([&] { return p.itens().contains(Mensagem(QStringLiteral("MARCA"), marca)); });
    }

    QTemporaryDir raiz;
    std::unique_ptr<ServidorTeste> s;
    QString grupo;
    quint16 portaDescoberta = 0;
    events::RemoteManager gerente;
};

} // namespace

// Nobody evicts the monitor by pairing under its identifier, nor takes its name, while it is
// paired or after its link dropped; the monitor started again (the same identity) has it back.
TEST_F(RelayHostilTest, TheMonitorsNameStaysWithTheMonitor) {
    const QByteArray sementeMonitor = SementeMonitor();
    ASSERT_EQ(sementeMonitor.size(), events::kIdentitySeedBytes);
    auto monitor = Conecta(QStringLiteral("MONITOR"), sementeMonitor);
    ASSERT_TRUE(Sincroniza(*monitor, QStringLiteral("1")));

    // The group secret and the monitor's identifier, without the monitor's key.
    events::Identity alheia;
    alheia.identifier = monitor->perfil->identifier();
    const events::Identity outraChave = events::identityFromSeed(events::newIdentitySeed());
    for (const events::Identity* assinante : {static_cast<const events::Identity*>(&alheia), &outraChave}) {
        PerfilCru impostor(gerente.port);
        EXPECT_EQ(impostor.pareia(grupo, alheia, assinante), QStringLiteral("refused"));
    }
    ASSERT_TRUE(Sincroniza(*monitor, QStringLiteral("2")));
    EXPECT_TRUE(monitor->perfil->isPaired());

    // Another program that announces "MONITOR" gets nothing meant for the monitor.
    auto intruso = Conecta(QStringLiteral("MONITOR"));
    intruso->envia(TipoMensagem::NOVO_EMAIL, QStringLiteral("1"));
    ASSERT_TRUE(Espera([&] { return monitor->itens().contains(Mensagem(TipoMensagem::NOVO_EMAIL, "1")); }));
    EXPECT_TRUE(s->log().contains(QStringLiteral("anúncio de \"MONITOR\" recusado")));

    // The monitor's link drops: the name waits for it.
    monitor.reset();
    ASSERT_TRUE(Espera([&] { return s->log().contains(QStringLiteral("(V2Profile) encerrada:")); }))
        << s->log().toStdString();
    auto testemunha = Conecta(QStringLiteral("TESTEMUNHA"));
    ASSERT_TRUE(Sincroniza(*testemunha, QStringLiteral("w")));
    intruso->envia(TipoMensagem::CRIA_PROFILE, QStringLiteral("MONITOR"));
    intruso->envia(TipoMensagem::NOVA_TAREFA, QStringLiteral("PC-2"));
    ASSERT_TRUE(
        Espera([&] { return testemunha->itens().contains(Mensagem(TipoMensagem::NOVA_TAREFA, "PC-2")); }));
    ASSERT_TRUE(Sincroniza(*testemunha, QStringLiteral("3")));

    // The monitor started again, with the identity it keeps: its queue and resource are its own.
    auto devolta = Conecta(QStringLiteral("MONITOR"), sementeMonitor);
    ASSERT_TRUE(Sincroniza(*devolta, QStringLiteral("4")));
    intruso->envia(TipoMensagem::NOVO_EMAIL, QStringLiteral("2"));
    ASSERT_TRUE(Espera([&] { return devolta->itens().contains(Mensagem(TipoMensagem::NOVO_EMAIL, "2")); }));
    ASSERT_TRUE(Sincroniza(*testemunha, QStringLiteral("5")));
    // Only the notices that its announcements were refused.
    EXPECT_TRUE(intruso->itens().filter(QRegularExpression("^(?!NOME_RECUSADO$)")).isEmpty())
        << intruso->itens().join('|').toStdString();
}

// A subscriber that never reads: its outgoing queue fills up to the bound and it is dropped (the
// server says so in its log); the others keep receiving, and the server's memory stays small.
TEST_F(RelayHostilTest, APeerThatDoesNotReadIsDroppedAndTheOthersGoOn) {
    auto leitor = Conecta(QStringLiteral("LEITOR"));
    ASSERT_TRUE(Sincroniza(*leitor, QStringLiteral("1")));
    PerfilCru surdo(gerente.port, 4096);
    ASSERT_EQ(surdo.pareia(grupo), QStringLiteral("paired"));
    ASSERT_TRUE(surdo.anuncia(QStringLiteral("SURDO")));

    const QString corpo(200 * 1024, QLatin1Char('x'));
    const QString motivo = QStringLiteral("encerrada: the peer does not read what is sent to it");
    int enviados = 0;
    while (enviados < 400 && !s->log().contains(motivo)) {
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(leitor->envia(TipoMensagem::NOVO_EMAIL, QString::number(++enviados) + corpo));
        // The reader had them all: the relay queued them for the peer that does not read too.
        const QString ultimo = QString::number(enviados) + QStringLiteral("xxx");
        ASSERT_TRUE(Espera([&] {
            return !leitor->valores->isEmpty() && leitor->valores->last().at(1).toString().contains(ultimo);
        }));
    }
    EXPECT_TRUE(s->log().contains(motivo)) << "after " << enviados << " events of 200 KiB";
    EXPECT_LT(enviados, 400);
    ASSERT_TRUE(Sincroniza(*leitor, QStringLiteral("2")));
    EXPECT_TRUE(leitor->perfil->isPaired());
    EXPECT_TRUE(surdo.esperaFechar());
    EXPECT_LT(PicoMemoriaKiB(s->processo->processId()), 400 * 1024);
}

struct CasoQuadro {
    const char* nome;
    qint64 tamanho;   // a well-formed event of this size, or
    qint64 anunciado; // a header announcing this many bytes
    qint64 enviado;   // followed by these
};

void PrintTo(const CasoQuadro& caso, std::ostream* os) {
    *os << caso.nome;
}

class RelayQuadroGrandeTest : public RelayHostilTest, public ::testing::WithParamInterface<CasoQuadro> {};

// A frame larger than any message of the programs ends the link before the server takes it in.
TEST_P(RelayQuadroGrandeTest, AFrameLargerThanAnyMessageEndsTheLink) {
    auto leitor = Conecta(QStringLiteral("LEITOR"));
    ASSERT_TRUE(Sincroniza(*leitor, QStringLiteral("1")));
    PerfilCru grande(gerente.port);
    ASSERT_EQ(grande.pareia(grupo), QStringLiteral("paired"));
    ASSERT_TRUE(grande.anuncia(QStringLiteral("GRANDE")));
    QByteArray quadro;
    if (GetParam().tamanho) {
        quadro = grande.quadroTexto(TipoMensagem::NOVO_EMAIL, QString(GetParam().tamanho, QLatin1Char('x')));
    } else {
        quadro = QByteArray(4, Qt::Uninitialized);
        qToBigEndian(quint32(GetParam().anunciado), quadro.data());
        quadro += QByteArray(GetParam().enviado, 'x');
    }
    grande.escreve(quadro); // the server may close before it took all
    EXPECT_TRUE(grande.esperaFechar());
    EXPECT_TRUE(Espera([&] { return s->log().contains(QStringLiteral("(cru) encerrada: frame too large")); }))
        << s->log().toStdString();
    ASSERT_TRUE(Sincroniza(*leitor, QStringLiteral("2")));
    EXPECT_EQ(leitor->itens().filter(QStringLiteral("NOVO_EMAIL")).size(), 0);
    EXPECT_LT(PicoMemoriaKiB(s->processo->processId()), 400 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Casos, RelayQuadroGrandeTest,
                         ::testing::Values(CasoQuadro{"EventOf300KiB", 300 * 1024, 0, 0},
                                           CasoQuadro{"Announces64MiB", 0, 64 * 1024 * 1024,
                                                      4 * 1024 * 1024}),
                         [](const auto& info) { return std::string(info.param.nome); });

// One peer's backlog of small frames does not hold another's round trip: both links are ready at
// once (the server was paused while they were filled), and the other's PING is answered after at
// most a few turns' budget of the flood, not after the whole backlog.
TEST_F(RelayHostilTest, AFloodOfSmallFramesDoesNotHoldAnotherPeersRoundTrip) {
    PerfilCru inundador(gerente.port, 0, 4 * 1024 * 1024);
    ASSERT_EQ(inundador.pareia(grupo), QStringLiteral("paired"));
    PerfilCru outro(gerente.port);
    ASSERT_EQ(outro.pareia(grupo), QStringLiteral("paired"));
    ASSERT_TRUE(outro.anuncia(QStringLiteral("OUTRO")));
    // The announcement is in place once an event of its own comes back.
    ASSERT_TRUE(outro.enviaTexto(QStringLiteral("MARCA"), QStringLiteral("m")));
    ASSERT_TRUE(outro.leQuadro().has_value());

    // The flood: bare events (each goes to the other's queue, numbered), written while the server
    // is paused until the connection takes no more.
    QByteArray inundacao;
    for (int i = 0; i < 20000; ++i)
        inundacao += inundador.quadroTexto(QStringLiteral("X"), QString::number(i));
    const pid_t pid = pid_t(s->processo->processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const qsizetype escritos = inundador.escreveSemEsperar(inundacao);
    ASSERT_TRUE(outro.enviaTexto(TipoMensagem::PING, Mensagem(TipoMensagem::PING, QStringLiteral("OUTRO"))));
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    const qsizetype porQuadro = inundador.quadroTexto(QStringLiteral("X"), QStringLiteral("1")).size();
    const qsizetype quadrosNaFila = escritos / porQuadro;
    ASSERT_GE(quadrosNaFila, 1000) << "the connection took only " << escritos << " bytes";

    // What the other receives, in the server's order: flood items, then PONG.
    int antesDoPong = 0;
    bool pong = false;
    for (int quadros = 0; quadros < 25000 && !pong; ++quadros) {
        const std::optional<QJsonObject> quadro = outro.leQuadro();
        ASSERT_TRUE(quadro.has_value());
        for (const QString& item : SeparaListaMensagens((*quadro)["value"].toString())) {
            if (item == TipoMensagem::PONG)
                pong = true;
            else if (!pong)
                ++antesDoPong;
        }
    }
    ASSERT_TRUE(pong);
    EXPECT_LT(antesDoPong, 500) << "of " << quadrosNaFila << " flood frames waiting";
}

// A relay in the middle that knows the group secret: it stands between a program and the server,
// puts exchange keys of its own in both directions (the only way to learn a session key) and
// proves the password to each side. The server refuses the program's answer (its signature does
// not cover the middle's keys) and the program refuses the middle (it cannot sign as the server),
// so neither side pairs through it and nothing it sends arrives.
TEST_F(RelayHostilTest, AMiddleRelayWithTheSecretPairsWithNeitherSide) {
    auto testemunha = Conecta(QStringLiteral("TESTEMUNHA"));
    ASSERT_TRUE(Sincroniza(*testemunha, QStringLiteral("1")));

    const events::Identity propria = events::identityFromSeed(events::newIdentitySeed());
    QTcpServer meio;
    ASSERT_TRUE(meio.listen(QHostAddress(QHostAddress::LocalHost), 0));
    std::unique_ptr<events::Channel> paraPrograma, paraServidor;
    const events::ExchangeKeys chavesMeio = events::newExchangeKeys();
    QJsonObject desafioServidor, olaPrograma;
    QString respostaServidor;
    bool provaDoPrograma = false;
    QObject::connect(&meio, &QTcpServer::newConnection, [&] {
        paraPrograma =
            std::make_unique<events::Channel>(meio.nextPendingConnection(), events::Channel::Side::Manager);
        auto* socket = new QTcpSocket;
        paraServidor = std::make_unique<events::Channel>(socket, events::Channel::Side::Profile);
        QObject::connect(paraServidor.get(), &events::Channel::received, [&](const QJsonObject& m) {
            if (m["t"].toString() == QLatin1String("challenge")) {
                // The server's challenge with the middle's key in place of the server's.
                desafioServidor = m;
                QJsonObject trocado = m;
                trocado["kx"] = QString::fromLatin1(chavesMeio.publicKey.toBase64());
                paraPrograma->send(trocado);
            } else if (m["t"].toString() == QLatin1String("proven")) {
                // The server signed its view of the pairing (the middle's key): passed on, it does
                // not cover the program's view, and the middle cannot sign as the server.
                paraPrograma->send(m);
                // Towards the server the middle knows the password, so it makes the proof; it
                // cannot sign as the program.
                const QByteArray nonceServidor =
                    QByteArray::fromBase64(desafioServidor["nonce"].toString().toLatin1());
                const QByteArray noncePrograma =
                    QByteArray::fromBase64(olaPrograma["nonce"].toString().toLatin1());
                const QByteArray chaveServidor =
                    QByteArray::fromBase64(desafioServidor["kx"].toString().toLatin1());
                const QByteArray transcricaoServidor = events::pairingTranscript(
                    nonceServidor, noncePrograma, desafioServidor["manager"].toString(),
                    olaPrograma["profile"].toString(), chaveServidor, chavesMeio.publicKey);
                paraServidor->send(
                    {{"t", "pair"},
                     {"proof", QString::fromLatin1(
                                   events::pairingProofs(grupo, transcricaoServidor,
                                                         events::exchangeSecret(chavesMeio, chaveServidor))
                                       .profileProof.toBase64())},
                     {"signature",
                      QString::fromLatin1(
                          events::signIdentity(propria, events::identityStatement('P', transcricaoServidor))
                              .toBase64())}});
            } else {
                respostaServidor = m["t"].toString();
            }
        });
        QObject::connect(paraPrograma.get(), &events::Channel::received, [&](const QJsonObject& m) {
            if (m["t"].toString() == QLatin1String("pair"))
                provaDoPrograma = true;
            if (m["t"].toString() != QLatin1String("hello"))
                return;
            olaPrograma = m;
            QJsonObject trocado = m;
            trocado["kx"] = QString::fromLatin1(chavesMeio.publicKey.toBase64());
            paraServidor->send(trocado);
        });
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), gerente.port);
    });

    // The program found the middle where it looked for the server (the middle answered with the
    // server's identifier).
    events::Profile vitima;
    vitima.setText(QStringLiteral("V2Profile"));
    QSignalSpy falhou(&vitima, &events::Profile::pairingFailed);
    QSignalSpy pareou(&vitima, &events::Profile::paired);
    events::RemoteManager falso = gerente;
    falso.port = meio.serverPort();
    vitima.pairManager(falso, grupo);
    ASSERT_TRUE(Espera([&] { return falhou.count() == 1 && !respostaServidor.isEmpty(); }));
    EXPECT_EQ(pareou.count(), 0);
    EXPECT_EQ(falhou.at(0).at(0).toString(), QStringLiteral("the manager could not prove its identity"));
    // The program proved nothing to the middle: it has nothing to test guesses of the secret on.
    EXPECT_FALSE(provaDoPrograma);
    EXPECT_EQ(respostaServidor, QStringLiteral("refused"));
    EXPECT_TRUE(Espera([&] { return s->log().contains(QStringLiteral("recusado: identity not proven")); }))
        << s->log().toStdString();

    // A program that remembers the server's identity does not even answer a middle that shows
    // its own.
    events::Profile lembra;
    lembra.setTrustedManager(gerente.identifier);
    QSignalSpy falhouLembra(&lembra, &events::Profile::pairingFailed);
    events::RemoteManager outroGerente = falso;
    outroGerente.identifier = propria.identifier;
    desafioServidor = {};
    QTcpServer outro;
    ASSERT_TRUE(outro.listen(QHostAddress(QHostAddress::LocalHost), 0));
    std::unique_ptr<events::Channel> ladoOutro;
    bool respondeu = false;
    QObject::connect(&outro, &QTcpServer::newConnection, [&] {
        ladoOutro =
            std::make_unique<events::Channel>(outro.nextPendingConnection(), events::Channel::Side::Manager);
        QObject::connect(ladoOutro.get(), &events::Channel::received,
                         [&](const QJsonObject&) { respondeu = true; });
        ladoOutro->send({{"t", "challenge"},
                         {"v", events::kProtocolVersion},
                         {"manager", propria.identifier},
                         {"nonce", QString::fromLatin1(events::randomBytes(events::kNonceBytes).toBase64())},
                         {"kx", QString::fromLatin1(chavesMeio.publicKey.toBase64())}});
    });
    outroGerente.port = outro.serverPort();
    lembra.pairManager(outroGerente, grupo);
    ASSERT_TRUE(Espera([&] { return falhouLembra.count() == 1; }));
    EXPECT_EQ(falhouLembra.at(0).at(0).toString(), QStringLiteral("the manager is not the trusted one"));
    EXPECT_FALSE(respondeu);
    ASSERT_TRUE(Sincroniza(*testemunha, QStringLiteral("2")));
}

// Each message arrives stamped by the relay with the name its sender holds and the identity it
// proved: a program that did not get the name it announced, or writes a stamp of its own into
// the text, is seen for what it is.
TEST_F(RelayHostilTest, EachMessageArrivesWithItsSendersVerifiedNameAndIdentity) {
    auto monitor = Conecta(QStringLiteral("MONITOR"), SementeMonitor());
    ASSERT_TRUE(Sincroniza(*monitor, QStringLiteral("1")));
    auto cliente = Conecta(QStringLiteral("PC1 - [01-02-2026]"));
    ASSERT_TRUE(Sincroniza(*cliente, QStringLiteral("2")));
    auto intruso = Conecta(QStringLiteral("MONITOR")); // refused: the name is the monitor's
    ASSERT_TRUE(Espera([&] { return s->log().contains(QStringLiteral("anúncio de \"MONITOR\" recusado")); }));

    cliente->envia(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"));
    const QString forjada =
        CarimbaMensagem(Mensagem(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("DEL")),
                        QStringLiteral("PC1 - [01-02-2026]"), cliente->perfil->identifier());
    intruso->perfil->sendString(TipoMensagem::ATUALIZA_CAIXA, forjada);
    const auto atualizacoes = [&] {
        QStringList vistos;
        for (const QString& item : monitor->carimbados()) {
            TMensagem m;
            m.FromString(item);
            if (m.Tipo == TipoMensagem::ATUALIZA_CAIXA)
                vistos << m.Valor + QLatin1Char('|') + m.Remetente + QLatin1Char('|') + m.IDRemetente;
        }
        return vistos;
    };
    ASSERT_TRUE(Espera([&] { return atualizacoes().size() == 2; }));
    QStringList vistos = atualizacoes();
    vistos.sort();
    EXPECT_EQ(vistos,
              QStringList({QStringLiteral("DEL||") + intruso->perfil->identifier(),
                           QStringLiteral("UPD|PC1 - [01-02-2026]|") + cliente->perfil->identifier()}));
}

// A link whose frame began and stopped coming is ended after the frame time-out (it no longer
// holds the half frame for ever), and the others go on.
TEST_F(RelayHostilTest, AHalfSentFrameEndsItsLinkAfterTheFrameTimeOut) {
    auto leitor = Conecta(QStringLiteral("LEITOR"));
    ASSERT_TRUE(Sincroniza(*leitor, QStringLiteral("1")));
    std::vector<std::unique_ptr<PerfilCru>> meios;
    for (int i = 0; i < 20; ++i) {
        auto p = std::make_unique<PerfilCru>(gerente.port);
        ASSERT_EQ(p->pareia(grupo), QStringLiteral("paired"));
        const QByteArray quadro =
            p->quadroTexto(TipoMensagem::NOVO_EMAIL, QString(200 * 1024, QLatin1Char('x')));
        ASSERT_TRUE(p->escreve(quadro.left(quadro.size() / 2)));
        meios.push_back(std::move(p));
    }
    // A link that is not paired, with half a header.
    PerfilCru cabecalho(gerente.port);
    ASSERT_TRUE(cabecalho.leQuadro().has_value());
    ASSERT_TRUE(cabecalho.escreve(QByteArray("\x00\x00", 2)));
    for (auto& p : meios)
        EXPECT_TRUE(p->esperaFechar());
    EXPECT_TRUE(cabecalho.esperaFechar());
    EXPECT_TRUE(Espera([&] {
        return s->log().count(QStringLiteral("(cru) encerrada: frame not finished in time")) == 20;
    })) << s->log().toStdString();
    ASSERT_TRUE(Sincroniza(*leitor, QStringLiteral("2")));
    EXPECT_TRUE(leitor->perfil->isPaired());
}

// Silent connections from one address take only that address's share: the rest of them are
// closed at once, and another program still pairs and is heard while they are held. The server
// raised its limit of open files to the most it may.
TEST_F(RelayHostilTest, SilentConnectionsOfOneAddressDoNotShutOthersOut) {
    std::vector<std::unique_ptr<PerfilCru>> silenciosas;
    for (int i = 0; i < 200; ++i)
        silenciosas.push_back(std::make_unique<PerfilCru>(gerente.port, 0, 0, "127.0.0.2"));
    // The server's challenge has come or the link was closed: either way the server has seen it.
    int fechadas = 0;
    for (auto& c : silenciosas) {
        if (!c->leQuadro().has_value())
            ++fechadas;
    }
    EXPECT_GE(fechadas, 200 - 64);
    EXPECT_LT(fechadas, 200);

    auto outro = Conecta(QStringLiteral("OUTRO"));
    ASSERT_TRUE(outro->perfil->isPaired());
    ASSERT_TRUE(Sincroniza(*outro, QStringLiteral("1")));

    const QStringList limites =
        QString::fromLatin1(LeArquivo(QStringLiteral("/proc/%1/limits").arg(s->processo->processId())))
            .split(u'\n')
            .filter(QStringLiteral("Max open files"));
    ASSERT_EQ(limites.size(), 1);
    const QStringList campos = limites[0].simplified().split(u' ');
    ASSERT_GE(campos.size(), 5);
    EXPECT_EQ(campos[3], campos[4]) << limites[0].toStdString();
}

// A new pairing and another peer's round trip wait a few turns of the flood at most, not its
// backlog: the flood was written while the server was paused, so every link is ready at once.
TEST_F(RelayHostilTest, ANewPairingDuringAFloodWaitsOnlyAFewTurns) {
    PerfilCru inundador(gerente.port, 0, 4 * 1024 * 1024);
    ASSERT_EQ(inundador.pareia(grupo), QStringLiteral("paired"));
    PerfilCru outro(gerente.port);
    ASSERT_EQ(outro.pareia(grupo), QStringLiteral("paired"));
    ASSERT_TRUE(outro.anuncia(QStringLiteral("OUTRO")));
    ASSERT_TRUE(outro.enviaTexto(QStringLiteral("MARCA"), QStringLiteral("m")));
    ASSERT_TRUE(outro.leQuadro().has_value());

    QByteArray inundacao;
    for (int i = 0; i < 20000; ++i)
        inundacao += inundador.quadroTexto(QStringLiteral("X"), QString::number(i));
    const pid_t pid = pid_t(s->processo->processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const qsizetype escritos = inundador.escreveSemEsperar(inundacao);
    PerfilCru novo(gerente.port); // its connection waits in the backlog with the flood
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    const qsizetype quadrosNaFila =
        escritos / inundador.quadroTexto(QStringLiteral("X"), QStringLiteral("1")).size();
    ASSERT_GE(quadrosNaFila, 4000);
    // The pairing takes two round trips; then the newcomer's own event reaches the other.
    ASSERT_EQ(novo.pareia(grupo), QStringLiteral("paired"));
    ASSERT_TRUE(novo.enviaTexto(QStringLiteral("NOVO"), QStringLiteral("chegou")));

    int antes = 0;
    bool chegou = false;
    for (int quadros = 0; quadros < 25000 && !chegou; ++quadros) {
        const std::optional<QJsonObject> quadro = outro.leQuadro();
        ASSERT_TRUE(quadro.has_value());
        for (const QString& item : SeparaListaMensagens((*quadro)["value"].toString())) {
            if (item.endsWith(QStringLiteral("chegou")))
                chegou = true;
            else if (!chegou)
                ++antes;
        }
    }
    ASSERT_TRUE(chegou);
    // The pairing's round trips run beside the flood, a share of it per turn each, never behind
    // the whole backlog.
    EXPECT_LT(antes, quadrosNaFila / 4) << "flood items before the newcomer's event";
}

// One link holds a few names at most: the announcements beyond that are refused (and logged),
// and an event reaches the link once per name it holds, not per name it asked for.
TEST_F(RelayHostilTest, OneLinkHoldsAFewNamesAtMost) {
    PerfilCru muitos(gerente.port);
    ASSERT_EQ(muitos.pareia(grupo), QStringLiteral("paired"));
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(muitos.anuncia(QStringLiteral("NOME%1").arg(i)));
    ASSERT_TRUE(muitos.enviaTexto(QStringLiteral("MARCA"), QStringLiteral("m")));
    // Each refused name is told so; the event comes once for each name held.
    QStringList recusados, nomes;
    for (int i = 0; i < 10; ++i) {
        const std::optional<QJsonObject> quadro = muitos.leQuadro();
        ASSERT_TRUE(quadro.has_value());
        if ((*quadro)["value"].toString() == TipoMensagem::NOME_RECUSADO)
            recusados << (*quadro)["name"].toString();
        else
            nomes << (*quadro)["name"].toString();
    }
    nomes.sort();
    recusados.sort();
    EXPECT_EQ(nomes, QStringList({"NOME1", "NOME2", "NOME3", "NOME4"}));
    EXPECT_EQ(recusados, QStringList({"NOME10", "NOME5", "NOME6", "NOME7", "NOME8", "NOME9"}));
    EXPECT_TRUE(Espera([&] { return s->log().count(QStringLiteral("já tem 4 nomes")) == 6; }))
        << s->log().toStdString();
    // Nothing more came for the names refused: the next frame is the next event's.
    ASSERT_TRUE(muitos.enviaTexto(QStringLiteral("MARCA"), QStringLiteral("n")));
    const std::optional<QJsonObject> seguinte = muitos.leQuadro();
    ASSERT_TRUE(seguinte.has_value());
    EXPECT_TRUE(SeparaListaMensagens((*seguinte)["value"].toString()).value(0).endsWith(QLatin1Char('n')));
}

// A burst of long events faster than a reader takes them: the relay slows the sender down (it
// stops reading from it) instead of dropping the reader, and the reader gets every event.
TEST_F(RelayHostilTest, ABurstSlowsItsSenderAndTheSlowReaderGetsEverything) {
    PerfilCru lento(gerente.port, 64 * 1024);
    ASSERT_EQ(lento.pareia(grupo), QStringLiteral("paired"));
    ASSERT_TRUE(lento.anuncia(QStringLiteral("LENTO")));
    ASSERT_TRUE(lento.enviaTexto(QStringLiteral("MARCA"), QStringLiteral("m")));
    ASSERT_TRUE(lento.leQuadro().has_value());
    PerfilCru rajada(gerente.port);
    ASSERT_EQ(rajada.pareia(grupo), QStringLiteral("paired"));

    constexpr int kEventos = 120; // about 24 MiB, more than a reader's queue may hold
    const QString corpo(200 * 1024, QLatin1Char('x'));
    std::atomic<int> escritos{0};
    std::thread envio([&] {
        for (int i = 0; i < kEventos; ++i) {
            if (!rajada.enviaTexto(TipoMensagem::NOVO_EMAIL, QString::number(i) + QLatin1Char('|') + corpo))
                break;
            ++escritos;
        }
    });
    QSet<int> recebidos;
    for (int quadros = 0; quadros < 2 * kEventos && recebidos.size() < kEventos; ++quadros) {
        const std::optional<QJsonObject> quadro = lento.leQuadro();
        if (!quadro)
            break;
        for (const QString& item : SeparaListaMensagens((*quadro)["value"].toString())) {
            const qsizetype barra = item.indexOf(QLatin1Char('|'));
            const qsizetype inicio = item.lastIndexOf(QLatin1Char(';'), barra) + 1;
            if (barra > 0)
                recebidos.insert(item.mid(inicio, barra - inicio).toInt());
        }
        QThread::msleep(10); // slower than the sender
    }
    envio.join();
    EXPECT_EQ(escritos.load(), kEventos);
    EXPECT_EQ(recebidos.size(), kEventos);
    EXPECT_FALSE(s->log().contains(QStringLiteral("the peer does not read"))) << s->log().toStdString();
}

// Name reservations survive a restart of the server: right after it, another program cannot take
// a client's name before that client is back, and it is told that its announcement was refused.
TEST_F(RelayHostilTest, ReservationsSurviveARestartAndARefusedAnnouncementIsTold) {
    const QByteArray sementeMonitor = events::newIdentitySeed();
    auto monitor = Conecta(QStringLiteral("PC1 - [01-02-2026]"), sementeMonitor);
    ASSERT_TRUE(Sincroniza(*monitor, QStringLiteral("1")));
    // The file is written in the background, right after the change.
    ASSERT_TRUE(Espera([&] {
        return LeArquivo(s->pastaDados + QStringLiteral("/ReservasEventos.json"))
            .contains("PC1 - [01-02-2026]");
    }));
    monitor.reset();
    s->mata();
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    Descobre();

    auto apressado = Conecta(QStringLiteral("PC1 - [01-02-2026]"));
    ASSERT_TRUE(Espera([&] { return apressado->itens().contains(QString(TipoMensagem::NOME_RECUSADO)); }));
    EXPECT_TRUE(s->log().contains(QStringLiteral("anúncio de \"PC1 - [01-02-2026]\" recusado")));

    auto devolta = Conecta(QStringLiteral("PC1 - [01-02-2026]"), sementeMonitor);
    ASSERT_TRUE(Sincroniza(*devolta, QStringLiteral("2")));
    apressado->envia(TipoMensagem::NOVO_EMAIL, QStringLiteral("7"));
    ASSERT_TRUE(Espera([&] { return devolta->itens().contains(Mensagem(TipoMensagem::NOVO_EMAIL, "7")); }));
    EXPECT_EQ(apressado->itens(), QStringList{QString(TipoMensagem::NOME_RECUSADO)});
}

// The server's discovery: an answer is no larger than its request and says nothing that would
// test a guess of the group secret, a flood from one source gets a few answers, and no other
// process can bind the discovery port to answer in the relay's place.
TEST_F(RelayHostilTest, DiscoveryAnswersAreSmallQuietAndTheOnlyOnes) {
    QUdpSocket sonda;
    ASSERT_TRUE(sonda.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const auto pedido = [](int enchimento) {
        QJsonObject m{{"t", "discover"},
                      {"v", events::kProtocolVersion},
                      {"nonce", QString::fromLatin1(events::randomBytes(32).toBase64())}};
        if (enchimento)
            m["pad"] = QString(enchimento, u'.');
        return QJsonDocument(m).toJson(QJsonDocument::Compact);
    };
    const QByteArray grande = pedido(400);
    sonda.writeDatagram(grande, QHostAddress(QHostAddress::LocalHost), portaDescoberta);
    ASSERT_TRUE(Espera([&] { return sonda.hasPendingDatagrams(); }));
    const QByteArray resposta = sonda.receiveDatagram().data();
    EXPECT_LE(resposta.size(), grande.size());
    EXPECT_EQ(QStringList(QJsonDocument::fromJson(resposta).object().keys()),
              (QStringList{"id", "name", "port", "request", "t", "v"}));
    EXPECT_FALSE(resposta.contains(grupo.toUtf8()));

    // Small requests (a reflection would multiply them) get nothing; a flood gets a few answers.
    for (int i = 0; i < 40; ++i)
        sonda.writeDatagram(pedido(0), QHostAddress(QHostAddress::LocalHost), portaDescoberta);
    for (int i = 0; i < 60; ++i)
        sonda.writeDatagram(grande, QHostAddress(QHostAddress::LocalHost), portaDescoberta);
    int respostas = 0;
    while (Espera([&] { return sonda.hasPendingDatagrams(); }, 500)) {
        while (sonda.hasPendingDatagrams()) {
            EXPECT_LE(sonda.receiveDatagram().data().size(), grande.size());
            ++respostas;
        }
    }
    EXPECT_GE(respostas, 1);
    EXPECT_LE(respostas, events::kDiscoveryBurst + 4);

    // Another process on this machine cannot share the port, with any reuse option.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int sim = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &sim, sizeof sim);
    for (const in_addr_t endereco : {htonl(INADDR_LOOPBACK), htonl(INADDR_ANY)}) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(portaDescoberta);
        local.sin_addr.s_addr = endereco;
        EXPECT_NE(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    }
    ::close(fd);
}

// ---------------------------------------------------------------------------------------------
// Who a peer is, secrecy of the frames, names over time.

namespace {

// A TCP relay in the middle that passes every byte on both ways and keeps a copy.
struct Escuta {
    QTcpServer servidor;
    QTcpSocket* deLa = nullptr;
    std::unique_ptr<QTcpSocket> paraLa;
    QByteArray visto;
    explicit Escuta(quint16 destino) {
        servidor.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&servidor, &QTcpServer::newConnection, [this, destino] {
            deLa = servidor.nextPendingConnection();
            paraLa = std::make_unique<QTcpSocket>();
            QObject::connect(deLa, &QTcpSocket::readyRead, [this] {
                const QByteArray b = deLa->readAll();
                visto += b;
                paraLa->write(b);
            });
            QObject::connect(paraLa.get(), &QTcpSocket::readyRead, [this] {
                const QByteArray b = paraLa->readAll();
                visto += b;
                deLa->write(b);
            });
            paraLa->connectToHost(QHostAddress(QHostAddress::LocalHost), destino);
        });
    }
};

} // namespace

// A process in the middle of a genuine pairing sees the handshake and then only sealed frames:
// neither the message texts nor the names announced appear in what it passed on.
TEST_F(RelayHostilTest, EveryFrameAfterTheKeyExchangeIsSecret) {
    Escuta meio(gerente.port);
    events::RemoteManager pelaEscuta = gerente;
    pelaEscuta.port = meio.servidor.serverPort();
    auto p = std::make_unique<Perfil>();
    p->perfil->setText(QStringLiteral("V2Profile"));
    p->perfil->subscribe(QStringLiteral("NOME-SECRETO"));
    p->valores = std::make_unique<QSignalSpy>(p->perfil.get(), &events::Profile::resourceReceived);
    QSignalSpy pareou(p->perfil.get(), &events::Profile::paired);
    p->perfil->pairManager(pelaEscuta, grupo);
    ASSERT_TRUE(Espera([&] { return pareou.count() == 1; }));
    p->envia(TipoMensagem::CRIA_PROFILE, QStringLiteral("NOME-SECRETO"));
    ASSERT_TRUE(Sincroniza(*p, QStringLiteral("TEXTO-SECRETO")));
    for (const char* segredo : {"TEXTO-SECRETO", "NOME-SECRETO", "MARCA", "Mensagens", "subscribe"})
        EXPECT_FALSE(meio.visto.contains(segredo)) << segredo;
    EXPECT_TRUE(meio.visto.contains("challenge")); // the handshake itself is in clear
}

// The monitor's name is the monitor's, as the server provisions it in its data folder (with the
// relay's identity beside it): no other identity gets it, even the first to ask; the server's own
// name is nobody's.
TEST_F(RelayHostilTest, OnlyTheMonitorTheServerProvisionsGetsItsName) {
    const QByteArray semente = SementeMonitor();
    ASSERT_EQ(semente.size(), events::kIdentitySeedBytes);
    EXPECT_EQ(RelayProvisionado(), gerente.identifier);
    EXPECT_EQ(QFile(s->pastaDados + QStringLiteral("/EventosMonitor")).permissions() & 0x0077, 0);

    auto testemunha = Conecta(QStringLiteral("TESTEMUNHA"));
    ASSERT_TRUE(Sincroniza(*testemunha, QStringLiteral("1")));
    for (const QString& nome : {QStringLiteral("MONITOR"), QStringLiteral("SERVIDOR")}) {
        auto posseiro = Conecta(nome);
        ASSERT_TRUE(Espera([&] { return posseiro->itens().contains(QString(TipoMensagem::NOME_RECUSADO)); }))
            << nome.toStdString();
        // What it sends carries no name of the server's programs.
        posseiro->envia(TipoMensagem::NOVO_EMAIL, nome);
        ASSERT_TRUE(Espera([&] {
            return testemunha->carimbados().contains(CarimbaMensagem(
                Mensagem(TipoMensagem::NOVO_EMAIL, nome), QString(), posseiro->perfil->identifier()));
        }));
    }
    auto monitor = Conecta(QStringLiteral("MONITOR"), semente);
    ASSERT_TRUE(Sincroniza(*monitor, QStringLiteral("2")));
    testemunha->envia(TipoMensagem::NOVO_EMAIL, QStringLiteral("3"));
    ASSERT_TRUE(Espera([&] { return monitor->itens().contains(Mensagem(TipoMensagem::NOVO_EMAIL, "3")); }));
    EXPECT_FALSE(monitor->itens().contains(QString(TipoMensagem::NOME_RECUSADO)));
}

// A reservations file cut in half (it held the monitor's name for a squatter) is set aside and
// logged; the server starts with no reservations, and the monitor has its name.
TEST_F(RelayHostilTest, AnUnreadableReservationsFileIsSetAsideAndLogged) {
    s->mata();
    const QString arquivo = s->pastaDados + QStringLiteral("/ReservasEventos.json");
    const QByteArray inteiro =
        QJsonDocument(QJsonArray{QJsonObject{
                          {"nome", "MONITOR"},
                          {"identidade", events::identityFromSeed(events::newIdentitySeed()).identifier}}})
            .toJson(QJsonDocument::Compact);
    GravaArquivo(arquivo, inteiro.left(inteiro.size() / 2));
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    Descobre();
    EXPECT_TRUE(s->log().contains(QStringLiteral("arquivo de reservas de nome ilegível")))
        << s->log().toStdString();
    EXPECT_EQ(LeArquivo(arquivo + QStringLiteral(".ilegivel")), inteiro.left(inteiro.size() / 2));
    auto monitor = Conecta(QStringLiteral("MONITOR"), SementeMonitor());
    ASSERT_TRUE(Sincroniza(*monitor, QStringLiteral("1")));
    EXPECT_FALSE(monitor->itens().contains(QString(TipoMensagem::NOME_RECUSADO)));
    // The new file is whole again.
    ASSERT_TRUE(Espera([&] { return QJsonDocument::fromJson(LeArquivo(arquivo)).array().size() == 1; }));
}

// Reservations of programs gone longer than the reservation lasts do not come back after a
// restart (the file keeps when each owner was last seen); a recent one does.
TEST_F(RelayHostilTest, ReservationsOfProgramsLongGoneExpire) {
    s->mata();
    const QString arquivo = s->pastaDados + QStringLiteral("/ReservasEventos.json");
    const qint64 agora = QDateTime::currentMSecsSinceEpoch();
    QJsonArray reservas;
    for (int i = 0; i < 100; ++i)
        reservas.append(
            QJsonObject{{"nome", QStringLiteral("VELHO%1").arg(i)},
                        {"identidade", events::identityFromSeed(events::newIdentitySeed()).identifier},
                        {"visto", double(agora - 2 * 3600 * 1000)}});
    reservas.append(
        QJsonObject{{"nome", "RECENTE"},
                    {"identidade", events::identityFromSeed(events::newIdentitySeed()).identifier},
                    {"visto", double(agora - 60 * 1000)}});
    GravaArquivo(arquivo, QJsonDocument(reservas).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    Descobre();
    auto velho = Conecta(QStringLiteral("VELHO7"));
    auto recente = Conecta(QStringLiteral("RECENTE"));
    ASSERT_TRUE(Sincroniza(*velho, QStringLiteral("1")));
    ASSERT_TRUE(Espera([&] { return recente->itens().contains(QString(TipoMensagem::NOME_RECUSADO)); }));
    EXPECT_FALSE(velho->itens().contains(QString(TipoMensagem::NOME_RECUSADO)));
    // The file written after the change holds the names in force only.
    ASSERT_TRUE(Espera([&] {
        QStringList nomes;
        for (const QJsonValue& v : QJsonDocument::fromJson(LeArquivo(arquivo)).array())
            nomes << v["nome"].toString();
        nomes.sort();
        return nomes == QStringList({QStringLiteral("RECENTE"), QStringLiteral("VELHO7")});
    }));
}

// Two copies of one program (one identity, one name) are two links, and both receive.
TEST_F(RelayHostilTest, TwoCopiesOfOneProgramAreTwoLinksAndBothReceive) {
    const QByteArray semente = events::newIdentitySeed();
    auto primeira = Conecta(QStringLiteral("PC9 - [01-02-2026]"), semente);
    ASSERT_TRUE(Sincroniza(*primeira, QStringLiteral("1")));
    auto segunda = Conecta(QStringLiteral("PC9 - [01-02-2026]"), semente);
    ASSERT_TRUE(Sincroniza(*segunda, QStringLiteral("2")));
    auto outro = Conecta(QStringLiteral("OUTRO"));
    outro->envia(TipoMensagem::NOVA_TAREFA, QStringLiteral("para as duas"));
    for (Perfil* copia : {primeira.get(), segunda.get()}) {
        ASSERT_TRUE(Espera([&] {
            return copia->itens().contains(
                Mensagem(TipoMensagem::NOVA_TAREFA, QStringLiteral("para as duas")));
        }));
        EXPECT_TRUE(copia->perfil->isPaired());
    }
    EXPECT_FALSE(s->log().contains(QStringLiteral("replaced")));
}

// A peer that sent many long messages and reads its own queue slowly holds back nobody else: the
// other member's messages come and go while the slow one has read a small part of its queue.
TEST_F(RelayHostilTest, ASlowReaderDelaysNoOtherMember) {
    PerfilCru lento(gerente.port, 16 * 1024);
    ASSERT_EQ(lento.pareia(grupo), QStringLiteral("paired"));
    ASSERT_TRUE(lento.anuncia(QStringLiteral("LENTO")));
    auto outro = Conecta(QStringLiteral("OUTRO"));
    ASSERT_TRUE(Sincroniza(*outro, QStringLiteral("0")));

    const QString corpo(100 * 1024, QLatin1Char('x'));
    QByteArray longas;
    for (int i = 0; i < 60; ++i)
        longas += lento.quadroTexto(TipoMensagem::NOVO_EMAIL, QString::number(i) + corpo);
    lento.escreveSemEsperar(longas);
    // The slow one reads its queue at about 128 KiB/s meanwhile.
    std::atomic<bool> para{false};
    std::atomic<qint64> lidos{0};
    std::thread leitor([&] {
        char bloco[4096];
        while (!para) {
            const ssize_t n = lento.leBytes(bloco, sizeof bloco);
            if (n <= 0)
                break;
            lidos += n;
            QThread::msleep(30);
        }
    });
    // The other's 20 messages all come back to it.
    for (int i = 1; i <= 20; ++i)
        outro->envia(QStringLiteral("RAPIDO"), QString::number(i));
    const bool todas = Espera(
        [&] { return outro->itens().contains(Mensagem(QStringLiteral("RAPIDO"), QStringLiteral("20"))); },
        60000);
    const qint64 lidosAte = lidos;
    para = true;
    lento.encerra();
    leitor.join();
    ASSERT_TRUE(todas);
    // Before the slow one had read even half of what it sent.
    EXPECT_LT(lidosAte, 3 * 1024 * 1024);
    EXPECT_EQ(outro->itens().filter(QStringLiteral("RAPIDO")).size(), 20);
}

// A discovery port held by another process when the server starts: the server says so in its
// window (and log), tries again, and answers discovery once the port is free.
TEST_F(RelayHostilTest, ADiscoveryPortHeldAtStartIsTriedAgainUntilItIsFree) {
    s->mata();
    auto ocupante = std::make_unique<QUdpSocket>();
    ASSERT_TRUE(ocupante->bind(QHostAddress(QHostAddress::AnyIPv4), portaDescoberta));
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    ASSERT_TRUE(Espera([&] { return s->log().contains(QStringLiteral("descoberta sem a porta")); }))
        << s->log().toStdString();
    ocupante.reset();
    ASSERT_TRUE(Espera([&] { return s->log().contains(QStringLiteral("descoberta atendendo na porta")); }))
        << s->log().toStdString();
    Descobre();
}

// A link bound to a user's session (a one-use ticket the service gives that session) may end that
// user's other session and no other user's; a made-up ticket, or one used already, binds nothing.
TEST_F(RelayHostilTest, ALinkBoundToAUsersSessionEndsOnlyThatUsersSession) {
    auto testemunha = Conecta(QStringLiteral("TESTEMUNHA"));
    auto fantasma = Conecta(QStringLiteral("PHANTOM - [02-02-2002]"));
    fantasma->perfil->sendString(QStringLiteral("VINCULA_SESSAO"), QStringLiteral("inventado"));
    ASSERT_TRUE(Sincroniza(*fantasma, QStringLiteral("1")));
    EXPECT_TRUE(s->log().contains(QStringLiteral("bilhete de sessão inválido")));

    // The service account's session binds no link as anybody (ADMIN included).
    RawSession servico(s->porta);
    ASSERT_TRUE(servico.logOn(QStringLiteral("Admin"), kSenhaServicoTeste));
    QByteArray resposta;
    EXPECT_EQ(servico.call("POST", QStringLiteral("/root/BilheteEventos"), "{}", &resposta), 409);
    EXPECT_FALSE(QJsonDocument::fromJson(resposta).object().contains(QStringLiteral("result")));
    // A user's own session does.
    RawSession sessao(s->porta);
    ASSERT_TRUE(sessao.logOn(QStringLiteral("ADMIN"), QStringLiteral("Senha Inicial ç")));
    ASSERT_EQ(sessao.call("POST", QStringLiteral("/root/BilheteEventos"), "{}", &resposta), 200);
    const QString bilhete = QJsonDocument::fromJson(resposta).object()["result"].toString();
    ASSERT_FALSE(bilhete.isEmpty());
    auto vinculado = Conecta(QStringLiteral("PC7 - [01-02-2026]"));
    vinculado->perfil->sendString(QStringLiteral("VINCULA_SESSAO"), bilhete);
    ASSERT_TRUE(Sincroniza(*vinculado, QStringLiteral("b")));
    fantasma->perfil->sendString(QStringLiteral("VINCULA_SESSAO"), bilhete); // used already
    ASSERT_TRUE(Sincroniza(*fantasma, QStringLiteral("2")));
    EXPECT_EQ(s->log().count(QStringLiteral("bilhete de sessão inválido")), 2);
    for (const char* usuario : {"1", "2", "3", "999"}) {
        const QString texto =
            TMensagem{TipoMensagem::DESLOGA_USUARIO, "PC7", "0", usuario, usuario, "01/02/2026 10:00:00"}
                .ToString();
        vinculado->perfil->sendString(TipoMensagem::DESLOGA_USUARIO, texto);
    }
    ASSERT_TRUE(Sincroniza(*vinculado, QStringLiteral("3")));
    ASSERT_TRUE(Sincroniza(*testemunha, QStringLiteral("5")));
    // Exactly one: the session's own user.
    const QStringList passaram = testemunha->carimbados().filter(QStringLiteral("DESLOGA_USUARIO"));
    ASSERT_EQ(passaram.size(), 1) << passaram.join('|').toStdString();
    TMensagem m;
    m.FromString(passaram[0]);
    EXPECT_EQ(m.Remetente, QStringLiteral("PC7 - [01-02-2026]"));
    EXPECT_NE(m.IDUsuario_Destino, QStringLiteral("999"));
    EXPECT_EQ(s->log().count(QStringLiteral("não é de uma sessão dele")), 3) << s->log().toStdString();
}

// A holder of the group secret whose link is bound to no user's session gets nothing done by
// calling itself a client: its "DESLOGA_USUARIO" is refused (and logged), and what it sends is
// stamped with no user, so the monitor does not take it for a client's. A bound link's messages
// carry its session's user.
TEST_F(RelayHostilTest, AnUnboundClientLikeNameLogsNobodyOffAndIsStampedWithNoUser) {
    auto testemunha = Conecta(QStringLiteral("TESTEMUNHA"));
    auto fantasma = Conecta(QStringLiteral("PHANTOM - [02-02-2002]"));
    const QString desloga =
        TMensagem{TipoMensagem::DESLOGA_USUARIO, "PHANTOM", "0", "1", "1", "01/02/2026 10:00:00"}.ToString();
    fantasma->perfil->sendString(TipoMensagem::DESLOGA_USUARIO, desloga);
    fantasma->envia(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("DEL"));

    RawSession sessao(s->porta);
    ASSERT_TRUE(sessao.logOn(QStringLiteral("ADMIN"), QStringLiteral("Senha Inicial ç")));
    QByteArray resposta;
    ASSERT_EQ(sessao.call("POST", QStringLiteral("/root/BilheteEventos"), "{}", &resposta), 200);
    auto vinculado = Conecta(QStringLiteral("PC7 - [01-02-2026]"));
    vinculado->perfil->sendString(QStringLiteral("VINCULA_SESSAO"),
                                  QJsonDocument::fromJson(resposta).object()["result"].toString());
    vinculado->envia(TipoMensagem::ATUALIZA_CAIXA, QStringLiteral("UPD"));

    ASSERT_TRUE(Sincroniza(*fantasma, QStringLiteral("1")));
    ASSERT_TRUE(Sincroniza(*vinculado, QStringLiteral("2")));
    ASSERT_TRUE(Sincroniza(*testemunha, QStringLiteral("3")));
    EXPECT_TRUE(testemunha->itens().filter(QStringLiteral("DESLOGA_USUARIO")).isEmpty());
    EXPECT_EQ(s->log().count(QStringLiteral("DESLOGA_USUARIO do usuário 1 recusada")), 1)
        << s->log().toStdString();
    QStringList vistos;
    for (const QString& item : testemunha->carimbados().filter(QStringLiteral("ATUALIZA_CAIXA"))) {
        TMensagem m;
        m.FromString(item);
        vistos << m.Valor + u'|' + m.Remetente + u'|' +
                      (OrigemMensagem(m, gerente.identifier) == TOrigemMensagem::Cliente
                           ? QStringLiteral("client")
                           : QStringLiteral("not"));
        if (m.Valor == QLatin1String("DEL"))
            EXPECT_EQ(m.UsuarioRemetente, QStringLiteral("0"));
        else
            EXPECT_GT(m.UsuarioRemetente.toLongLong(), 0);
    }
    vistos.sort();
    EXPECT_EQ(vistos, QStringList({QStringLiteral("DEL|PHANTOM - [02-02-2002]|not"),
                                   QStringLiteral("UPD|PC7 - [01-02-2026]|client")}));
}
