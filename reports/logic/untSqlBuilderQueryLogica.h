// untSqlBuilderQueryLogica: o que o "Gerador de Consultas" e o diálogo "Dados da Consulta" fazem,
// sem interface gráfica. As janelas (reports/untSqlBuilder_Query, reports/untDadosConsulta) só
// mostram e repassam os cliques.
//
// O gerenciador de relatórios cria o gerador, chama CarregaRelatorio(Query_Texto) numa consulta
// que já existe, mostra a janela e, no OK, lê sNomeAmigavel, sDescricao, sParametros, sSQL_Texto
// e sQuery_Texto.
#pragma once

#include "common/untTrabalhos.h"
#include "reports/logic/untConsulta.h"
#include "reports/logic/untSqlBuilderLogica.h"
#include "reports/untParametrosRelatorio.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

// Roda Acao (uma ação do gerador, que lança TErroConsulta ou outra exceção) e devolve o resultado:
// a falha leva o texto da exceção.
TResultado ResultadoDaAcao(const std::function<void()>& Acao);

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
    // Quantos :ParamN o SQL da consulta leva.
    int QtdParametros() const;
    // "Clear Query".
    void LimpaConsulta();
    // "Salva Consulta" depois do OK do diálogo: os cinco resultados. Lança TErroConsulta (e nada
    // muda) quando o SQL não sai.
    void Salva(const QString& Nome, const QString& Descricao, const QString& ParametrosEditados);

    // "Save Query": o arquivo .qry, o mesmo JSON versionado do Query_Texto, com o bloco de
    // parâmetros de agora. "Open Query" lê como CarregaRelatorio (lança TErroConsulta).
    QByteArray ArquivoQry();
    void AbreQry(const QByteArray& Texto);
    // "&ParseSQL": o SELECT vira a consulta (untLeituraSQL); as escolhas de cada parâmetro seguem
    // pelo RowID quando a condição é a mesma. Devolve os avisos da leitura; lança TErroConsulta
    // com o que não pôde ler, e então nada muda.
    QStringList LeSQL(const QString& Sql);
    // Outro modelo de dados ("Data Model"): a consulta fica quando ainda cabe nele (o SQL sai);
    // senão é limpa. true quando ficou.
    bool DefineModelo(TModeloDados Modelo);

    QString sNomeAmigavel, sDescricao, sParametros, sSQL_Texto, sQuery_Texto;

private:
    TModeloDados modelo_;
    TConsulta consulta_;
    QString parametros_;
};

// "&Active": roda o SQL da consulta numa linha de trabalho (nunca na thread da tela) e guarda as
// linhas num TResultadoSql, que a janela mostra. Os parâmetros rodam sem valor (nulos). Quem
// cria dá Executa (no servidor: a rota só de leitura do banco, com o tempo limite e um limite
// de linhas).
class TAtivaConsulta : public QObject {
    Q_OBJECT
public:
    // Parametros: um valor nulo por parâmetro do SQL (:Param1, :Param2...), na ordem.
    using TExecuta = std::function<std::shared_ptr<orm::ResultTable>(
        const QString& Sql, const QVariantList& Parametros, QString* Erro)>;
    explicit TAtivaConsulta(TExecuta Executa, QObject* parent = nullptr);
    // O trabalho em curso termina na sua thread e o seu valor é jogado fora.
    ~TAtivaConsulta() override;

    // false quando já roda ou não há como rodar. QtdParametros: os :ParamN do SQL, que rodam
    // nulos.
    bool Roda(const QString& Sql, int QtdParametros = 0);
    bool Ocupado() const { return ocupado_; }
    void Espera();
    TResultadoSql& Resultado() { return resultado_; }
    // Esvazia as linhas ("&Active" desligado).
    void Limpa() { resultado_.Limpa(); }

Q_SIGNALS:
    // Situação: "12 reg."; Erro vazio no sucesso.
    void Rodou(const QString& Situacao, const QString& Erro);

private:
    TExecuta executa_;
    TResultadoSql resultado_;
    bool ocupado_ = false;
    TTrabalhos trabalhos_;
};

// O editor do modelo de dados ("Data Model"): quais tabelas do banco o gerador oferece e as
// junções entre elas; Salva grava o "Modelo Padrao.dbs", que o gerador lê ao abrir.
class TEditorModeloLogica {
public:
    // Completo: todas as tabelas que podem ser oferecidas (as do banco, sem as protegidas);
    // Atual: o modelo de agora (as tabelas oferecidas e as junções).
    TEditorModeloLogica(TModeloDados Completo, const TModeloDados& Atual);

    // As tabelas do modelo completo, em ordem de nome.
    QStringList Tabelas() const;
    bool Oferecida(const QString& Tabela) const;
    // Deixar de oferecer uma tabela tira as junções dela.
    void Oferece(const QString& Tabela, bool Sim);
    // "Tabela.Campo" de cada campo das tabelas oferecidas.
    QStringList Campos() const;

    const std::vector<TJuncao>& Juncoes() const { return juncoes_; }
    static QString TextoJuncao(const TJuncao& J);
    // De e Para: "Tabela.Campo" das tabelas oferecidas; a falha diz o motivo (campo fora do
    // modelo, a mesma tabela dos dois lados, junção repetida).
    TResultado AdicionaJuncao(const QString& De, const QString& Para);
    void RemoveJuncao(int Indice);
    // As junções inferidas pelos nomes (ID_<tabela>) entre as tabelas oferecidas.
    void JuncoesInferidas();

    // O modelo editado: as tabelas oferecidas (com os campos do completo) e as junções.
    TModeloDados Modelo() const;
    TResultado Salva(const QString& Arquivo) const;

private:
    TModeloDados completo_;
    QStringList oferecidas_; // nomes como no completo
    std::vector<TJuncao> juncoes_;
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
