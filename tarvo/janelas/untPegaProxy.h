#pragma once
// Diálogo pedido quando o proxy exige credenciais: grava endereço, porta, usuário e senha no
// bnm_prx.tsl da pasta da biblioteca.
#include <QDialog>

class QLineEdit;

namespace tarvo {

class TfrmPegaProxy : public QDialog {
public:
    TfrmPegaProxy(QWidget* dono, const QString& salvaEm);

private:
    void montaCampos();
    void btnOkClick();

    QString SalvaEm;
    QLineEdit* edtProxy = nullptr;
    QLineEdit* edtPorta = nullptr;
    QLineEdit* edtUsuario = nullptr;
    QLineEdit* edtSenha = nullptr;
};

} // namespace tarvo
