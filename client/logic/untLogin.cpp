/*
 * Carries a login from the command line or typed credentials to a registered session, and loads
 * the settings that session uses. ValidaUsuario authenticates on the server, reads the user's row,
 * has RegistraUsuarioLogado insert the session row, and only then fills in the active user,
 * password and group. The session object is the shared state: IDSessao ties the inserted row to
 * ApagaUsuarioLogado, which deletes it. LigaVinculoEventos gives the event channel its two server
 * requests, which run as background jobs and answer through callbacks.
 */
#include "client/logic/untLogin.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untComInt_Cliente.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untSenhas.h"
#include "common/untTrabalhos.h"
#include "model/dbUsuariosLogados.h"
#include "platform/rest/Client.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

TAutoLogon LeAutoLogon(const QStringList& Argumentos) {
    TAutoLogon a;
    // The switch must be the first argument after the program name, in any letter case. Missing
    // values come back empty: {"prog", "/autologon", "ANA"} gives Login "ANA" and an empty Senha.
    if (Argumentos.size() > 1 && Argumentos[1].toUpper() == QLatin1String("/AUTOLOGON")) {
        a.Presente = true;
        a.Login = Argumentos.value(2);
        a.Senha = Argumentos.value(3);
    }
    return a;
}

void ApagaSenhaDosArgumentos(int argc, char** argv) {
    // The zeros go over the argument's own bytes, up to its terminator, so anything that reads
    // argv[3] afterwards finds an empty string.
    if (argc > 3 && QString::fromLocal8Bit(argv[1]).toUpper() == QLatin1String("/AUTOLOGON"))
        std::memset(argv[3], 0, std::strlen(argv[3]));
}

TResultadoLogin ValidaUsuario(TSessaoCliente& Sessao, const QString& Login, const QString& Senha) {
    TEscopoSessao escopo(Sessao);
    // The previous user and group go first, so every failed exit below leaves the session with
    // nobody logged in.
    Sessao.UsuarioAtivo.reset();
    Sessao.GrupoAcessoAtivo.reset();
    const QString login = Login.trimmed().toUpper();
    const auto invalido = [] {
        Mensagem(QStringLiteral("Usuário não encontrado ou senha incorreta!"), QStringLiteral("Erro"),
                 MB_OK | MB_ICONERROR);
        return TResultadoLogin::Invalido;
    };
    // O servidor confere login e senha (a prova de desafio e resposta: a senha não passa pela
    // rede); daqui em diante a conexão é a do agente.
    if (!Sessao.dm)
        return TResultadoLogin::Falhou;
    switch (Sessao.dm->EntraComoUsuario(login, Senha)) {
    case Tdm::TEntrada::Ok:
        break;
    case Tdm::TEntrada::Recusada:
        return invalido();
    case Tdm::TEntrada::SemConexao:
        Loga(QStringLiteral("ValidaUsuario: sem conexão com o servidor: ") + Sessao.dm->PegaUltimoErro());
        return TResultadoLogin::Falhou;
    }
    // An inactive user finds no row here and gets the same message as a wrong password. The server
    // has already accepted the login by now, so this exit and the next one must call SaiDoUsuario
    // to undo it.
    auto usuario = TSQLUsuarios::CriaEPopula(QStringLiteral("Login=? and Inativo=?"), {login, false});
    if (!usuario->fillOne()) {
        Sessao.dm->SaiDoUsuario();
        return invalido();
    }
    auto copia = std::make_unique<TSQLUsuarios>();
    copia->copyFieldsFrom(*usuario);
    copia->ID = usuario->ID;
    if (!RegistraUsuarioLogado(Sessao, *copia)) {
        const TResultadoLogin r =
            Sessao.IDSessao > 0 ? TResultadoLogin::Falhou : TResultadoLogin::NaoDerrubou;
        Sessao.dm->SaiDoUsuario();
        return r;
    }
    // The user becomes active only once the session row exists, so a refused or failed
    // registration never leaves UsuarioAtivo set.
    Sessao.UsuarioAtivo = std::move(copia);
    Sessao.SenhaAtiva = Senha;
    if (!Sessao.UsuarioAtivo->Administrador && Sessao.UsuarioAtivo->IDGrupo > 0) {
        auto grupo = TSQLGruposAcesso::CriaEPopula(Sessao.UsuarioAtivo->IDGrupo);
        // If the group row isn't found, GrupoAcessoAtivo stays null and AcessaTela refuses this
        // user every screen.
        if (grupo->ID > 0)
            Sessao.GrupoAcessoAtivo = std::move(grupo);
    }
    return TResultadoLogin::Ok;
}

