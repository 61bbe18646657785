// untTickets: a tela "Todos os Tickets" (tela 8): os casos de um cliente por tipo e período, ou o
// caso de um protocolo; os desdobramentos do caso, o corpo, o histórico e os anexos do
// desdobramento focado. A lógica está em logic/untTicketsLogica.
#pragma once

#include "client/cases/logic/untTicketsLogica.h"
#include "client/cases/untTickets_NovoCaso.h"
#include "client/untBase.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QToolButton;
class QTreeView;
class TFaixaAnexos;
class TSeletorPeriodo;

class TfrmTickets : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmTickets(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TTicketsLogica& Logica() { return logica_; }
    // Os que abrem a tela põem o cliente (nome no rótulo) ou o protocolo e chamam AbreTickets.
    // O cliente da tela; o nome (quando não dado) e os endereços de "Novo E-mail" chegam num
    // trabalho.
    void SetIDCliente(qint64 ID, const QString& NomeCliente = QString());
    // O cliente já lido (LeClienteAsync da lógica): nada mais é pedido.
    void MostraCliente(const TTicketsLogica::TDadosCliente& Cliente);
    void SetProtocolo(const QString& Protocolo);
    void SetFocaProtocolo(const QString& Protocolo) { logica_.FocaProtocolo = Protocolo; }
    void AbreTickets();
    // O período inicial da tela ("Hoje"), posto uma vez (ao mostrar, ou antes por quem abre a tela).
    void PreparaPeriodo();
    // O último período da lista (datas livres) com as datas.
    void SetaPeriodoLivre(const QDate& DataI, const QDate& DataF);

    // As ações.
    void PesquisarCliente();
    void NovoCaso(bool Desdobramento);
    void NovoComentario();
    void MesclarClientes();
    // Para os testes: a pesquisa de clientes e o novo caso por aqui.
    std::function<std::optional<TClienteEscolhido>()> PedeCliente;

    QLabel* lbNome = nullptr;
    QGroupBox* lcgVisualizar = nullptr;
    QCheckBox *cboxEmails = nullptr, *cboxFones = nullptr, *cboxChats = nullptr, *cboxPresenciais = nullptr;
    TSeletorPeriodo* seletorPeriodo = nullptr;
    QComboBox* cbbPeriodo = nullptr;
    QDateEdit *edtDataI = nullptr, *edtDataF = nullptr;
    QLineEdit* edtFiltro = nullptr;
    QLabel* lbNroCasos = nullptr;
    QToolButton* cbbDefinicao = nullptr;
    QLabel* lbFiltrado = nullptr;
    QTreeView* Grid = nullptr;
    QTreeView* GridItens = nullptr;
    QPlainTextEdit* mmoCasos = nullptr;
    QTextEdit* mmoComentarios = nullptr;
    TFaixaAnexos* pnlAnexos = nullptr;
    QPushButton *btnPesquisar = nullptr, *btnNovoCaso = nullptr, *btnNovoItem = nullptr,
                *btnNovoComentario = nullptr, *btnMesclarClientes = nullptr;
    QToolButton* btnNovoEmail = nullptr;
    QMenu* pmEmails = nullptr;

protected:
    void FormShow() override;

private:
    QWidget* montaTopo();
    QWidget* montaFiltros();
    QWidget* montaListas();
    void MostraCasos();
    void MostraFocoCaso();
    void MostraFocoItem();
    void ReconstroiEmails();
    void aplicaCliente(qint64 ID, const QString& NomeCliente);
    bool mostrouForm_ = false;
    bool mudando_ = false;
    TTicketsLogica logica_;
};
