// The tables of the older e-mail system's database that the bridge writes and reads.
#pragma once

namespace {

// Adjacent literals join into one Firebird script in which each statement ends with a semicolon
// and a newline, so a new table must keep that ending. No keys or foreign keys are declared, so
// duplicate or orphan rows are accepted. No trigger ties the generators to the id columns: an
// insert into CLIENTES, INBOX or saida must supply its id, and a new generator's first step of 1
// yields 1.
const char kEsquema[] =
    "create table CLIENTES (id integer not null, id_workspace integer, Nome varchar(200));\n"
    "create table CLIENTES_EMAILS (id_cliente integer, id_workspace integer, email varchar(200));\n"
    "create table PROTOCOLOS (id_cliente integer, id_workspace integer, id_owner integer, protocolo "
    "varchar(40), "
    "assunto varchar(500), aberto_em timestamp, status varchar(10), nro_emails integer);\n"
    "create table INBOX (ID integer not null, ID_WORKSPACE integer, ID_OWNER integer, ID_CLIENTE integer, "
    "PROTOCOLO varchar(40), DE varchar(200), DE_EMAIL varchar(200), ASSUNTO varchar(500), DATA date, "
    "RECEBIDO_EM timestamp, ENVIADO_EM timestamp, PARA varchar(200));\n"
    "create table PROTOCOLOS_HISTORICO (id_workspace integer, protocolo varchar(40), tipo varchar(2), data "
    "date, "
    "aux integer, nome_arquivo varchar(100));\n"
    "create table saida (id integer not null, protocolo varchar(40), Para varchar(200), Assunto "
    "varchar(500), "
    "nome_arquivo varchar(100), id_workspace integer);\n"
    "create generator GEN_CLIENTES_ID;\ncreate generator GEN_ARQUIVO_ID;\n";

} // namespace
