/*
 * Maps the spell-check word record to the PalavrasDicionario table, through one definition that is
 * built at the first call and shared afterwards.
 */
#include "model/dbPalavrasDicionario.h"

const orm::TableDef& TSQLPalavrasDicionario::Def() {
    using C = TSQLPalavrasDicionario;
    // CriaIndices asks for a unique index on Palavra that ignores case, so "Casa" and "casa"
    // collide.
    static const orm::TableDef d = orm::makeTable<C>("TSQLPalavrasDicionario", "PalavrasDicionario",
                                                     {
                                                         orm::field<&C::Palavra>("Palavra"),
                                                         orm::field<&C::Liberada>("Liberada"),
                                                         orm::field<&C::UsuarioAdicionou>("UsuarioAdicionou"),
                                                         orm::field<&C::UsuarioLiberou>("UsuarioLiberou"),
                                                     });
    return d;
}
