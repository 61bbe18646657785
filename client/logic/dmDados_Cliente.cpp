/*
 * Keeps the REST client that talks to the server and decides which account it uses: the agent's
 * after the login, otherwise Admin with the stored service password. TentaConectar makes one
 * attempt and returns its outcome; ConectaServidorComPerguntas repeats it while the person agrees,
 * then checks the version and calls the hooks. The client is created by the first attempt, so
 * methods that may run earlier test it for null. Login and password change together, and the
 * client must be told of the change before it connects again.
 */
#include "client/logic/dmDados_Cliente.h"

#include "client/logic/untConfigCliente.h"
#include "common/untFuncoesGerais.h"
#include "platform/ui/scripted_bridge.h"

#include <QFile>

#include <exception>

namespace {

// An unreachable server is recognised by the error text alone: the ORM's own message, or WinHTTP
// error 12029 (cannot connect). Other failures mean that the server may have answered.
bool ContemSemConexao(const QString& Erro) {
    return Erro.contains(QLatin1String(orm::kCannotConnectText)) ||
           Erro.contains(QLatin1String("winhttp.dll error 12029"));
}

} // namespace

Tdm::Tdm(QObject* Dono) : QObject(Dono), ModeloDB(CriaModeloDB()) {
    Depurando = &SobDepurador;
}

Tdm::~Tdm() = default;

bool Tdm::ConfiguracaoInicial() {
    QString servidor = LeConfigCliente(QStringLiteral("Servidor"), QStringLiteral("LOCALHOST"));
    QString porta = LeConfigCliente(QStringLiteral("Porta"), QStringLiteral("8080"));
    // The dialog edits local copies, so a cancel leaves the stored settings as they were.
    if (!DialogoServidor || !DialogoServidor(&servidor, &porta))
        return false;
    GravaConfigCliente(QStringLiteral("Servidor"), servidor);
    GravaConfigCliente(QStringLiteral("Porta"), porta);
    return true;
}

void Tdm::DefineCredenciais() {
    CopiaCredenciais(*cliente_);
}

void Tdm::CopiaCredenciais(rest::Client& Outra) const {
    // An empty login_ is the mark for "no agent logged in", which is why the places that end a
    // session clear it before setting the credentials again.
    if (!login_.isEmpty())
        Outra.setCredentials(login_, senha_);
    else
        Outra.setCredentials(QStringLiteral("Admin"), LeSenhaServicoGuardada());
}

Tdm::TEntrada Tdm::EntraComoUsuario(const QString& Login, const QString& Senha) {
    if (!cliente_)
        ConectaServidor();
    if (!cliente_)
        return TEntrada::SemConexao;
    // The old session is closed while the client still holds the credentials it was opened with;
    // only then are they replaced.
    if (cliente_->isConnected())
        cliente_->disconnect();
    login_ = Login;
    senha_ = Senha;
    DefineCredenciais();
    if (cliente_->connect())
        return TEntrada::Ok;
    // Read before the fallback connection below, which may leave an error of its own.
    const QString erro = PegaUltimoErro();
    login_.clear();
    senha_.clear();
    DefineCredenciais();
    if (!LeSenhaServicoGuardada().isEmpty())
        cliente_->connect(); // a configuração antiga: a conexão de antes da entrada volta
    if (ContemSemConexao(erro))
        return TEntrada::SemConexao;
    // Only these two texts count as a refusal. An error with "403" gives Recusada; one that
    // matches nothing known, such as an internal server error 500, gives SemConexao.
    return erro.contains(QLatin1String("403")) || erro.contains(QLatin1String("prove it knows the account"))
               ? TEntrada::Recusada
               : TEntrada::SemConexao;
}

