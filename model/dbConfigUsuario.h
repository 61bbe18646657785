/*
 * Holds one user's display and reminder preferences, tied to the user by IDUsuario.
 */
#pragma once
#include "model/dbModelo.h"

// Values count from 0 in this order, so inserting one shifts those after it; the name list below
// follows the same order.
enum TEfeitoTela : quint8 { etFade, etScroll, etSegmentedFade, etRandomSegmentedFade };
ORM_ENUM_NAMES(TEfeitoTela, "etFade", "etScroll", "etSegmentedFade", "etRandomSegmentedFade")

// Preferences of one user.
class TSQLConfigUsuario : public TSQLRecordBase {
    REGISTRO(TSQLConfigUsuario)
public:
    int IDUsuario = 0;
    int TimerRefresh = 0;
    QString Fonte;
    int FonteTamanho = 0;
    TEfeitoTela EfeitoTela = etFade;
    int DuracaoEfeito = 0;
    QString Skin;
    bool AposLembreteAbrirTarefa = false;

    void SalvaCampoEnumerado(const QString& Campo, const QString& Valor, const orm::FieldDef& Rtti) override;
};
