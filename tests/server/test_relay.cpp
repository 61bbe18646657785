// O relay de eventos: as regras das filas (direto no núcleo), as mesmas regras sobre o transporte
// em 127.0.0.1 (perfis no processo) e, de ponta a ponta, a janela do servidor com dois programas
// perfil em processos próprios (cópias deste executável que se comportam como o monitor e um
// cliente).
#include "server/untComInt_Servidor.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "platform/events/Profile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);

bool espera(const std::function<bool()>& condicao) {
    return QTest::qWaitFor(condicao, 15000);
}

QString mensagem(const QString& tipo, const QString& valor) {
    return TMensagem{tipo, valor, "0", "0", "0", "01/02/2026 10:00:00"}.ToString();
}

// ---------------------------------------------------------------------------------------------
// Programa perfil: uma cópia deste executável com as variáveis abaixo. Procura o relay em
// 127.0.0.1, pareia com o grupo dado, assina o próprio nome e se anuncia com "CRIA_PROFILE" por
// EnviaMensagemInterna. Comandos pela entrada ("envia TIPO VALOR", "ping", "getlist"); relata
// pela saída: "pareado", "sem_gerente", "falhou:<motivo>", "item:<texto>" (um por item de cada
// valor recebido) e "desligado".

constexpr const char* kVarPorta = "VD_TESTE_PERFIL_PORTA";
constexpr const char* kVarGrupo = "VD_TESTE_PERFIL_GRUPO";
constexpr const char* kVarNome = "VD_TESTE_PERFIL_NOME";
// A semente da identidade (Base64), quando o programa tem uma: a do monitor vem da pasta do servidor.
constexpr const char* kVarSemente = "VD_TESTE_PERFIL_SEMENTE";

void relata(const QString& linha) {
    const QByteArray bytes = linha.toUtf8().replace('\n', "\\n").replace('\r', "\\r") + '\n';
    [[maybe_unused]] const ssize_t escrito = ::write(1, bytes.constData(), size_t(bytes.size()));
}

int executaPerfil() {
    static int argc = 1;
    static char nomePrograma[] = "perfil";
    static char* argv[] = {nomePrograma, nullptr};
    QCoreApplication app(argc, argv);
    const QString grupo = qEnvironmentVariable(kVarGrupo);
    const QString nome = qEnvironmentVariable(kVarNome);

    events::Profile perfil;
    perfil.setText("V2Profile");
    if (const QByteArray semente = QByteArray::fromBase64(qgetenv(kVarSemente)); !semente.isEmpty())
        perfil.setIdentitySeed(semente);
    perfil.setDiscoveryTargets({{kLoopback, quint16(qEnvironmentVariableIntValue(kVarPorta))}});
    perfil.subscribe(nome);
    DefineCanalEventos(
        [&perfil](const QString& dica, const QString& texto) { return perfil.sendString(dica, texto); });

    QObject::connect(&perfil, &events::Profile::managersDiscovered,
                     [&](const QList<events::RemoteManager>& lista) {
                         // A resposta não diz o grupo: só o pareamento prova.
                         if (lista.isEmpty())
                             return relata("sem_gerente");
                         perfil.pairManager(lista.first(), grupo);
                     });
    QObject::connect(&perfil, &events::Profile::paired, [&] {
        perfil.runRemoteAction(TRelayEventos::AcaoGetList);
        EnviaMensagemInterna(TipoMensagem::CRIA_PROFILE, nome, 0, 0, 0);
        relata("pareado");
    });
    QObject::connect(&perfil, &events::Profile::pairingFailed,
                     [](const QString& motivo) { relata("falhou:" + motivo); });
    QObject::connect(&perfil, &events::Profile::managerShutdown, [] { relata("desligado"); });
    QObject::connect(&perfil, &events::Profile::resourceReceived,
                     [&](const QString& recurso, const QString& valor) {
                         if (recurso != nome)
                             return relata("recurso_alheio:" + recurso);
                         for (const QString& item : SeparaListaMensagens(valor))
                             relata("item:" + item);
                     });

    QByteArray entrada;
    QSocketNotifier leitor(0, QSocketNotifier::Read);
    QObject::connect(&leitor, &QSocketNotifier::activated, [&] {
        char bloco[4096];
        const ssize_t lidos = ::read(0, bloco, sizeof bloco);
        if (lidos <= 0)
            return QCoreApplication::quit();
        entrada.append(bloco, lidos);
        qsizetype fim;
        while ((fim = entrada.indexOf('\n')) >= 0) {
            const QStringList partes = QString::fromUtf8(entrada.left(fim)).split(' ');
            entrada.remove(0, fim + 1);
            if (partes.value(0) == "envia")
                EnviaMensagemInterna(partes.value(1), partes.mid(2).join(' '), 0, 0, 0);
            else if (partes.value(0) == "ping")
                EnviaMensagemInterna(TipoMensagem::PING, nome, 0, 0, 0);
            else if (partes.value(0) == "getlist")
                perfil.runRemoteAction(TRelayEventos::AcaoGetList);
        }
    });
    perfil.discoverManagers(300);
    const int codigo = app.exec();
    DefineCanalEventos({});
    return codigo;
}

