// untConfigInicial: a janela que pergunta o computador e a porta do servidor (usada pelo cliente
// e pelo monitor). Quem a abre lê edtServidor e edtPorta depois do Ok e decide o que guardar.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfrmConfigInicial : public QDialog {
    Q_OBJECT
public:
    // ComSenha: a janela também pede a senha do serviço (o cliente), mascarada.
    explicit TfrmConfigInicial(QWidget* Dono = nullptr, bool ComSenha = false);

    QLabel* lbTitulo = nullptr;
    QGroupBox* grpConexao = nullptr;
    QLabel* lbServidor = nullptr;
    QLineEdit* edtServidor = nullptr; // "LOCALHOST" de início
    QLabel* lbPorta = nullptr;
    QSpinBox* edtPorta = nullptr;       // 8080 de início
    QLabel* lbSenha = nullptr;          // só com ComSenha
    QLineEdit* edtSenha = nullptr;      // a senha do serviço, mascarada; só com ComSenha
    QPushButton* btnOk = nullptr;       // fecha com QDialog::Accepted
    QPushButton* btnCancelar = nullptr; // fecha com QDialog::Rejected

protected:
    void showEvent(QShowEvent* Evento) override;
};
