#pragma once
#include "model/dbModelo.h"

// Date of the last backup.
class TSQLBackup : public TSQLRecordBase {
    REGISTRO(TSQLBackup)
public:
    TDateTime DataUltimo;
};
