#pragma once
#include "model/dbModelo.h"

// A ticket item category with its colour.
class TSQLCategorias : public TSQLRecordBase {
    REGISTRO(TSQLCategorias)
public:
    QString Descricao;
    int Cor = 0;
};