// Roda antes de main quando o executável é um dos programas perfil destes testes.
[[maybe_unused]] const bool g_perfil = [] {
    if (!std::getenv(kVarPorta))
        return false;
    ::_exit(executaPerfil());
}();

class ProgramaPerfil {
public:
    ProgramaPerfil(quint16 porta, const QString& grupo, const QString& nome, const QString& dados) {
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(kVarPorta, QString::number(porta));
        ambiente.insert(kVarGrupo, grupo);
        ambiente.insert(kVarNome, nome);
        ambiente.insert("XDG_DATA_HOME", dados);
        // O monitor roda ao lado do servidor e tem a identidade que ele provisiona.
        if (nome == TRelayEventos::NomeMonitor)
            ambiente.insert(kVarSemente, QString::fromLatin1(LeEventosMonitor().Semente.toBase64()));
        processo_.setProcessEnvironment(ambiente);
        processo_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&processo_, &QProcess::readyReadStandardOutput, [this] {
            while (processo_.canReadLine())
                linhas_ << QString::fromUtf8(processo_.readLine()).chopped(1);
        });
        processo_.start(QCoreApplication::applicationFilePath(), QStringList());
    }
    ~ProgramaPerfil() {
        processo_.closeWriteChannel();
        if (!processo_.waitForFinished(10000))
            processo_.kill();
    }
    void comando(const QString& linha) { processo_.write((linha + "\n").toUtf8()); }
    QStringList linhas() const { return linhas_; }
    bool relatou(const QString& linha) const { return linhas_.contains(linha); }
    QStringList itens() const {
        QStringList lista;
        for (const QString& linha : linhas_) {
            if (linha.startsWith("item:"))
                lista << linha.mid(5);
        }
        return lista;
    }

private:
    QProcess processo_;
    QStringList linhas_;
};

