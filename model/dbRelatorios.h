/*
 * Holds the records of reports and of the queries that belong to them.
 */
#pragma once
#include "model/dbModelo.h"

// A report definition.
class TSQLRelatorios : public TSQLRecordBase {
    REGISTRO(TSQLRelatorios)
public:
    QString Nome;
    QString Pasta;
    QString Descricao;
    QString Template;
    TDateTime AlteradoEm;
    QString Ligacoes;
};

// A query of a report.
class TSQLConsultas : public TSQLRecordBase {
    REGISTRO(TSQLConsultas)
public:
    // ID of the report this query belongs to; 0 until one is assigned. Its index is not unique, so
    // several queries can share a report.
    int ID_Relatorio = 0;
    QString Nome;
    QString Descricao;
    QString ModeloDeDados;
    QString Query;
    QString SQL;
    QString Parametros;
    QString SQL_Texto;
    QString Query_Texto;
};
