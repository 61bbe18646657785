// untConfiguracoes: a tela "Configurações do Sistema" (tela 2): a aba "Por Usuário" (efeito,
// duração, skin, tarefas) e a aba "Globais" (para quem pode). A lógica está em
// logic/untConfiguracoesLogica.
#pragma once

#include "client/cases/logic/untConfiguracoesLogica.h"
#include "client/untBase.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

class TfrmConfiguracoes : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmConfiguracoes(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TConfiguracoesLogica& Logica() { return logica_; }
    // Falso quando a linha do usuário não pôde ser criada (a tela não serve).
    bool Aberta() const { return aberta_; }

    // "&Salvar": passa os editores às linhas e grava.
    bool btnSalvarClick();
    void edtLocalizacaoArquivosPropertiesButtonClick();
    // A escolha da pasta (padrão: AbrePasta).
    std::function<QString()> EscolhePasta;

    QTabWidget* tabs = nullptr;
    QWidget* tabGlobais = nullptr;
    QComboBox *cbbEfeito = nullptr, *cbbSkin = nullptr, *cbbCaixaAuditoria = nullptr;
    QSpinBox *edtDuracao = nullptr, *edtTamanhoAnexo = nullptr, *edtAvisoRejeitados = nullptr;
    QCheckBox *cboxAposLembrete = nullptr, *cboxLixeira = nullptr, *cboxFiltraDelivery = nullptr;
    QLineEdit *edtLocalizacaoArquivos = nullptr, *edtAssuntoAuditoria = nullptr;
    QPlainTextEdit* mmoTextoAuditoria = nullptr;
    QPushButton* btnSalvar = nullptr;

private:
    QWidget* montaUsuario();
    QWidget* montaGlobais();
    void Mostra();

    TConfiguracoesLogica logica_;
    bool aberta_ = false;
};
