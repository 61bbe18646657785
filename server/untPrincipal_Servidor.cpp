/*
 * Keeps the server reachable from a tray icon and splits the work between a windowless object and
 * the window that owns it. Codes arriving from the program shell go through RecebeMensagem, which
 * turns them into shell calls, a confirmed shutdown or signals that the window answers by showing
 * or hiding itself. Menu actions go the other way, as codes sent to the monitor's window. The
 * window builds its widgets, tray icon and connections first and calls Inicia last. Backup, report
 * and import work is done by std::function hooks that may still be empty.
 */
#include "server/untPrincipal_Servidor.h"

#include "common/untFuncoesGerais.h"
#include "common/untFuncoesInterface.h"
#include "model/dbTickets.h"
#include "platform/ui/program_shell.h"
#include "platform/ui/tray_icon.h"
#include "server/dmDados_Servidor.h"
#include "server/untComInt_Servidor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <algorithm>

#include <exception>

namespace {

// A failure while reading the setting is logged and answered with the default, so it cannot
// interrupt the window's constructor, which reads settings along the way.
QString LeTsl(const QString& Chave, const QString& Padrao) {
    try {
        return TslCFG(Chave, Padrao);
    } catch (const std::exception& e) {
        Loga(QStringLiteral("tsl.cfg: ") + QString::fromLocal8Bit(e.what()));
        return Padrao;
    }
}

} // namespace

// A missing setting reads as empty text, toInt then clears ok, and discoveryPort keeps the value
// it was built with. The same happens outside 1 to 65535: "5000" is taken, while "0" and "70000"
// are ignored. The range check must precede the cast, because quint16 would silently wrap 70000 to
// 4464.
events::Manager::Options OpcoesEventosServidor() {
    events::Manager::Options opcoes;
    bool ok = false;
    const int porta = LeTsl(QStringLiteral("PortaDescobertaEventos"), QString()).toInt(&ok);
    if (ok && porta > 0 && porta < 65536)
        opcoes.discoveryPort = quint16(porta);
    return opcoes;
}

// ---------------------------------------------------------------------------------------------
// TPrincipal_Servidor

TPrincipal_Servidor::TPrincipal_Servidor(QObject* parent)
    : QObject(parent), EnviaMensagem([](const QString& t, int c) { return ui::WindowChannel::send(t, c); }),
      ProgramaMonitor(PathExe() + QStringLiteral("VDesk_Monitor")),
      IniciaPrograma([](const QString& Programa) { ExecutaPrograma(nullptr, Programa, QString(), 0); }),
      casco_(new ui::ProgramShell(this)) {
    // The lambda looks up EnviaMensagem on each send instead of copying it, so replacing that
    // public member later also redirects the shell's messages. An empty function counts as not
    // delivered.
    casco_->sender = [this](const QString& Titulo, int Codigo) {
        return EnviaMensagem && EnviaMensagem(Titulo, Codigo);
    };
    connect(casco_, &ui::ProgramShell::messageReceived, this, &TPrincipal_Servidor::RecebeMensagem);
    // Signal joined to signal: tray changes and balloons raised by the shell are passed on
    // unchanged to whoever listens to this object.
    connect(casco_, &ui::ProgramShell::trayVisibleChanged, this, &TPrincipal_Servidor::BandejaMudou);
    connect(casco_, &ui::ProgramShell::notification, this, &TPrincipal_Servidor::Balao);
    tmrBackup.setInterval(60000);
    tmrAbreMonitor.setInterval(60000);
    tmrAbreMonitor.setSingleShot(true);
    connect(&tmrBackup, &QTimer::timeout, this, &TPrincipal_Servidor::tmrBackupTimer);
    connect(&tmrAbreMonitor, &QTimer::timeout, this, &TPrincipal_Servidor::tmrAbreMonitorTimer);
}

TPrincipal_Servidor::~TPrincipal_Servidor() = default;

