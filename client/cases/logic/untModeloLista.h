// untModeloLista: o modelo de tabela das listas das telas de casos: cabeçalhos fixos e as células
// pedidas a uma função da lógica dona das linhas (que avisa quando as linhas mudam).
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>

class TModeloLista : public QAbstractTableModel {
    Q_OBJECT
public:
    using TCelula = std::function<QVariant(int Linha, int Coluna, int Papel)>;
    TModeloLista(QStringList Cabecalhos, std::function<int()> Linhas, TCelula Celula,
                 QObject* Dono = nullptr);

    int rowCount(const QModelIndex& Pai = {}) const override;
    int columnCount(const QModelIndex& Pai = {}) const override;
    QVariant data(const QModelIndex& Indice, int Papel) const override;
    QVariant headerData(int Secao, Qt::Orientation Orientacao, int Papel) const override;

    // As linhas foram trocadas por inteiro / uma linha mudou.
    void Recarregou();
    void LinhaMudou(int Linha);

private:
    QStringList cabecalhos_;
    std::function<int()> linhas_;
    TCelula celula_;
};
