// untChats: a tela "Chats Online" (tela 18): as conversas guardadas por período, conta e
// cliente, com a pesquisa nas conversas (sem maiúsculas nem acentos). A lógica está em
// logic/untPresenciaisLogica (TChatsLogica).
#pragma once

#include "client/cases/logic/untPresenciaisLogica.h"
#include "client/cases/untTickets_NovoCaso.h"
#include "client/untBase.h"

class QComboBox;
class QDateEdit;
class TSeletorPeriodo;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;
class QVBoxLayout;

class TfrmChats : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmChats(TSessaoCliente& Sessao, QWidget* Dono = nullptr);
    TChatsLogica& Logica() { return logica_; }

    // A lista num trabalho; Depois roda quando ela chegou.
    void CarregaChats(std::function<void()> Depois = {});
    TTrabalhos& Trabalhos() { return *trabalhos_; }
    void FiltraChats();
    void btnSelecionarClienteClick();
    void btnLimparClienteClick();
    std::function<std::optional<TClienteEscolhido>()> PedeCliente;

    TSeletorPeriodo* seletorPeriodo = nullptr;
    QComboBox* cbbPeriodo = nullptr;
    QDateEdit *edtDataI = nullptr, *edtDataF = nullptr;
    QComboBox* cbbConta = nullptr;
    QLineEdit* edtCliente = nullptr;
    QPushButton *btnSelecionarCliente = nullptr, *btnLimparCliente = nullptr;
    QLineEdit* edtPesquisar = nullptr;
    QPushButton* btnPesquisar = nullptr;
    QTreeView* Grid = nullptr;
    QPlainTextEdit* mmoCorpo = nullptr;
    QLabel* lbNroRegistros = nullptr;

private:
    // A janela montada em passos: o topo (período, conta, cliente), a pesquisa, a lista com a
    // conversa e as ações.
    void montaTopo(QVBoxLayout* Layout);
    void montaBusca(QVBoxLayout* Layout);
    void montaLista(QVBoxLayout* Layout);
    void ligaAcoes();
    void MostraLinhas();
    bool mudando_ = false;
    TChatsLogica logica_;
    TTrabalhos* trabalhos_ = nullptr;
};
