// untCaixas: o cadastro das caixas de e-mail (tela 3). A janela põe os editores; o que eles fazem
// está em logic/untCaixasLogica. A linha e os grupos vêm por trabalhos (a janela nunca espera o
// servidor). Os botões "Testar" ficam escondidos até os diálogos de teste
// existirem (TestaPOP3/TestaSMTP, ganchos da janela).
#pragma once

#include "client/cases/logic/untCaixasLogica.h"
#include "client/untBaseCadastros.h"

#include <QHash>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TLigaCombo;

class TfrmCaixas : public TfrmBaseCadastros {
    Q_OBJECT
public:
    explicit TfrmCaixas(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TCaixasLogica& Logica() { return logica_; }

    void InsereExecute() override;
    void SalvaExecute() override;
    void ApagaExecute() override;
    void CarregaEditores() override;

    void btnDuplicarClick();
    void btnAlteracaoLoteClick();
    void btnAssinaturasClick();
    void edtNomePropertiesButtonClick();

    // Ganchos: a pesquisa pelo nome (devolve o ID escolhido), os diálogos de teste (quando
    // existirem, os botões "Testar" aparecem) e a reconstrução das pastas da tela de e-mails.
    std::function<QString()> PesquisaNome;
    void SetaTestes(std::function<void(TfrmCaixas&)> TestaPOP3, std::function<void(TfrmCaixas&)> TestaSMTP);
    // A marca do campo (ex.: "SMTP_RequerAuth") está ligada na tela.
    bool Marcado(const QString& Campo) const;

    QLineEdit *edtID = nullptr, *edtNome = nullptr, *edtEmail = nullptr, *edtEmailResposta = nullptr,
              *edtAssunto = nullptr;
    QComboBox *cbbGrupo = nullptr, *cbbDistribuicao = nullptr, *cboxPreDefinidos = nullptr,
              *cbbPOP3_SSL = nullptr, *cbbSMTP_SSL = nullptr, *cbbChat_PadraoEmail = nullptr;
    QSpinBox* edtLimiteEspera = nullptr;
    QCheckBox* cboxEnviaAuditoria = nullptr;
    QListWidget* lst1 = nullptr;
    QSpinBox* edtIntervalo = nullptr;
    QTabWidget* tabs = nullptr;
    QLineEdit *edtPOP3_Host = nullptr, *edtPOP3_Porta = nullptr, *edtPOP3_Usuario = nullptr,
              *edtPOP3_Senha = nullptr, *edtPOP3_ApagaAposNDias = nullptr;
    QLineEdit *edtSMTP_Host = nullptr, *edtSMTP_Porta = nullptr, *edtSMTP_Usuario = nullptr,
              *edtSMTP_Senha = nullptr;
    QPlainTextEdit *mmoTamanhoMaximoTexto = nullptr, *mmoAutoResposta = nullptr, *mmoExemploChat = nullptr;
    QPushButton *btnTestarPOP3 = nullptr, *btnTestaSMTP = nullptr, *btnAssinaturas = nullptr,
                *btnDuplicar = nullptr, *btnAlteracaoLote = nullptr;
    QLabel* lbIntervaloPOP3 = nullptr; // de quanto em quanto tempo o monitor busca os e-mails

    // O texto de lbIntervaloPOP3 (o intervalo do monitor).
    static QString TextoIntervaloPOP3();

private:
    QWidget* montaTopo();
    QWidget* montaPesquisa();
    QWidget* montaPOP3();
    QWidget* montaSMTP();
    QWidget* montaAutoResposta();
    QWidget* montaChat();
    QWidget* montaRodape();
    QCheckBox* Marca(const QString& Texto, const QString& Campo, QWidget* Dono);
    QHash<QString, QCheckBox*> marcas_; // por campo
    QSpinBox* Numero(const QString& Campo, QWidget* Dono, int Maximo = 999999);
    QLineEdit* Texto(const QString& Campo, QWidget* Dono, const QString& Nome);
    void MostraDias();
    void MostraExemploChat();
    void MostraGrupos();

    TCaixasLogica logica_;
    QList<TLigaCombo*> combos_;
    TLigaCombo* ligaGrupo_ = nullptr;
    std::function<void(TfrmCaixas&)> testaPOP3_, testaSMTP_;
};
