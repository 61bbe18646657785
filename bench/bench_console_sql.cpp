// SQL console benchmark.
//
//   bench_console_sql [rows] [runs]   (default 200,000 tickets, best of 3)
//
// The console's run of "select * from Tickets" (a job off the GUI thread on the read-only route,
// the result handed to the grid's model, a table view over it painted once) against the plain
// read-only query into a result table. Time is the best run; memory is the heap in use while the
// result is held. Target: both at most 1.5x.
#include "model/dbModelo.h"
#include "platform/orm/Database.h"
#include "reports/logic/untSqlBuilderLogica.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

double heapMb() {
    malloc_trim(0);
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 200000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    QTemporaryDir tmp;
    std::unique_ptr<orm::Model> model(CriaModeloDB());
    orm::Database db(tmp.filePath(QStringLiteral("V2.db3")), *model);
    db.open();
    db.createMissingTables();
    const bool filled = db.executeAll(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<") +
        QString::number(rows) +
        QStringLiteral(
            ") "
            "INSERT INTO Tickets (Protocolo, Tipo, ID_Caixa, ID_Atendente, ID_Cliente, Criado_EM, "
            "Atualizado_EM, Assunto, Descricao, Resolucao, Status, Fluxo) "
            "SELECT printf('2026%08d', i), 0, i % 40, i % 50, i % 5000, '2026-01-05T10:00:00', "
            "'2026-01-06T11:00:00', 'Assunto do chamado ' || i, 'Descrição do chamado número ' || i, '', "
            "i % 3, '' FROM n"));
    if (!filled) {
        std::fprintf(stderr, "fill failed: %s\n", qPrintable(db.lastErrorText()));
        return 1;
    }
    const QString sql = QStringLiteral("select * from Tickets");

    // Plain: the read-only query into a result table.
    double plainMs = 1e18, plainMb = 0;
    for (int r = 0; r <= runs; ++r) {
        const double before = heapMb();
        QElapsedTimer t;
        t.start();
        std::unique_ptr<orm::ResultTable> table = db.readOnlyQuery(sql, {});
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (!table || table->rowCount() != rows) {
            std::fprintf(stderr, "plain query failed\n");
            return 1;
        }
        if (r > 0) { // the first is the warm-up
            plainMs = std::min(plainMs, ms);
            plainMb = std::max(plainMb, heapMb() - before);
        }
    }

    // Console: the tab's logic with a table view over its model.
    double consoleMs = 1e18, consoleMb = 0;
    for (int r = 0; r <= runs; ++r) {
        auto logic = std::make_unique<TSqlFrameLogica>(db, QStringList{QStringLiteral("Tickets")}, QString());
        QTableView view;
        view.setModel(&logic->Resultado());
        view.resize(1000, 600);
        view.show();
        QApplication::processEvents();
        const double before = heapMb();
        QSignalSpy done(logic.get(), &TSqlFrameLogica::Executou);
        QElapsedTimer t;
        t.start();
        logic->Executa(sql);
        if (!done.wait(120000) || logic->Resultado().rowCount() != rows) {
            std::fprintf(stderr, "console query failed\n");
            return 1;
        }
        view.viewport()->repaint();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (r > 0) {
            consoleMs = std::min(consoleMs, ms);
            consoleMb = std::max(consoleMb, heapMb() - before);
        }
    }

    std::printf("rows: %d\n", rows);
    std::printf("plain read-only query : %9.1f ms  %8.1f MB\n", plainMs, plainMb);
    std::printf("console (job + model + view): %9.1f ms  %8.1f MB\n", consoleMs, consoleMb);
    const double timeRatio = consoleMs / plainMs, memRatio = consoleMb / std::max(plainMb, 0.001);
    std::printf("ratio: time %.2f, memory %.2f (goal: both <= 1.5) %s\n", timeRatio, memRatio,
                timeRatio <= 1.5 && memRatio <= 1.5 ? "OK" : "MISSED");
    return timeRatio <= 1.5 && memRatio <= 1.5 ? 0 : 2;
}
