// untSqlBuilder_Servidor: liga o console SQL ("SQL Builder") ao botão da janela principal do
// servidor. Cada clique abre uma janela nova, sem bloquear, que pertence à janela principal.
#pragma once

#include <QString>

class TfrmPrincipal_Servidor;
class TfrmSqlBuilder;

namespace orm {
class Database;
}

// Dados: o banco do servidor; Tabelas: todas as tabelas do banco (lidas a cada abertura);
// o histórico fica em PathAppData() + "hstSB.txt".
void InstalaConsoleSQL(TfrmPrincipal_Servidor& Janela, orm::Database& Dados);
// A janela do console aberta por último (testes); nullptr sem nenhuma.
TfrmSqlBuilder* UltimoConsoleSQL(TfrmPrincipal_Servidor& Janela);
