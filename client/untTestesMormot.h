// untTestesMormot: a tela de testes do desenvolvedor (Ctrl+Alt+F11 sob um depurador). A lógica
// está em logic/untTestesMormotLogica.
#pragma once

#include "client/logic/untTestesMormotLogica.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmTestesMormot : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTestesMormot(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TTestesMormot& Logica() { return logica_; }
    int Quantidade() const;

    QLineEdit* edtInclui = nullptr;
    QPushButton* btnInclui = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btnBatchUPD = nullptr;
    QPushButton* btnParallel = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btnCorrigiClienteEmBranco = nullptr;

private:
    void Habilita();
    TTestesMormot logica_;
};

// Sob um depurador, abre a tela de testes (criada uma vez, mostrada modal); senão nada.
void AbreTelaTestes(TSessaoCliente& Sessao, QWidget* Dono, bool Depurando);
