// untResumos: a tela "Resumos e Gráficos" (tela 12): e-mails recebidos e enviados por caso, o
// resumo dos enviados por agente e dia com o gráfico, as rejeições da supervisão por agente
// auditado e dia com a pizza, e os casos fechados à mão, que podem ser reabertos. A lógica (as
// consultas, as contagens, a reabertura) está em logic/untResumosLogica; a janela só mostra.
#pragma once

#include "client/cases/logic/untResumosLogica.h"
#include "client/untBase.h"

class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QToolButton;

class TfrmResumos : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmResumos(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TResumosLogica& Logica() { return logica_; }

    void btnEmails_VerClick();
    void btnResumo_VerClick();
    void btnRejeicoes_VerClick();
    void btnFechados_VisualizarClick();
    void btnAbreCasoClick();
    void btnReabrirClick();

    QTabWidget* pcResumos = nullptr;
    // "E-mails Recebidos e Enviados"
    QToolButton *cbUsuariosEmails = nullptr, *btnGrupoEmails = nullptr, *cbCaixasEmails = nullptr;
    QDateEdit *edtEmailsDataI = nullptr, *edtEmailsDataF = nullptr;
    QPushButton* btnEmails_Ver = nullptr;
    QTableView *GridEmails = nullptr, *GridEmailsTipo = nullptr, *GridTotais = nullptr;
    QPlainTextEdit* mmoTextoEmail = nullptr;
    // "Resumo de E-mails Enviados"
    QToolButton *cbUsuariosResumo = nullptr, *btnGrupoResumo = nullptr, *cbCaixasResumo = nullptr;
    QDateEdit *edtResumoDataI = nullptr, *edtResumoDataF = nullptr;
    QComboBox* cbTipoResumo = nullptr;
    QPushButton* btnResumo_Ver = nullptr;
    QTableView* GridResumo = nullptr;
    QChartView* Grafico_Resumo = nullptr;
    QRadioButton *rbLinha = nullptr, *rbBarra = nullptr;
    // "E-mails Rejeitados"
    QToolButton *cbUsuariosRejeicoes = nullptr, *btnGrupoRejeicoes = nullptr;
    QDateEdit *edtRejeicoesDataI = nullptr, *edtRejeicoesDataF = nullptr;
    QPushButton* btnRejeicoes_Ver = nullptr;
    QTableView *GridRejeicoesTotais = nullptr, *GridRejeicoes = nullptr;
    QChartView* Grafico_Rejeitados = nullptr;
    QPushButton* btnAbreCaso = nullptr;
    // "E-mails Fechados Manualmente"
    QDateEdit *edtFechadosDataI = nullptr, *edtFechadosDataF = nullptr;
    QPushButton* btnFechados_Visualizar = nullptr;
    QTableView* GridFechados = nullptr;
    QPlainTextEdit *mmoCorpoFechado = nullptr, *mmoHistoricoFechado = nullptr;
    QPushButton* btnReabrir = nullptr;

protected:
    void FormShow() override;

private:
    QWidget* montaEmails();
    QWidget* montaResumo();
    QWidget* montaRejeicoes();
    QWidget* montaFechados();
    void ligaLogica();
    QToolButton* criaListaMarcar(QWidget* Dono, const char* Nome, QList<TItemFiltro>* Itens,
                                 const QString& Todos);
    QToolButton* criaBotaoGrupo(QWidget* Dono, const char* Nome, QList<TItemFiltro>* Itens,
                                QToolButton* Lista, const QString& Todos);
    void preencheListas();
    void mostraGraficoResumo();
    void mostraPizza();
    void ajustaColunasDias(QTableView* Grade, int Dias);

    TResumosLogica logica_;
    bool listasPedidas_ = false;
    // As listas de marcar e o que preenche cada uma quando as listas chegam.
    QList<std::function<void()>> preencheMarcar_;
};