bool RegistraUsuarioLogado(TSessaoCliente& Sessao, const TSQLUsuarios& Usuario) {
    TEscopoSessao escopo(Sessao);
    Sessao.IDSessao = 0;
    // A sessão é do agente: o servidor diz qual é o seu relay (o elo só pareia com ele).
    if (Sessao.Eventos)
        Sessao.Eventos->AprendeRelay();
    auto logados = TSQLUsuariosLogados::CriaEPopula(QStringLiteral("IDUsuario=?"), {Usuario.ID});
    QList<qint64> ids;
    bool vinculou = false;
    // The IDs are all collected before the question is asked, so one answer covers every open
    // session of the user and the deletions don't run while the query is being read.
    while (logados->fillOne())
        ids << logados->ID;
    if (!ids.isEmpty()) {
        if (Mensagem(QStringLiteral("Seu usuário já está logado! Deseja derrubar a conexão?"),
                     QStringLiteral("Confirme"), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
        // Reached only after a yes; any other answer has returned already, with the existing rows
        // untouched.
        TSQLUsuariosLogados apaga;
        for (qint64 id : std::as_const(ids))
            apaga.Apaga(id);
        const TMensagem m{QString(TipoMensagem::DESLOGA_USUARIO),
                          Sessao.NomeComputador,
                          QStringLiteral("0"),
                          QString::number(Usuario.ID),
                          QString::number(Usuario.ID),
                          FormataCriadoEm(QDateTime::currentDateTime())};
        if (Sessao.Eventos) {
            // The logoff message goes along with the binding request, and vinculou keeps the code
            // after the insert from asking for a second binding. Without an event channel the
            // message is sent directly.
            Sessao.Eventos->VinculaSessao({m});
            vinculou = true;
        } else
            EnviaMensagemInterna(m.Tipo, m.Valor, 0, Usuario.ID, Usuario.ID);
    }
    TSQLUsuariosLogados sessao;
    sessao.IDUsuario = static_cast<int>(Usuario.ID);
    sessao.DataHoraLogin = orm::nowDayCount();
    sessao.Versao = VersaoContratoCliente;
    sessao.Computador = Sessao.NomeComputador;
    const qint64 id = sessao.Insere(true, false);
    // An ID of 0 or less means that the insert failed. IDSessao then keeps the 0 set at the start,
    // so ApagaUsuarioLogado has nothing to delete.
    if (id <= 0)
        return false;
    Sessao.IDSessao = id;
    if (Sessao.Eventos && !vinculou)
        Sessao.Eventos->VinculaSessao();
    return true;
}

void LigaVinculoEventos(TSessaoCliente& Sessao, TComIntCliente& Eventos) {
    // Os trabalhos vivem com o elo; um pedido sem assunto nunca torna outro velho (o DESLOGA que
    // espera o vínculo não se perde).
    auto* trabalhos = new TTrabalhos(Sessao, &Eventos);
    Eventos.PedeRelay = [trabalhos](std::function<void(const QString&)> Retorno) {
        trabalhos->Roda<QString>(
            QString(),
            []() -> TResultadoDe<QString> {
                // ModuloDados is called inside the job, so it is resolved on the worker thread. A
                // data connection that is not a rest::Client can't call server methods and becomes
                // an error result.
                auto* cliente = dynamic_cast<rest::Client*>(&ModuloDados().Dados());
                if (!cliente)
                    return TResultado::Falha(QStringLiteral("Relay de eventos: sem conexão com o servidor"));
                // Antes da entrada do agente não há sessão a quem o servidor responda.
                if (!cliente->isConnected())
                    return QString();
                const std::optional<QByteArray> resposta =
                    cliente->callMethod(QStringLiteral("RelayEventos"), QByteArray("{}"));
                if (!resposta)
                    return FalhaDoServidor(QStringLiteral("Relay de eventos"), cliente->lastErrorText());
                // A reply of {"result":"abc"} gives "abc"; malformed JSON, or a result that is
                // missing or not a string, gives an empty string.
                return QJsonDocument::fromJson(*resposta).object().value(QStringLiteral("result")).toString();
            },
            [Retorno = std::move(Retorno)](TResultadoDe<QString> r) {
                if (!r.Ok())
                    Loga(r.Erro());
                // Called after a failure too, once the error is logged, so whoever asked for the
                // relay gets an answer either way.
                Retorno(r.Valor());
            });
    };
    Eventos.PedeBilhete = [trabalhos](std::function<void(const QString&)> Retorno) {
        trabalhos->Roda<QString>(
            QString(),
            []() -> TResultadoDe<QString> {
                auto* cliente = dynamic_cast<rest::Client*>(&ModuloDados().Dados());
                if (!cliente)
                    return TResultado::Falha(
                        QStringLiteral("Bilhete de eventos: sem conexão com o servidor"));
                const std::optional<QByteArray> resposta =
                    cliente->callMethod(QStringLiteral("BilheteEventos"), QByteArray("{}"));
                if (!resposta)
                    return FalhaDoServidor(QStringLiteral("Bilhete de eventos"), cliente->lastErrorText());
                return QJsonDocument::fromJson(*resposta).object().value(QStringLiteral("result")).toString();
            },
            [Retorno = std::move(Retorno)](TResultadoDe<QString> r) {
                if (!r.Ok())
                    Loga(r.Erro());
                Retorno(r.Valor());
            });
    };
}

void ApagaUsuarioLogado(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    if (Sessao.IDSessao <= 0)
        return;
    TSQLUsuariosLogados sessao;
    // The ID is cleared only when the deletion worked, so after a failure another call can try the
    // same row again.
    if (sessao.Apaga(Sessao.IDSessao))
        Sessao.IDSessao = 0;
}

void CarregaConfigGlobal(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    auto linha = TSQLConfigGlobal::CriaEPopula(QStringLiteral("ID>?"), {0});
    bool mudou = false;
    if (linha->fillOne()) {
        Sessao.ConfigGlobal.copyFieldsFrom(*linha);
        Sessao.ConfigGlobal.ID = linha->ID;
    }
    // Fills in missing settings in memory: with PathExe at "/opt/app/", an empty location becomes
    // "/opt/app/Arquivo", and a timer of 0 becomes 5.
    if (Sessao.ConfigGlobal.LocalizacaoArquivos.isEmpty()) {
        Sessao.ConfigGlobal.LocalizacaoArquivos = PathExe() + QStringLiteral("Arquivo");
        mudou = true;
    }
    if (Sessao.ConfigGlobal.TimerAvisoEmailsRejeitados == 0) {
        Sessao.ConfigGlobal.TimerAvisoEmailsRejeitados = 5;
        mudou = true;
    }
    // Saves only when a default was filled in and a row was found; with no row, the defaults live
    // just in this session.
    if (mudou && Sessao.ConfigGlobal.ID > 0)
        Sessao.ConfigGlobal.Salva();
    const QString doTsl = TslCFG(QStringLiteral("LocalizacaoArquivos"), QString());
    Sessao.RaizArquivos = doTsl.isEmpty() ? Sessao.ConfigGlobal.LocalizacaoArquivos : doTsl;
}
