// untParametrosRelatorio: os textos que levam os parâmetros e as ligações de um relatório entre o
// construtor de consultas, o gerenciador de relatórios, o serviço de relatórios e o executor do
// cliente, sem interface gráfica:
// - o bloco de parâmetros de uma condição (TSQLConsultas.Parametros), 16 linhas e uma vazia;
// - a lista de valores ("ParamN=valor") que o diálogo de parâmetros produz;
// - as linhas de ligação (TSQLRelatorios.Ligacoes) do editor de ligações.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

// Tipos de campo da plataforma, pelo ordinal gravado no bloco.
enum TTipoCampoParametro : int {
    tcTexto = 1,
    tcInteiro = 3,
    tcBooleano = 5,
    tcReal = 6,
    tcData = 9,
    tcHora = 10,
    tcDataHora = 11,
    tcTextoLargo = 24
};

// O bloco de uma condição cujo valor 1 e/ou valor 2 é um parâmetro.
struct TCondicaoAux {
    qint32 Hash = 0;
    QString IdRow;
    bool Modificado = false;
    QString Tipo_Condicao; // não gravado
    bool TemParam1 = false;
    QString Param1_Nome;
    QString Param1_NomeCampo;
    int Param1_TipoCampo = 0;
    bool TemParam2 = false;
    QString Param2_Nome;
    QString Param2_NomeCampo;
    int Param2_TipoCampo = 0;
    QString NomeAmigavel;
    QString Procura_Tabela;
    QString Procura_MostraCampo;
    QString Procura_UsaCampo;
    QString Conector;
};

// O bloco como texto: as 16 linhas, cada uma com CR LF, e a linha vazia.
QString EscreveBloco(const TCondicaoAux& C);
// O bloco cuja linha é exatamente "RowID=" + RowID, dessa linha até a primeira linha vazia;
// vazio quando não há.
QString PegaRowByID(const QString& RowID, const QString& Parametros);
// Os campos do texto de um bloco (linhas ausentes: valores padrão).
TCondicaoAux LeBloco(const QString& Bloco);

// O tipo de entrada do diálogo: "TEXTO", "INTEIRO", "BOOLEAN", "FLOAT", "DATA" ou vazio (sem
// entrada). Um inteiro com o operador "IN" recebe uma entrada de texto.
QString TipoEntrada(int TipoCampo, const QString& Operador);

// Uma linha do diálogo de parâmetros: o tipo de entrada e o operador (a dica do painel
// "<tipo>:<operador>"), os nomes dos parâmetros e o que foi digitado ou escolhido (Data1/Data2
// nas entradas de data; "Verdadeiro"/"Falso" na lista do BOOLEAN).
struct TEntradaParametro {
    QString Tipo;
    QString Operador;
    QString Nome1, Nome2;
    QString Texto1, Texto2;
    QDate Data1, Data2;
};

// Condição não preenchida ou número ilegível; what() é o texto para o usuário.
class ErroParametros : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
inline const QString TextoCondicoesNaoPreenchidas =
    QStringLiteral("Uma ou mais condições não foram preenchidas, por favor, verifique!");

// SetaParametros: a lista de valores das linhas, na ordem (CR LF entre as linhas). Lança
// ErroParametros com TextoCondicoesNaoPreenchidas ou com o erro de conversão de um número.
QString SetaParametros(const std::vector<TEntradaParametro>& Entradas);

// Descoberta dos campos no editor de ligações: o SQL (minúsculo, linhas unidas por brancos) feito
// para não devolver linhas.
QString SqlSemLinhas(const QString& SQL);
// A linha de ligação "<consulta 1>.<campo 1>=<consulta 2>.<campo 2>;T|F".
QString LinhaLigacao(const QString& Consulta1, const QString& Campo1, const QString& Consulta2,
                     const QString& Campo2, bool PulaSemDetalhe);
// "Adiciona": acrescenta a linha; false com "Esta ligação já existe !!" quando a lista já a tem.
bool AdicionaLigacao(QStringList& Ligacoes, const QString& Linha, QString* Erro = nullptr);
// Os campos de uma consulta nas linhas "<i>.<consulta>=<campo>" (até o primeiro índice que falta).
QStringList CamposDaConsulta(const QStringList& FCampos, const QString& Consulta);
