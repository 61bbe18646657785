/*
 * Keeps the monitor's settings and brings up its link to the server. DataModuleCreate runs the
 * start sequence: log, connection, configuration row, event window. ConectaServidor loops over
 * TentaConectar, which reads the ini settings, asks for a server when needed and logs in; a server
 * that can't be reached leads to a timed retry or a question to the user. Group writes get a
 * second client, replaced only when its destination changes.
 */
#include "monitor/dmDados_Monitor.h"

#include "common/untConfigInicial.h"
#include "common/untFuncoesGerais.h"
#include "monitor/untGlobais_Monitor.h"
#include "platform/ui/bridge.h"
#include "platform/ui/logging_bridge.h"
#include "platform/ui/program_shell.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace {

// Not owned here: DefineDM only stores the pointer, so the module must outlive its users.
TDM* g_dm = nullptr;

QString ArquivoConfig() {
    return PathAppData() + QStringLiteral("cfg_monitor.ini");
}

// Ninguém a quem perguntar: o programa roda sem tela e responde às perguntas com o padrão.
bool SemTela() {
    // Only a bridge that is itself a LoggingBridge counts; another bridge that merely wraps one
    // has a user to ask.
    return dynamic_cast<ui::LoggingBridge*>(ui::bridge().get()) != nullptr;
}

// Runs a nested event loop instead of sleeping, so timers and other events of this thread are
// still handled, and may call back into this module, during the wait.
void Aguarda(double segundos) {
    QEventLoop laco;
    QTimer::singleShot(static_cast<int>(segundos * 1000), &laco, &QEventLoop::quit);
    laco.exec();
}

} // namespace

void IniciaLogFramework_Monitor(qint64 TamanhoMaximo) {
    ui::installQtMessageLog(PathAppData() + QStringLiteral("Logs/VDesk_Monitor.log"), TamanhoMaximo);
}

void EncerraLogFramework_Monitor() {
    ui::removeQtMessageLog();
}

QString LeConfigMonitor(const QString& Chave, const QString& Padrao) {
    return LeValorIni(ArquivoConfig(), QStringLiteral("Configuracoes"), Chave, Padrao);
}

void GravaConfigMonitor(const QString& Chave, const QString& Valor) {
    if (!GravaValorIni(ArquivoConfig(), QStringLiteral("Configuracoes"), Chave, Valor))
        Loga(QStringLiteral("Não foi possível gravar %1 em cfg_monitor.ini").arg(Chave));
}

TDM* DM() {
    return g_dm;
}

void DefineDM(TDM* dm) {
    g_dm = dm;
}

TDM::TDM(QObject* Dono) : QObject(Dono), ModeloDB(CriaModeloDB()) {
    DialogoServidor = [](QString* servidor, QString* porta) {
        // The outputs are written only on acceptance, so a cancelled dialog leaves the caller's
        // strings untouched.
        TfrmConfigInicial dialogo;
        if (dialogo.exec() != QDialog::Accepted)
            return false;
        *servidor = dialogo.edtServidor->text();
        *porta = QString::number(dialogo.edtPorta->value());
        return true;
    };
}

TDM::~TDM() = default;

void TDM::DataModuleCreate() {
    IniciaLogFramework_Monitor();
    ConectaServidor();
    CarregaConfigGlobal();
    CriaComunicador();
}

void TDM::PedeServidor() {
    QString servidor, porta;
    if (DialogoServidor && DialogoServidor(&servidor, &porta)) {
        GravaConfigMonitor(QStringLiteral("Servidor"), servidor);
        GravaConfigMonitor(QStringLiteral("Porta"), porta);
    }
}

