/*
 * Serves a flat Qt table from two callbacks, one giving the current number of rows and the other
 * the value of a cell, so no row data is kept here. The owner changes its rows first and then
 * calls Recarregou or LinhaMudou, which make attached views ask again.
 */
#include "client/cases/logic/untModeloLista.h"

TModeloLista::TModeloLista(QStringList Cabecalhos, std::function<int()> Linhas, TCelula Celula, QObject* Dono)
    : QAbstractTableModel(Dono), cabecalhos_(std::move(Cabecalhos)), linhas_(std::move(Linhas)),
      celula_(std::move(Celula)) {}

int TModeloLista::rowCount(const QModelIndex& Pai) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    return Pai.isValid() ? 0 : linhas_();
}

int TModeloLista::columnCount(const QModelIndex& Pai) const {
    return Pai.isValid() ? 0 : int(cabecalhos_.size());
}

QVariant TModeloLista::data(const QModelIndex& Indice, int Papel) const {
    if (!Indice.isValid() || Indice.row() >= linhas_())
        return {};
    return celula_(Indice.row(), Indice.column(), Papel);
}

QVariant TModeloLista::headerData(int Secao, Qt::Orientation Orientacao, int Papel) const {
    if (Orientacao == Qt::Horizontal && Papel == Qt::DisplayRole && Secao >= 0 && Secao < cabecalhos_.size())
        return cabecalhos_.at(Secao);
    return QAbstractTableModel::headerData(Secao, Orientacao, Papel);
}

void TModeloLista::Recarregou() {
    beginResetModel();
    endResetModel();
}

void TModeloLista::LinhaMudou(int Linha) {
    if (Linha >= 0 && Linha < linhas_())
        Q_EMIT dataChanged(index(Linha, 0), index(Linha, columnCount() - 1));
}
