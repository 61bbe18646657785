#include "monitor/untBandejaMonitor.h"

#include "common/untFuncoesGerais.h"
#include "platform/ui/window_channel.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TTravaNomeada::TTravaNomeada(const QString& Nome) {
    QString pasta = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (pasta.isEmpty())
        return;
    QString nome = Nome;
    nome.replace(u'/', u'_');
    const QByteArray arquivo = QFile::encodeName(AddSlash(pasta) + nome + QStringLiteral(".lock"));
    // O_CLOEXEC: a program started from here (the monitor) does not inherit it.
    const int fd = ::open(arquivo.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

TTravaNomeada::~TTravaNomeada() {
    if (fd_ >= 0)
        ::close(fd_);
}

TBandejaMonitor::TBandejaMonitor(QObject* parent)
    : QObject(parent), EnviaMensagem([](const QString& t, int c) { return ui::WindowChannel::send(t, c); }) {}

TBandejaMonitor::~TBandejaMonitor() = default;

void TBandejaMonitor::Inicia(bool CriouTravaBandeja) {
    if (CriouTravaBandeja)
        MostraBandeja(true);
    if (!canal_) {
        canal_ = new ui::WindowChannel(
            TituloJanela,
            {WM_RESTAURAR, WM_BAIXAR_TUDO, WM_ENVIAR_TUDO, WM_FECHAR, WM_MOSTRA_TRAY, WM_AVISO_OCULTO}, this);
        connect(canal_, &ui::WindowChannel::received, this, &TBandejaMonitor::RecebeMensagem);
    }
    EnviaMensagemServidorJanela(WM_AVISO_OCULTO);
}

bool TBandejaMonitor::Escutando() const {
    return canal_ && canal_->isListening();
}

bool TBandejaMonitor::ServidorAberto() const {
    return ui::WindowChannel::exists(TituloJanelaServidor);
}

void TBandejaMonitor::EnviaMensagemServidorJanela(int Msg) {
    if (EnviaMensagem)
        EnviaMensagem(TituloJanelaServidor, Msg);
}

void TBandejaMonitor::MostraBandeja(bool Visivel) {
    if (bandejaVisivel_ == Visivel)
        return;
    bandejaVisivel_ = Visivel;
    Q_EMIT BandejaMudou(Visivel);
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
        MostraBandeja(true);
        break;
    case WM_AVISO_OCULTO:
        Q_EMIT Balao(QStringLiteral("Servidor do Vexor Desk"),
                     QStringLiteral("O servidor está oculto, clique neste ícone para acessá-lo novamente."));
        break;
    default:
        break;
    }
}

void TBandejaMonitor::Fechar() {
    if (Mensagem(
            QStringLiteral("Deseja fechar o Monitor? Os e-mails não poderão mais ser baixados ou enviados!"),
            QStringLiteral("Confirme"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    MostraBandeja(false);
    EnviaMensagemServidorJanela(WM_MOSTRA_TRAY);
    KillApplication(false);
}

void TBandejaMonitor::FechaJanela() {
    if (bandejaVisivel_)
        Q_EMIT Balao(QStringLiteral("Monitor do Vexor Desk"),
                     QStringLiteral("O monitor está oculto, clique neste ícone para acessá-lo novamente."));
    else
        EnviaMensagemServidorJanela(WM_AVISO_OCULTO);
    Q_EMIT EscondeJanela();
}
