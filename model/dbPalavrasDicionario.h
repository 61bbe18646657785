#pragma once
#include "model/dbModelo.h"

// A word of the shared spell-check dictionary, who added it and who released it.
class TSQLPalavrasDicionario : public TSQLRecordBase {
    REGISTRO(TSQLPalavrasDicionario)
public:
    QString Palavra;
    bool Liberada = false;
    int UsuarioAdicionou = 0;
    int UsuarioLiberou = 0;
};
