/*
 * Builds the table description that ties the black list's address and inclusion date to their
 * columns, once, on the first call; later calls share it.
 */
#include "model/dbListaNegra.h"

const orm::TableDef& TSQLListaNegra::Def() {
    using C = TSQLListaNegra;
    static const orm::TableDef d = orm::makeTable<C>("TSQLListaNegra", "ListaNegra",
                                                     {
                                                         orm::field<&C::Email>("Email"),
                                                         orm::field<&C::IncluidoEm>("IncluidoEm"),
                                                     });
    return d;
}
