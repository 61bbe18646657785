/*
 * Maps the log of automatic ticket distributions to the table Distribuicao: mailbox, agent,
 * ticket, time and reason.
 */
#include "model/dbDistribuicao.h"

const orm::TableDef& TSQLDistribuicao::Def() {
    using C = TSQLDistribuicao;
    // None of these fields has an Atrib; Motivo is an enum member, mapped by the same orm::field
    // call as the plain ones.
    static const orm::TableDef d = orm::makeTable<C>("TSQLDistribuicao", "Distribuicao",
                                                     {
                                                         orm::field<&C::ID_Caixa>("ID_Caixa"),
                                                         orm::field<&C::ID_Usuario>("ID_Usuario"),
                                                         orm::field<&C::ID_Ticket>("ID_Ticket"),
                                                         orm::field<&C::DataHora>("DataHora"),
                                                         orm::field<&C::Motivo>("Motivo"),
                                                     });
    return d;
}
