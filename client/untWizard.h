// untWizard: o assistente de configuração de uma instalação nova (a lógica está em
// logic/untWizardLogica): troca da senha inicial do ADMIN e a primeira caixa. A pergunta se ele
// aparece e a gravação de cada passo vão ao servidor em trabalhos: enquanto um passo grava, a
// janela mostra que espera e não avança de novo; uma falha deixa o passo e o que foi digitado.
#pragma once

#include "client/logic/untWizardLogica.h"
#include "client/untBase.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QUrl;
class TPainelOcupado;

class TfrmWizard : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmWizard(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    // Pergunta ao servidor (num trabalho) se o assistente aparece; Pronto recebe a resposta, com
    // os itens já feitos riscados.
    void PrecisaMostrar(std::function<void(bool Precisa)> Pronto);
    TWizard& Logica() { return logica_; }
    void MostraPosicao(TPosicaoWizard Posicao);
    virtual void btnAvancarClick();
    void reject() override;

    QLabel* lbTitulo = nullptr;
    QLabel* lbSenhaPadrao = nullptr;
    QLabel* lbUmaCaixa = nullptr;
    QLabel* lciSenhaIncorreta = nullptr;
    QStackedWidget* passos = nullptr;
    QLineEdit *edtU_SenhaPadrao = nullptr, *edtU_NovaSenha = nullptr, *edtU_ConfirmaSenha = nullptr;
    QLineEdit *edtC_Email = nullptr, *edtC_Pop3 = nullptr, *edtC_SMTP = nullptr, *edtC_Usuario = nullptr,
              *edtC_Senha = nullptr;
    // Porta e "Conexão Segura" de cada lado, como no cadastro de caixas (110 e 587 sem SSL de início).
    QLineEdit *edtC_Pop3Porta = nullptr, *edtC_SMTPPorta = nullptr;
    QComboBox *cbbC_Pop3SSL = nullptr, *cbbC_SMTPSSL = nullptr;
    QCheckBox* cboxVideoAulas = nullptr;
    QPushButton* btnAvancar = nullptr;
    QList<QLabel*> imgPassos;
    TPainelOcupado* Painel = nullptr;
    // Abre um endereço (chamada, e-mail) no programa do sistema; trocado nos testes.
    std::function<void(const QUrl&)> AbreEndereco;

private:
    QWidget* montaBemVindo();
    QWidget* montaUsuario();
    QWidget* montaCaixa();
    QWidget* montaFinal();
    void ValidaSenhasExit();
    void avancou(const TResultado& Resultado);
    void atualizaEstado();
    void focaCampoComErro();
    QLabel* Link(const QString& Texto, const QUrl& Endereco, QWidget* Dono);
    QWidget* LinhaServidor(QLineEdit* Host, QLineEdit*& Porta, QComboBox*& SSL, const QString& Nome,
                           const QString& PortaPadrao, QWidget* Dono);
    TDadosCaixaWizard DadosCaixa() const;

    TWizard logica_;
};
