// untEmails_Lista: a lista da pasta na tela de e-mails (a grade): a vista sobre o modelo da lista
// (logic/untModeloEmailsLogica, TModeloEmails), a ordenação, as colunas com a disposição salva, a
// linha focada e as selecionadas. Os cliques nos ícones de leitura e de SPAM e o menu da linha
// saem por sinal; quem age sobre as linhas é a tela.
#pragma once

#include "client/email/logic/untModeloEmailsLogica.h"

#include <QTreeView>

class QSortFilterProxyModel;

class TListaEmails : public QTreeView {
    Q_OBJECT
public:
    explicit TListaEmails(TModeloEmails& Modelo, QWidget* Dono = nullptr);

    TModeloEmails& Modelo() const { return modelo_; }
    // A linha focada (do modelo), -1 sem foco.
    int LinhaFocada() const;
    void FocaLinha(int Linha);
    // As linhas selecionadas (do modelo), na ordem da seleção.
    QList<int> LinhasSelecionadas() const;
    int QuantasSelecionadas() const;
    // A linha (do modelo) de um índice da lista na tela, -1 quando inválido.
    int LinhaDoIndice(const QModelIndex& Indice) const;
    // A linha focada também selecionada, como depois de um clique (quando nada está selecionado).
    void SelecionaFocada();
    // As colunas de cada tipo de pasta.
    void MostraColunas(TTipoPasta Tipo);
    // A disposição salva das colunas (cfg_treelist.ini), quando houver.
    void CarregaColunas();

Q_SIGNALS:
    void FocoMudou();
    void SelecaoMudou();
    // Um clique no ícone de leitura / de SPAM de uma linha (do modelo), sem mudar o foco.
    void LidoClicado(int Linha);
    void SpamClicado(int Linha);
    void MenuPedido(const QPoint& Onde);

private:
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;
    void montaColunas();
    void salvaColunas();

    TModeloEmails& modelo_;
    QSortFilterProxyModel* proxy_ = nullptr;
    bool carregandoColunas_ = false;
};