// The shell signals must already have their listeners when this runs, because showing the icon and
// the first balloon both go through the shell.
void TPrincipal_Servidor::Inicia() {
    casco_->takeTrayLock(NomeTravaBandeja);
    // O ícone do servidor aparece de qualquer forma; a trava diz ao monitor que ele não é o primeiro.
    casco_->setTrayVisible(true);
    // The two codes left out, WM_BAIXAR_TUDO and WM_ENVIAR_TUDO, are ones the server sends to the
    // monitor and does not handle itself.
    casco_->listen(TituloJanela, {WM_RESTAURAR, WM_FECHAR, WM_MOSTRA_TRAY, WM_AVISO_OCULTO});
    tmrBackup.start();
    casco_->notify(TituloJanela,
                   QStringLiteral("O servidor está oculto, clique neste ícone para acessá-lo novamente."));
    bool ok = false;
    const int segundos = LeTsl(QStringLiteral("EsperaAbreMonitor"), QStringLiteral("60")).toInt(&ok);
    // The setting is in seconds and the timer in milliseconds: "5" gives 5000. "0" is valid and
    // fires as soon as the event loop runs, while negative or non-numeric text falls back to
    // 60000.
    tmrAbreMonitor.setInterval(ok && segundos >= 0 ? segundos * 1000 : 60000);
    tmrAbreMonitor.start();
}

bool TPrincipal_Servidor::Escutando() const {
    return casco_->isListening();
}

bool TPrincipal_Servidor::CriouTravaBandeja() const {
    return casco_->holdsTrayLock();
}

bool TPrincipal_Servidor::BandejaVisivel() const {
    return casco_->trayVisible();
}

bool TPrincipal_Servidor::MonitorAberto() const {
    return ui::ProgramShell::windowExists(TituloJanelaMonitor);
}

void TPrincipal_Servidor::EnviaMsgTray(int Msg) {
    casco_->send(TituloJanelaMonitor, Msg);
}

// Showing the window is left to a signal because this object has no window of its own. WM_FECHAR
// takes the same path as the menu, so a close requested by message also asks the user first.
void TPrincipal_Servidor::RecebeMensagem(int Codigo) {
    switch (Codigo) {
    case WM_RESTAURAR:
        Q_EMIT MostraJanela();
        break;
    case WM_FECHAR:
        Fechar();
        break;
    case WM_MOSTRA_TRAY:
        casco_->setTrayVisible(true);
        break;
    case WM_AVISO_OCULTO:
        casco_->notify(QStringLiteral("Monitor do Vexor Desk"),
                       QStringLiteral("O monitor está oculto, clique neste ícone para acessá-lo novamente."));
        break;
    default:
        break; // "Baixar Tudo" e "Enviar Tudo" são do monitor
    }
}

