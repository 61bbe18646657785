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
    void keyPressEvent(QKeyEvent* Evento) override;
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

class Tdm;
class QProgressBar;

// A janela de espera do início (sem borda, com a marca, o texto e uma barra sem fim) enquanto a
// conexão e a conferência de versão correm fora da thread da janela (TConexaoInicial): ela
// repinta e pode ser arrastada; as perguntas da conexão aparecem por cima dela.
class TfrmEsperaConexao : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEsperaConexao(QWidget* Dono = nullptr);
    QLabel* lbTexto = nullptr;
    QProgressBar* Barra = nullptr;

protected:
    void paintEvent(QPaintEvent* Evento) override;
    void keyPressEvent(QKeyEvent* Evento) override; // Esc não fecha: a conexão não se cancela pela metade
    void mousePressEvent(QMouseEvent* Evento) override;
    void mouseMoveEvent(QMouseEvent* Evento) override;

private:
    QPoint arrasto_;
};

// Liga ao servidor (e confere a versão) mostrando a janela de espera; verdadeiro quando conectou.
bool ConectaComEspera(Tdm& Dm);
