/*
 * Maps customers, their e-mail addresses and their telephone numbers to tables. An address is tied
 * to its customer by a pivot row of Source and Dest and also has an ID_Cliente column of its own,
 * while a telephone has only its IDCliente column. Each Def builds its description on the first
 * call and returns that same object afterwards.
 */
#include "model/dbClientes.h"

// The mapped members are inherited from orm::PivotRecord, hence the base class in the member
// pointers; this class adds no fields.
const orm::TableDef& TSQLClientesEmailsPivot::Def() {
    static const orm::TableDef d = orm::makeTable<TSQLClientesEmailsPivot>(
        "TSQLClientesEmailsPivot", "ClientesEmailsPivot",
        {
            orm::field<&orm::PivotRecord::Source>("Source"),
            orm::field<&orm::PivotRecord::Dest>("Dest"),
            orm::field<&orm::PivotRecord::AssociationTime>("AssociationTime"),
        });
    return d;
}

// The customer column is ID_Cliente here but IDCliente in ClientesFones, so a query has to use
// each table's own spelling.
const orm::TableDef& TSQLClientesEmails::Def() {
    using C = TSQLClientesEmails;
    static const orm::TableDef d =
        orm::makeTable<C>("TSQLClientesEmails", "ClientesEmails",
                          {
                              orm::field<&C::ID_Cliente>(
                                  "ID_Cliente", Atrib("ID_Cliente", "Código do Cliente", true, ftInteger)),
                              orm::field<&C::Email>("Email", Atrib("Email", "E-mail", true, ftString, 255)),
                          });
    return d;
}

// The Emails entry takes a record type instead of a member pointer, because the customer object
// holds no list of addresses.
const orm::TableDef& TSQLClientes::Def() {
    using C = TSQLClientes;
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLClientes", "Clientes",
        {
            orm::field<&C::Nome>("Nome", Atrib("Nome", "", true, ftString, 100)),
            orm::field<&C::RazaoSocial>("RazaoSocial",
                                        Atrib("RazaoSocial", "Razão Social", true, ftString, 100)),
            orm::field<&C::DataCadastro>("DataCadastro",
                                         Atrib("DataCadastro", "Data de Cadastro", true, ftDateTime)),
            orm::field<&C::UltimaAuditoria>(
                "UltimaAuditoria", Atrib("UltimaAuditoria", "Data de Ultima Auditoria", true, ftDateTime)),
            orm::field<&C::Observacoes>("Observacoes", Atrib("Observacoes", "Observações", false, ftMemo)),
            orm::field<&C::Documento>("Documento", Atrib("Documento", "", true, ftString, 50)),
            orm::field<&C::Inativo>("Inativo", Atrib("Inativo", "", true, ftBoolean)),
            orm::field<&C::Responsavel>("Responsavel",
                                        Atrib("Responsavel", "Responsável", true, ftString, 100)),
            orm::field<&C::Acompanhar>("Acompanhar", Atrib("Acompanhar", "", true, ftBoolean)),
            orm::field<&C::ID_AtendentePadrao>(
                "ID_AtendentePadrao", Atrib("ID_AtendentePadrao", "Atendente Padrão", true, ftInteger)),
            orm::field<&C::NaoEnviaAuditoria>(
                "NaoEnviaAuditoria", Atrib("NaoEnviaAuditoria", "Não Envia Auditoria", true, ftBoolean)),
            orm::pivot<TSQLClientesEmailsPivot>("Emails"),
        });
    return d;
}

// Each number is a row: a customer with two telephones has two rows with the same IDCliente.
const orm::TableDef& TSQLClientesFones::Def() {
    using C = TSQLClientesFones;
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLClientesFones", "ClientesFones",
        {
            orm::field<&C::IDCliente>("IDCliente", Atrib("IDCliente", "Código do Cliente", true, ftInteger)),
            orm::field<&C::Numero>("Numero", Atrib("Numero", "Número", true, ftString, 255)),
        });
    return d;
}
