/*
 * Maps canned answers and their use counters to two tables. The first string of an entry is the
 * stored column, while the name inside Atrib is the one the data sets use, so SQL and data-set
 * code may need different names for the same member. The counters carry no Atrib.
 */
#include "model/dbRespostasProntas.h"

const orm::TableDef& TSQLRespostasProntas::Def() {
    using C = TSQLRespostasProntas;
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLRespostasProntas", "RespostasProntas",
        {
            orm::field<&C::Descricao>("Descricao", Atrib("Descricao", "Descrição", true, ftString, 255)),
            // The data sets know Texto as "Nome" and Caixas as "Caixa".
            orm::field<&C::Texto>("Texto", Atrib("Nome", "", false, ftMemo)),
            orm::field<&C::Grupo>("Grupo", Atrib("Grupo", "", false, ftString, 255)),
            orm::field<&C::Caixas>("Caixas", Atrib("Caixa", "", false, ftString, 255)),
            orm::field<&C::BaseConhecimento>(
                "BaseConhecimento", Atrib("BaseConhecimento", "Base de Conhecimento", true, ftBoolean)),
        });
    return d;
}

const orm::TableDef& TSQLRespostasMaisUsadas::Def() {
    using C = TSQLRespostasMaisUsadas;
    // The index on IDUsuario and IDResposta is not unique, so keeping one row per pair is up to
    // the code that writes the counters.
    static const orm::TableDef d = orm::makeTable<C>("TSQLRespostasMaisUsadas", "RespostasMaisUsadas",
                                                     {
                                                         orm::field<&C::IDResposta>("IDResposta"),
                                                         orm::field<&C::IDUsuario>("IDUsuario"),
                                                         orm::field<&C::Quantidade>("Quantidade"),
                                                     });
    return d;
}
