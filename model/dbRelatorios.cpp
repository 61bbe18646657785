/*
 * Describes the tables of reports and of their queries to the record layer. Each definition ties
 * the members of a class to stored column names and, through Atrib, to the columns the data sets
 * use. A query refers to its report by ID_Relatorio.
 */
#include "model/dbRelatorios.h"

const orm::TableDef& TSQLRelatorios::Def() {
    using C = TSQLRelatorios;
    // Built once, at the first call; the reference returned stays valid afterwards.
    // IndicesDoModelo names Nome and Pasta as plain text, so a column renamed here must be renamed
    // there too.
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLRelatorios", "Relatorios",
        {
            orm::field<&C::Nome>("Nome", Atrib("Nome", "", true, ftString, 100)),
            orm::field<&C::Pasta>("Pasta", Atrib("Pasta", "", true, ftString, 100)),
            orm::field<&C::Descricao>("Descricao", Atrib("Descricao", "", true, ftString, 100)),
            orm::field<&C::Template>("Template", Atrib("Template", "", true, ftMemo)),
            orm::field<&C::AlteradoEm>("AlteradoEm", Atrib("AlteradoEm", "", true, ftDateTime)),
            // A text column whose data-set column is declared as date-time.
            orm::field<&C::Ligacoes>("Ligacoes", Atrib("Ligacoes", "", true, ftDateTime)),
        });
    return d;
}

const orm::TableDef& TSQLConsultas::Def() {
    using C = TSQLConsultas;
    // ID_Relatorio is indexed by name as well; a mismatch would give only a log line from
    // CriaIndices and no index.
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLConsultas", "Consultas",
        {
            orm::field<&C::ID_Relatorio>("ID_Relatorio", Atrib("ID_Relatorio", "", true, ftInteger)),
            orm::field<&C::Nome>("Nome", Atrib("Nome", "", true, ftString, 100)),
            orm::field<&C::Descricao>("Descricao", Atrib("Descricao", "", true, ftString, 100)),
            orm::field<&C::ModeloDeDados>("ModeloDeDados", Atrib("ModeloDeDados", "", true, ftMemo)),
            orm::field<&C::Query>("Query", Atrib("Query", "", true, ftMemo)),
            orm::field<&C::SQL>("SQL", Atrib("SQL", "", true, ftMemo)),
            orm::field<&C::Parametros>("Parametros", Atrib("Parametros", "", true, ftMemo)),
            orm::field<&C::SQL_Texto>("SQL_Texto", Atrib("SQL_Texto", "", true, ftMemo)),
            orm::field<&C::Query_Texto>("Query_Texto", Atrib("Query_Texto", "", true, ftMemo)),
        });
    return d;
}
