// untTestaSMTP: a janela "Testar SMTP" do cadastro de caixas: o botão "Conectar" e o log da
// conversa (no máximo 201 linhas). O que ela faz está em logic/untTestaSMTPLogica.
#pragma once

#include "client/email/logic/untTestaSMTPLogica.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TfrmTestaSMTP : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTestaSMTP(QWidget* Dono = nullptr);

    TTestaSMTP& Logica() { return *logica_; }

    QPushButton* ConnectButton = nullptr;
    QPlainTextEdit* DisplayMemo = nullptr;

private:
    TTestaSMTP* logica_;
};
