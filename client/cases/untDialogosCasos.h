// untDialogosCasos: os diálogos de casos que a tela de e-mails também abre, cada um com uma
// entrada simples (IDs entram, o resultado sai):
// - TfrmDesignarTicket "Designar Ticket": escolhe caixa e atendente (não grava nada);
// - TfrmAdicionaComentarios "Adiciona comentários": o novo comentário de um item;
// - TfrmCategorias_Gerenciar "Gerenciar Categorias" e TfrmCategorias "Categoria".
#pragma once

#include "client/cases/logic/untDialogosCasosLogica.h"
#include "client/logic/untTrabalhos.h"
#include "client/untBase.h"

#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QButtonGroup;
class TPainelOcupado;

// ---------------------------------------------------------------------------------------------
// Designação

class TfrmDesignarTicket : public TfrmBaseModal {
    Q_OBJECT
public:
    TfrmDesignarTicket(TSessaoCliente& Sessao, qint64 CaixaAtual, qint64 UsuarioAtual,
                       QWidget* Dono = nullptr);

    qint64 CaixaAtual() const { return resultado().CaixaAtual; }
    qint64 UsuarioAtual() const { return resultado().UsuarioAtual; }
    qint64 CaixaNovo() const { return resultado().CaixaNovo; }
    qint64 UsuarioNovo() const { return resultado().UsuarioNovo; }
    TResultadoDesignacao resultado() const;

    QComboBox* cbbCaixas = nullptr;
    QComboBox* cbbUsuarios = nullptr;
    QPlainTextEdit* mmoComentarios = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;

private:
    void MudouEscolha();
    void mostraOpcoes();
    TDesignarLogica logica_;
    TTrabalhos* trabalhos_ = nullptr;

public:
    // As escolhas são lidas num trabalho ao abrir.
    TTrabalhos& Trabalhos() { return *trabalhos_; }
};

// Abre a designação para os valores atuais; std::nullopt quando cancelada.
std::optional<TResultadoDesignacao> DesignaTicket(TSessaoCliente& Sessao, qint64 CaixaAtual,
                                                  qint64 UsuarioAtual, QWidget* Dono = nullptr);
// O mesmo para o caso de um item (caixa e atendente lidos do ticket do item).
std::optional<TResultadoDesignacao> DesignaItem(TSessaoCliente& Sessao, qint64 IDItem,
                                                QWidget* Dono = nullptr);

// ---------------------------------------------------------------------------------------------
// Comentários

class TfrmAdicionaComentarios : public TfrmBaseModal {
    Q_OBJECT
public:
    TfrmAdicionaComentarios(TSessaoCliente& Sessao, qint64 ID_Item, TTicketHistoricoTipo TipoHistorico,
                            QWidget* Dono = nullptr);
    QPlainTextEdit* mmoAnteriores = nullptr;
    QPlainTextEdit* mmoNovo = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    // Os comentários anteriores são lidos num trabalho ao abrir.
    TTrabalhos& Trabalhos() { return *trabalhos_; }

private:
    TTrabalhos* trabalhos_ = nullptr;
};

// O texto do novo comentário (std::nullopt quando cancelado). Não grava nada.
std::optional<QString> PedeComentario(TSessaoCliente& Sessao, qint64 IDItem, TTicketHistoricoTipo Tipo,
                                      QWidget* Dono = nullptr);

// ---------------------------------------------------------------------------------------------
// Categorias

class TfrmCategorias : public TfrmBaseModal {
    Q_OBJECT
public:
    TfrmCategorias(TCategoriasLogica& Logica, QWidget* Dono = nullptr);
    void AbreCategoria(qint64 ID, const QString& Descricao, int Cor);
    void SetaCor(const QColor& Cor);
    QColor Cor() const { return cor_; }

    QLineEdit* edtDescricao = nullptr;
    QWidget* ColorGallery = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancelar = nullptr;
    // Ok grava num trabalho (a espera sem cancelar); uma falha mostra o erro e o diálogo fica.
    void Ok();
    TTrabalhos& Trabalhos() { return *trabalhos_; }
    void reject() override;

private:
    void poeGravando(bool Gravando);
    TCategoriasLogica& logica_;
    TTrabalhos* trabalhos_ = nullptr;
    TPainelOcupado* painel_ = nullptr;
    bool gravando_ = false;
    qint64 idCategoria_ = 0;
    QColor cor_;
    QButtonGroup* cores_ = nullptr;
};

class TfrmCategorias_Gerenciar : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmCategorias_Gerenciar(TSessaoCliente& Sessao, QWidget* Dono = nullptr);
    void SetIDTicketItem(qint64 ID);
    qint64 IDTicketItem() const { return logica_.IDTicketItem; }
    // O ID da linha focada (-1 sem linha).
    qint64 IDFocado() const;
    TCategoriasLogica& Logica() { return logica_; }

    QTreeWidget* Grid = nullptr;
    QPushButton *btnNova = nullptr, *btnEditar = nullptr, *btnApagar = nullptr, *btnOk = nullptr,
                *btnCancelar = nullptr;
    // A lista, a exclusão e a categoria do item correm em trabalhos.
    TTrabalhos& Trabalhos() { return *trabalhos_; }
    void Apagar();
    void Ok();
    void reject() override;

protected:
    void FormShow() override;

private:
    void CarregaListaCategorias(bool FocaDoItem = false);
    void MudouFoco();
    void Nova();
    void Editar();
    void poeGravando(bool Gravando, const QString& Texto = QString());
    TCategoriasLogica logica_;
    TTrabalhos* trabalhos_ = nullptr;
    TPainelOcupado* painel_ = nullptr;
    bool gravando_ = false;
};

// Gerencia as categorias (sem item).
void GerenciaCategorias(TSessaoCliente& Sessao, QWidget* Dono = nullptr);
// Escolhe e grava a categoria do item; o ID escolhido (0: sem categoria), std::nullopt quando
// cancelado.
std::optional<qint64> EscolheCategoriaItem(TSessaoCliente& Sessao, qint64 IDItem, QWidget* Dono = nullptr);
