#pragma once
#include "model/dbModelo.h"

// A black-listed sender address.
class TSQLListaNegra : public TSQLRecordBase {
    REGISTRO(TSQLListaNegra)
public:
    QString Email;
    TDateTime IncluidoEm;
};
