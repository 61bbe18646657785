/*
 * Builds the monitor's main window and wires its parts together, leaving mailbox work to caixas_
 * and tray, window messages and closing to bandeja_. The constructor first creates the widgets,
 * tray icon and menu, then the mailbox manager, and last starts the timers and the tray logic. One
 * timer starts mailbox work after a second, another repeats the audit pass, and a third recreates
 * the incoming mail window when it is gone. Menu entries and tray signals end in the same
 * BaixarTudo and EnviarTudo calls.
 */
#include "monitor/untPrincipal_Monitor.h"

#include "common/untFuncoesGerais.h"
#include "monitor/untAuditoria.h"
#include "monitor/untComInt_Monitor.h"
#include "monitor/untGlobais_Monitor.h"
#include "monitor/untPainelInfo.h"
#include "platform/ui/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

// The order of the steps matters: scrollConteudo must exist before caixas_ builds panels in it,
// and bandeja_ before the icon that uses its Casco(). The menu lambdas may mention caixas_ before
// it is created because they read the member only when triggered.
TfrmPrincipal_Monitor::TfrmPrincipal_Monitor(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setMinimumWidth(380);
    setMaximumWidth(680);

    // Cabeçalho: a única parte vista com a janela recolhida.
    auto* cabecalho = new QWidget;
    cabecalho->setFixedHeight(AlturaRecolhida);
    img1 = new QLabel;
    img1->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    // QLabel has no clicked signal, so presses on the logo are caught in eventFilter.
    img1->installEventFilter(this);
    lbTitulo = new QLabel(QStringLiteral("V2 - Monitor [ Vexor Help Desk ]"));
    QFont negrito = lbTitulo->font();
    negrito.setBold(true);
    lbTitulo->setFont(negrito);
    lbAbertoEm = new QLabel;
    btnMostra = new QPushButton(QStringLiteral("Mostra >>"));
    auto* textos = new QVBoxLayout;
    textos->setSpacing(0);
    textos->addWidget(lbTitulo);
    textos->addWidget(lbAbertoEm);
    auto* linhaCabecalho = new QHBoxLayout(cabecalho);
    linhaCabecalho->setContentsMargins(4, 2, 4, 2);
    linhaCabecalho->addWidget(img1);
    linhaCabecalho->addLayout(textos, 1);
    linhaCabecalho->addWidget(btnMostra);

    // With the vertical policy Ignored, the layout takes zero as this area's minimum height, so
    // the window can shrink to the 40 pixels of the header.
    scrollBase = new QScrollArea;
    scrollBase->setWidgetResizable(true);
    // Recolhida, a janela é só o cabeçalho.
    scrollBase->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    scrollConteudo = new QWidget;
    auto* paineis = new QVBoxLayout(scrollConteudo);
    paineis->setContentsMargins(0, 0, 0, 0);
    paineis->setSpacing(1);
    paineis->setAlignment(Qt::AlignTop);
    scrollBase->setWidget(scrollConteudo);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(cabecalho);
    layout->addWidget(scrollBase, 1);

    // Ícone da bandeja e seu menu; o ícone segue o casco do programa.
    bandeja_ = new TBandejaMonitor(this);
    icone_ = new ui::TrayIcon(bandeja_->Casco(), style()->standardIcon(QStyle::SP_DriveNetIcon),
                              QStringLiteral("Vexor Desk"), this);
    icone_->setHeadlessLog([](const QString& Linha) { Loga(Linha); },
                           QStringLiteral("Ícone da bandeja: visível"),
                           QStringLiteral("Ícone da bandeja: oculto"));
    TrayIcon = icone_->icon();
    pmPrincipal = new QMenu(this);
    mnuMonitor = pmPrincipal->addMenu(QStringLiteral("Monitor"));
    connect(mnuMonitor->addAction(QStringLiteral("Restaurar")), &QAction::triggered, this,
            &TfrmPrincipal_Monitor::Restaurar);
    mnuMonitor->addSeparator();
    connect(mnuMonitor->addAction(QStringLiteral("Baixar Tudo")), &QAction::triggered, this,
            [this] { caixas_->BaixarTudo(); });
    connect(mnuMonitor->addAction(QStringLiteral("Enviar Tudo")), &QAction::triggered, this,
            [this] { caixas_->EnviarTudo(); });
    mnuMonitor->addSeparator();
    connect(mnuMonitor->addAction(QStringLiteral("&Fechar")), &QAction::triggered, this,
            [this] { bandeja_->Fechar(); });
    mnuServidor = pmPrincipal->addMenu(QStringLiteral("Servidor"));
    mnuRestaurar2 = mnuServidor->addAction(QStringLiteral("Restaurar"));
    mnuFechar2 = mnuServidor->addAction(QStringLiteral("Fechar"));
    // Evaluated at each opening of the menu, so the submenu follows whether the server is open at
    // that moment.
    connect(pmPrincipal, &QMenu::aboutToShow, this,
            [this] { mnuServidor->menuAction()->setVisible(bandeja_->ServidorAberto()); });
    icone_->setMenu(pmPrincipal);

    connect(bandeja_, &TBandejaMonitor::MostraJanela, this, &TfrmPrincipal_Monitor::Restaurar);
    connect(bandeja_, &TBandejaMonitor::EscondeJanela, this, &QWidget::hide);
    connect(bandeja_, &TBandejaMonitor::BaixarTudo, this, [this] { caixas_->BaixarTudo(); });
    connect(bandeja_, &TBandejaMonitor::EnviarTudo, this, [this] { caixas_->EnviarTudo(); });

    // The factory hands ownership of each panel to its caller through unique_ptr, while the panel
    // is initialised with scrollConteudo, which belongs to this window. That split is why the
    // destructor deletes caixas_ explicitly.
    caixas_ = new TCaixasMonitor(
        [this](const TSQLCaixas& caixa) -> std::unique_ptr<IPainelCaixa> {
            auto painel = std::make_unique<TfrmPainelInfo>();
            painel->Inicializa(caixa, scrollConteudo);
            return painel;
        },
        {}, this);

    new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F12), this, [] {
        if (TfrmComInt_Monitor* janela = frmComInt_Monitor())
            janela->show();
    });
    connect(btnMostra, &QPushButton::clicked, this, &TfrmPrincipal_Monitor::AlternaTamanho);

    // Criação, na ordem.
    bandeja_->Casco().takeTrayLock(TBandejaMonitor::NomeTravaBandeja);
    // The single quotes in the format keep "às" literal; unquoted, its "s" would be replaced by
    // the seconds.
    lbAbertoEm->setText(QStringLiteral("Aberto em ") +
                        QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy 'às' hh:mm")));
    VerificaJanela(); // a janela da pasta de entrada
    tmrVerificaJanela = new QTimer(this);
    tmrVerificaJanela->setInterval(5000);
    connect(tmrVerificaJanela, &QTimer::timeout, this, &TfrmPrincipal_Monitor::VerificaJanela);
    tmrVerificaJanela->start();
    iTamExpandido = 300;
    resize(420, AlturaRecolhida);
    // Centres the collapsed window. With an available area of 1920x1080 at the origin, the centre
    // is (959, 539) and that of the 420x40 window is (209, 19), so it moves to (750, 520). Without
    // a primary screen the position is left to the system.
    if (const QScreen* tela = QGuiApplication::primaryScreen())
        move(tela->availableGeometry().center() - rect().center());
    tmrIniciaTrabalho = new QTimer(this);
    tmrIniciaTrabalho->setSingleShot(true);
    tmrIniciaTrabalho->setInterval(1000);
    connect(tmrIniciaTrabalho, &QTimer::timeout, this, &TfrmPrincipal_Monitor::IniciaTrabalho);
    tmrIniciaTrabalho->start();
    // The audit object and its timer must both exist before the direct call below, which uses
    // them. That call runs the first pass at once instead of waiting a full interval.
    auditoria_ = std::make_unique<TAuditoria>(ConfigGlobal());
    tmrMontaAuditoria = new QTimer(this);
    tmrMontaAuditoria->setInterval(TAuditoria::IntervaloInicial);
    connect(tmrMontaAuditoria, &QTimer::timeout, this, &TfrmPrincipal_Monitor::tmrMontaAuditoriaTimer);
    tmrMontaAuditoria->start();
    tmrMontaAuditoriaTimer();
    // A failure here is only logged, so the window title, server actions and tray start below
    // still happen.
    try {
        GaranteCategoriaListaNegra();
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Categoria \"Lista Negra\": ") + QString::fromUtf8(e.what()));
    }
    setWindowTitle(TBandejaMonitor::TituloJanela);
    mnuRestaurar2->setData(TBandejaMonitor::WM_RESTAURAR);
    mnuFechar2->setData(TBandejaMonitor::WM_FECHAR);
    // Both actions share one handler and carry their message number as data. The pointer is
    // captured by value because the loop variable is gone when the action fires.
    for (QAction* item : {mnuRestaurar2, mnuFechar2})
        connect(item, &QAction::triggered, this,
                [this, item] { bandeja_->EnviaMensagemServidorJanela(item->data().toInt()); });
    // Comes after the lock attempt, whose outcome it passes on, and after the show and hide
    // signals are connected, so none emitted during the start is lost.
    bandeja_->Inicia(bandeja_->Casco().holdsTrayLock());
}

