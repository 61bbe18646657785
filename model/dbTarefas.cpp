/*
 * Maps task records to the Tarefas table, giving each member its stored column and, except for Cor
 * and Status, the matching data-set column.
 */
#include "model/dbTarefas.h"

const orm::TableDef& TSQLTarefas::Def() {
    using C = TSQLTarefas;
    // SQL uses DataInicio and DataTermino, but the data sets call them "Data de Início" and "Data
    // de Término". IndicesDoModelo refers to IDResponsavel, IDUsuario and IDCliente as text, so
    // renaming one of them here means changing it there as well.
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLTarefas", "Tarefas",
        {
            orm::field<&C::Descricao>("Descricao", Atrib("Descricao", "Descrição", true, ftString, 255)),
            orm::field<&C::IDUsuario>("IDUsuario", Atrib("IDUsuario", "Código do Usuário", true, ftInteger)),
            orm::field<&C::IDCliente>("IDCliente", Atrib("IDCliente", "Código do Cliente", true, ftInteger)),
            orm::field<&C::IDResponsavel>("IDResponsavel",
                                          Atrib("IDResponsavel", "Usuário Responsável", true, ftInteger)),
            orm::field<&C::Observacoes>("Observacoes", Atrib("Observacoes", "Observações", true, ftMemo)),
            orm::field<&C::DataInicio>("DataInicio", Atrib("Data de Início", "", true, ftDateTime)),
            orm::field<&C::DataTermino>("DataTermino", Atrib("Data de Término", "", true, ftDateTime)),
            orm::field<&C::Avisar>("Avisar", Atrib("Avisar", "", true, ftBoolean)),
            orm::field<&C::AvisarEm>("AvisarEm", Atrib("AvisarEm", "Avisar Em", true, ftDateTime)),
            orm::field<&C::Grupo>("Grupo", Atrib("Grupo", "", true, ftString, 255)),
            orm::field<&C::Cor>("Cor"),
            orm::field<&C::Status>("Status"),
        });
    return d;
}
