/*
 * Describes the log table, giving each field its data-set name, search visibility and type, and
 * lets the log type be set from its identifier; the base class checks the identifier and stores
 * its ordinal.
 */
#include "model/dbLogs.h"

const orm::TableDef& TSQLLogs::Def() {
    using C = TSQLLogs;
    static const orm::TableDef d =
        orm::makeTable<C>("TSQLLogs", "Logs",
                          {
                              orm::field<&C::Texto>("Texto", Atrib("Texto", "", true, ftMemo)),
                              orm::field<&C::DataHora>("DataHora", Atrib("DataHora", "", true, ftMemo)),
                              orm::field<&C::Tipo>("Tipo", Atrib("Tipo", "", true, ftString, 50)),
                          });
    return d;
}

void TSQLLogs::SalvaCampoEnumerado(const QString& Campo, const QString& Valor, const orm::FieldDef& Rtti) {
    SalvaCampoEnumeradoDe({"Tipo"}, Campo, Valor, Rtti);
}
