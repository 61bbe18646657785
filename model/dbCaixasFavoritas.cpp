/*
 * Maps a pair of user ID and mailbox ID to the table CaixasFavoritas, through a description built
 * on the first call and shared by later ones.
 */
#include "model/dbCaixasFavoritas.h"

const orm::TableDef& TSQLCaixasFavoritas::Def() {
    using C = TSQLCaixasFavoritas;
    static const orm::TableDef d = orm::makeTable<C>("TSQLCaixasFavoritas", "CaixasFavoritas",
                                                     {
                                                         orm::field<&C::IDUsuario>("IDUsuario"),
                                                         orm::field<&C::IDCaixa>("IDCaixa"),
                                                     });
    return d;
}
