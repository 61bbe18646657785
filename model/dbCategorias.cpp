/*
 * Maps a category's description and colour to the table Categorias; Descricao carries a caption
 * and a size of 100, Cor an empty caption and no size.
 */
#include "model/dbCategorias.h"

const orm::TableDef& TSQLCategorias::Def() {
    static const orm::TableDef d = orm::makeTable<TSQLCategorias>(
        "TSQLCategorias", "Categorias",
        {
            orm::field<&TSQLCategorias::Descricao>("Descricao",
                                                   Atrib("Descricao", "Descrição", true, ftString, 100)),
            orm::field<&TSQLCategorias::Cor>("Cor", Atrib("Cor", "", false, ftInteger)),
        });
    return d;
}
