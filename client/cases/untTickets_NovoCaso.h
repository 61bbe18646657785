// untTickets_NovoCaso: os diálogos "Novo Ticket" (caso de telefone ou presencial, ou um
// desdobramento de um caso), "Pesquisa Clientes" e "Novo Cliente". A gravação e a pesquisa estão
// em logic/untNovoCasoLogica.
#pragma once

#include "client/cases/logic/untNovoCasoLogica.h"
#include "client/logic/untTrabalhos.h"
#include "client/untBase.h"

class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

class TPainelOcupado;

class TfrmTickets_NovoCaso : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmTickets_NovoCaso(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    // O cliente e o caso do desdobramento: os nomes, o protocolo e a caixa chegam num trabalho.
    void SetIDCliente(qint64 ID);
    void SetIDTicket(qint64 ID);
    qint64 IDCliente() const { return logica_.IDCliente(); }
    qint64 IDTicket() const { return logica_.IDTicket(); }
    TNovoCasoLogica& Logica() { return logica_; }
    // Ok: grava num trabalho (a janela mostra a espera, sem cancelar: a gravação vai até o fim);
    // uma falha mostra o erro e o diálogo fica aberto; no sucesso o diálogo fecha. Falso quando
    // nada foi pedido (campo faltando, gravação já em curso).
    bool Ok();
    bool Gravando() const { return gravando_; }
    TTrabalhos& Trabalhos() { return *trabalhos_; }
    void reject() override;

    QDateTimeEdit* edtData = nullptr;
    QLineEdit* edtAssunto = nullptr;
    QLineEdit* edtCliente = nullptr;
    QPlainTextEdit* mmoCorpo = nullptr;
    QComboBox* cbbTipo = nullptr;
    QComboBox* cbbCaixa = nullptr;
    QGroupBox* lcgTicket = nullptr;
    QLineEdit* edtProtocolo = nullptr;
    QLineEdit* edtAssuntoCaso = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancelar = nullptr;

protected:
    void FormShow() override;

private:
    void poeGravando(bool Gravando);
    void pedeDados();
    void mostraDados();

    TSessaoCliente& sessao_;
    TNovoCasoLogica logica_;
    TTrabalhos* trabalhos_ = nullptr;
    TPainelOcupado* painel_ = nullptr;
    bool gravando_ = false;
    bool caixasLidas_ = false;
};

class TfrmNovoCliente : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmNovoCliente(TSessaoCliente& Sessao, QWidget* Dono = nullptr);
    qint64 Retorno = 0;
    // Grava num trabalho (a espera sem cancelar); uma falha mostra o erro e o diálogo fica aberto com
    // os valores; no sucesso, Retorno tem o ID e o diálogo fecha.
    bool Ok();
    bool Gravando() const { return gravando_; }
    TTrabalhos& Trabalhos() { return *trabalhos_; }
    void reject() override;

    QLineEdit* edtNome = nullptr;
    QLineEdit* edtRazaoSocial = nullptr;
    QLineEdit* edtTelefone = nullptr;
    QPlainTextEdit* mmoEmails = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancelar = nullptr;

private:
    TSessaoCliente& sessao_;
    TTrabalhos* trabalhos_ = nullptr;
    TPainelOcupado* painel_ = nullptr;
    bool gravando_ = false;
};

class TfrmTickets_Pesquisa : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmTickets_Pesquisa(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    qint64 IDCliente = 0;
    QString Nome;
    QString Protocolo;
    bool NovoCliente = false;
    bool SomenteFonesEPresenciais = false;
    bool RetornouProtocolo() const;

    // A pesquisa num trabalho (a lista muda quando ela volta).
    void Pesquisar();
    bool Ok();
    TTrabalhos& Trabalhos() { return *trabalhos_; }
    void NovoClienteClick();
    // Para os testes e a verificação de pessoa: abre "Novo Cliente" por aqui.
    std::function<qint64()> PedeNovoCliente;

    QComboBox* cbbCampo = nullptr;
    QLineEdit* edtValor = nullptr;
    QPushButton* btnPesquisar = nullptr;
    QPushButton* btnNovoCliente = nullptr;
    QTreeWidget* GridLocalizados = nullptr;
    QLabel* lbNenhum = nullptr; // "Nenhum cliente encontrado."
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancelar = nullptr;

protected:
    void FormShow() override;
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;

private:
    void MostraClientes(const QVector<TClienteEncontrado>& Clientes);
    TSessaoCliente& sessao_;
    TTrabalhos* trabalhos_ = nullptr;
};

// A pesquisa de clientes modal; std::nullopt quando cancelada.
struct TClienteEscolhido {
    qint64 IDCliente = 0;
    QString Nome;
    QString Protocolo;
    bool NovoCliente = false;
};
std::optional<TClienteEscolhido> PesquisaCliente(TSessaoCliente& Sessao, bool SomenteFonesEPresenciais,
                                                 QWidget* Dono = nullptr);
