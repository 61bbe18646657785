// untTarefas_Edita: o editor de uma tarefa ("Nova Tarefa" / "Editando Tarefa"), modal. A lógica
// está em logic/untTarefasLogica (TEditorTarefa); a janela mostra os campos e os devolve.
#pragma once

#include "client/cases/logic/untTarefasLogica.h"
#include "client/untBase.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TPainelOcupado;

class TfrmTarefas_Edita : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmTarefas_Edita(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    // 0: nova; acima de 0 carrega a tarefa.
    void SetaIDTarefa(qint64 ID);
    qint64 IDTarefa() const { return editor_.IDTarefa(); }
    // Mostra o responsável sem tratá-lo como escolha do usuário.
    void SetaIDResponsavel(qint64 ID);
    qint64 IDResponsavel() const { return editor_.IDResponsavel; }
    void SetaIDCliente(qint64 ID);
    qint64 IDCliente() const { return editor_.IDCliente(); }

    TEditorTarefa& Editor() { return editor_; }

    // "&Ok": valida e grava num trabalho (a espera sem cancelar); no sucesso a janela fecha, numa
    // falha fica aberta com os valores. Falso quando nada foi pedido (a janela fica aberta).
    bool Confirma();
    bool Gravando() const { return gravando_; }
    TTrabalhos& Trabalhos() { return *trabalhos_; }
    void reject() override;

    QLineEdit* edtDescricao = nullptr;
    QDateTimeEdit* edtInicio = nullptr;
    QDateTimeEdit* edtTermino = nullptr;
    QPlainTextEdit* mmoObs = nullptr;
    QComboBox* cbbGrupo = nullptr;
    QCheckBox* cboxAvisar = nullptr;
    QDateTimeEdit* edtAvisarEm = nullptr;
    QLineEdit* edtCliente = nullptr;
    QToolButton* btnPesquisaCliente = nullptr;
    QPushButton* btnNovoCliente = nullptr;
    QPushButton* edtCor = nullptr;
    QComboBox* cbbStatus = nullptr;
    QComboBox* cbbResponsavel = nullptr;
    QWidget* lciResponsavel = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancelar = nullptr;

protected:
    // Tab e Shift+Tab nas datas vão ao campo seguinte (não às partes da data).
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;

private:
    void montaCampos();
    // As linhas do cliente (pesquisa, novo cliente) e da cor com o status.
    void montaCliente(QFormLayout* Form);
    void montaCorEStatus(QFormLayout* Form);
    void mostraCor();
    void carregaEditores();
    void leEditores();
    void poeGravando(bool Gravando);

    TSessaoCliente& sessao_;
    TEditorTarefa editor_;
    bool escrevendoResponsavel_ = false;
    bool gravando_ = false;
    TTrabalhos* trabalhos_ = nullptr;
    TPainelOcupado* painel_ = nullptr;
};

// Abre o editor de uma tarefa nova para o cliente (o cadastro de clientes chama). Verdadeiro
// quando a tarefa foi gravada.
bool AbreNovaTarefaCliente(TSessaoCliente& Sessao, qint64 IDCliente, QWidget* Dono = nullptr);
// Abre o editor sobre uma tarefa existente.
bool AbreEditorTarefa(TSessaoCliente& Sessao, qint64 IDTarefa, QWidget* Dono = nullptr);
