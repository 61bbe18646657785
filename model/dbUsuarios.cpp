/*
 * Ties the members of the user record to the columns of the Usuarios table and names which of them
 * holds an enumerated value. Def() builds the column list that describes the record, and
 * SalvaCampoEnumerado() hands text meant for such a column to a shared helper.
 */
#include "model/dbUsuarios.h"

const orm::TableDef& TSQLUsuarios::Def() {
    using C = TSQLUsuarios;
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference; later calls do not rebuild the list.
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLUsuarios", "Usuarios",
        {
            orm::field<&C::Login>("Login", Atrib("Login", "", true, ftString, 50)),
            orm::field<&C::Nome>("Nome", Atrib("Nome", "", true, ftString, 255)),
            orm::field<&C::Senha>("Senha", Atrib("Senha", "", false, ftString, 50)),
            orm::field<&C::Administrador>("Administrador", Atrib("Administrador", "", true, ftBoolean)),
            orm::field<&C::IDGrupo>("IDGrupo", Atrib("IDGrupo", "ID do Grupo", true, ftInteger)),
            orm::field<&C::Inativo>("Inativo", Atrib("Inativo", "", true, ftBoolean)),
            orm::field<&C::AssinaturasCabecalho>("AssinaturasCabecalho",
                                                 Atrib("AssinaturasCabecalho", "", false, ftMemo)),
            orm::field<&C::AssinaturasRodape>("AssinaturasRodape",
                                              Atrib("AssinaturasRodape", "", false, ftMemo)),
            orm::field<&C::EmPausa>("EmPausa", Atrib("EmPausa", "Em Pausa", true, ftBoolean)),
            orm::field<&C::EmPausaPor>("EmPausaPor",
                                       Atrib("EmPausaPor", "Colocado em pausa Por", true, ftInteger)),
            orm::field<&C::EmPausaEm>("EmPausaEm",
                                      Atrib("EmPausaEm", "Colocado em pausa em", true, ftDateTime)),
            orm::field<&C::Auditoria>("Auditoria", Atrib("Auditoria", "", true, ftString, 20)),
        });
    return d;
}

void TSQLUsuarios::SalvaCampoEnumerado(const QString& Campo, const QString& Valor,
                                       const orm::FieldDef& Rtti) {
    // Auditoria is the record's one enum member, hence the single name in the list; the arguments
    // pass through unchanged.
    SalvaCampoEnumeradoDe({"Auditoria"}, Campo, Valor, Rtti);
}