// Deleting caixas_ here also removes it from the child list, so QWidget's destructor, which runs
// later and deletes the remaining children, doesn't delete it again.
TfrmPrincipal_Monitor::~TfrmPrincipal_Monitor() {
    delete caixas_; // os painéis antes dos widgets onde estão
    caixas_ = nullptr;
}

// Repainting is suspended while the mailboxes start, and restored on both paths: an exception
// still propagates, but must not leave the panel area frozen.
void TfrmPrincipal_Monitor::IniciaTrabalho() {
    tmrIniciaTrabalho->stop();
    scrollBase->setUpdatesEnabled(false);
    try {
        caixas_->IniciaTrabalho();
    } catch (...) {
        scrollBase->setUpdatesEnabled(true);
        throw;
    }
    scrollBase->setUpdatesEnabled(true);
}

// An exception is logged and the timer keeps running, so the next pass still happens.
void TfrmPrincipal_Monitor::tmrMontaAuditoriaTimer() {
    try {
        auditoria_->MontaAuditoria();
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Auditoria: ") + QString::fromUtf8(e.what()));
    }
    // Setting the interval of a running QTimer restarts its count, so it is touched only when the
    // audit asks for a different one.
    if (tmrMontaAuditoria->interval() != auditoria_->Intervalo())
        tmrMontaAuditoria->setInterval(auditoria_->Intervalo());
}