void Tdm::SenhaDoAgenteMudou(const QString& Login, const QString& Nova) {
    // The password kept here changes only when the login is that of the agent in session, ignoring
    // case: with "ana" logged in, a change for "ANA" is taken and one for "rui" is ignored.
    if (login_.isEmpty() || Nova.isEmpty() || Login.compare(login_, Qt::CaseInsensitive) != 0)
        return;
    senha_ = Nova;
    if (cliente_)
        cliente_->passwordChanged(Nova);
}

std::optional<bool> Tdm::ConfereSenhaNoServidor(const QString& Login, const QString& Senha) const {
    if (!cliente_)
        return std::nullopt;
    return cliente_->checkPassword(Login, Senha);
}

void Tdm::SaiDoUsuario() {
    // Without an agent there is nothing to end, and returning here keeps a service account session
    // open.
    if (login_.isEmpty())
        return;
    if (cliente_)
        cliente_->disconnect();
    login_.clear();
    senha_.clear();
    if (cliente_) {
        DefineCredenciais();
        if (!LeSenhaServicoGuardada().isEmpty())
            cliente_->connect();
    }
}

void Tdm::ResetaServidorRelatorios() {
    if (cliente_)
        cliente_->callMethod(QStringLiteral("ResetaServidorRelatorios"), QByteArray());
}

