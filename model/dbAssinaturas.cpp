/*
 * Binds a signature's Descricao, a string field, and its Texto, a memo field, to the Assinaturas
 * table in one shared definition.
 */
#include "model/dbAssinaturas.h"

const orm::TableDef& TSQLAssinaturas::Def() {
    using C = TSQLAssinaturas;
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLAssinaturas", "Assinaturas",
        {
            orm::field<&C::Descricao>("Descricao", Atrib("Descricao", "Descrição", true, ftString, 50)),
            orm::field<&C::Texto>("Texto", Atrib("Texto", "", true, ftMemo)),
        });
    return d;
}
