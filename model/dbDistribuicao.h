#pragma once
#include "model/dbModelo.h"

enum TMotivoDistribuicao : quint8 { mdFila, mdRetorno };
ORM_ENUM_NAMES(TMotivoDistribuicao, "mdFila", "mdRetorno")

// One automatic distribution of a ticket to an agent, with its reason.
class TSQLDistribuicao : public TSQLRecordBase {
    REGISTRO(TSQLDistribuicao)
public:
    int ID_Caixa = 0;
    int ID_Usuario = 0;
    int ID_Ticket = 0;
    TDateTime DataHora;
    TMotivoDistribuicao Motivo = mdFila;
};
