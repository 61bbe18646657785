#pragma once
// A janela principal do monitor, "Monitor do Vexor HelpDesk": um cabeçalho e, abaixo dele, um
// painel por caixa; o ícone da bandeja e seu menu. Criada oculta no início; fechá-la a esconde. O
// que ela faz fica em TCaixasMonitor (caixas, agendadores, mensagens internas) e TBandejaMonitor
// (bandeja, mensagens de janela, fechamento).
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

    // Mensagem interna vinda da janela de eventos.
    void TrataMensagemInterna(const QString& Valor) { caixas_->TrataMensagemInterna(Valor); }
    // A janela de eventos pareou de novo: as caixas são lidas outra vez.
    void Ressincroniza() { caixas_->Ressincroniza(); }
    void Restaurar();
    // btnMostra: expande para iTamExpandido ou recolhe, guardando a altura.
    void AlternaTamanho();

    QLabel* lbTitulo = nullptr;
    QLabel* img1 = nullptr;
    QLabel* lbAbertoEm = nullptr;
    QPushButton* btnMostra = nullptr;
    QScrollArea* scrollBase = nullptr;
    QWidget* scrollConteudo = nullptr; // os painéis, um debaixo do outro
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* pmPrincipal = nullptr;
    QMenu* mnuMonitor = nullptr;
    QMenu* mnuServidor = nullptr;
    QAction* mnuRestaurar2 = nullptr;
    QAction* mnuFechar2 = nullptr;
    QTimer* tmrIniciaTrabalho = nullptr;
    QTimer* tmrMontaAuditoria = nullptr; // a passada da auditoria (TAuditoria)
    TAuditoria& Auditoria() { return *auditoria_; }
    // A janela da pasta de entrada; ela se libera ao fechar e tmrVerificaJanela (5 s) cria outra.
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
