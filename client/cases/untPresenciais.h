// untPresenciais: a tela "Atendimentos Telefônicos e Presenciais" (tela 17): os desdobramentos
// dos casos de telefone e presenciais de um cliente, o texto de cada um com correção (F6/F7/F8),
// novos casos e desdobramentos (F5) e comentários. A lógica está em logic/untPresenciaisLogica.
#pragma once

#include "client/cases/logic/untPresenciaisLogica.h"
#include "client/cases/untTickets_NovoCaso.h"
#include "client/untBase.h"

class QComboBox;
class QDateEdit;
class TSeletorPeriodo;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeView;
class QHBoxLayout;
class QVBoxLayout;
class TPainelOcupado;

class TfrmPresenciais : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmPresenciais(TSessaoCliente& Sessao, QWidget* Dono = nullptr);
    TPresenciaisLogica& Logica() { return logica_; }
    // A lista e as gravações correm em trabalhos (a janela mostra a espera).
    TTrabalhos& Trabalhos() { return *trabalhos_; }
    bool Gravando() const { return gravando_; }

    void btnAbrirClienteClick();
    void NovoCaso(bool Desdobramento);
    void btnAlterarClick();
    void btnSalvarClick();
    void btnCancelarClick();
    void btnComentariosClick();
    // Para os testes: a pesquisa de clientes por aqui.
    std::function<std::optional<TClienteEscolhido>()> PedeCliente;
    // Para os testes: o texto do comentário do item por aqui (std::nullopt: cancelado).
    std::function<std::optional<QString>(qint64 IDItem)> PedeComentario;

    QLabel* lbCliente = nullptr;
    QGroupBox* LCgTopo = nullptr;
    QWidget* LCgLateral = nullptr;
    QRadioButton *rbTelefones = nullptr, *rbPresenciais = nullptr, *rbTodos = nullptr;
    TSeletorPeriodo* seletorPeriodo = nullptr;
    QComboBox* cbbPeriodo = nullptr;
    QDateEdit *edtDataI = nullptr, *edtDataF = nullptr;
    QTreeView* Grid = nullptr;
    QPlainTextEdit* mmoTexto = nullptr;
    QPushButton *btnAbrirCliente = nullptr, *btnNovoCaso = nullptr, *btnNovoDesdobramento = nullptr;
    QWidget* LCgBotoes = nullptr;
    QPushButton *btnAlterar = nullptr, *btnSalvar = nullptr, *btnCancelar = nullptr,
                *btnComentarios = nullptr;
    QLabel* lbEdicao = nullptr;
    QProgressBar* pb = nullptr;

private:
    // A janela montada em passos: o topo (cliente, visualizar, período), os avisos, a lateral dos
    // botões, o centro (lista, texto, botões da correção) e as ações com os atalhos.
    void montaTopo(QVBoxLayout* Layout);
    void montaAvisos(QVBoxLayout* Layout);
    void montaLateral(QHBoxLayout* Meio);
    void montaCentro(QHBoxLayout* Meio);
    void ligaAcoes();
    // Pede a lista num trabalho; Depois roda quando ela chegou.
    void CarregaCasos(std::function<void()> Depois = {});
    void MostraFoco();
    void ModoEdicao(bool Editando);
    void poeGravando(bool Gravando);
    bool mudando_ = false;
    bool gravando_ = false;
    TPresenciaisLogica logica_;
    TTrabalhos* trabalhos_ = nullptr;
    TPainelOcupado* painel_ = nullptr;
};
