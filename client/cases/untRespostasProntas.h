// untRespostasProntas: "Respostas Prontas", a lista das respostas por grupo com a pesquisa e o
// filtro de caixa. No modo de escolha (ComRetorno) devolve a resposta escolhida (texto e arquivos)
// para a mensagem que está sendo escrita; fora dele é o cadastro. A lógica está em
// logic/untRespostasProntasLogica (TListaRespostas). A lista, as caixas do filtro, a escolha e a
// exclusão rodam em trabalhos: a janela mostra que espera e continua atendendo.
#pragma once

#include "client/cases/logic/untRespostasProntasLogica.h"
#include "client/untBase.h"

#include <optional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

class TfrmRespostasProntas : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmRespostasProntas(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    void SetaComRetorno(bool ComRetorno);
    bool ComRetorno() const { return lista_->ComRetorno(); }
    // A pesquisa com o texto (e o tipo e a caixa escolhidos).
    void Pesquisa(const QString& Valor);
    TListaRespostas& Lista() { return *lista_; }
    // Depois do Ok no modo de escolha: o texto e os arquivos da resposta.
    const std::optional<TRespostaEscolhida>& Escolhida() const { return escolhida_; }

    void NovaClick();
    void EditaClick();
    void ApagaClick();
    void OkClick();

    QComboBox* cbbCaixas = nullptr;
    QLineEdit* edtPesquisa = nullptr;
    QPushButton* btnPesquisar = nullptr;
    QComboBox* cbbTipoPesquisa = nullptr;
    QGroupBox* lciGrid = nullptr;
    QTreeView* Grid = nullptr;
    QPlainTextEdit* mmoResposta = nullptr;
    QPushButton *btnNova = nullptr, *btnEdita = nullptr, *btnApaga = nullptr;
    QPushButton *btnFechar = nullptr, *btnOk = nullptr;

protected:
    void FormShow() override;
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;

private:
    void montaPesquisa();
    void montaLista();
    void focoMudou();
    void GridSorted();
    void abreEditor(qint64 ID);
    void mostraQuantidade();
    void mostraPesquisa(const TResultado& Resultado);
    void mostraCaixas();

    TSessaoCliente& sessao_;
    TListaRespostas* lista_ = nullptr;
    std::optional<TRespostaEscolhida> escolhida_;
    bool escolhendo_ = false; // a escolha pedida ainda não voltou
};

// Abre a lista no modo de escolha: a resposta escolhida (texto e arquivos), ou nada.
std::optional<TRespostaEscolhida> PegaRespostaPronta(TSessaoCliente& Sessao, QWidget* Dono = nullptr);
// Abre a lista como cadastro.
void AbreRespostasProntas(TSessaoCliente& Sessao, QWidget* Dono = nullptr);