events::Manager::Options opcoesLocais() {
    events::Manager::Options opcoes;
    opcoes.bindAddress = kLoopback;
    opcoes.port = 0;
    opcoes.discoveryPort = 0;
    return opcoes;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Núcleo, sem rede: os pares são números de conexão quaisquer, cada um com a identidade dada em
// `identidades` (sem entrada: "id-" e o número).

class RelayNucleo : public ::testing::Test {
protected:
    TRelayEventos relay{"grupo"};
    QStringList registro;
    QHash<events::PeerId, QString> identidades;
    void SetUp() override {
        relay.IdentidadeDe = [this](events::PeerId peer) {
            return identidades.value(peer, "id-" + QString::number(peer));
        };
        QObject::connect(&relay, &TRelayEventos::Registro,
                         [this](const QString& linha, bool) { registro << linha; });
    }
    QString valor(const QString& nome) { return relay.V2Manager().resourceValue(nome); }
    void anuncia(events::PeerId de, const QString& nome) {
        relay.RecebeTexto(de, TipoMensagem::CRIA_PROFILE, mensagem(TipoMensagem::CRIA_PROFILE, nome));
    }
};

TEST_F(RelayNucleo, AnuncioRepetidoCriaUmaFilaEUmRecursoENaoPublica) {
    anuncia(1, "PC1 - [01-02-2026]");
    anuncia(1, "PC1 - [01-02-2026]");
    anuncia(2, "MONITOR");
    anuncia(2, QString()); // sem nome: nada
    EXPECT_EQ(relay.NomesFilas(), QStringList({"PC1 - [01-02-2026]", "MONITOR"}));
    EXPECT_EQ(relay.V2Manager().resourceNames(), QStringList({"Mensagens", "PC1 - [01-02-2026]", "MONITOR"}));
    EXPECT_EQ(relay.V2Manager().resourceOwner("MONITOR"), events::PeerId(2));
    EXPECT_TRUE(valor("MONITOR").isEmpty());
    EXPECT_FALSE(registro.join('\n').contains("Mandou para:"));
    // "Mensagens" é do relay, não de um programa.
    anuncia(3, "Mensagens");
    EXPECT_EQ(relay.NomesFilas().size(), 2);
}

TEST_F(RelayNucleo, EventoChegaATodosInclusiveAoRemetenteComoUmItem) {
    anuncia(1, "A");
    anuncia(2, "B");
    const QString evento = mensagem("NOVO_EMAIL", "valor com § e \"aspas\"");
    relay.RecebeTexto(1, "NOVO_EMAIL", evento);
    for (const QString& nome : QStringList{"A", "B"}) {
        EXPECT_EQ(SeparaListaMensagens(valor(nome)), QStringList({CarimbaMensagem(evento, "A", "id-1")}))
            << nome.toStdString();
        EXPECT_TRUE(relay.Fila(nome).isEmpty());
    }
    EXPECT_TRUE(registro.contains(evento));
    EXPECT_TRUE(registro.contains("Mandou para:A"));
    EXPECT_TRUE(registro.contains("Mandou para:B"));
    EXPECT_TRUE(registro.contains("Sem mensagems para: Mensagens"));
    // O texto não é lido: qualquer dica que não seja de anúncio ou PING é repassada como veio.
    relay.RecebeTexto(2, "QUALQUER", "texto cru");
    EXPECT_EQ(valor("A"), JuntaListaMensagens({CarimbaMensagem("texto cru", "B", "id-2")}));
    // Quem não anunciou nome vai sem nome; o carimbo que o remetente escreveu fica atrás do do relay.
    relay.RecebeTexto(5, "NOVO_EMAIL", CarimbaMensagem(evento, "MONITOR", "id-2"));
    TMensagem recebida;
    recebida.FromString(SeparaListaMensagens(valor("B")).value(0));
    EXPECT_EQ(recebida.Remetente, "");
    EXPECT_EQ(recebida.IDRemetente, "id-5");
    EXPECT_EQ(recebida.Tipo, "NOVO_EMAIL");
}

TEST_F(RelayNucleo, PingDoDonoPoeSoPongNaFilaDeleEFilaVaziaDeixaOUltimoValor) {
    anuncia(1, "A");
    anuncia(2, "B");
    relay.RecebeTexto(1, "NOVO_EMAIL", mensagem("NOVO_EMAIL", "1"));
    const QString valorB = valor("B");
    ASSERT_FALSE(valorB.isEmpty());

    relay.RecebeTexto(1, "PING", mensagem("PING", "A"));
    EXPECT_EQ(valor("A"), "PONG");
    EXPECT_EQ(valor("B"), valorB);
    EXPECT_TRUE(registro.contains("Sem mensagems para: B"));

    const QStringList semEfeito[] = {{"PING", "NINGUEM"},
                                     {"PING", "B"}}; // desconhecido; nome de outra conexão
    for (const QStringList& ping : semEfeito) {
        registro.clear();
        relay.RecebeTexto(1, ping[0], mensagem(ping[0], ping[1]));
        EXPECT_TRUE(registro.contains("Sem mensagems para: A"));
        EXPECT_TRUE(registro.contains("Sem mensagems para: B"));
        EXPECT_EQ(valor("A"), "PONG");
        EXPECT_EQ(valor("B"), valorB);
    }
}

TEST_F(RelayNucleo, VariosTextosAntesDaPublicacaoVaoNumValorNaOrdem) {
    anuncia(1, "A");
    relay.EnfileiraMensagensTeste();
    const QStringList itens = SeparaListaMensagens(valor("A"));
    ASSERT_EQ(itens.size(), 4);
    QStringList tipos;
    for (const QString& item : itens) {
        TMensagem m;
        m.FromString(item);
        tipos << m.Tipo + ":" + m.Valor;
    }
    EXPECT_EQ(tipos,
              QStringList({"ENVIOU_EMAIL_SAIDA:0", "TESTE:Teste 1", "TESTE:Teste 2", "TESTE:Teste 3"}));
}

TEST_F(RelayNucleo, NomeDeConexaoQueCaiuFicaReservadoAoMesmoProgramaAteAReservaAcabar) {
    anuncia(1, "PC1"); // a conexão 1 não está pareada: conta como caída
    relay.RecebeTexto(1, "NOVO_EMAIL", mensagem("NOVO_EMAIL", "1"));
    const QString valorAntes = valor("PC1");
    ASSERT_FALSE(valorAntes.isEmpty());

    // Outro programa não toma o nome enquanto a reserva dura.
    anuncia(7, "PC1");
    EXPECT_EQ(relay.DonoFila("PC1"), events::PeerId(1));
    EXPECT_TRUE(registro.contains("Nome em uso por outra conexão: PC1"));

    // O mesmo programa (a mesma identidade) numa conexão nova retoma fila e recurso.
    identidades.insert(8, "id-1");
    anuncia(8, "PC1");
    EXPECT_EQ(relay.DonoFila("PC1"), events::PeerId(8));
    EXPECT_EQ(relay.V2Manager().resourceOwner("PC1"), events::PeerId(8));
    EXPECT_EQ(relay.NomesFilas(), QStringList({"PC1"}));
    EXPECT_EQ(valor("PC1"), valorAntes); // fila e recurso ficaram como estavam

    // Fora o dono pelo tempo da reserva (aqui nenhum), o nome passa a quem o anuncia.
    relay.TempoReservaNomeMs = 0;
    anuncia(9, "PC1");
    EXPECT_EQ(relay.DonoFila("PC1"), events::PeerId(9));
    EXPECT_EQ(relay.V2Manager().resourceOwner("PC1"), events::PeerId(9));
    // Sem identidade (conexão que não pareou) nada se anuncia.
    identidades.insert(10, QString());
    anuncia(10, "PC2");
    EXPECT_EQ(relay.NomesFilas(), QStringList({"PC1"}));
}

TEST_F(RelayNucleo, NomeDeQuemSaiuNaoRecebeNadaEExpiraDepoisDaReserva) {
    anuncia(1, "FICA");
    anuncia(2, "SAIU");
    // A conexão 2 caiu: outro programa tenta o nome, e a reserva começa.
    anuncia(3, "SAIU");
    registro.clear();
    relay.RecebeTexto(1, "NOVO_EMAIL", mensagem("NOVO_EMAIL", "1"));
    EXPECT_FALSE(valor("FICA").isEmpty());
    EXPECT_TRUE(valor("SAIU").isEmpty());
    EXPECT_TRUE(relay.Fila("SAIU").isEmpty());
    EXPECT_FALSE(registro.join('\n').contains("SAIU")); // nem linha no registro

    relay.ExpiraNomes(); // a reserva (30 min) ainda vale
    EXPECT_EQ(relay.NomesFilas(), QStringList({"FICA", "SAIU"}));
    relay.TempoReservaNomeMs = 0;
    relay.ExpiraNomes();
    EXPECT_EQ(relay.NomesFilas(), QStringList({"FICA"}));
    EXPECT_FALSE(relay.V2Manager().hasResource("SAIU"));
    // Livre: o próximo que anunciar fica com ele.
    anuncia(3, "SAIU");
    EXPECT_EQ(relay.DonoFila("SAIU"), events::PeerId(3));
}

TEST_F(RelayNucleo, NomesDoServidorSoParaOsProgramasDele) {
    relay.IdentidadeMonitor = "id-monitor";
    anuncia(1, "MONITOR");
    anuncia(2, "SERVIDOR");
    EXPECT_TRUE(relay.NomesFilas().isEmpty());
    identidades.insert(5, "id-monitor");
    anuncia(5, "MONITOR");
    anuncia(5, "SERVIDOR");
    EXPECT_EQ(relay.NomesFilas(), QStringList({"MONITOR"}));
}

TEST_F(RelayNucleo, DeslogaUsuarioSoDeUmaConexaoVinculadaASessaoDoUsuario) {
    relay.DeslogaSoDeVinculados = true;
    anuncia(1, "PC1 - [01-02-2026]");
    anuncia(2, "PC2 - [01-02-2026]");
    const auto desloga = [&](events::PeerId de, const QString& usuario) {
        TMensagem m{"DESLOGA_USUARIO", "PC1", "0", usuario, usuario, "01/02/2026 10:00:00"};
        relay.RecebeTexto(de, "DESLOGA_USUARIO", m.ToString());
        return SeparaListaMensagens(valor("PC2 - [01-02-2026]"))
            .filter("IDUsuario_Destino=\"" + usuario + "\"")
            .size();
    };
    EXPECT_EQ(desloga(1, "7"), 0); // sem vínculo
    relay.RecebeTexto(1, TRelayEventos::DicaVinculaSessao, BilhetesEventos::Emite(7));
    EXPECT_EQ(desloga(1, "8"), 0); // outro usuário
    EXPECT_EQ(desloga(2, "7"), 0); // outra conexão
    EXPECT_EQ(desloga(1, "7"), 1);
    // Um bilhete vale uma vez.
    const QString bilhete = BilhetesEventos::Emite(9);
    EXPECT_EQ(BilhetesEventos::Resgata(bilhete), 9);
    relay.RecebeTexto(2, TRelayEventos::DicaVinculaSessao, bilhete);
    EXPECT_EQ(desloga(2, "9"), 0);
}

// ---------------------------------------------------------------------------------------------
// Sobre o transporte, no mesmo processo

class RelayRede : public ::testing::Test {
protected:
    void SetUp() override {
        QString erro;
        ASSERT_TRUE(relay.Inicia(opcoesLocais(), &erro)) << erro.toStdString();
        QObject::connect(&relay, &TRelayEventos::Registro,
                         [this](const QString& linha, bool) { registro << linha; });
    }

    struct Perfil {
        std::unique_ptr<events::Profile> perfil = std::make_unique<events::Profile>();
        std::unique_ptr<QSignalSpy> valores;
        QString nome;
    };

    // Pareia (ou tenta, com a senha dada), assina e anuncia o nome.
    Perfil conecta(const QString& nome, const QString& senha = "grupo") {
        Perfil p;
        p.nome = nome;
        p.perfil->setDiscoveryTargets({{kLoopback, relay.V2Manager().discoveryPort()}});
        p.perfil->subscribe(nome);
        p.valores = std::make_unique<QSignalSpy>(p.perfil.get(), &events::Profile::resourceReceived);
        QSignalSpy achados(p.perfil.get(), &events::Profile::managersDiscovered);
        p.perfil->discoverManagers(200);
        EXPECT_TRUE(espera([&] { return achados.count() == 1; }));
        const auto lista = achados.value(0).value(0).value<QList<events::RemoteManager>>();
        EXPECT_EQ(lista.size(), 1);
        if (lista.isEmpty())
            return p;
        QSignalSpy pareou(p.perfil.get(), &events::Profile::paired);
        QSignalSpy falhou(p.perfil.get(), &events::Profile::pairingFailed);
        p.perfil->pairManager(lista[0], senha);
        EXPECT_TRUE(espera([&] { return pareou.count() + falhou.count() == 1; }));
        p.perfil->sendString(TipoMensagem::CRIA_PROFILE, mensagem(TipoMensagem::CRIA_PROFILE, nome));
        return p;
    }

    // O relay já tratou tudo o que o perfil mandou antes deste evento.
    bool sincroniza(Perfil& p, const QString& marca) {
        p.perfil->sendString("MARCA", mensagem("MARCA", marca));
        return espera([&] { return registro.contains(mensagem("MARCA", marca)); });
    }

    // Os itens recebidos sem o carimbo do relay.
    static QStringList itens(const Perfil& p) {
        static const QRegularExpression carimbo(
            R"(^Remetente="(?:[^"\\]|\\.)*";IDRemetente="[^"]*";UsuarioRemetente="[^"]*";)");
        QStringList lista;
        for (const QList<QVariant>& chamada : *p.valores) {
            for (QString item : SeparaListaMensagens(chamada.at(1).toString()))
                lista << item.remove(carimbo);
        }
        return lista;
    }

    TRelayEventos relay{"grupo"};
    QStringList registro;
};

TEST_F(RelayRede, OutraConexaoNaoTomaUmNomeAnunciado) {
    Perfil dono = conecta("PC1 - [01-02-2026]");
    ASSERT_TRUE(sincroniza(dono, "1"));
    Perfil intruso = conecta("PC1 - [01-02-2026]");
    ASSERT_TRUE(sincroniza(intruso, "2"));
    EXPECT_TRUE(registro.contains("Nome em uso por outra conexão: PC1 - [01-02-2026]"));
    const events::PeerId peerDono = relay.DonoFila("PC1 - [01-02-2026]");

    const QString evento = mensagem("NOVO_EMAIL", "55");
    intruso.perfil->sendString("NOVO_EMAIL", evento);
    ASSERT_TRUE(espera([&] { return itens(dono).contains(evento); }));
    // Com o carimbo de quem mandou: sem nome (o anúncio foi recusado) e a identidade que provou.
    EXPECT_TRUE(SeparaListaMensagens(dono.valores->last().at(1).toString())
                    .contains(CarimbaMensagem(evento, QString(), intruso.perfil->identifier())));
    ASSERT_TRUE(sincroniza(intruso, "3"));
    // Só o aviso de que o anúncio foi recusado.
    EXPECT_EQ(itens(intruso), QStringList{QString(TipoMensagem::NOME_RECUSADO)});

    // Um PING com o nome alheio não põe PONG na fila do dono.
    intruso.perfil->sendString("PING", mensagem("PING", "PC1 - [01-02-2026]"));
    dono.perfil->sendString("PING", mensagem("PING", "PC1 - [01-02-2026]"));
    ASSERT_TRUE(espera([&] { return itens(dono).count("PONG") == 1; }));
    EXPECT_EQ(relay.DonoFila("PC1 - [01-02-2026]"), peerDono);

    // Caída a conexão dona, o nome espera pelo mesmo programa: outro não o toma.
    QSignalSpy saiu(&relay.V2Manager(), &events::Manager::peerUnpaired);
    dono.perfil->unpair();
    ASSERT_TRUE(espera([&] { return saiu.count() == 1; }));
    intruso.perfil->sendString(TipoMensagem::CRIA_PROFILE,
                               mensagem(TipoMensagem::CRIA_PROFILE, "PC1 - [01-02-2026]"));
    ASSERT_TRUE(sincroniza(intruso, "4"));
    EXPECT_EQ(relay.DonoFila("PC1 - [01-02-2026]"), peerDono);

    // O dono de volta (a mesma identidade, outra conexão) retoma o nome e recebe de novo.
    QSignalSpy pareou(dono.perfil.get(), &events::Profile::paired);
    dono.perfil->discoverManagers(200);
    QObject::connect(dono.perfil.get(), &events::Profile::managersDiscovered,
                     [&](const QList<events::RemoteManager>& lista) {
                         if (!lista.isEmpty())
                             dono.perfil->pairManager(lista.first(), "grupo");
                     });
    ASSERT_TRUE(espera([&] { return pareou.count() == 1; }));
    dono.perfil->sendString(TipoMensagem::CRIA_PROFILE,
                            mensagem(TipoMensagem::CRIA_PROFILE, "PC1 - [01-02-2026]"));
    ASSERT_TRUE(sincroniza(dono, "5"));
    intruso.perfil->sendString("NOVA_TAREFA", mensagem("NOVA_TAREFA", "x"));
    ASSERT_TRUE(espera([&] { return itens(dono).contains(mensagem("NOVA_TAREFA", "x")); }));
    EXPECT_NE(relay.DonoFila("PC1 - [01-02-2026]"), peerDono);
    EXPECT_TRUE(itens(intruso).filter(QRegularExpression("^(?!NOME_RECUSADO$)")).isEmpty());
}

TEST_F(RelayRede, PerfilSemOGrupoNuncaPareiaENadaDoQueMandaChega) {
    Perfil estranho = conecta("ESTRANHO", "outro grupo");
    EXPECT_FALSE(estranho.perfil->isPaired());
    EXPECT_FALSE(estranho.perfil->sendString("NOVO_EMAIL", mensagem("NOVO_EMAIL", "1")));
    Perfil legitimo = conecta("MONITOR");
    ASSERT_TRUE(sincroniza(legitimo, "1"));
    EXPECT_EQ(relay.NomesFilas(), QStringList({"MONITOR"}));
    EXPECT_FALSE(registro.join('\n').contains("ESTRANHO"));
}

TEST_F(RelayRede, AcaoGetListPublica) {
    Perfil monitor = conecta("MONITOR");
    ASSERT_TRUE(sincroniza(monitor, "1"));
    registro.clear();
    ASSERT_TRUE(monitor.perfil->runRemoteAction(TRelayEventos::AcaoGetList));
    ASSERT_TRUE(espera([&] { return registro.contains("Sem mensagems para: MONITOR"); }));
}

// ---------------------------------------------------------------------------------------------
// De ponta a ponta: a janela do servidor e programas perfil em processos próprios

class RelayProcessos : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pasta.isValid());
        QDir().mkpath(pasta.filePath("cfg"));
        QFile cfg(pasta.filePath("cfg/tsl.cfg"));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write("ProfileGrupo=Grupo E2E\r\n");
        cfg.close();
        // A identidade do relay vai para a pasta de dados do servidor.
        dadosAntes = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", pasta.filePath("dados-servidor").toUtf8());
        AjustesTeste::DefinePastaTslCfg(pasta.filePath("cfg"));
        janela = std::make_unique<TfrmComInt_Servidor>(opcoesLocais());
        ASSERT_TRUE(janela->Relay().V2Manager().isListening());
    }
    void TearDown() override {
        janela.reset();
        AjustesTeste::DefinePastaTslCfg({});
        if (dadosAntes.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dadosAntes);
    }

    std::unique_ptr<ProgramaPerfil> inicia(const QString& nome, const QString& grupo = "Grupo E2E") {
        return std::make_unique<ProgramaPerfil>(janela->Relay().V2Manager().discoveryPort(), grupo, nome,
                                                pasta.filePath("dados"));
    }

    QTemporaryDir pasta;
    QByteArray dadosAntes;
    std::unique_ptr<TfrmComInt_Servidor> janela;
};

