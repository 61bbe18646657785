// untGerenciadorDicionario: a tela "Gerenciar Corretor Ortográfico" (tela 16): pesquisa das palavras
// pendentes ou liberadas, liberar, nova palavra, apagar, seleção, quem cadastrou e quem liberou. A
// lógica está em logic/untGerenciadorDicionarioLogica.
#pragma once

#include "client/email/logic/untGerenciadorDicionarioLogica.h"
#include "client/logic/untPrincipal_ClienteLogica.h"
#include "client/untBase.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;
class QToolButton;

inline constexpr int IDTelaDicionario = 16;

class TfrmGerenciadorDicionario : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmGerenciadorDicionario(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TGerenciadorDicionario& Logica() { return logica_; }

    void btnPesquisarClick();

    QLineEdit* edtPalavra = nullptr;
    QPushButton* btnPesquisar = nullptr;
    QRadioButton *rbPendentes = nullptr, *rbLiberadas = nullptr;
    QLabel* lciPalavras = nullptr;
    QListView* lstPalavras = nullptr;
    QPushButton *btnAdd = nullptr, *btnDel = nullptr, *btnQuemCadastrou = nullptr;
    QToolButton* btnSelecao = nullptr;
    QLabel* lbQuem = nullptr;

protected:
    void FormShow() override;
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;
    void resizeEvent(QResizeEvent* Evento) override;

private:
    QGroupBox* montaFiltro();
    QGroupBox* montaAcoes();
    void AjustaBotoes();
    void AjustaColunas();
    void Ocupado(bool Sim);

    TGerenciadorDicionario logica_;
    int tag_ = -1;
};

// Registra a tela 16 (o seu bloco aparece para quem tem acesso).
void RegistraTelaDicionario(TRegistroTelas& Registro, TSessaoCliente& Sessao);
