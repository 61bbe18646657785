/*
 * Fills the main window's AbreConsoleSQL callback, which reads the table names, builds a console
 * window with them and brings it to the front.
 */
#include "server/untSqlBuilder_Servidor.h"

#include "common/untFuncoesGerais.h"
#include "platform/orm/Database.h"
#include "reports/untSqlBuilder.h"
#include "server/untPrincipal_Servidor.h"

namespace {

QStringList NomesTabelas(orm::Database& Dados) {
    QStringList nomes;
    // A bare underscore in LIKE matches any single character, so it is escaped: sqlite_sequence is
    // left out, while a table called sqlitex would stay.
    const auto tabelas = Dados.readOnlyQuery(
        QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"),
        {});
    for (int i = 0; tabelas && i < tabelas->rowCount(); ++i)
        nomes << tabelas->value(i, 0).toString();
    return nomes;
}

} // namespace

void InstalaConsoleSQL(TfrmPrincipal_Servidor& Janela, orm::Database& Dados) {
    TfrmPrincipal_Servidor* janela = &Janela;
    orm::Database* dados = &Dados;
    // The callback runs after this function has returned, so it holds plain pointers, and Dados
    // must live for as long as it can be called.
    Janela.AbreConsoleSQL = [janela, dados] {
        auto* console = new TfrmSqlBuilder(*dados, NomesTabelas(*dados),
                                           PathAppData() + QStringLiteral("hstSB.txt"), janela);
        console->show();
        console->raise();
        console->activateWindow();
    };
}

TfrmSqlBuilder* UltimoConsoleSQL(TfrmPrincipal_Servidor& Janela) {
    const auto consoles = Janela.findChildren<TfrmSqlBuilder*>(Qt::FindDirectChildrenOnly);
    return consoles.isEmpty() ? nullptr : consoles.last();
}
