#pragma once
#include "model/dbModelo.h"

// A task or reminder of a user, optionally about a customer.
class TSQLTarefas : public TSQLRecordBase {
    REGISTRO(TSQLTarefas)
public:
    QString Descricao;
    int IDUsuario = 0;
    int IDCliente = 0;
    int IDResponsavel = 0;
    QString Observacoes;
    TDateTime DataInicio;
    TDateTime DataTermino;
    bool Avisar = false;
    TDateTime AvisarEm;
    QString Grupo;
    int Cor = 0;
    int Status = 0;
};