void TPrincipal_Servidor::Fechar() {
    // "No" is the default button, and every answer other than IDYES leaves the server running.
    if (Mensagem(QStringLiteral(
                     "Deseja fechar o Servidor? Todas as cópias do Vexor Desk abertas serão fechadas !! "),
                 QStringLiteral("Confirme"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    // The icon is handed over before the process is ended, since nothing placed after
    // KillApplication could be relied on to run.
    casco_->handTrayOver(TituloJanelaMonitor, WM_MOSTRA_TRAY);
    KillApplication(false);
}

void TPrincipal_Servidor::FechaJanela() {
    casco_->announceHidden(
        TituloJanela, QStringLiteral("O servidor está oculto, clique neste ícone para acessá-lo novamente."),
        TituloJanelaMonitor, WM_AVISO_OCULTO);
    Q_EMIT EscondeJanela();
}

void TPrincipal_Servidor::tmrAbreMonitorTimer() {
    // The timer is single-shot already; stopping it matters when this public method is called
    // directly, as the pending start is then cancelled.
    tmrAbreMonitor.stop();
    // The comparison is with the exact text "0", so any other value, even "false" or "00", keeps
    // the monitor from being started.
    if (LeTsl(QStringLiteral("NaoAbreMonitorAutomaticamente"), QStringLiteral("0")) != QLatin1String("0"))
        return;
    if (QFile::exists(ProgramaMonitor) && IniciaPrograma)
        IniciaPrograma(ProgramaMonitor);
}

void TPrincipal_Servidor::tmrBackupTimer() {
    // The timer is started inside the window's constructor, before a hook can be installed through
    // the finished window, so an empty hook has to be harmless.
    if (VerificaAgendaBackup)
        VerificaAgendaBackup();
}

// Each item found costs one ticket lookup, and the first ticket returned decides. For example, an
// item with ID_Caixa 0 and Protocolo 812 becomes ID_Caixa 3 if ticket 812 is in box 3. An item
// without a matching ticket is not saved and keeps 0, so a later run picks it up again.
void TPrincipal_Servidor::Verificar() {
    auto itens = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Caixa=?"), {0});
    while (itens->fillOne()) {
        auto ticket = TSQLTickets::CriaEPopula(QStringLiteral("Protocolo=?"), {itens->Protocolo()});
        if (ticket->fillOne()) {
            itens->ID_Caixa = ticket->ID_Caixa;
            itens->Salva();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// TfrmPrincipal_Servidor

TfrmPrincipal_Servidor::TfrmPrincipal_Servidor(const events::Manager::Options& OpcoesEventos, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    lbTitulo = new QLabel;
    QFont titulo = lbTitulo->font();
    titulo.setBold(true);
    titulo.setPointSizeF(titulo.pointSizeF() * 1.4);
    lbTitulo->setFont(titulo);
    lbTitulo->setAlignment(Qt::AlignCenter);

    grpFerramentas = new QGroupBox(QStringLiteral("Ferramentas"));
    btn1 = new QPushButton(QStringLiteral("SQL Builder"));
    btnRelatorios = new QPushButton(QStringLiteral("Relatórios"));
    auto* ferramentas = new QHBoxLayout(grpFerramentas);
    ferramentas->addWidget(btn1);
    ferramentas->addWidget(btnRelatorios);

    grpBackup = new QGroupBox(QStringLiteral("Ferramentas de Backup"));
    btnAgendamentoBackup = new QPushButton(QStringLiteral("Agendamento de Backup"));
    btnBackup_CriarAgora = new QPushButton(QStringLiteral("Criar Backup Completo"));
    btnRestaurarBackup = new QPushButton(QStringLiteral("Restaurar Backup"));
    lbBackup_Feedback = new QLabel(QStringLiteral("Nenhum backup em andamento."));
    // QLabel has no double-click signal, so eventFilter watches the label's events instead.
    lbBackup_Feedback->installEventFilter(this);
    // Um caminho longo quebra a linha em vez de alargar a janela (MostraAndamentoBackup).
    lbBackup_Feedback->setWordWrap(true);
    pbBkp = new QProgressBar;
    pbBkp->setTextVisible(false);
    auto* backup = new QGridLayout(grpBackup);
    backup->addWidget(btnAgendamentoBackup, 0, 0);
    backup->addWidget(btnBackup_CriarAgora, 0, 1);
    backup->addWidget(btnRestaurarBackup, 0, 2);
    backup->addWidget(lbBackup_Feedback, 1, 0, 1, 3);
    backup->addWidget(pbBkp, 2, 0, 1, 3);

    btn2 = new QPushButton;
    btn3 = new QPushButton(QStringLiteral("Verificar"));
    btnimportar = new QPushButton(QStringLiteral("Importar Respostas Prontas"));
    // Hiding them explicitly keeps Qt from showing them along with the parent window, and hidden
    // widgets take no room in the layout.
    for (QPushButton* oculto : {btn2, btn3, btnimportar})
        oculto->setVisible(false);

    lbHorario = new QLabel;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbTitulo);
    layout->addWidget(grpFerramentas);
    layout->addWidget(grpBackup);
    auto* ocultos = new QHBoxLayout;
    ocultos->addWidget(btn2);
    ocultos->addWidget(btn3);
    ocultos->addWidget(btnimportar);
    layout->addLayout(ocultos);
    layout->addWidget(lbHorario);

    // Bandeja e menu; o ícone segue o casco do programa.
    principal_ = new TPrincipal_Servidor(this);
    // The tray icon follows the shell, so principal_ has to exist before it.
    bandeja_ = new ui::TrayIcon(principal_->Casco(), style()->standardIcon(QStyle::SP_ComputerIcon),
                                QStringLiteral("Vexor Desk"), this);
    bandeja_->setHeadlessLog([](const QString& Linha) { Loga(Linha); },
                             QStringLiteral("Ícone da bandeja: visível"),
                             QStringLiteral("Ícone da bandeja: oculto"));
    TrayIcon = bandeja_->icon();
    pmnPrincipal = new QMenu(this);
    mnuMonitor = pmnPrincipal->addMenu(QStringLiteral("Monitor"));
    QAction* monitorRestaurar = mnuMonitor->addAction(QStringLiteral("Restaurar"));
    mnuMonitor->addSeparator();
    QAction* monitorBaixar = mnuMonitor->addAction(QStringLiteral("Baixar Tudo"));
    QAction* monitorEnviar = mnuMonitor->addAction(QStringLiteral("Enviar Tudo"));
    mnuMonitor->addSeparator();
    QAction* monitorFechar = mnuMonitor->addAction(QStringLiteral("&Fechar"));
    mnuServidor = pmnPrincipal->addMenu(QStringLiteral("Servidor"));
    mnuRestaurar2 = mnuServidor->addAction(QStringLiteral("Restaurar"));
    mnuFechar2 = mnuServidor->addAction(QStringLiteral("Fechar"));
    bandeja_->setMenu(pmnPrincipal);

    connect(principal_, &TPrincipal_Servidor::MostraJanela, this, &TfrmPrincipal_Servidor::Restaurar);
    connect(principal_, &TPrincipal_Servidor::EscondeJanela, this, &QWidget::hide);
    // The monitor can start or end at any time, so its submenu is checked again each time the menu
    // is about to open.
    connect(pmnPrincipal, &QMenu::aboutToShow, this,
            [this] { mnuMonitor->menuAction()->setVisible(principal_->MonitorAberto()); });
    connect(mnuRestaurar2, &QAction::triggered, this, &TfrmPrincipal_Servidor::Restaurar);
    connect(mnuFechar2, &QAction::triggered, principal_, &TPrincipal_Servidor::Fechar);

    connect(btn1, &QPushButton::clicked, this, [this] {
        if (AbreConsoleSQL)
            AbreConsoleSQL();
    });
    connect(btnRelatorios, &QPushButton::clicked, this, [this] {
        if (AbreRelatorios)
            AbreRelatorios();
    });
    connect(btnAgendamentoBackup, &QPushButton::clicked, this, [this] {
        if (AgendaBackup)
            AgendaBackup();
    });
    connect(btnBackup_CriarAgora, &QPushButton::clicked, this, [this] {
        if (!CriaBackupCompleto)
            return;
        const QString pasta = AbrePasta(PastaInicialBackup ? PastaInicialBackup() : QString());
        // An empty path means no folder was chosen, and no backup is started.
        if (!pasta.isEmpty())
            CriaBackupCompleto(pasta);
    });
    connect(btnRestaurarBackup, &QPushButton::clicked, this, [this] {
        if (RestauraBackup)
            RestauraBackup();
    });
    connect(btn2, &QPushButton::clicked, this, [] {
        if (DM)
            DM->DerrubaSessoes();
    });
    connect(btn3, &QPushButton::clicked, this, [] { TPrincipal_Servidor::Verificar(); });
    connect(btnimportar, &QPushButton::clicked, this, [this] {
        if (!ImportaRespostasProntas)
            return;
        PoeCursor(true);
        ImportaRespostasProntas();
        PoeCursor(false);
    });
    // The shortcut reads frmComInt_ when pressed, not here, where the pointer is still null. With
    // Qt's default context it works while this window is active.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F12), this, [this] {
        if (frmComInt_)
            frmComInt_->show();
    });

    // Criação, na ordem.
    lbHorario->setText(QStringLiteral("Aberto em ") +
                       QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy 'às' hh:mm")));
    lbTitulo->setText(QStringLiteral("V2 Servidor\r\nVexor Help Desk"));
    // It has no Qt parent, so the destructor must delete it.
    frmComInt_ = new TfrmComInt_Servidor(OpcoesEventos); // janela própria, vive com esta
    if (LeTsl(QStringLiteral("MostraTelaComunicador"), QString()) == QLatin1String("1"))
        frmComInt_->show();
    setWindowTitle(TPrincipal_Servidor::TituloJanela);
    for (const auto& [item, codigo] : {std::pair{monitorRestaurar, TPrincipal_Servidor::WM_RESTAURAR},
                                       std::pair{monitorBaixar, TPrincipal_Servidor::WM_BAIXAR_TUDO},
                                       std::pair{monitorEnviar, TPrincipal_Servidor::WM_ENVIAR_TUDO},
                                       std::pair{monitorFechar, TPrincipal_Servidor::WM_FECHAR}}) {
        item->setData(codigo);
        // The pointer is copied into a plain variable because lambdas could not capture structured
        // bindings before C++20. The code travels in the action's data and is read back on the
        // click.
        QAction* acao = item;
        connect(acao, &QAction::triggered, this,
                [this, acao] { principal_->EnviaMsgTray(acao->data().toInt()); });
    }
    adjustSize();
    // The size is fixed once the texts are set, and the resulting height becomes the floor that
    // MostraAndamentoBackup returns to.
    setFixedSize(sizeHint());
    alturaBase_ = height();
    if (const QScreen* tela = QGuiApplication::primaryScreen())
        move(tela->availableGeometry().center() - rect().center());
    // Must stay last: it makes the icon visible and starts the timers, which need the tray, the
    // signal connections and the widgets in place.
    principal_->Inicia();
}

TfrmPrincipal_Servidor::~TfrmPrincipal_Servidor() {
    delete frmComInt_;
}

// Clears just the minimized flag and keeps the other state bits. Showing comes before raising and
// activating, which have no useful effect on a hidden window.
void TfrmPrincipal_Servidor::Restaurar() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmPrincipal_Servidor::IniciaSemBandeja() {
    // From here on closeEvent minimizes instead of hiding.
    semBandeja_ = true;
    Loga(QStringLiteral("Sem bandeja do sistema nesta área de trabalho: a janela do servidor fica "
                        "aberta, minimizada (VDesk_Servidor --mostrar a traz de volta)"));
    showMinimized();
}

void TfrmPrincipal_Servidor::closeEvent(QCloseEvent* event) {
    // The close is refused in both cases, so Qt does not close the window; ending the server goes
    // through TPrincipal_Servidor::Fechar.
    event->ignore();
    if (semBandeja_) {
        // Sem ícone na bandeja, a janela oculta ficaria fora do alcance: só minimiza.
        showMinimized();
        return;
    }
    principal_->FechaJanela();
}

// Button states are refreshed on each show, so a hook installed while the window is visible
// enables its button at the next show event.
void TfrmPrincipal_Servidor::showEvent(QShowEvent* event) {
    btn1->setEnabled(bool(AbreConsoleSQL));
    btnRelatorios->setEnabled(bool(AbreRelatorios));
    btnAgendamentoBackup->setEnabled(bool(AgendaBackup));
    btnBackup_CriarAgora->setEnabled(bool(CriaBackupCompleto));
    btnRestaurarBackup->setEnabled(bool(RestauraBackup));
    QWidget::showEvent(event);
}

bool TfrmPrincipal_Servidor::eventFilter(QObject* Objeto, QEvent* Evento) {
    if (Objeto == lbBackup_Feedback && Evento->type() == QEvent::MouseButtonDblClick) {
        principal_->tmrBackupTimer();
        // Returning true consumes the double click; other events go on to the base class.
        return true;
    }
    return QWidget::eventFilter(Objeto, Evento);
}

void TfrmPrincipal_Servidor::MostraAndamentoBackup(const QString& Texto) {
    lbBackup_Feedback->setText(Texto);
    // A largura fica; a altura cresce (ou volta) o que as linhas do texto novo pedem.
    const int diferenca =
        lbBackup_Feedback->heightForWidth(lbBackup_Feedback->width()) - lbBackup_Feedback->height();
    // With a label 16 high whose new text needs 32, the difference is 16 and a 300-high window
    // becomes 316. Back to one line, the difference is -16 and it returns to 300; the maximum
    // stops it from shrinking below alturaBase_. Embedded in another widget, the height is left to
    // the parent.
    if (diferenca != 0 && isWindow())
        setFixedHeight(std::max(alturaBase_, height() + diferenca));
}
