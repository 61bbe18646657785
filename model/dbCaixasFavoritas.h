#pragma once
#include "model/dbModelo.h"

// A mailbox marked as favourite by a user.
class TSQLCaixasFavoritas : public TSQLRecordBase {
    REGISTRO(TSQLCaixasFavoritas)
public:
    int IDUsuario = 0;
    int IDCaixa = 0;
};
