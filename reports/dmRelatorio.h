// dmRelatorio: o módulo de dados dos relatórios. Monta, para um relatório da tabela Relatorios, um
// pipeline por consulta (tabela Consultas) com o resultado dela no banco, liga os pipelines como
// mestre e detalhe (Ligacoes), aplica o estilo de cores escolhido ao cabeçalho e ao rodapé e
// renderiza as páginas com o motor de relatórios.
//
// Cada pedido leva os seus próprios valores (TValoresRelatorio): duas renderizações ao mesmo tempo
// nunca leem os valores uma da outra.
#pragma once

#include "platform/report/Engine.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orm {
class Rest;
class ResultTable;
} // namespace orm

// Os valores de um pedido de relatório (parâmetros de sessão do serviço de relatórios).
struct TValoresRelatorio {
    QString sTemplate;
    QString sIdRel;
    QString sEmpresas;
    QString sOrdem;
    QString sDescricao;
    QString sParametros;
    QString sParametros_Descricao;
    QString sTitulo;
};

// Falha ao montar ou renderizar um relatório; o texto vai ao cliente.
class ErroRelatorio : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Nome de uma consulta nos pipelines: cada branco vira "_".
QString NomeConsulta(const QString& Nome);

// Os valores das linhas "ParamN=valor" (nomes sem diferenciar maiúsculas): o índice N-1 recebe o
// valor de ParamN; um valor entre aspas duplas vale o texto entre elas, outro valor vale como
// número quando se lê como um, senão como está. Falta de ParamN: nulo.
QVariantList LeParametros(const QString& Parametros);

// Troca cada :ParamN do texto SQL (fora de textos, nomes entre aspas e comentários) pelo
// marcador numerado ?N; MaiorN recebe o maior N encontrado. O texto nunca recebe valores.
QString TraduzMarcadores(const QString& SQL, int* MaiorN);

// O SQL pronto para rodar com os valores da lista de parâmetros: cada :ParamN vira "?" com o seu
// valor, na ordem do texto (sem valor: nulo). Um marcador sozinho entre os parênteses de um IN
// ("IN (:Param1)") recebe a lista "1,2,3" como um valor ligado por item. O texto nunca recebe
// valores.
struct TConsultaPreparada {
    QString Texto;
    QVariantList Valores;
};
TConsultaPreparada PreparaConsulta(const QString& SQL, const QString& Parametros);

// GeraDados: roda o SQL (uma instrução, só leitura) com os parâmetros ligados por nome. Lança
// ErroRelatorio quando a consulta falha.
std::shared_ptr<orm::ResultTable> GeraDados(orm::Rest& Dados, const QString& Parametros, const QString& SQL);

// Uma linha de Ligacoes: "mestre.campo=detalhe.campo;T|F".
struct TLigacao {
    QString Mestre, CampoMestre, Detalhe, CampoDetalhe;
    bool PulaSemDetalhe = false;
};
// As linhas legíveis do texto, na ordem (linhas mal formadas ficam de fora); nomes com "_".
std::vector<TLigacao> LeLigacoes(const QString& Ligacoes);
// ColocaLigacoes: as ligações cujos mestre e detalhe existem entre os pipelines de Dados
// ("db" + nome da consulta) entram em Dados.links; as outras são ignoradas.
void ColocaLigacoes(const QString& Ligacoes, report::DataSet& Dados);

// Conversão de cores: os nomes de cores da plataforma ("clNavy"...) e números (decimais ou
// "$" hexadecimais) em ordem BGR. nullopt para um texto ilegível.
std::optional<QColor> TextoParaCor(const QString& Texto);

// O estilo de cores (arquivo .rtm da pasta Templates): linhas nome=valor; a chave LAYOUT_TITULO
// leva o layout (JSON do motor) do sub-relatório de título.
struct TEstilo {
    QString Nome;
    QStringList Linhas;
    bool Empresarial() const { return Nome.compare(QStringLiteral("Empresarial"), Qt::CaseInsensitive) == 0; }
};
// O passo de estilo sobre o layout: pinta os componentes nomeados do cabeçalho e do rodapé e
// troca o sub-relatório de título. Uma chave de cor ausente ou ilegível mantém a cor do desenho;
// sem "COR_SUBTITULOS" todas as cores ficam pretas.
void AplicaEstilo(report::Layout& Layout, const TEstilo& Estilo);

// Um relatório pronto para renderizar: o desenho (já com o estilo), os dados e as opções.
struct TRelatorioPronto {
    report::Layout Layout;
    report::DataSet Dados;
    report::RenderOptions Opcoes;
    // Os pipelines ("db" + nome da consulta) na ordem das consultas.
    QStringList Pipelines;
};

class TdmRel {
public:
    // Dados: o banco (no servidor, o próprio banco em processo); PastaTemplates: onde ficam os
    // estilos (.rtm).
    TdmRel(orm::Rest& Dados, QString PastaTemplates);

    // Os nomes dos estilos (arquivos .rtm da pasta), em ordem de nome.
    QStringList Estilos() const;

    // Monta os dados e renderiza o relatório sValores.sIdRel. Lança ErroRelatorio (relatório
    // inexistente, estilo fora da lista, consulta que falha, ordem que não é coluna do pipeline
    // principal) e os erros do motor.
    report::PageList GeraRelatorio(const TValoresRelatorio& Valores) const;
    // O mesmo em dois passos: monta os dados (os erros de GeraRelatorio que vêm antes da primeira
    // página) e renderiza; com Paginas, cada página vai para ele assim que fica pronta.
    TRelatorioPronto PreparaRelatorio(const TValoresRelatorio& Valores) const;
    static report::PageList Renderiza(const TRelatorioPronto& Pronto, report::PageSink* Paginas = nullptr);

private:
    orm::Rest& FDados;
    QString FPastaTemplates;
};
