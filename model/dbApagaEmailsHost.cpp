/*
 * Binds the members of TSQLApagaEmailsHost to the columns of the ApagaEmailsHost table, in one
 * definition built on the first call and shared afterwards.
 */
#include "model/dbApagaEmailsHost.h"

const orm::TableDef& TSQLApagaEmailsHost::Def() {
    using C = TSQLApagaEmailsHost;
    static const orm::TableDef d =
        orm::makeTable<C>("TSQLApagaEmailsHost", "ApagaEmailsHost",
                          {
                              orm::field<&C::ID_Caixa>("ID_Caixa", Atrib("Caixa", "", true, ftInteger)),
                              orm::field<&C::UIDL>("UIDL", Atrib("UIDL", "", true, ftString, 100)),
                          });
    return d;
}
