// What the client's logic tests share: a real VDesk_Servidor process on 127.0.0.1 (its event
// relay on a free UDP discovery port of the loopback), the client's data folder and tsl.cfg in a
// temporary folder, a scripted UI bridge, and agents' sessions (each with its own data module and
// connection, so one test can run two agents). Agents log on to the service as users, the way the
// program is used: ADMIN unless the test names another (NovoAgente, NovoAgenteComoUsuario); the
// client's settings hold no service password unless a test writes one (GravaCfgCliente). The test's
// own connection (admin), which arranges the data, is the server's service account on its machine.
#pragma once

#include "server/servidor_teste.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untComInt_Cliente.h"
#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untLogin.h"
#include "client/logic/untTrabalhos.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "common/untSenhas.h"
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

// The password the test server gives the user ADMIN (SenhaAdminInicial).
inline const QString kSenhaAdminTeste = QStringLiteral("Senha Inicial ç");
// The password NovoAgenteComoUsuario gives the users the tests log on as.
inline const QString kSenhaAgenteTeste = QStringLiteral("senha do agente");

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
    // The client's configuration: the server's port, or another (a fault proxy in front of it);
    // senhaServico: a service password kept by older settings (none on an agent's machine).
    void GravaCfgCliente(quint16 porta = 0, const QString& senhaServico = QString()) {
        QString texto =
            QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\n").arg(porta ? porta : s->porta);
        if (!senhaServico.isEmpty())
            texto += QStringLiteral("SenhaAdmin=%1\n").arg(senhaServico);
        GravaArquivo(ArquivoConfigCliente(), texto.toUtf8());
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

    // An agent connected to the server (its data module installed as the program's) and logged on
    // to the service as the user `login`: ADMIN by default; an empty login: connected only, before
    // the log-in. The session row of the log-in dialog is not written (two agents of one user in a
    // test ask nothing).
    std::unique_ptr<Agente> NovoAgente(const QString& computador,
                                       const QString& login = QStringLiteral("ADMIN"),
                                       const QString& senha = QString()) {
        auto a = std::make_unique<Agente>();
        a->sessao.NomeComputador = computador;
        DefineModuloDados(a->dm.get());
        EXPECT_TRUE(a->dm->ConectaServidor()) << a->dm->PegaUltimoErro().toStdString();
        if (!login.isEmpty())
            Entra(*a, login, senha.isEmpty() && login == QLatin1String("ADMIN") ? senhaAdmin : senha);
        return a;
    }
    // Logs the agent on as `login` and loads his row and group into the session.
    void Entra(Agente& a, const QString& login, const QString& senha) {
        DefineModuloDados(a.dm.get());
        ASSERT_EQ(a.dm->EntraComoUsuario(login, senha), Tdm::TEntrada::Ok)
            << login.toStdString() << ": " << a.dm->PegaUltimoErro().toStdString();
        TEscopoSessao escopo(a.sessao);
        auto u = TSQLUsuarios::CriaEPopula(QStringLiteral("Login=?"), {login});
        ASSERT_TRUE(u->fillOne()) << login.toStdString();
        a.sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        a.sessao.UsuarioAtivo->copyFieldsFrom(*u);
        a.sessao.UsuarioAtivo->ID = u->ID;
        a.sessao.SenhaAtiva = senha;
        a.sessao.GrupoAcessoAtivo.reset();
        if (!u->Administrador && u->IDGrupo > 0) {
            auto g = TSQLGruposAcesso::CriaEPopula(u->IDGrupo);
            if (g->ID > 0)
                a.sessao.GrupoAcessoAtivo = std::move(g);
        }
    }

    // An agent logged on as the user `id` (the test gives him a password first; a second agent of
    // the same user leaves it as it is, which keeps the first one's session).
    std::unique_ptr<Agente> NovoAgenteComoUsuario(const QString& computador, qint64 id) {
        return NovoAgente(computador, DaSenhaDeTeste(id), kSenhaAgenteTeste);
    }
    // Gives the user `id` the password kSenhaAgenteTeste (unless he has it); his login.
    QString DaSenhaDeTeste(qint64 id) {
        TSQLUsuarios u;
        EXPECT_TRUE(admin->retrieve(u, id)) << id;
        if (!ConfereSenha(kSenhaAgenteTeste, u.Senha)) {
            u.Senha = GeraHashSenha(kSenhaAgenteTeste);
            EXPECT_TRUE(admin->update(u)) << id;
        }
        return u.Login;
    }

    // An agent whose program believes him an administrator: ADMIN (id 0), or logged on as the user
    // `id` with the session's copy of his row marked administrator (the server still goes by the
    // row it holds).
    std::unique_ptr<Agente> NovoAdministrador(const QString& computador = QStringLiteral("PC1"),
                                              qint64 id = 0) {
        auto a = id > 0 ? NovoAgenteComoUsuario(computador, id) : NovoAgente(computador);
        if (!a->sessao.UsuarioAtivo)
            a->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        a->sessao.UsuarioAtivo->Administrador = true;
        a->sessao.GrupoAcessoAtivo.reset();
        return a;
    }

    // Questions starting with "Confirma" are answered yes, every other message OK.
    void ConfirmaTudo() {
        ponte->responde = [](const QString& texto) {
            return texto.startsWith(QStringLiteral("Confirma")) ? IDYES : IDOK;
        };
    }

    // The agent's event link on the loopback relay (or the given discovery targets), with short
    // intervals; canalDoPrograma: what the process sends with EnviaMensagemInterna goes through it
    // (one link in the process at a time).
    void LigaEventos(Agente& a, int checagemMs = 400, int reconectaMs = 3000,
                     QList<events::DiscoveryTarget> alvos = {}, bool canalDoPrograma = false) {
        a.eventos = std::make_unique<TComIntCliente>();
        a.eventos->NomeComputador = a.sessao.NomeComputador;
        a.eventos->IntervaloChecagemMs = checagemMs;
        a.eventos->IntervaloReconectaMs = reconectaMs;
        a.eventos->IntervaloFilaMs = 20;
        a.eventos->IDUsuario = [&a] { return a.sessao.IDUsuario(); };
        a.sessao.Eventos = a.eventos.get();
        LigaVinculoEventos(a.sessao, *a.eventos);
        if (alvos.isEmpty())
            alvos = {{QHostAddress(QHostAddress::LocalHost), portaEventos}};
        a.eventos->Inicia(alvos, canalDoPrograma);
    }

    QTemporaryDir raiz;
    std::unique_ptr<ServidorTeste> s;
    std::unique_ptr<rest::Client> admin;
    std::shared_ptr<PonteFuncao> ponte;
    QString pastaCliente, grupo;
    QString senhaAdmin = kSenhaAdminTeste; // ADMIN's password on this test's server
    quint16 portaEventos = 0;
};

inline bool Espera(const std::function<bool()>& condicao, int ms = 15000) {
    return QTest::qWaitFor(condicao, ms);
}
