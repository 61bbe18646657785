// untTarefas: a tela de tarefas (tela 9). As tarefas numa agenda (dias com os usuários em
// colunas, semanas, linha do tempo com os usuários em linhas, ano), filtradas por status e, para
// administradores, pelos usuários marcados. A lógica está em logic/untTarefasLogica (TTarefas).
#pragma once

#include "client/cases/logic/untTarefasLogica.h"
#include "client/untBase.h"

#include <memory>

class QAction;
class QHBoxLayout;
class QVBoxLayout;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QToolButton;

namespace widgets {
class Scheduler;
}

class TfrmTarefas : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmTarefas(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TTarefas& Tarefas() { return *tarefas_; }
    TTrabalhos& Trabalhos() { return *trabalhos_; }
    // Lê as tarefas de novo num trabalho e, quando chegam, as põe na agenda e roda Depois; uma
    // falha deixa a agenda como estava e é mostrada.
    void CarregaTarefas(std::function<void()> Depois = {});
    void AjustaAcoes();
    qint64 IDTarefaSelecionada() const;
    // Os botões "Dias" (1), "Semana" (2), "Linha do Tempo" (3), "Ano" (4).
    void MudaVisualizacao(int Tag);

    void NovaTarefaExecute();
    void EditarTarefaExecute();
    void ApagarTarefaExecute();

    QGroupBox* lciLista = nullptr;
    QListWidget* lstUsuarios = nullptr;
    QToolButton* cbbStatusTarefas = nullptr;
    QMenu* mnuStatus = nullptr;
    QButtonGroup* grpVisualizacao = nullptr;
    QToolButton *btnDay = nullptr, *btnWeek = nullptr, *btnTimeGrid = nullptr, *btnYear = nullptr;
    QToolButton *btnAnterior = nullptr, *btnHoje = nullptr, *btnProximo = nullptr;
    QLabel* lbPeriodo = nullptr;
    QToolButton *btnNovaTarefa = nullptr, *btnEditarTarefa = nullptr, *btnApagarTarefa = nullptr;
    QAction *NovaTarefa = nullptr, *EditarTarefa = nullptr, *ApagarTarefa = nullptr;
    QMenu* pmOpcoes = nullptr;
    widgets::Scheduler* Scheduler = nullptr;

protected:
    void FormShow() override;
    void resizeEvent(QResizeEvent* Evento) override;

private:
    void montaFiltros(QVBoxLayout* Coluna);
    void montaBarra(QVBoxLayout* Coluna);
    // As partes da barra: o filtro de status, a visualização, a navegação pelo período e as ações.
    void montaFiltroStatus(QHBoxLayout* Barra);
    void montaVisualizacao(QHBoxLayout* Barra);
    void montaNavegacao(QHBoxLayout* Barra);
    void montaAcoes(QHBoxLayout* Barra);
    void textoStatus();
    // Abre o editor (0: nova) e, no Ok, recarrega.
    void abreEditor(qint64 IDTarefa);

    void mostraTarefas();
    void mostraUsuarios();
    void ajustaColunasUsuarios();

    std::unique_ptr<TTarefas> tarefas_;
    std::unique_ptr<TTrabalhos> trabalhos_; // depois de tarefas_: sai antes
};
