// untConsulta: o modelo de uma consulta do gerador de consultas, sem interface gráfica. Lido pelo
// gerador (a janela "Gerador de Consultas"), pelo gerenciador de relatórios e pelo executor de
// relatórios do cliente.
//
// - TModeloDados: as tabelas e campos que o gerador oferece e as junções entre elas, montado das
//   tabelas do banco (nunca as protegidas) ou lido do arquivo "Modelo Padrao.dbs" (JSON nosso).
// - TConsulta: a tabela principal, as condições em grupos (todos/qualquer/nenhum/nem todos), os
//   campos do resultado com agregados e ordenação, as junções usadas; cada condição tem um RowID
//   estável, gravado com ela.
// - GeraSQL: o SQL para o SQLite. Valores fixos viram literais conferidos pelo tipo do campo (datas
//   em aaaa-mm-dd); valores que são parâmetros viram :Param1, :Param2... na ordem das condições. Um
//   parâmetro de "esta na lista" fica só entre os parênteses, "IN (:ParamN)": o serviço de
//   relatórios liga cada item da lista como um valor à parte.
// - Grava/Le: o Query_Texto, JSON versionado que leva também o bloco de parâmetros.
// - BlocosParametros: o bloco de parâmetros (TSQLConsultas.Parametros) das condições com
//   parâmetros; nome amigável, busca, agrupamento e tipo de cada uma vêm do bloco anterior de
//   mesmo RowID.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace orm {
class Model;
}

// Erro ao montar, gerar ou ler uma consulta; what() é o texto para o usuário.
class TErroConsulta : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------
// Operadores, ligações de grupo, agregados

enum class TOperador {
    Igual,
    Diferente,
    Menor,
    MenorIgual,
    Maior,
    MaiorIgual,
    Vazio,
    NaLista,
    ForaDaLista,
    ComecaCom,
    NaoComecaCom,
    Contem,
    NaoContem,
    Entre,
    NaoEntre
};
inline constexpr int QtdOperadores = 15;

// O texto do operador como o gerenciador e o diálogo de parâmetros o leem ("é igual a", "esta na
// lista", "está entre"...).
QString TextoOperador(TOperador Op);
// O operador pelo texto (também as formas "igual a", "está na lista", "não está na lista").
std::optional<TOperador> OperadorDoTexto(const QString& Texto);
// Quantos valores o operador pede: 0 ("é vazio"), 2 ("está entre", "não está entre") ou 1.
int ValoresDoOperador(TOperador Op);
bool OperadorDeLista(TOperador Op);

enum class TLigacaoGrupo { Todos, Qualquer, Nenhum, NemTodos };
// "todos", "qualquer", "nenhum", "nem todos".
QString TextoLigacao(TLigacaoGrupo L);

enum class TAgregado { Nenhum, Soma, Conta, Minimo, Maximo, Media, Lista, ContaDistintos };
inline constexpr int QtdAgregados = 8;
// "como é", "Soma", "Conta", "Minimo", "Maximo", "Média", "Lista", "Contador Exclusivo".
QString TextoAgregado(TAgregado A);

enum class TOrdem { Nenhuma, Ascendente, Descendente };
// "Sem ordenação", "Ascendente", "Descendente".
QString TextoOrdem(TOrdem O);

// ---------------------------------------------------------------------------------------------
// Modelo de dados

// Os tipos de campo são os ordinais do bloco de parâmetros (TTipoCampoParametro): 1 texto,
// 3 inteiro, 5 lógico, 6 real, 9 data, 11 data e hora.
struct TCampoModelo {
    QString Nome;
    int Tipo = 1;
};

struct TTabelaModelo {
    QString Nome;
    std::vector<TCampoModelo> Campos;
    const TCampoModelo* Campo(const QString& Nome) const;
};

// Tabela1.Campo1 = Tabela2.Campo2 (a inferida: Tabela.ID_<outra> = <outra>.ID).
struct TJuncao {
    QString Tabela1, Campo1, Tabela2, Campo2;
    bool operator==(const TJuncao&) const = default;
};

class TModeloDados {
public:
    std::vector<TTabelaModelo> Tabelas;
    std::vector<TJuncao> Juncoes;

    // As tabelas do modelo do banco, menos as protegidas (nomes sem diferenciar maiúsculas) e as
    // que têm "PIVOT" no nome; tipos pelos campos; junções inferidas.
    static TModeloDados DoBanco(const orm::Model& Modelo, const QStringList& Protegidas);
    // Cada coluna ID_<X> liga à tabela X (ou X + "s", X + "es") pelo seu ID.
    static std::vector<TJuncao> InfereJuncoes(const std::vector<TTabelaModelo>& Tabelas);

