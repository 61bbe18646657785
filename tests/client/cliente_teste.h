// What the client's logic tests share: a real VDesk_Servidor process on 127.0.0.1 (its event
// relay on a free UDP discovery port of the loopback), the client's data folder and tsl.cfg in a
// temporary folder, a scripted UI bridge, and agents' sessions (each with its own data module and
// connection, so one test can run two agents).
#pragma once

#include "server/servidor_teste.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untComInt_Cliente.h"
#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untLogin.h"
#include "client/logic/untTrabalhos.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbUsuarios.h"
#include "platform/ui/bridge.h"
#include "platform/ui/scripted_bridge.h"

#include <QTest>

#include <functional>
#include <memory>

// A bridge whose answers a function gives (to act while a question is open, e.g. start the server).
class PonteFuncao : public ui::ScriptedBridge {
public:
    std::function<int(const QString& texto)> responde;
    int message(const QString& text, const QString& caption, int flags) override {
        if (!responde)
            return ui::ScriptedBridge::message(text, caption, flags);
        textos << text;
        return responde(text);
    }
    QStringList textos;
};

// One agent: session, data module and (when asked for) an event link.
struct Agente {
    TSessaoCliente sessao;
    std::unique_ptr<Tdm> dm = std::make_unique<Tdm>();
    std::unique_ptr<TComIntCliente> eventos;
    Agente() {
        sessao.dm = dm.get();
        dm->TempoConexaoMs = 5000;
        dm->TempoTotalMs = 30000;
        dm->Depurando = [] { return false; };
    }
    // A screen's job may still run on its thread after the screen closed: the session outlives it.
    ~Agente() { TTrabalhos::EsperaTodos(); }
};

class ClienteTeste : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(raiz.isValid());
        s = std::make_unique<ServidorTeste>(raiz.path(), QStringLiteral("srv"));
        portaEventos = PortaUdpLivre();
        grupo = QStringLiteral("Grupo-%1").arg(portaEventos);
        GravaArquivo(s->pastaPrograma + QStringLiteral("/tsl.cfg"),
                     TslEventos().toUtf8() + "NaoAbreMonitorAutomaticamente=1\n");
        s->gravaIniPadrao();
        pastaCliente = raiz.filePath(QStringLiteral("cliente"));
        QDir().mkpath(pastaCliente);
        qputenv("XDG_DATA_HOME", (pastaCliente + QStringLiteral("/dados")).toUtf8());
        DefineNomePrograma(QStringLiteral("VDesk_Cliente"));
        AjustesTeste::DefinePastaTslCfg(pastaCliente);
        AjustesTeste::LimpaCachesNomes();
        GravaTslCliente();
        GravaCfgCliente();
        ponte = std::make_shared<PonteFuncao>();
        ui::setBridge(ponte);
    }
    void TearDown() override {
        ui::setBridge(nullptr);
        DefineModuloDados(nullptr);
        AjustesTeste::DefinePastaTslCfg(QString());
        AjustesTeste::LimpaCachesNomes();
        s->mata();
    }

    QString TslEventos() const {
        return QStringLiteral(
                   "ProfileGrupo=%1\nPortaDescobertaEventos=%2\nEnderecoDescobertaEventos=127.0.0.1\n")
            .arg(grupo)
            .arg(portaEventos);
    }
    void GravaTslCliente(const QString& extra = QString()) {
        GravaArquivo(pastaCliente + QStringLiteral("/tsl.cfg"), (TslEventos() + extra).toUtf8());
    }
    // The client's configuration: the server's port, or another (a fault proxy in front of it).
    void GravaCfgCliente(const QString& senha = kSenhaServicoTeste, quint16 porta = 0) {
        GravaArquivo(ArquivoConfigCliente(),
                     QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\nSenhaAdmin=%2\n")
                         .arg(porta ? porta : s->porta)
                         .arg(senha)
                         .toUtf8());
    }

    // Starts the server and keeps a connection of the test's own (Admin) to it.
    void IniciaServidor() {
        ASSERT_TRUE(s->inicia()) << s->log().toStdString();
        admin = s->cliente();
        ASSERT_TRUE(admin->connect());
    }

    // A user row written by the test (Senha as given: a digest or a legacy plain value).
    qint64 CriaUsuario(const QString& login, const QString& senha, bool administrador = true, int grupo = 0,
                       bool inativo = false) {
        TSQLUsuarios u;
        u.Login = login;
        u.Nome = QStringLiteral("Agente ") + login;
        u.Senha = senha;
        u.Administrador = administrador;
        u.IDGrupo = grupo;
        u.Inativo = inativo;
        return admin->add(u, true, false);
    }

    // An agent connected to the server (its data module installed as the program's).
    std::unique_ptr<Agente> NovoAgente(const QString& computador) {
        auto a = std::make_unique<Agente>();
        a->sessao.NomeComputador = computador;
        DefineModuloDados(a->dm.get());
        EXPECT_TRUE(a->dm->ConectaServidor()) << a->dm->PegaUltimoErro().toStdString();
        return a;
    }

    // An agent connected to the server and signed in as the administrator user `id`.
    std::unique_ptr<Agente> NovoAdministrador(const QString& computador = QStringLiteral("PC1"),
                                              qint64 id = 1) {
        auto a = NovoAgente(computador);
        a->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        a->sessao.UsuarioAtivo->ID = id;
        a->sessao.UsuarioAtivo->Administrador = true;
        return a;
    }

    // Questions starting with "Confirma" are answered yes, every other message OK.
    void ConfirmaTudo() {
        ponte->responde = [](const QString& texto) {
            return texto.startsWith(QStringLiteral("Confirma")) ? IDYES : IDOK;
        };
    }

    // The agent's event link on the loopback relay, with short intervals.
    void LigaEventos(Agente& a, int checagemMs = 400, int reconectaMs = 3000) {
        a.eventos = std::make_unique<TComIntCliente>();
        a.eventos->NomeComputador = a.sessao.NomeComputador;
        a.eventos->IntervaloChecagemMs = checagemMs;
        a.eventos->IntervaloReconectaMs = reconectaMs;
        a.eventos->IntervaloFilaMs = 20;
        a.eventos->IDUsuario = [&a] { return a.sessao.IDUsuario(); };
        a.sessao.Eventos = a.eventos.get();
        LigaVinculoEventos(a.sessao, *a.eventos);
        a.eventos->Inicia({{QHostAddress(QHostAddress::LocalHost), portaEventos}}, false);
    }

    QTemporaryDir raiz;
    std::unique_ptr<ServidorTeste> s;
    std::unique_ptr<rest::Client> admin;
    std::shared_ptr<PonteFuncao> ponte;
    QString pastaCliente, grupo;
    quint16 portaEventos = 0;
};

inline bool Espera(const std::function<bool()>& condicao, int ms = 15000) {
    return QTest::qWaitFor(condicao, ms);
}
