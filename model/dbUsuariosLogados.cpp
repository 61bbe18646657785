/*
 * Ties the members of the client session record to the columns of the UsuariosLogados table.
 */
#include "model/dbUsuariosLogados.h"

const orm::TableDef& TSQLUsuariosLogados::Def() {
    using C = TSQLUsuariosLogados;
    // A local static: the first call builds the definition and later calls return the same object,
    // so the reference stays valid after the call.
    static const orm::TableDef d = orm::makeTable<C>("TSQLUsuariosLogados", "UsuariosLogados",
                                                     {
                                                         orm::field<&C::IDUsuario>("IDUsuario"),
                                                         orm::field<&C::DataHoraLogin>("DataHoraLogin"),
                                                         orm::field<&C::Computador>("Computador"),
                                                         orm::field<&C::Visualizando>("Visualizando"),
                                                         orm::field<&C::Versao>("Versao"),
                                                     });
    return d;
}
