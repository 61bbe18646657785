/*
 * Declares the error-log record: a text, a moment and an enumerated type whose identifier names
 * the ORM can look up.
 */
#pragma once
#include "model/dbModelo.h"

enum TTipoLog : quint8 { tlErro };
ORM_ENUM_NAMES(TTipoLog, "tlErro")

// A row of the administrators' error log.
class TSQLLogs : public TSQLRecordBase {
    REGISTRO(TSQLLogs)
public:
    QString Texto;
    TDateTime DataHora;
    TTipoLog Tipo = tlErro;

    void SalvaCampoEnumerado(const QString& Campo, const QString& Valor, const orm::FieldDef& Rtti) override;
};
