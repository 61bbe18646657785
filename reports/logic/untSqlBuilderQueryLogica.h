// untSqlBuilderQueryLogica: o que o "Gerador de Consultas" e o diálogo "Dados da Consulta" fazem,
// sem interface gráfica. As janelas (reports/untSqlBuilder_Query, reports/untDadosConsulta) só
// mostram e repassam os cliques.
//
// O gerenciador de relatórios cria o gerador, chama CarregaRelatorio(Query_Texto) numa consulta
// que já existe, mostra a janela e, no OK, lê sNomeAmigavel, sDescricao, sParametros, sSQL_Texto
// e sQuery_Texto.
#pragma once

#include "reports/logic/untConsulta.h"
#include "reports/untParametrosRelatorio.h"

#include <QString>
#include <QStringList>

#include <vector>

class TSqlBuilderQueryLogica {
public:
    explicit TSqlBuilderQueryLogica(TModeloDados Modelo);

    const TModeloDados& Modelo() const { return modelo_; }
    TConsulta& Consulta() { return consulta_; }
    const TConsulta& Consulta() const { return consulta_; }

    // Uma consulta gravada (Query_Texto); lança TErroConsulta num texto ilegível.
    void CarregaRelatorio(const QString& QueryTexto);
    // Depois de cada mudança das condições: o bloco de parâmetros refeito, cada condição com as
    // escolhas que já tinha (pelo RowID).
    void AtualizaParametros();
    // O bloco de parâmetros de agora (mmo1).
    const QString& Parametros() const { return parametros_; }
    void DefineParametros(const QString& Blocos) { parametros_ = Blocos; }

    // "Testar Consulta": o SQL, sem rodar; lança TErroConsulta.
    QString TestaConsulta() const;
    // "Clear Query".
    void LimpaConsulta();
    // "Salva Consulta" depois do OK do diálogo: os cinco resultados. Lança TErroConsulta (e nada
    // muda) quando o SQL não sai.
    void Salva(const QString& Nome, const QString& Descricao, const QString& ParametrosEditados);

    QString sNomeAmigavel, sDescricao, sParametros, sSQL_Texto, sQuery_Texto;

private:
    TModeloDados modelo_;
    TConsulta consulta_;
    QString parametros_;
};

// O diálogo "Dados da Consulta" sobre o bloco de parâmetros.
class TDadosConsultaLogica {
public:
    // Tabelas: as que a busca pode usar (sem as protegidas).
    TDadosConsultaLogica(const QString& Parametros, const TModeloDados& Modelo);

    // Os parâmetros da lista "Parâmetros da Consulta" (os de Param1_NomeCampo não vazio): o texto
    // mostrado de cada um.
    QStringList Itens() const;
    // O bloco do item; nullptr fora da lista.
    TCondicaoAux* Item(int Indice);
    // Os campos de uma tabela para "Campo do Valor a ser usado" e "... procurado".
    QStringList CamposDaTabela(const QString& Tabela) const;
    QStringList Tabelas() const;

    // O texto dos blocos com as mudanças.
    QString Parametros() const;

    // "Tipo": "Texto" 1, "Data" 9, "Inteiro" 3, "Real" 6; -1 para outro texto, "" para outro tipo.
    static int TipoDoTexto(const QString& Texto);
    static QString TextoDoTipo(int Tipo);

    // "&OK": o nome sem caracteres proibidos, sem acentos; false com o erro para o usuário.
    static bool ConfereNome(const QString& Nome, QString* NomeFinal, QString* Erro);

private:
    std::vector<TCondicaoAux> blocos_;
    std::vector<int> itens_; // índices em blocos_
    const TModeloDados& modelo_;
};
