// untSqlBuilderLogica: o que uma aba do console SQL do servidor ("SQL Builder") faz, sem interface
// gráfica. A janela (reports/untSqlBuilder) só liga sinais.
//
// - Executa: roda o texto numa thread de trabalho, nunca na thread da tela. Consultas vão pela
//   rota só de leitura do banco, com o tempo máximo do SQL de fora; os outros comandos vão pelo
//   escritor e a falha aparece. Um texto sem brancos é o nome de uma tabela.
// - O resultado fica num modelo virtual (TResultadoSql) sobre a tabela em memória: nada de um
//   objeto por célula.
// - Edição de células: cada célula editada vira um UPDATE de um campo por ID, o valor conferido
//   pelo tipo do campo e ligado como parâmetro; as pendentes ficam marcadas pelo ID do registro
//   (uma ordenação não as leva para outros registros). "Comita" roda todas numa transação do
//   escritor: todas ou nenhuma.
// - Histórico: na pasta de dados, o mais recente primeiro, sem repetidos, limitado.
#pragma once

#include "platform/orm/ResultTable.h"

#include "common/untTrabalhos.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace orm {
class Database;
}

// Uma célula editada, pronta para o UPDATE.
struct TAtualizacaoCelula {
    QString Tabela, Campo;
    qint64 ID = 0;
    QVariant Valor;  // conferido pelo tipo do campo; é o que vai ligado
    QString Texto;   // o texto digitado, mostrado na grade
    QString Comando; // "update <tabela> set <campo>=<valor> where id=<ID>;" (para ver)
};

class TResultadoSql : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Estado { Normal = 0, Pendente = 1, Gravado = 2 };
    static constexpr int PapelEstado = Qt::UserRole + 1;

    explicit TResultadoSql(QObject* parent = nullptr);

    void Define(std::shared_ptr<orm::ResultTable> Tabela);
    void Limpa() { Define(nullptr); }
    const orm::ResultTable* Tabela() const { return tabela_.get(); }
    // A coluna do ID (o primeiro campo "ID", sem diferenciar maiúsculas); -1 sem ele.
    int ColunaID() const { return colunaId_; }
    qint64 IdDaLinha(int Linha) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A edição vai para quem a janela instalou (a lógica da aba), que diz se deu certo.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    std::function<bool(int Linha, int Coluna, const QString& Texto)> AoEditar;

    // Cabeçalho: clique numa coluna nova ordena ascendente; na ordenada, ascendente vira
    // descendente e descendente tira a marca (as linhas ficam como estão).
    void ClicaCabecalho(int Coluna);
    int ColunaOrdenada() const { return colunaOrdem_; }
    Qt::SortOrder Ordem() const { return ordem_; }

    // Marcas por (ID do registro, coluna).
    void MarcaPendente(qint64 ID, int Coluna, const QString& Texto);
    void PendentesGravados(); // os valores passam para a tabela e as marcas ficam verdes
    void LimpaMarcas();

private:
    using Chave = QPair<qint64, int>;
    std::shared_ptr<orm::ResultTable> tabela_;
    int colunaId_ = -1;
    int colunaOrdem_ = -1;
    Qt::SortOrder ordem_ = Qt::AscendingOrder;
    QMap<Chave, QString> pendentes_;
    QMap<Chave, QString> gravados_;
};

class TSqlFrameLogica : public QObject {
    Q_OBJECT
public:
    static constexpr int MaximoHistorico = 200;

    // Dados: o banco do servidor (vive mais que a aba); Tabelas: as tabelas do banco, para a lista
    // e para achar a tabela de um UPDATE; ArquivoHistorico: na pasta de dados.
    TSqlFrameLogica(orm::Database& Dados, QStringList Tabelas, QString ArquivoHistorico,
                    QObject* parent = nullptr);
    ~TSqlFrameLogica() override;

    TResultadoSql& Resultado() { return resultado_; }
    const QStringList& Tabelas() const { return tabelas_; }
    // Os campos de uma tabela do modelo, o ID primeiro; vazio para uma tabela que ele não conhece.
    QStringList Campos(const QString& Tabela) const;

    // O texto que vai rodar: um nome sem brancos vira "select * from " + nome.
    static QString TextoParaExecutar(const QString& Texto);
    // Consulta (vai pela rota só de leitura): começa por SELECT, WITH ou VALUES, ou tem
    // "EXPLAIN QUERY PLAN".
    static bool EhConsulta(const QString& Texto);

    // Roda o texto numa thread de trabalho; false quando já há um trabalho em curso. Ao fim:
    // Executou (a situação e, na falha, o erro).
    bool Executa(const QString& Texto);
    bool Ocupado() const { return ocupado_; }
    // Espera o trabalho em curso (testes).
    void Espera();

    // Edição de uma célula (linha e coluna do modelo): a atualização vai para as pendentes e a
    // célula fica marcada; o erro para o usuário na recusa.
    bool EditaCelula(int Linha, int Coluna, const QString& Texto, QString* Erro);
    const QList<TAtualizacaoCelula>& Pendentes() const { return pendentes_; }
    // Os comandos das pendentes, uma por linha (o painel de atualização).
    QString TextoPendentes() const;
    // Grava as pendentes numa transação, numa thread de trabalho: todas ou nenhuma. Ao fim:
    // Comitou.
    bool Comita();
    // "Cancela" do painel: esquece pendentes e marcas.
    void Cancela();

    const QStringList& Historico() const { return historico_; }
    void LimpaHistorico();
    static QString UmaLinha(const QString& Texto);

    QString SqlAtual() const { return sqlAtual_; }

Q_SIGNALS:
    // Situação: "1.234 reg. em 15 ms" ou "15 ms"; Erro vazio no sucesso.
    void Executou(const QString& Situacao, const QString& Erro);
    void Comitou(const QString& Situacao, const QString& Erro);
    void PendentesMudaram();

private:
    void RegistraHistorico(const QString& Texto);
    void SalvaHistorico() const;
    QString TabelaDoSql(QString* Erro) const;

    orm::Database& dados_;
    QStringList tabelas_;
    QString arquivoHistorico_;
    QStringList historico_;
    TResultadoSql resultado_;
    QList<TAtualizacaoCelula> pendentes_;
    QString sqlAtual_;
    bool ocupado_ = false;
    TTrabalhos trabalhos_;
};

// Linhas de um número no formato "#,##0" com "." de milhar: 1234 -> "1.234".
QString FormataMilhar(qint64 N);
