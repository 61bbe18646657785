// untTestaPOP3: a janela "Testar POP3" do cadastro de caixas: o botão "Conectar", a linha de
// estado e o log da conversa. O que ela faz está em logic/untTestaPOP3Logica.
#pragma once

#include "client/email/logic/untTestaPOP3Logica.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmTestaPOP3 : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTestaPOP3(QWidget* Dono = nullptr);

    TTestaPOP3& Logica() { return *logica_; }

    QPushButton* btnConnect = nullptr;
    QLabel* InfoLabel = nullptr;
    QPlainTextEdit* DisplayMemo = nullptr;

private:
    TTestaPOP3* logica_;
};
