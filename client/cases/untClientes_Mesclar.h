// untClientes_Mesclar: o diálogo "Mesclar Clientes": o cliente de "Mesclar Cliente" fica, o de
// "Com Cliente" é absorvido e apagado. A lógica está em logic/untClientes_MesclarLogica; os
// clientes e a mescla rodam em trabalhos.
#pragma once

#include "client/cases/logic/untClientes_MesclarLogica.h"
#include "client/untBase.h"

#include <QHash>
#include <QList>

#include <functional>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class TPainelOcupado;

class TfrmClientes_Mesclar : public TfrmBaseModal {
    Q_OBJECT
public:
    TfrmClientes_Mesclar(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    void SetCliente1(qint64 ID);
    void SetCliente2(qint64 ID);
    qint64 Cliente1() const { return logica_.Cliente1(); }
    qint64 Cliente2() const { return logica_.Cliente2(); }
    TMesclaClientes& Logica() { return logica_; }

    void btnPesquisaClick(int Posicao);
    void btnOkClick();
    // A pesquisa de cliente (os testes trocam); padrão: AbrePesquisa em "Clientes".
    std::function<QString()> Pesquisa;

    QLineEdit *edtCliente1 = nullptr, *edtCliente2 = nullptr;
    QPlainTextEdit *mmoEmails1 = nullptr, *mmoEmails2 = nullptr;
    QPushButton *btnPesquisa1 = nullptr, *btnPesquisa2 = nullptr;
    QGroupBox *rgpNome = nullptr, *rgpRazaoSocial = nullptr;
    QPushButton *btnOk = nullptr, *btnCancelar = nullptr;
    TPainelOcupado* Painel = nullptr; // a espera da mescla (sem cancelar)
    bool Mesclando() const { return mesclando_; }
    void reject() override;

private:
    QGroupBox* montaSlot(int Posicao, const QString& Titulo);
    void CarregaCliente(int Posicao);
    void MostraOpcoes(QGroupBox* Grupo, TOpcoesMescla& Opcoes);

    TMesclaClientes logica_;
    bool mesclando_ = false;
    // Os botões de opção de cada grupo (nome, razão social), na ordem das opções.
    QHash<QGroupBox*, QList<QRadioButton*>> botoesOpcoes_;
};

// Abre a mescla com o cliente 1 (e o 2, quando maior que 0); devolve o cliente que ficou, ou 0.
qint64 MesclaClientes(TSessaoCliente& Sessao, qint64 Cliente1, qint64 Cliente2, QWidget* Dono = nullptr);
