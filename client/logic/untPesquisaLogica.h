// untPesquisaLogica: a pesquisa de uma tabela do modelo pelo começo ou por qualquer parte de um
// campo, sem a janela. Também o que a pesquisa avançada usa: o campo de uma tabela pelo nome (só
// nomes do modelo chegam ao SQL), o texto de um valor e a lista de resultados.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbModelo.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// Um campo de uma tabela do modelo, como a pesquisa o mostra e o põe no SQL.
struct TCampoPesquisa {
    QString Coluna;    // nome da coluna no SQL ("ID" para o ID)
    QString NomeCampo; // nome do atributo (o nome do conjunto de dados)
    QString Titulo;    // título da coluna na lista
    TFieldType Tipo = ftUnknown;
    const orm::FieldDef* Def = nullptr; // nulo para o ID
    bool EhID() const { return Def == nullptr; }
};

// O campo da tabela pelo nome: "ID", ou a coluna ou o nome do atributo de um campo, sem diferença
// de maiúsculas. Vazio quando a tabela não tem o campo (nunca vai ao SQL).
std::optional<TCampoPesquisa> AchaCampoPesquisa(const orm::TableDef& Tabela, const QString& Nome);

// O texto de um valor lido: enumerados pelo identificador, lógicos "True"/"False", datas
// "dd/mm/aaaa hh:nn:ss" (sem a hora à meia-noite; vazia a data zero).
QString TextoDoValor(const orm::Column& Coluna, const QVariant& Valor);

// "[ Nenhum registro encontrado ]", "[ 1 registro encontrado ]", "[ N registros encontrados ]".
QString TextoNroRegistros(int Quantidade);

// A lista de resultados: as linhas lidas e as colunas escolhidas (cada uma pelo campo que mostra).
class TModeloPesquisa : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TModeloPesquisa(QObject* Dono = nullptr) : QAbstractTableModel(Dono) {}

    void SetaColunas(const QList<TCampoPesquisa>& Colunas);
    void SetaLinhas(orm::ResultTable Linhas);
    void Limpa();
    const QList<TCampoPesquisa>& Colunas() const { return colunas_; }
    // O texto da célula (vazio quando o campo da coluna não veio na linha).
    QString Texto(int Linha, int Coluna) const;

    int rowCount(const QModelIndex& Pai = QModelIndex()) const override;
    int columnCount(const QModelIndex& Pai = QModelIndex()) const override;
    QVariant data(const QModelIndex& Indice, int Papel = Qt::DisplayRole) const override;
    QVariant headerData(int Secao, Qt::Orientation Orientacao, int Papel = Qt::DisplayRole) const override;

private:
    void Mapeia();
    QList<TCampoPesquisa> colunas_;
    orm::ResultTable linhas_;
    QList<int> mapa_; // coluna da lista -> coluna das linhas (-1: não veio)
};

class TPesquisa : public QObject {
    Q_OBJECT
public:
    explicit TPesquisa(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    // Tabela do modelo, campo pesquisado, campo devolvido, outros campos a mostrar (separados por
    // ";") e uma condição a mais escrita pelo programa (nunca texto digitado). Monta as colunas: o
    // campo pesquisado, os outros e o devolvido por último; um nome que a tabela não tem fica sem
    // coluna. Falso quando a tabela não é do modelo.
    bool SetaPesquisa(const QString& Tabela, const QString& PesquisarCampo, const QString& CampoRetorno,
                      const QString& MostrarCamposNaPesquisa, const QString& WhereExtra);

    // Pesquisa o texto digitado (preso a um "?"): o começo do campo, ou qualquer parte. Sem tabela
    // ou com um campo pesquisado desconhecido nada é consultado e a lista fica vazia (falso).
    bool Pesquisa(const QString& Texto, bool QualquerParte);
    // A forma da janela: a mesma consulta num trabalho (a janela não espera o servidor); o fim em
    // Pesquisou. Uma pesquisa mais nova passa a mais velha; uma falha deixa a lista como estava.
    // Falso (e nada pedido) sem tabela ou campo pesquisado.
    bool PesquisaAsync(const QString& Texto, bool QualquerParte);
    TTrabalhos& Trabalhos() { return trabalhos_; }

    TModeloPesquisa* Modelo() { return &modelo_; }
    int Quantidade() const { return modelo_.rowCount(); }
    QString TextoQuantidade() const { return TextoNroRegistros(Quantidade()); }
    // O valor do campo devolvido na linha; "" sem linha ou sem a coluna.
    QString Retorno(int Linha) const;

    // A última consulta (texto do WHERE e valores presos) e quantas foram feitas.
    QString UltimoWhere() const { return ultimoWhere_; }
    QVariantList UltimosValores() const { return ultimosValores_; }
    int Consultas() const { return consultas_; }

Q_SIGNALS:
    void Pesquisou(const TResultado& Resultado);

private:
    // O WHERE, os valores e os campos da consulta do texto (em ultimoWhere_ e ultimosValores_).
    QStringList montaConsulta(const QString& Texto, bool QualquerParte);

    TSessaoCliente& sessao_;
    const orm::TableDef* tabela_ = nullptr;
    std::optional<TCampoPesquisa> campoPesquisa_;
    int colunaRetorno_ = -1;
    QString whereExtra_;
    TModeloPesquisa modelo_;
    QString ultimoWhere_;
    QVariantList ultimosValores_;
    int consultas_ = 0;
    TTrabalhos trabalhos_;
};
