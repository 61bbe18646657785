// untAcompanhamentoClientes: a tela "Acompanhamento de Clientes" (tela 14): para os clientes
// acompanhados (ou um escolhido), o quadro caixa x dia dos itens do período, o gráfico "Por Dia"
// (linhas) e "Por Casos" (barras), e os tickets do cliente no período. A lógica está em
// logic/untAcompanhamentoClientesLogica; as leituras rodam em trabalhos (a tela nunca espera o
// servidor).
#pragma once

#include "client/cases/logic/untAcompanhamentoClientesLogica.h"
#include "client/untBase.h"

#include <QDate>

#include <functional>

class QChartView;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTabWidget;
class QToolButton;
class QTreeWidget;

class TfrmAcompanhamentoClientes : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmAcompanhamentoClientes(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    // A pesquisa de clientes acompanhados (os testes trocam); padrão: AbrePesquisa.
    std::function<QString()> Pesquisa;

    void edtClienteLimparClick();
    void edtClientePesquisaClick();
    // Escolhe o cliente (0: todos os acompanhados).
    void SetaCliente(qint64 ID);
    qint64 IDCliente() const { return idCliente_; }
    void btnVisualizarClick();
    void GridClientesFocusedNodeChanged();
    void btnAbreTicketsClick();
    const TQuadroAcompanhamento& Quadro() const { return logica_.Quadro(); }
    TAcompanhamentoClientes& Logica() { return logica_; }

    QDateEdit *edtDataI = nullptr, *edtDataF = nullptr;
    QLineEdit* edtCliente = nullptr;
    QToolButton *btnLimparCliente = nullptr, *btnPesquisaCliente = nullptr;
    QPushButton* btnVisualizar = nullptr;
    QGroupBox* lciGridClientes = nullptr;
    QTreeWidget* GridClientes = nullptr;
    QSplitter* lciSplitter = nullptr;
    QTableWidget* GridCasos = nullptr;
    QTabWidget* GridGraficos = nullptr;
    QChartView *Grafico_Bar = nullptr, *Grafico_PorDia = nullptr;
    QPushButton* btnAbreTickets = nullptr;

private:
    // O painel do filtro (o primeiro da tela).
    QWidget* montaFiltro();
    void montaQuadro();
    void MostraClientes(const TResultado& Resultado);
    void MostraQuadro();

    TAcompanhamentoClientes logica_;
    qint64 idCliente_ = 0;
    qint64 idVisualizado_ = 0; // o cliente escolhido quando "Visualizar" foi pedido
};
