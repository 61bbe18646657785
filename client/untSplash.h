// untSplash: a janela de entrada do agente (650 x 400, sem borda), com o servidor e a porta da
// conexão. A conferência do login é de untLogin (ValidaUsuario).
#pragma once

#include "client/logic/untLogin.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmSplash : public QDialog {
    Q_OBJECT
public:
    TfrmSplash(TSessaoCliente& Sessao, const TAutoLogon& AutoLogon, QWidget* Dono = nullptr);

    QLabel* lbServidor = nullptr;
    QLabel* lbPorta = nullptr;
    QLineEdit* edtLogin = nullptr;
    QLineEdit* edtSenha = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancelar = nullptr;

protected:
    void paintEvent(QPaintEvent* Evento) override;
    void showEvent(QShowEvent* Evento) override;
    void mousePressEvent(QMouseEvent* Evento) override;
    void mouseMoveEvent(QMouseEvent* Evento) override;

private:
    void montaMarca();
    void montaCampos();
    void btnOkClick();

    TSessaoCliente& sessao_;
    TAutoLogon autoLogon_;
    QPoint arrasto_;
};

// O diálogo de entrada: termina o programa quando não é confirmado.
void ValidacaoAcesso(TSessaoCliente& Sessao, const TAutoLogon& AutoLogon);
