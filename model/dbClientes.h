#pragma once
#include "model/dbModelo.h"

// Links a customer (Source) to each of its e-mail addresses (Dest).
class TSQLClientesEmailsPivot : public orm::PivotRecord {
    ORM_RECORD(TSQLClientesEmailsPivot)
};

// One e-mail address of a customer.
class TSQLClientesEmails : public TSQLRecordBase {
    REGISTRO(TSQLClientesEmails)
public:
    int ID_Cliente = 0;
    QString Email;
};

// A customer.
class TSQLClientes : public TSQLRecordBase {
    REGISTRO(TSQLClientes)
public:
    QString Nome;
    QString RazaoSocial;
    TDateTime DataCadastro;
    TDateTime UltimaAuditoria;
    QString Observacoes;
    QString Documento;
    bool Inativo = false;
    QString Responsavel;
    bool Acompanhar = false;    // on the follow-up board
    int ID_AtendentePadrao = 0; // agent who receives its new tickets
    bool NaoEnviaAuditoria = false;
    // Emails (TSQLClientesEmailsPivot): pivot field, no column.
};

// One telephone number of a customer.
class TSQLClientesFones : public TSQLRecordBase {
    REGISTRO(TSQLClientesFones)
public:
    int IDCliente = 0;
    QString Numero;
};
