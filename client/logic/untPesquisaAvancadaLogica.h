// untPesquisaAvancadaLogica: a pesquisa avançada sem a janela. As condições (conectivo "E"/"Ou",
// campo, operador, valor) viram o texto do WHERE com os valores presos a "?"; os nomes dos campos
// vêm só do modelo (os campos marcados para pesquisa da classe da tabela).
//
// Datas são digitadas dd/mm/aaaa e valem o dia inteiro: "É igual a" entre T00:00:00 e T23:59:59,
// "É maior que" depois de T23:59:59, "É menor que" antes de T00:00:00 (uma data vazia nunca é
// menor que uma data).
#pragma once

#include "client/logic/untPesquisaLogica.h"

#include <QMap>

// Como o valor de uma condição é digitado.
enum class TEntradaValor { Texto, Inteiro, Numero, Logico, Data };

struct TCondicaoPesquisa {
    QString Conectivo; // "", "E" ou "Ou"
    QString Campo;     // título do campo
    QString Operador;  // "É igual a" ...
    QString Valor;     // como digitado
    int IDCampo = 0;   // número do campo em Campos
};

// O WHERE montado e os valores na ordem dos "?".
struct TWherePesquisa {
    QString Texto;
    QVariantList Valores;
};

class TPesquisaAvancada : public QObject {
    Q_OBJECT
public:
    explicit TPesquisaAvancada(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    // Os campos da tabela marcados para pesquisa, numerados 1, 2, 3 ... na ordem da classe; o campo
    // inicial é o de IniciaNoCampo (o primeiro quando nenhum). Falso quando a tabela não é do modelo.
    bool SetaPesquisa(const QString& Tabela, const QString& IniciaNoCampo, const QString& Retorno);
    const QMap<int, TCampoPesquisa>& Campos() const { return campos_; }
    int CampoInicial() const { return campoInicial_; }

    // Os operadores oferecidos para o campo e como o valor é digitado. Um tipo sem regra levanta
    // std::runtime_error "($PA 97) Tipo não definido".
    static QStringList Operadores(TFieldType Tipo);
    static TEntradaValor Entrada(TFieldType Tipo);

    // Acrescenta uma condição. Conectivo: o da lista "E"/"Ou" (a primeira condição nunca tem; vazio
    // conta como "E"). Um valor vazio não acrescenta nada (devolve vazio e falso em Ok). Um valor
    // que não serve para o campo (número, data) também não, e devolve a mensagem.
    QString AdicionaCondicao(const QString& Conectivo, int IDCampo, const QString& Operador,
                             const QString& Valor, bool* Ok = nullptr);
    void RemoveCondicao(int Linha);
    void LimpaCondicoes() { condicoes_.clear(); }
    const QList<TCondicaoPesquisa>& Condicoes() const { return condicoes_; }

    // O WHERE das condições, na ordem. Levanta std::runtime_error "($PA 155) Condição não
    // descrita!" para um operador fora da lista.
    TWherePesquisa MontaWhere() const;

    // Pesquisa com as condições e mostra "ID", os campos marcados (números de Campos, na ordem da
    // lista) e, quando nenhum deles é o devolvido, o campo devolvido. Uma falha da conexão levanta
    // std::runtime_error "($PA 170) " + o erro + duas quebras de linha + o WHERE.
    void Pesquisa(const QList<int>& CamposMarcados);
    // A forma da janela: a mesma consulta num trabalho (a janela não espera o servidor); o fim em
    // Pesquisou, com as colunas e as linhas já no modelo. Uma pesquisa mais nova passa a mais velha;
    // LimpaResultado e o fechamento da tela a descartam. Uma condição que não monta o WHERE, ou a
    // falha da consulta (o texto "($PA 170) ..."), vem no sinal e deixa a lista como estava.
    void PesquisaAsync(const QList<int>& CamposMarcados);
    TTrabalhos& Trabalhos() { return trabalhos_; }

    TModeloPesquisa* Modelo() { return &modelo_; }
    void LimpaResultado();
    int Quantidade() const { return modelo_.rowCount(); }
    QString TextoQuantidade() const { return TextoNroRegistros(Quantidade()); }
    // O texto da coluna do campo devolvido na linha; "" sem linha ou sem a coluna.
    QString Retorno(int Linha) const;
    const orm::TableDef* Tabela() const { return tabela_; }

Q_SIGNALS:
    void Pesquisou(const TResultado& Resultado);

private:
    // As colunas da pesquisa (ver Pesquisa) e os nomes das colunas do SQL.
    QList<TCampoPesquisa> colunasDaPesquisa(const QList<int>& CamposMarcados, QStringList& Nomes) const;

    TSessaoCliente& sessao_;
    const orm::TableDef* tabela_ = nullptr;
    QString campoRetorno_;
    QMap<int, TCampoPesquisa> campos_;
    int campoInicial_ = 0;
    QList<TCondicaoPesquisa> condicoes_;
    TModeloPesquisa modelo_;
    TTrabalhos trabalhos_;
};