bool TDM::TentaConectar() {
    Servidor = LeConfigMonitor(QStringLiteral("Servidor"), QString());
    if (Servidor.isEmpty() || TemParametro(QStringLiteral("BD"))) {
        PedeServidor();
        // Read back from the file: after a cancelled dialog the stored server, if there is one,
        // stays in use.
        Servidor = LeConfigMonitor(QStringLiteral("Servidor"), QString());
    }
    Porta = LeConfigMonitor(QStringLiteral("Porta"), QStringLiteral("8080"));
    bool portaOk = false;
    const int numero = Porta.toInt(&portaOk);
    // The same client object is kept across attempts, so the pointer handed to DefineCliente stays
    // valid.
    if (!cliente_)
        cliente_ = std::make_unique<rest::Client>(*ModeloDB, Servidor, quint16(portaOk ? numero : 0));
    else
        cliente_->setServer(Servidor, quint16(portaOk ? numero : 0));
    DefineCliente(cliente_.get());
    const QString senha = LeConfigMonitor(QStringLiteral("SenhaAdmin"), QStringLiteral("draklim"));
    cliente_->setCredentials(QStringLiteral("Admin"), senha);
    if (!cliente_->connect())
        return false;
    // A sessão das gravações de grupos entra na primeira gravação (e de novo quando é recusada).
    // Uma gravação pode estar usando a conexão: ela só é trocada quando o servidor ou a senha mudou
    // (as sessões, e com elas as gravações, já terminaram então).
    const QString destino = Servidor + QLatin1Char(':') + Porta + QLatin1Char(':') + senha;
    if (!clienteGrupos_ || destinoGrupos_ != destino) {
        // The module was built on the old client, so it goes first, before the assignment below
        // destroys that client.
        moduloGrupos_.reset();
        clienteGrupos_ = std::make_unique<rest::Client>(*ModeloDB, Servidor, quint16(portaOk ? numero : 0));
        clienteGrupos_->setCredentials(QStringLiteral("Admin"), senha);
        moduloGrupos_ = std::make_unique<TModuloDadosRemoto>(*clienteGrupos_);
        destinoGrupos_ = destino;
    }
    return true;
}

// Callers must not keep this pointer across a reconnection: a changed server, port or password
// replaces the module.
IModuloDados* TDM::ModuloGrupos() {
    return moduloGrupos_.get();
}

bool TDM::ConectaServidor() {
    double espera = 1;
    for (;;) {
        bool conectou = false;
        try {
            conectou = TentaConectar();
        } catch (const std::exception& e) {
            Loga(QStringLiteral("ConectaServidor: %1").arg(QString::fromUtf8(e.what())));
            return false;
        }
        if (conectou)
            return true;
        // Only the "cannot connect" error is retried; a refused login, for example, would come
        // back the same each time.
        if (!PegaUltimoErro().contains(QLatin1String(orm::kCannotConnectText)))
            return false; // outra falha não é mostrada: as operações de registro a relatam
        if (SemTela()) {
            // Ninguém para responder: tenta de novo após uma pausa crescente em vez de encerrar.
            Loga(QStringLiteral("Servidor %1:%2 fora do ar; nova tentativa em %3 s")
                     .arg(Servidor, Porta)
                     .arg(espera));
            Aguarda(espera);
            // With the default limit the pauses run 1, 2, 4, 8, 16, 32, then 60 seconds, since 64
            // is cut to 60.
            espera = std::min(espera * 2, EsperaMaximaSemTela);
            continue;
        }
        if (Mensagem(QStringLiteral(
                         "Não foi possível se conectar ao servidor do Vexor Desk!! Verifique se o mesmo "
                         "está online. Deseja tentar novamente?"),
                     QStringLiteral("Erro"), MB_YESNO | MB_ICONQUESTION) != IDYES)
            KillApplication(false);
    }
}

void TDM::CarregaConfigGlobal() {
    auto row = TSQLConfigGlobal::CriaEPopula(QStringLiteral("id>?"), {0});
    TSQLConfigGlobal& config = ConfigGlobal();
    // Without a row the current values stay, and the default folder below still applies.
    if (row->fillOne())
        config.copyFieldsFrom(*row);
    if (config.LocalizacaoArquivos.isEmpty())
        config.LocalizacaoArquivos = PathExe() + QStringLiteral("Arquivo");
    // A non-empty TslCFG value wins over both the database row and the default folder.
    const QString doTsl = TslCFG(QStringLiteral("LocalizacaoArquivos"), QString());
    if (!doTsl.isEmpty())
        config.LocalizacaoArquivos = doTsl;
    // The provider reads ConfigGlobal at each call, so it follows later changes to the location.
    DefineProvedorLocalizacaoArquivos([] { return ConfigGlobal().LocalizacaoArquivos; });
}

void TDM::CriaComunicador() {
    if (CriaJanelaEventos)
        CriaJanelaEventos();
}
