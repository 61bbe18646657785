// untClientes_EditaOutros: o editor modal de uma lista do cliente (e-mails ou telefones): incluir,
// apagar e alterar linhas; "&Ok" grava tudo num pedido só, "Cancelar" não grava nada. A leitura
// e a gravação rodam em trabalhos; enquanto grava, o diálogo mostra que espera e não fecha.
#pragma once

#include "client/cases/logic/untClientesLogica.h"
#include "client/untBase.h"

class QPushButton;
class TPainelOcupado;
class QTableView;
class QToolButton;

class TfrmClientes_EditaOutros : public TfrmBaseModal {
    Q_OBJECT
public:
    TfrmClientes_EditaOutros(TSessaoCliente& Sessao, TListaCliente Lista, QWidget* Dono = nullptr);

    // Pede as linhas do cliente (chegam pelo trabalho; "&Ok" só depois que chegaram).
    void SetIDCliente(qint64 IDCliente);
    bool Gravando() const { return gravando_; }
    TClientesEditaOutros& Logica() { return logica_; }

    void InsereClick();
    void ApagaClick();
    void btnOkClick();

    QTableView* Grid = nullptr;
    QToolButton *btnInsere = nullptr, *btnApaga = nullptr;
    QPushButton *btnOk = nullptr, *btnCancelar = nullptr;
    TPainelOcupado* Painel = nullptr; // a espera da leitura (com "Cancelar") e da gravação (sem)

    void reject() override;

private:
    void AtualizaEstado();

    TClientesEditaOutros logica_;
    qint64 idPedido_ = 0; // o cliente cujas linhas foram pedidas
    bool carregado_ = false;
    bool gravando_ = false;
};
