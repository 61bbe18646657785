#pragma once
// The monitor's main window "Monitor do Vexor HelpDesk": a header and, below it, one panel per
// mailbox; the tray icon and its menu. Created hidden at start; closing it hides it. What it does
// lives in TCaixasMonitor (mailboxes, schedulers, internal messages) and TBandejaMonitor (tray,
// window messages, closing).
#include "monitor/untBandejaMonitor.h"
#include "monitor/untCaixasMonitor.h"
#include "monitor/untTrataEmailsNovos.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class TAuditoria;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSystemTrayIcon;
class QTimer;

namespace ui {
class TrayIcon;
}

class TfrmPrincipal_Monitor : public QWidget {
    Q_OBJECT
public:
    static constexpr int AlturaRecolhida = 40;

    explicit TfrmPrincipal_Monitor(QWidget* parent = nullptr);
    ~TfrmPrincipal_Monitor() override;

    TCaixasMonitor& Caixas() { return *caixas_; }
    TBandejaMonitor& Bandeja() { return *bandeja_; }

    // Internal message from the event window.
    void TrataMensagemInterna(const QString& Valor) { caixas_->TrataMensagemInterna(Valor); }
    void Restaurar();
    // btnMostra: expands to iTamExpandido or collapses, remembering the height.
    void AlternaTamanho();

    QLabel* lbTitulo = nullptr;
    QLabel* img1 = nullptr;
    QLabel* lbAbertoEm = nullptr;
    QPushButton* btnMostra = nullptr;
    QScrollArea* scrollBase = nullptr;
    QWidget* scrollConteudo = nullptr; // the panels, one under the other
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* pmPrincipal = nullptr;
    QMenu* mnuMonitor = nullptr;
    QMenu* mnuServidor = nullptr;
    QAction* mnuRestaurar2 = nullptr;
    QAction* mnuFechar2 = nullptr;
    QTimer* tmrIniciaTrabalho = nullptr;
    QTimer* tmrMontaAuditoria = nullptr; // the audit pass (TAuditoria)
    TAuditoria& Auditoria() { return *auditoria_; }
    // The drop-folder window; it frees itself when closed and tmrVerificaJanela (5 s) makes a new one.
    QPointer<TfrmTrataEmailsNovos> frmTrataEmailsNovos;
    QTimer* tmrVerificaJanela = nullptr;
    int iTamExpandido = 300;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;

private:
    void IniciaTrabalho();
    void tmrMontaAuditoriaTimer();
    void VerificaJanela();

    TBandejaMonitor* bandeja_ = nullptr;
    ui::TrayIcon* icone_ = nullptr;
    TCaixasMonitor* caixas_ = nullptr;
    std::unique_ptr<TAuditoria> auditoria_;
};
