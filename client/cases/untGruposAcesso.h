// untGruposAcesso: o cadastro dos grupos de acesso (tela 6): as caixas vistas e recebidas, a grade
// dos direitos por tela com o menu "Seleção", as permissões adicionais, as assinaturas e os
// relatórios. A ida e volta entre os textos guardados e as listas está em
// logic/untGruposAcessoLogica.
#pragma once

#include "client/cases/logic/untGruposAcessoLogica.h"
#include "client/untBaseCadastros.h"

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeView;

class TfrmGruposAcesso : public TfrmBaseCadastros {
    Q_OBJECT
public:
    explicit TfrmGruposAcesso(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TGruposAcessoLogica& Logica() { return logica_; }

    void SalvaExecute() override;
    void CarregaEditores() override;
    // Um clique numa célula da grade das telas (fora de "Tela") inverte o direito.
    void GridAcessosClique(const QModelIndex& Indice);
    void MenuSelecao(int Tag);
    void edtNomePropertiesButtonClick();
    std::function<QString()> PesquisaNome;

    QLineEdit *edtID = nullptr, *edtNome = nullptr;
    QTabWidget* tabs = nullptr;
    QListWidget *lstAcessaCaixas = nullptr, *lstRecebeCaixas = nullptr;
    QTableView* GridAcessos = nullptr;
    QStandardItemModel* modeloTelas = nullptr;
    QToolButton* btnSelecao = nullptr;
    QMenu* mnuSelecao = nullptr;
    QCheckBox *cboxAcessaConfigGlobal = nullptr, *cboxClientesAtendimento = nullptr,
              *cboxPodeDesignar = nullptr, *cboxPodeLimparSPAM = nullptr, *cboxPodeLimparLixeira = nullptr;
    QTreeView* gridRelatorios = nullptr;
    QStandardItemModel* modeloRelatorios = nullptr;
    QLabel* lbAvisoRelatorios = nullptr;
    QPushButton* btnAssinaturas = nullptr;

protected:
    void showEvent(QShowEvent* Evento) override;

private:
    QWidget* montaCaixas();
    QWidget* montaTelas();
    QWidget* montaOpcoes();
    QWidget* montaRelatorios();
    void MostraTelas();
    void MostraCaixas();
    void MostraRelatorios();
    void RecarregaCaixas();

    TGruposAcessoLogica logica_;
    TTrabalhos* trabalhos_ = nullptr; // a lista de relatórios
    bool mostrando_ = false;
};
