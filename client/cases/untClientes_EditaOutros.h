// untClientes_EditaOutros: o editor modal de uma lista do cliente (e-mails ou telefones): incluir,
// apagar e alterar linhas; "&Ok" grava tudo numa transação, "Cancelar" não grava nada.
#pragma once

#include "client/cases/logic/untClientesLogica.h"
#include "client/untBase.h"

class QPushButton;
class QTableView;
class QToolButton;

class TfrmClientes_EditaOutros : public TfrmBaseModal {
    Q_OBJECT
public:
    TfrmClientes_EditaOutros(TSessaoCliente& Sessao, TListaCliente Lista, QWidget* Dono = nullptr);

    void SetIDCliente(qint64 IDCliente);
    TClientesEditaOutros& Logica() { return logica_; }

    void InsereClick();
    void ApagaClick();
    void btnOkClick();

    QTableView* Grid = nullptr;
    QToolButton *btnInsere = nullptr, *btnApaga = nullptr;
    QPushButton *btnOk = nullptr, *btnCancelar = nullptr;

private:
    TClientesEditaOutros logica_;
};
