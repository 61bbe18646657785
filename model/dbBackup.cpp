/*
 * Maps the Backup table, whose single field is declared by name alone, without an Atrib.
 */
#include "model/dbBackup.h"

const orm::TableDef& TSQLBackup::Def() {
    static const orm::TableDef d =
        orm::makeTable<TSQLBackup>("TSQLBackup", "Backup",
                                   {
                                       orm::field<&TSQLBackup::DataUltimo>("DataUltimo"),
                                   });
    return d;
}