// The QPointer becomes null by itself when the window is destroyed, so a replacement appears at
// the next five-second tick.
void TfrmPrincipal_Monitor::VerificaJanela() {
    if (!frmTrataEmailsNovos)
        frmTrataEmailsNovos = new TfrmTrataEmailsNovos(this);
}

void TfrmPrincipal_Monitor::Restaurar() {
    show();
    raise();
    activateWindow();
}

// The button text is the only record of the state, so changing the caption means changing the
// comparison too. If the user expands to 300 and drags to 450, collapsing stores 450 and the next
// expansion returns to it.
void TfrmPrincipal_Monitor::AlternaTamanho() {
    if (btnMostra->text() == QLatin1String("Mostra >>")) {
        resize(width(), iTamExpandido);
        btnMostra->setText(QStringLiteral("Oculta <<"));
    } else {
        iTamExpandido = height();
        resize(width(), AlturaRecolhida);
        btnMostra->setText(QStringLiteral("Mostra >>"));
    }
}

// Ignoring the event stops Qt from closing the window itself; what happens next is decided by
// bandeja_.
void TfrmPrincipal_Monitor::closeEvent(QCloseEvent* event) {
    event->ignore();
    bandeja_->FechaJanela();
}

bool TfrmPrincipal_Monitor::eventFilter(QObject* Objeto, QEvent* Evento) {
    // Um clique no logotipo levanta de propósito um erro de conversão: mostra a janela de erro
    // inesperado.
    if (Objeto == img1 && Evento->type() == QEvent::MouseButtonPress)
        throw std::invalid_argument("'a' não é um valor inteiro válido");
    return QWidget::eventFilter(Objeto, Evento);
}
