#pragma once
#include "model/dbModelo.h"

// A client session: user, login time, computer, the screen being viewed, client version.
class TSQLUsuariosLogados : public TSQLRecordBase {
    REGISTRO(TSQLUsuariosLogados)
public:
    int IDUsuario = 0;
    TDateTime DataHoraLogin;
    QString Computador;
    QString Visualizando;
    QString Versao;
};
