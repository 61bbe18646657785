// untLogs: a janela dos logs de erro (administradores, na entrada). A lógica está em
// logic/untLogsLogica.
#pragma once

#include "client/logic/untLogsLogica.h"
#include "client/untBase.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class TfrmLogs : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmLogs(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    bool MostraTela() const { return logica_.MostraTela(); }
    virtual void btnOkClick();

    QPlainTextEdit* mmoLogs = nullptr;
    QPushButton* btnOk = nullptr;
    QCheckBox* cboxVistos = nullptr;

private:
    TLogs logica_;
};

// Mostra os logs a um administrador quando há linhas (modal); os demais nunca os veem.
void MostraLogs(TSessaoCliente& Sessao, QWidget* Dono = nullptr);
