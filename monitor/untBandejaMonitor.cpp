/*
 * Turns the window codes sent by the server into signals for the main window, and sends this
 * program's own codes and balloons through the shell. RecebeMensagem maps each known code to a
 * signal or a shell call, and the shell's tray and balloon signals are passed on unchanged. Inicia
 * has to run first, because it starts the listening.
 */
#include "monitor/untBandejaMonitor.h"

#include "common/untFuncoesGerais.h"

TBandejaMonitor::TBandejaMonitor(QObject* parent)
    : QObject(parent), EnviaMensagem([](const QString& t, int c) { return ui::WindowChannel::send(t, c); }),
      casco_(new ui::ProgramShell(this)) {
    // EnviaMensagem is looked up at each send, so a function assigned to it later takes effect
    // here. When it is empty the answer is false, as for a window that is not there, instead of an
    // exception.
    casco_->sender = [this](const QString& Titulo, int Codigo) {
        return EnviaMensagem && EnviaMensagem(Titulo, Codigo);
    };
    connect(casco_, &ui::ProgramShell::messageReceived, this, &TBandejaMonitor::RecebeMensagem);
    connect(casco_, &ui::ProgramShell::trayVisibleChanged, this, &TBandejaMonitor::BandejaMudou);
    connect(casco_, &ui::ProgramShell::notification, this, &TBandejaMonitor::Balao);
}

TBandejaMonitor::~TBandejaMonitor() = default;

void TBandejaMonitor::Inicia(bool CriouTravaBandeja) {
    if (CriouTravaBandeja)
        casco_->setTrayVisible(true);
    casco_->listen(TituloJanela, {WM_RESTAURAR, WM_BAIXAR_TUDO, WM_ENVIAR_TUDO, WM_FECHAR, WM_MOSTRA_TRAY,
                                  WM_AVISO_OCULTO});
    // Sent after listen, so that a code the server sends back finds this window already listening.
    EnviaMensagemServidorJanela(WM_AVISO_OCULTO);
}

bool TBandejaMonitor::Escutando() const {
    return casco_->isListening();
}

bool TBandejaMonitor::BandejaVisivel() const {
    return casco_->trayVisible();
}

bool TBandejaMonitor::ServidorAberto() const {
    return ui::ProgramShell::windowExists(TituloJanelaServidor);
}

void TBandejaMonitor::EnviaMensagemServidorJanela(int Msg) {
    casco_->send(TituloJanelaServidor, Msg);
}

void TBandejaMonitor::RecebeMensagem(int Codigo) {
    switch (Codigo) {
    case WM_RESTAURAR:
        Q_EMIT MostraJanela();
        break;
    case WM_BAIXAR_TUDO:
        Q_EMIT BaixarTudo();
        break;
    case WM_ENVIAR_TUDO:
        Q_EMIT EnviarTudo();
        break;
    case WM_FECHAR:
        Fechar();
        break;
    case WM_MOSTRA_TRAY:
        casco_->setTrayVisible(true);
        break;
    case WM_AVISO_OCULTO:
        casco_->notify(
            QStringLiteral("Servidor do Vexor Desk"),
            QStringLiteral("O servidor está oculto, clique neste ícone para acessá-lo novamente."));
        break;
    default:
        break;
    }
}

void TBandejaMonitor::Fechar() {
    // Any answer other than Yes leaves the monitor running, and MB_DEFBUTTON2 makes No the default
    // button.
    if (Mensagem(
            QStringLiteral("Deseja fechar o Monitor? Os e-mails não poderão mais ser baixados ou enviados!"),
            QStringLiteral("Confirme"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    // The handover must come before KillApplication, while this process can still send.
    casco_->handTrayOver(TituloJanelaServidor, WM_MOSTRA_TRAY);
    KillApplication(false);
}

void TBandejaMonitor::FechaJanela() {
    casco_->announceHidden(
        QStringLiteral("Monitor do Vexor Desk"),
        QStringLiteral("O monitor está oculto, clique neste ícone para acessá-lo novamente."),
        TituloJanelaServidor, WM_AVISO_OCULTO);
    Q_EMIT EscondeJanela();
}
