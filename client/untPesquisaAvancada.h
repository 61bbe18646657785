// untPesquisaAvancada: o diálogo "Pesquisa Avançada": condições "E"/"Ou" sobre os campos marcados
// para pesquisa de uma tabela, os campos a mostrar, e a linha escolhida devolve um campo. A
// lógica está em logic/untPesquisaAvancadaLogica. A pesquisa roda num trabalho: o diálogo mostra que
// espera e continua atendendo; uma pesquisa mais nova passa a mais velha, e Esc ou o fechamento a
// descartam.
#pragma once

#include "client/logic/untPesquisaAvancadaLogica.h"
#include "client/untBase.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTreeWidget;

class TfrmPesquisaAvancada : public TfrmBaseModal {
    Q_OBJECT
public:
    TfrmPesquisaAvancada(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    void SetaPesquisa(const QString& Tabela, const QString& IniciaNoCampo, const QString& Retorno);
    QString Retorno() const;
    TPesquisaAvancada& Logica() { return logica_; }

    // O texto do valor como digitado (a data como dd/mm/aaaa).
    QString TextoValor() const;
    void cbbCampoChange();
    void btnAddClick();
    void btnDelClick();
    void btnLimparClick();
    // Pesquisa; PeloBotao: o foco vai para o resultado.
    void btnPesquisarClick(bool PeloBotao = false);
    void btnOkClick();

    QComboBox* cbbCampo = nullptr;
    QComboBox* cbbTipo = nullptr;
    QComboBox* cbbValor = nullptr;
    QDateEdit* edtData = nullptr; // no lugar de cbbValor para datas
    QStackedWidget* pilhaValor = nullptr;
    QComboBox* cbbEOu = nullptr;
    QPushButton *btnAdd = nullptr, *btnDel = nullptr, *btnPesquisar = nullptr, *btnLimpar = nullptr;
    QTreeWidget* GridCondicoes = nullptr;
    QListWidget* lstCamposDisponiveis = nullptr;
    QTableView* GridResultado = nullptr;
    QPushButton *btnOk = nullptr, *btnCancelar = nullptr;
    QLabel* lbNroRegistros = nullptr;

    // Fechado (Ok, Esc, Cancelar): a pesquisa que ainda não voltou é descartada.
    void done(int Resultado) override;

protected:
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;
    void FormShow() override;

private:
    void montaCriterios();
    void montaResultado();
    void AjustaCondicoes();
    void MostraCondicoes();
    void MarcaCampo(int IDCampo);
    QList<int> CamposMarcados() const;
    void mostraResultado(const TResultado& Resultado);

    TPesquisaAvancada logica_;
    bool focaResultado_ = false; // a pesquisa pedida pelo botão leva o foco ao resultado
};

// Abre a pesquisa avançada e devolve o valor escolhido ("" quando cancelada).
QString AbrePesquisaAvancada(TSessaoCliente& Sessao, const QString& Tabela, const QString& IniciaNoCampo,
                             const QString& CampoRetorno, QWidget* Dono = nullptr);
