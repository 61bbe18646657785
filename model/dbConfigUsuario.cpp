/*
 * Maps one user's preferences to the table ConfigUsuario and routes text values for its enumerated
 * field to the shared helper.
 */
#include "model/dbConfigUsuario.h"

const orm::TableDef& TSQLConfigUsuario::Def() {
    using C = TSQLConfigUsuario;
    // EfeitoTela is described as ftString although its member is a one-byte enum; the other
    // entries have a type that agrees with their member.
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLConfigUsuario", "ConfigUsuario",
        {
            orm::field<&C::IDUsuario>("IDUsuario", Atrib("IDUsuario", "", false, ftInteger)),
            orm::field<&C::TimerRefresh>("TimerRefresh", Atrib("TimerRefresh", "", false, ftInteger)),
            orm::field<&C::Fonte>("Fonte", Atrib("Fonte", "", false, ftString, 255)),
            orm::field<&C::FonteTamanho>("FonteTamanho", Atrib("FonteTamanho", "", false, ftInteger)),
            orm::field<&C::EfeitoTela>("EfeitoTela", Atrib("EfeitoTela", "", false, ftString, 255)),
            orm::field<&C::DuracaoEfeito>("DuracaoEfeito", Atrib("DuracaoEfeito", "", false, ftInteger)),
            orm::field<&C::Skin>("Skin", Atrib("Skin", "", true, ftString, 255)),
            orm::field<&C::AposLembreteAbrirTarefa>(
                "AposLembreteAbrirTarefa",
                Atrib("AposLembreteAbrirTarefa", "Após mostrar lembrete abrir tarefa", true, ftBoolean)),
        });
    return d;
}

void TSQLConfigUsuario::SalvaCampoEnumerado(const QString& Campo, const QString& Valor,
                                            const orm::FieldDef& Rtti) {
    // The list names the record's only enum field; a second one would have to be added here.
    // Campo, Valor and Rtti are passed on unchanged.
    SalvaCampoEnumeradoDe({"EfeitoTela"}, Campo, Valor, Rtti);
}
