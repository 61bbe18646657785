// VDesk_Monitor: fetches the mailboxes' mail into tickets and sends the queued items, as a client
// of the server. Starts hidden in the tray; runs on a machine without a display too
// (QT_QPA_PLATFORM=offscreen), where questions go to the log with their default answer.
#include "common/untChecaInstanciaUnica.h"
#include "common/untComInt_Comum.h"
#include "common/untErros.h"
#include "common/untFuncoesGerais.h"
#include "monitor/dmDados_Monitor.h"
#include "monitor/untComInt_Monitor.h"
#include "monitor/untGlobais_Monitor.h"
#include "monitor/untPrincipal_Monitor.h"
#include "monitor/untSessoesMonitor.h"
#include "monitor/untTrataEmailsNovos.h"
#include "platform/ui/bridge.h"
#include "platform/ui/crash.h"
#include "platform/ui/guarded_application.h"
#include "platform/ui/logging_bridge.h"
#include "platform/ui/qt_bridge.h"

#include <QGuiApplication>

#include <memory>

namespace {

bool SemTela() {
    const QString plataforma = QGuiApplication::platformName();
    return plataforma == QLatin1String("offscreen") || plataforma == QLatin1String("minimal");
}

} // namespace

int main(int argc, char** argv) {
    DefineNomePrograma(QStringLiteral("VDesk_Monitor"));
    ui::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VDesk_Monitor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Monitor do Vexor Desk"));
    // Qt's own texts (message box buttons, file dialogs) in Portuguese.
    ui::installQtTranslations(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // The windows start hidden and closing one never ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    const bool semTela = SemTela();
    auto registro = std::make_shared<ui::LoggingBridge>([](const QString& Linha) { Loga(Linha); });
    if (semTela)
        ui::setBridge(registro);
    else
        ui::setBridge(std::make_shared<ui::QtBridge>(registro));

    IniciaGlobaisMonitor();
    ui::installCrashHandlers(PathAppData() + QStringLiteral("vbugreport.txt"));
    ui::setExceptionHandler([semTela](const QString& Erro, const QString& Relatorio) {
        if (Erro.contains(QLatin1String("Software caused connection abort")))
            return; // a connection dropped by the peer: nothing to tell
        if (semTela)
            Loga(QStringLiteral("Erro inesperado: ") + Erro);
        else
            MostraErro(Erro, Relatorio);
    });

    VerificaInstanciaUnica(QStringLiteral("V2Monitor_v10"), QStringLiteral("Monitor do Vexor Desk"));

    auto* dm = new TDM; // lives until the process ends
    DefineDM(dm);
    DefineModuloDados(dm);
    if (semTela) {
        // No one to fill in the host and port dialog: a monitor without a server takes the
        // dialog's own proposal; one that has a server keeps it.
        dm->DialogoServidor = [](QString* Servidor, QString* Porta) {
            if (!LeConfigMonitor(QStringLiteral("Servidor"), QString()).isEmpty()) {
                Loga(QStringLiteral(
                    "Servidor e porta não perguntados (sem tela): mantidos os de cfg_monitor.ini"));
                return false;
            }
            *Servidor = QStringLiteral("LOCALHOST");
            *Porta = QStringLiteral("8080");
            Loga(QStringLiteral("Servidor e porta não perguntados (sem tela): LOCALHOST, 8080"));
            return true;
        };
    }
    dm->CriaJanelaEventos = [] {
        auto* janela = new TfrmComInt_Monitor;
        DefineFrmComInt_Monitor(janela);
        janela->ComInt().Inicia(AlvosDescobertaEventos());
        if (TslCFG(QStringLiteral("MostraTelaComunicador"), QString()) == QLatin1String("1"))
            janela->show();
    };
    dm->DataModuleCreate();

    InstalaSessoesMonitor(); // the panels' real POP3 and SMTP sessions
    // The drop-folder tasks store over connections of their own to the same server and account.
    // The factory runs on the tasks' threads: it only reads what it takes here.
    TConfigPastaEntrada pastaEntrada;
    bool portaOk = false;
    const int numeroPorta = dm->Porta.toInt(&portaOk);
    pastaEntrada.CriaConexao =
        [modelo = dm->ModeloDB.get(), servidor = dm->Servidor, porta = quint16(portaOk ? numeroPorta : 0),
         senha = LeConfigMonitor(QStringLiteral("SenhaAdmin"), QStringLiteral("draklim"))] {
            auto cliente = std::make_unique<rest::Client>(*modelo, servidor, porta);
            cliente->setCredentials(QStringLiteral("Admin"), senha);
            return cliente;
        };
    DefineConfigPastaEntrada(std::move(pastaEntrada));
    auto* principal = new TfrmPrincipal_Monitor; // hidden until "Restaurar"
    if (TfrmComInt_Monitor* janela = frmComInt_Monitor()) {
        QObject::connect(&janela->ComInt(), &TComIntMonitor::MensagemRecebida, principal,
                         &TfrmPrincipal_Monitor::TrataMensagemInterna);
        QObject::connect(&janela->ComInt(), &TComIntMonitor::Reconectado, principal,
                         &TfrmPrincipal_Monitor::Ressincroniza);
    }

    return app.exec();
}