TEST_F(RelayProcessos, DoisProgramasTrocamEventosPeloServidor) {
    const QString cliente = "ATEND3 - [05-04-2016]";
    auto a = inicia(cliente);
    auto b = inicia("MONITOR");
    TRelayEventos& relay = janela->Relay();
    ASSERT_TRUE(espera([&] {
        return relay.NomesFilas().size() == 2 && a->relatou("pareado") && b->relatou("pareado");
    })) << a->linhas().join('|').toStdString()
        << " / " << b->linhas().join('|').toStdString();

    for (int i = 1; i <= 3; ++i)
        a->comando(QString("envia NOVO_EMAIL %1").arg(i));
    b->comando("envia ENVIOU_EMAIL_SAIDA 9");
    const auto resumo = [](const ProgramaPerfil& p) {
        QStringList lista;
        for (const QString& item : p.itens()) {
            TMensagem m;
            m.FromString(item);
            lista << (m.Tipo.isEmpty() ? item : m.Tipo + ":" + m.Valor);
        }
        return lista;
    };
    ASSERT_TRUE(espera([&] { return resumo(*a).size() == 4 && resumo(*b).size() == 4; }))
        << resumo(*a).join('|').toStdString() << " / " << resumo(*b).join('|').toStdString();
    for (const ProgramaPerfil* p : {a.get(), b.get()}) {
        QStringList doCliente = resumo(*p).filter("NOVO_EMAIL");
        EXPECT_EQ(doCliente, QStringList({"NOVO_EMAIL:1", "NOVO_EMAIL:2", "NOVO_EMAIL:3"}));
        EXPECT_TRUE(resumo(*p).contains("ENVIOU_EMAIL_SAIDA:9"));
    }

    // PONG só para quem mandou o PING.
    a->comando("ping");
    ASSERT_TRUE(espera([&] { return resumo(*a).contains("PONG"); }));
    b->comando("envia NOVA_TAREFA depois");
    ASSERT_TRUE(espera([&] { return resumo(*b).contains("NOVA_TAREFA:depois"); }));
    EXPECT_FALSE(resumo(*b).contains("PONG"));

    // A janela registra o que passou; o PING só com "Mostra todas".
    ASSERT_TRUE(espera([&] { return janela->mmo1->toPlainText().contains("Mandou para:MONITOR"); }));
    const QString log = janela->mmo1->toPlainText();
    EXPECT_TRUE(log.contains("Valor=\"MONITOR\""));
    EXPECT_FALSE(log.contains("Tipo=\"PING\""));
    EXPECT_EQ(janela->windowTitle(), "Comunicador Interno");

    // O relay sai do ar: os dois percebem.
    relay.V2Manager().stop();
    ASSERT_TRUE(espera([&] { return a->relatou("desligado") && b->relatou("desligado"); }));
}