    const TTabelaModelo* Tabela(const QString& Nome) const;
    const TCampoModelo* Campo(const QString& Tabela, const QString& Campo) const;

    // "Modelo Padrao.dbs": JSON versionado. Le lança TErroConsulta num arquivo ilegível.
    QByteArray Grava() const;
    static TModeloDados Le(const QByteArray& Texto);
    // O arquivo quando existe, senão o modelo do banco (nullopt do arquivo ausente).
    static std::optional<TModeloDados> CarregaArquivo(const QString& Caminho);
    bool SalvaArquivo(const QString& Caminho, QString* Erro = nullptr) const;
    // O modelo do gerador: o arquivo (PathExe + "Modelo Padrao.dbs") quando existe e se lê, senão o
    // do banco. As tabelas protegidas ficam de fora também quando o arquivo as traz.
    static TModeloDados Padrao(const QString& Arquivo, const orm::Model& Modelo,
                               const QStringList& Protegidas);
};

// Um nome SQL entre aspas duplas e um texto SQL entre aspas simples (as de dentro dobradas).
QString IdentSql(const QString& Nome);
QString TextoSql(const QString& Texto);

// true quando a tabela fica fora do que o gerador e o diálogo oferecem.
bool TabelaProtegida(const QString& Nome, const QStringList& Protegidas);

// ---------------------------------------------------------------------------------------------
// A consulta

struct TValorCondicao {
    bool Parametro = false;
    QString Texto; // o valor fixo como digitado (listas: itens separados por vírgula)
    bool operator==(const TValorCondicao&) const = default;
};

// Uma linha do painel de condições: uma condição ou um grupo (par de parênteses).
struct TCondicao {
    QString RowID;
    bool Grupo = false;
    bool Ativa = true;
    // condição
    QString Tabela, Campo;
    TOperador Operador = TOperador::Igual;
    TValorCondicao Valor1, Valor2;
    // grupo
    TLigacaoGrupo Ligacao = TLigacaoGrupo::Todos;
    std::vector<TCondicao> Itens;
};

struct TCampoResultado {
    QString Tabela, Campo;
    TAgregado Agregado = TAgregado::Nenhum;
    QString Titulo; // vazio: o nome do campo (agregado: "<Agregado>_<Campo>")
    TOrdem Ordem = TOrdem::Nenhuma;
};

// Um parâmetro da consulta como o bloco e o diálogo o veem (uma condição ativa com valor 1 e/ou 2
// parâmetro).
struct TParametroConsulta {
    QString RowID;
    QString NomeCampo; // "Tabela.Campo"
    TOperador Operador = TOperador::Igual;
    int Tipo = 1;         // do campo
    QString Nome1, Nome2; // "ParamN"; vazio quando o valor não é parâmetro
};

class TConsulta {
public:
    TConsulta();

    QString TabelaPrincipal; // vazio: a primeira tabela usada
    TCondicao Raiz;          // o grupo de fora ("Escolha os registros onde @ ...")
    std::vector<TCampoResultado> Campos;
    std::vector<TJuncao> Juncoes; // vazio: as do modelo
    QString Parametros;           // o bloco de parâmetros guardado com a consulta

    // Condições pelo RowID (o da raiz é "0"); nullptr quando não há.
    TCondicao* Acha(const QString& RowID);
    const TCondicao* Acha(const QString& RowID) const;
    // Acrescenta ao fim do grupo uma condição (ou um grupo) com RowID novo e o devolve.
    QString NovaCondicao(const QString& RowIDGrupo, const QString& Tabela, const QString& Campo,
                         TOperador Op = TOperador::Igual);
    QString NovoGrupo(const QString& RowIDGrupo, TLigacaoGrupo Ligacao = TLigacaoGrupo::Todos);
    // Tira a linha (e as de dentro, num grupo); false para a raiz ou um RowID ausente.
    bool Remove(const QString& RowID);
    // Esvazia tudo ("Clear Query"); os RowIDs seguem sem repetir os já dados.
    void Limpa();

    // Os parâmetros, na ordem em que aparecem no SQL.
    std::vector<TParametroConsulta> ParametrosDaConsulta(const TModeloDados& Modelo) const;
    // O SQL; lança TErroConsulta (campo fora do modelo, valor fixo ilegível, tabela sem junção).
    QString GeraSQL(const TModeloDados& Modelo) const;
    // O bloco de parâmetros de agora, com as escolhas do usuário de Anteriores (por RowID).
    QString BlocosParametros(const TModeloDados& Modelo, const QString& Anteriores) const;

    // Query_Texto. Le lança TErroConsulta num texto ilegível ou de versão mais nova.
    QByteArray Grava() const;
    static TConsulta Le(const QByteArray& Texto);
    static constexpr int Versao = 1;

private:
    QString ProximoRowID();
    int proximoRowID_ = 1;
};
