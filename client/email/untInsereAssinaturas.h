// untInsereAssinaturas: a escolha das assinaturas do cabeçalho e do rodapé de um usuário, grupo ou
// caixa (a lógica está em logic/untInsereAssinaturasLogica), e SelecionaAssinaturas, que a abre.
#pragma once

#include "client/email/logic/untInsereAssinaturasLogica.h"
#include "client/untBase.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

class TfrmInsereAssinaturas : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmInsereAssinaturas(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    // Pede as assinaturas; as listas aparecem quando a leitura voltar (Logica().Carregou).
    void Seta(const QString& Cabecalho, const QString& Rodape);
    QString Cabecalho() const { return logica_.Cabecalho(); }
    QString Rodape() const { return logica_.Rodape(); }
    TInsereAssinaturas& Logica() { return logica_; }

    void Insere(TParteEmail Parte);
    void Apaga(TParteEmail Parte);
    void MontaExemplo();

    QTabWidget* LayoutControl_BaseGroup_Root = nullptr;
    QListWidget *lboxCab_Disponiveis = nullptr, *lboxCab_Escolhidas = nullptr, *lboxRod_Disponiveis = nullptr,
                *lboxRod_Escolhidas = nullptr;
    QToolButton *btnCab_Insere = nullptr, *btnCab_Apaga = nullptr, *btnRod_Insere = nullptr,
                *btnRod_Apaga = nullptr;
    QPlainTextEdit* mmoExemplo = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancelar = nullptr;

private:
    QWidget* montaGrupo(TParteEmail Parte);
    void MostraListas();
    void PoeEscolhidas(TParteEmail Parte);
    QListWidget* disponiveis(TParteEmail Parte) const;
    QListWidget* escolhidas(TParteEmail Parte) const;

    TInsereAssinaturas logica_;
};

// Abre a escolha com as duas listas; no Ok troca as duas e devolve verdadeiro.
bool SelecionaAssinaturas(TSessaoCliente& Sessao, QString& Cabecalho, QString& Rodape,
                          QWidget* Dono = nullptr);
