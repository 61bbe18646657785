// untAssinaturas: o cadastro das assinaturas (tela 4): descrição, texto e o menu "Inserir
// Variáveis", que põe "<PrimeiroNomeUsuario>" ou "<NomeUsuario>" no cursor do texto. A linha vem
// e vai por trabalhos (a janela nunca espera o servidor).
#pragma once

#include "client/untBaseCadastros.h"
#include "platform/widgets/ButtonEdit.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

inline constexpr int IDTelaAssinaturas = 4;

class TfrmAssinaturas : public TfrmBaseCadastros {
    Q_OBJECT
public:
    explicit TfrmAssinaturas(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    // Põe a variável no cursor do texto (em edição; falso quando recusado).
    bool InsereVariavel(const QString& Variavel);
    // O botão de "Descrição": a pesquisa das assinaturas pela descrição. Sem pesquisa instalada,
    // pergunta o ID.
    virtual void edtDescricaoPropertiesButtonClick();
    std::function<QString()> PesquisaDescricao;
    TTrabalhos& Trabalhos() { return *trabalhos_; }

    widgets::ButtonEdit* edtID = nullptr;
    widgets::ButtonEdit* edtDescricao = nullptr;
    QPlainTextEdit* mmoTexto = nullptr;
    QPushButton* btnVariaveis = nullptr;

private:
    TTrabalhos* trabalhos_ = nullptr;
};
