// untWizard: o assistente de configuração de uma instalação nova (a lógica está em
// logic/untWizardLogica): troca da senha inicial do ADMIN e a primeira caixa.
#pragma once

#include "client/logic/untWizardLogica.h"
#include "client/untBase.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QUrl;

class TfrmWizard : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmWizard(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    bool PrecisaMostrar();
    TWizard& Logica() { return logica_; }
    void MostraPosicao(TPosicaoWizard Posicao);
    virtual void btnAvancarClick();

    QLabel* lbTitulo = nullptr;
    QLabel* lbSenhaPadrao = nullptr;
    QLabel* lbUmaCaixa = nullptr;
    QLabel* lciSenhaIncorreta = nullptr;
    QStackedWidget* passos = nullptr;
    QLineEdit *edtU_SenhaPadrao = nullptr, *edtU_NovaSenha = nullptr, *edtU_ConfirmaSenha = nullptr;
    QLineEdit *edtC_Email = nullptr, *edtC_Pop3 = nullptr, *edtC_SMTP = nullptr, *edtC_Usuario = nullptr,
              *edtC_Senha = nullptr;
    QCheckBox* cboxVideoAulas = nullptr;
    QPushButton* btnAvancar = nullptr;
    QList<QLabel*> imgPassos;
    // Abre um endereço (chamada, e-mail) no programa do sistema; trocado nos testes.
    std::function<void(const QUrl&)> AbreEndereco;

private:
    QWidget* montaBemVindo();
    QWidget* montaUsuario();
    QWidget* montaCaixa();
    QWidget* montaFinal();
    void ValidaSenhasExit();
    QLabel* Link(const QString& Texto, const QUrl& Endereco, QWidget* Dono);

    TWizard logica_;
};
