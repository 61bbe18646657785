// Person-like check of the query builder (scripts/person-check-consultas.sh): the "Gerador de
// Consultas" over a temporary database with a few mailboxes and tickets. After "Salva Consulta"
// the saved SQL runs through the report data module with the mailbox "Suporte" and March 2026 as
// parameter values, and a window "Resultado" shows the texts and the rows.
#include "model/dbCaixas.h"
#include "model/dbModelo.h"
#include "model/dbTickets.h"
#include "platform/orm/Database.h"
#include "platform/orm/DateTime.h"
#include "platform/orm/TableModel.h"
#include "platform/ui/qt_bridge.h"
#include "reports/dmRelatorio.h"
#include "reports/untSqlBuilder_Query.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::setBridge(std::make_shared<ui::QtBridge>());
    // Declared before db, so the folder is removed only after the database object is gone.
    QTemporaryDir tmp;
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    orm::Database db(tmp.filePath(QStringLiteral("V2.db3")), *modelo);
    db.open();
    db.createMissingTables();
    // The ids that add() returns, in the order of nomes: 0 is "Suporte", 1 is "Vendas".
    qint64 caixas[2] = {};
    const char* nomes[2] = {"Suporte", "Vendas"};
    for (int i = 0; i < 2; ++i) {
        TSQLCaixas c;
        c.Nome = QString::fromLatin1(nomes[i]);
        caixas[i] = db.add(c, true, false);
    }
    for (int i = 0; i < 60; ++i) {
        TSQLTickets t;
        // Each third ticket, from i = 0, goes to "Vendas": 20 of the 60, the other 40 to
        // "Suporte". The dates run from 20 February (i = 0) to 20 April (i = 59). March is i = 9
        // to 39, 31 tickets, of which 11 are "Vendas", so a query for "Suporte" in March should
        // show 20 rows.
        t.ID_Caixa = int(caixas[i % 3 == 0 ? 1 : 0]);
        t.ID_Atendente = 1 + i % 4;
        t.Assunto = QStringLiteral("Chamado %1").arg(i + 1);
        t.Criado_EM = orm::toDayCount(QDate(2026, 2, 20).addDays(i));
        db.add(t, true, false);
    }

    const QStringList protegidas{QStringLiteral("AuthUser"), QStringLiteral("AuthGroup"),
                                 QStringLiteral("Usuarios"), QStringLiteral("GruposAcesso")};
    // The same protected list goes into both models, so the builder and its "Data Model" start
    // from equal contents.
    TfrmSQLBuilder_Query gerador(TModeloDados::DoBanco(*modelo, protegidas));
    // "Data Model" saves into the temporary folder; "&Active" runs on the temporary database.
    gerador.DefineModeloCompleto(TModeloDados::DoBanco(*modelo, protegidas),
                                 tmp.filePath(QStringLiteral("Modelo Padrao.dbs")));
    orm::Database* dados = &db;
    // A null result tells the caller that the query failed; the database's error text is then in
    // *Erro.
    gerador.DefineExecucao([dados](const QString& Sql, const QVariantList& Parametros,
                                   QString* Erro) -> std::shared_ptr<orm::ResultTable> {
        std::shared_ptr<orm::ResultTable> t = dados->readOnlyQuery(Sql, Parametros);
        if (!t)
            *Erro = dados->lastErrorText();
        return t;
    });
    // Closing the builder without accepting it ends the program with code 1, with nothing printed
    // and no result window.
    if (gerador.exec() != QDialog::Accepted)
        return 1;
    const TSqlBuilderQueryLogica& r = gerador.Logica();
    // One name="value" pair per line. The values are fixed, so the query built by hand has to take
    // the mailbox name as its first parameter and the first and last day as its second and third.
    const QString valores =
        QStringLiteral("Param1=\"Suporte\"\r\nParam2=\"2026-03-01\"\r\nParam3=\"2026-03-31\"");
    std::printf("Nome: %s\nSQL_Texto: %s\nParametros:\n%s\n", qPrintable(r.sNomeAmigavel),
                qPrintable(r.sSQL_Texto), qPrintable(r.sParametros));
    // stdout is buffered in full when it goes to a pipe or file; without the flush a script would
    // see the text only after the result window closes.
    std::fflush(stdout);

    QWidget resultado;
    resultado.setWindowTitle(QStringLiteral("Resultado"));
    resultado.resize(900, 600);
    auto* l = new QVBoxLayout(&resultado);
    auto* textos = new QPlainTextEdit(QStringLiteral("Nome: ") + r.sNomeAmigavel + QStringLiteral("\nSQL: ") +
                                      r.sSQL_Texto + QStringLiteral("\nValores:\n") + valores);
    textos->setReadOnly(true);
    l->addWidget(textos);
    // Created without a parent: addWidget() below hands it to resultado, which deletes it.
    auto* grade = new QTableView;
    orm::TableModel modeloGrade;
    // A query that fails by exception does not end the check: its message becomes a label between
    // the texts and the grid, which then stays empty.
    try {
        modeloGrade.setTable(*GeraDados(db, valores, r.sSQL_Texto));
    } catch (const std::exception& e) {
        l->addWidget(new QLabel(QString::fromUtf8(e.what())));
    }
    grade->setModel(&modeloGrade);
    l->addWidget(grade, 1);
    resultado.show();
    // Keeps the window open until the person closes it, which ends the event loop.
    return app.exec();
}
