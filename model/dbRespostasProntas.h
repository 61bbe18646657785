#pragma once
#include "model/dbModelo.h"

// A canned answer.
class TSQLRespostasProntas : public TSQLRecordBase {
    REGISTRO(TSQLRespostasProntas)
public:
    QString Descricao;
    QString Texto;
    QString Grupo;
    QString Caixas;
    bool BaseConhecimento = false;
};

// Use counter of a canned answer per user (a plain record: none of the record operations).
class TSQLRespostasMaisUsadas : public orm::Record {
    ORM_RECORD(TSQLRespostasMaisUsadas)
public:
    int IDResposta = 0;
    int IDUsuario = 0;
    int Quantidade = 0;
};
