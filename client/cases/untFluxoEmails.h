// untFluxoEmails: a tela "Fluxo de E-mails" (tela 10). Por agente, os e-mails pendentes (barra) e
// por caixa, o status, a sessão aberta; pausa e volta à distribuição; na aba "Detalhamento do
// Usuário", as respostas do agente num período por hora e por caixa. A lógica está em
// logic/untFluxoEmailsLogica (TFluxoEmails).
#pragma once

#include "client/cases/logic/untFluxoEmailsLogica.h"
#include "client/untBase.h"

class QChartView;
class QDateEdit;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeView;

class TfrmFluxoEmails : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmFluxoEmails(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TFluxoEmails& Logica() { return *logica_; }

    void btnRefreshClick();
    // btnPause (Pausar verdadeiro) ou btnPlay.
    void AcaoClick(bool Pausar);
    void GridFocusedNodeChanged();
    void lcgPrincipalTabChanged();
    void DatasExit();
    const TGraficosFluxo& Graficos() const { return graficos_; }

    QTabWidget* lcgPrincipal = nullptr;
    QTreeView* Grid = nullptr;
    QPushButton *btnPause = nullptr, *btnPlay = nullptr, *btnRefresh = nullptr;
    QLabel *lbUsuario = nullptr, *lbTotalEmails = nullptr;
    QDateEdit *edtDataI = nullptr, *edtDataF = nullptr;
    QChartView *GraficoRespostasPorTempo = nullptr, *GraficoEmailsPorCaixa = nullptr;

protected:
    void FormShow() override;
    void keyPressEvent(QKeyEvent* Evento) override;

private:
    void montaUsuarios();
    void montaDetalhamento();
    void CarregaUsuarios();
    void MontaGraficos();
    void mostraGraficos();

    TFluxoEmails* logica_ = nullptr;
    TGraficosFluxo graficos_;
};