TEST_F(RelayProcessos, ProgramaDeOutroGrupoNaoPareia) {
    auto intruso = inicia("INTRUSO", "Outro Grupo");
    ASSERT_TRUE(espera([&] {
        return std::any_of(intruso->linhas().cbegin(), intruso->linhas().cend(),
                           [](const QString& l) { return l.startsWith("falhou:"); });
    })) << intruso->linhas().join('|').toStdString();
    EXPECT_FALSE(intruso->relatou("pareado"));
    EXPECT_TRUE(janela->Relay().NomesFilas().isEmpty());
    EXPECT_TRUE(janela->Relay().V2Manager().pairedPeers().isEmpty());
}

TEST_F(RelayProcessos, JanelaFechadaSoSeEscondeEPingApareceComMostraTodas) {
    janela->show();
    janela->close();
    EXPECT_FALSE(janela->isVisible());
    EXPECT_TRUE(janela->Relay().V2Manager().isListening());

    // As linhas entram na janela juntas, logo depois.
    janela->Relay().RecebeTexto(1, "PING", mensagem("PING", "X"));
    janela->Relay().RecebeTexto(1, "MARCA", mensagem("MARCA", "1"));
    ASSERT_TRUE(espera([&] { return janela->mmo1->toPlainText().contains("Tipo=\"MARCA\""); }));
    EXPECT_FALSE(janela->mmo1->toPlainText().contains("Tipo=\"PING\""));
    janela->chkMostraTodas->setChecked(true);
    janela->Relay().RecebeTexto(1, "PING", mensagem("PING", "X"));
    EXPECT_TRUE(espera([&] { return janela->mmo1->toPlainText().contains("Tipo=\"PING\""); }));
}

TEST_F(RelayProcessos, TextoEnormeApareceCortadoNaJanela) {
    const QString longo = mensagem("NOVO_EMAIL", QString(100000, 'x'));
    janela->Relay().RecebeTexto(1, "NOVO_EMAIL", longo);
    ASSERT_TRUE(espera([&] { return !janela->mmo1->toPlainText().isEmpty(); }));
    const QString ultima = janela->mmo1->document()->findBlockByNumber(0).text();
    EXPECT_TRUE(ultima.startsWith(longo.left(2000)));
    EXPECT_TRUE(ultima.endsWith(" [...]"));
    EXPECT_LT(ultima.size(), 2100);
}
