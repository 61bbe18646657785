// untConfiguracoes: a tela "Configurações do Sistema" (tela 2): a aba "Por Usuário" (efeito,
// duração, skin, tarefas) e a aba "Globais" (para quem pode). A lógica está em
// logic/untConfiguracoesLogica; a leitura e a gravação vêm por trabalhos.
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
class TPainelOcupado;

class TfrmConfiguracoes : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmConfiguracoes(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TConfiguracoesLogica& Logica() { return logica_; }
    // As linhas chegaram (falso enquanto a leitura não voltou, ou quando a linha do usuário não
    // pôde ser criada: a tela não serve).
    bool Aberta() const { return aberta_; }

    // "&Salvar": passa os editores às linhas e pede a gravação (o fim em Logica().Salvou). Falso
    // quando a tela não abriu ou uma gravação ainda não voltou.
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

protected:
    void FormShow() override;

private:
    QWidget* montaUsuario();
    QWidget* montaGlobais();
    void Mostra();

    TConfiguracoesLogica logica_;
    TPainelOcupado* painelOcupado_ = nullptr;
    bool aberta_ = false;
};
