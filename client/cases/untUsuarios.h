// untUsuarios: o cadastro dos usuários (tela 5). A janela põe os editores e a lista dos clientes
// do usuário; as regras estão em logic/untUsuariosLogica. A linha, os grupos e os clientes vêm por
// trabalhos (a janela nunca espera o servidor).
#pragma once

#include "client/cases/logic/untUsuariosLogica.h"
#include "client/untBaseCadastros.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTreeView;
class TLigaCombo;

class TfrmUsuarios : public TfrmBaseCadastros {
    Q_OBJECT
public:
    explicit TfrmUsuarios(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TUsuariosLogica& Logica() { return logica_; }

    void InsereExecute() override;
    void SalvaExecute() override;
    void ApagaExecute() override;
    void CarregaEditores() override;
    // A pesquisa pelo login ou pelo nome (ganchos; sem eles, pergunta o ID).
    void edtLoginPropertiesButtonClick(bool PeloNome);
    std::function<QString()> PesquisaLogin;
    std::function<QString()> PesquisaNome;

    QLineEdit *edtID = nullptr, *edtLogin = nullptr, *edtNome = nullptr, *edtSenha = nullptr;
    QCheckBox *cboxAdministrador = nullptr, *cboxInativo = nullptr;
    QComboBox *cbbGrupo = nullptr, *cbbAuditoria = nullptr;
    QPushButton* btnAssinatura = nullptr;
    QTreeView* Grid = nullptr;
    QStandardItemModel* modeloClientes = nullptr;

protected:
    void showEvent(QShowEvent* Evento) override;

private:
    // A janela montada em passos: os campos, a grade dos clientes e a ligação com a lógica
    // (assinaturas, trabalhos, gravação).
    void montaCampos();
    void montaGradeClientes();
    void ligaLogica();
    void MostraGrupos();
    void CarregaClientesUsuario();
    QWidget* Editor(const QString& Campo) const;

    TUsuariosLogica logica_;
    TLigaCombo* ligaGrupo_ = nullptr;
    TLigaCombo* ligaAuditoria_ = nullptr;
    qint64 idClientesPedidos_ = -1; // o usuário cujos clientes foram pedidos
};
