// untLeituraSQL: o "&ParseSQL" do gerador de consultas. Lê um SELECT de volta para o modelo da
// consulta (TConsulta) quando o modelo pode guardá-lo: as formas que GeraSQL escreve e as suas
// variações comuns (nomes sem aspas, palavras-chave em qualquer caixa, JOIN ou LEFT JOIN, "!=",
// "IS NULL", um campo sem a tabela quando só uma tabela o tem).
//
// O que o modelo não guarda é recusado com o motivo (TErroConsulta): apelidos de tabela,
// subconsultas, UNION, HAVING, LIMIT, DISTINCT no SELECT, expressões e funções fora dos agregados,
// LIKE com um padrão que não é "começa com" nem "contém", ordem por um campo fora do resultado,
// tabelas e campos fora do modelo de dados.
//
// Uma leitura que cabe no modelo mas com uma escolha devolve o aviso em Avisos: um LIKE com
// parâmetro (o SQL não diz se era "começa com" ou "contém"; vira "contém"), e um NOT de uma
// condição só (vira o grupo "nenhum").
#pragma once

#include "reports/logic/untConsulta.h"

#include <QString>
#include <QStringList>

// O SELECT em Sql como consulta do modelo; lança TErroConsulta com o que não pôde ler.
TConsulta LeConsultaSQL(const QString& Sql, const TModeloDados& Modelo, QStringList* Avisos = nullptr);