bool Tdm::PerguntaDeNovo() {
    return Mensagem(QStringLiteral("Não foi possível se conectar ao servidor do Vexor Desk!! Verifique se o "
                                   "mesmo esta online. Deseja tentar novamente?"),
                    QStringLiteral("Erro"), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

Tdm::Tentativa Tdm::TentaConectar() {
    Servidor = LeConfigCliente(QStringLiteral("Servidor"), QString());
    // "/BD" pede a janela uma vez por execução, não a cada nova tentativa.
    const bool pedeBD = !perguntouBD_ && TemParametro(QStringLiteral("BD"));
    if (Servidor.isEmpty() || pedeBD) {
        perguntouBD_ = true;
        ConfiguracaoInicial();
        // Read again whatever the dialog returned: an Ok has stored new values, and a cancel
        // leaves the earlier server in use.
        Servidor = LeConfigCliente(QStringLiteral("Servidor"), QString());
    }
    Porta = LeConfigCliente(QStringLiteral("Porta"), QStringLiteral("8080"));
    bool portaOk = false;
    const int numero = Porta.toInt(&portaOk);
    // Text that is not a number, or lies outside 1 to 65535, becomes port 0: "8080" gives 8080,
    // while "70000" and "abc" give 0.
    const quint16 porta = quint16(portaOk && numero > 0 && numero < 65536 ? numero : 0);
    // Later attempts redirect the same client instead of making another, so the raw pointer handed
    // to DefineCliente stays valid.
    if (!cliente_)
        cliente_ = std::make_unique<rest::Client>(*ModeloDB, Servidor, porta);
    else
        cliente_->setServer(Servidor, porta);
    if (TempoConexaoMs > 0 && TempoTotalMs > 0)
        cliente_->setTimeouts(TempoConexaoMs, TempoTotalMs);
    if (TempoLeituraMs > 0)
        cliente_->setReadTimeout(TempoLeituraMs);
    DefineCliente(cliente_.get());
    DefineCredenciais();

    // The time stamp is asked for before any login, so a missing server is told apart from a
    // refused account.
    if (!cliente_->timeStamp())
        return Tentativa::SemServidor;
    // Antes da entrada do agente, sem a senha do serviço de uma configuração antiga: só o elo.
    if (login_.isEmpty() && LeSenhaServicoGuardada().isEmpty())
        return Tentativa::Ok;
    if (cliente_->connect())
        return Tentativa::Ok;
    const QString erro = PegaUltimoErro();
    if (ContemSemConexao(erro))
        return Tentativa::SemServidor;
    if (erro.contains(QLatin1String("403")) || erro.contains(QLatin1String("prove it knows the account"))) {
        if (login_.isEmpty()) {
            // A senha do serviço de uma configuração antiga não vale mais: segue sem ela.
            Loga(QStringLiteral("ConectaServidor: a senha do serviço guardada foi recusada; segue sem ela"));
            return Tentativa::Ok;
        }
        return Tentativa::SenhaRecusada;
    }
    Loga(QStringLiteral("ConectaServidor: a entrada no serviço falhou: ") + erro);
    return Tentativa::Falhou;
}

bool Tdm::ConfereVersao() {
    QString motivo;
    try {
        // The first check that fails gives the reason: a ForcaUpg of "1" skips the contract check,
        // and an exception in either becomes the reason too. An empty reason means that the
        // version is accepted.
        if (TslCFG(QStringLiteral("ForcaUpg"), QString()) == QLatin1String("1"))
            motivo = QStringLiteral("ForcaUpg");
        else if (!cliente_->checkInterface(QStringLiteral("IVersao"), VersaoContratoCliente))
            motivo = QStringLiteral("contrato diferente ou interface ausente: ") + PegaUltimoErro();
    } catch (const std::exception& e) {
        motivo = QString::fromUtf8(e.what());
    }
    if (motivo.isEmpty())
        return true;
    Loga(QStringLiteral("Versão do servidor: ") + motivo);
    if (Depurando && Depurando())
        return true;
    if (Mensagem(QStringLiteral("A versão do Servidor não é compatível com a versão do Cliente !! Deseja "
                                "verificar se existe uma versão mais recente disponível? "),
                 QStringLiteral("Erro"), MB_YESNO | MB_ICONQUESTION) == IDYES) {
        if (!AtualizaPeloServidor || !AtualizaPeloServidor())
            KillApplication(false);
        return true;
    }
    if (!QFile::exists(PathExe() + QStringLiteral("GRANDE.QUIRAL")))
        KillApplication(false);
    return true;
}

bool Tdm::ConectaServidor() {
    // O trabalho de uma tela (outra thread) só entra de novo no serviço, com o servidor e a conta
    // que a conexão já tem: a configuração, as perguntas e o aviso aos eventos são da interface.
    if (!NaThreadDaInterface())
        return cliente_ && cliente_->connect();
    return ConectaServidorComPerguntas();
}

bool Tdm::ConectaServidorComPerguntas() {
    // The exchange sets the flag and reads its old value in one step, so of two threads arriving
    // together only one goes on. Fim clears it on every way out, the rethrow included; otherwise
    // later calls would all return false.
    if (conectando_.exchange(true))
        return false;
    struct Fim {
        std::atomic<bool>& f;
        ~Fim() { f = false; }
    } fim{conectando_};

    bool resultado = false;
    bool religaEventos = false;
    try {
        for (;;) {
            const Tentativa t = TentaConectar();
            if (t == Tentativa::SemServidor) {
                if (!PerguntaDeNovo())
                    KillApplication(false);
                religaEventos = true;
                continue; // "Sim": vale o resultado da nova tentativa
            }
            if (t == Tentativa::SenhaRecusada) {
                // A conta do agente foi desativada ou a senha mudou: a sessão não volta.
                Loga(QStringLiteral("ConectaServidor: o servidor recusou a conta de ") + login_);
                resultado = false;
                break;
            }
            // Ok and Falhou both get here and both go through the version check, but only Ok makes
            // the result true.
            resultado = t == Tentativa::Ok;
            ConfereVersao();
            break;
        }
    } catch (const ui::TerminateRequested&) {
        throw; // o fim do programa pedido pela ponte dos testes
    } catch (const std::exception& e) {
        Loga(QStringLiteral("ConectaServidor: ") + QString::fromUtf8(e.what()));
        resultado = false;
    }
    // Runs after at least one "Sim", even if the later attempt ended in a refusal. AoConectar
    // below does not depend on the outcome.
    if (religaEventos && ConectaManager)
        ConectaManager();
    if (AoConectar)
        AoConectar();
    return resultado;
}
