/*
 * Holds one signature in memory; Def() ties both members to columns.
 */
#pragma once
#include "model/dbModelo.h"

// A signature text.
class TSQLAssinaturas : public TSQLRecordBase {
    REGISTRO(TSQLAssinaturas)
public:
    QString Descricao;
    QString Texto;
};
