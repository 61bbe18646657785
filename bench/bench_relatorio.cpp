// Report engine benchmark, and the demo report.
//
//   bench_relatorio [rows]        10,000 rows of 4 columns with a script event per row:
//                                 - the PDF render (layout, scripts, two passes, PDF) against a
//                                   hand-written QPainter/QPdfWriter loop drawing the same strings;
//                                 - filling the pipelines from the database against the plain
//                                   read-only query (sqlite3 steps into values).
//                                 Targets: both at most 1.5x.
//   bench_relatorio --demo DIR    writes the demo report (10,000 tickets on the default layout)
//                                 to DIR: demo.pdf and the first pages as PNG.
#include "base_bench.h"

#include "model/dbModelo.h"
#include "platform/orm/Database.h"
#include "platform/report/Devices.h"
#include "platform/report/Engine.h"
#include "reports/demo_relatorio.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Times pairs of equivalent jobs and prints their ratio, taking the fastest of several runs in
// milliseconds so that a disturbed run does not count. main first builds one table in memory and
// hands it both to the QPainter loop and, through a data set, to the report engine. It then fills
// a database table with as many rows and reads it back twice, through raw SQLite steps and through
// a data set. The demo mode leaves before all this and only renders and writes files.
double bestOf(int runs, const std::function<void()>& f) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Columns go in before the rows, and r[0] to r[3] follow their order. Row 1234 gets "Cidade 70"
// (1234 % 97) and the value 234.25.
std::shared_ptr<orm::ResultTable> rows(int n) {
    auto t = std::make_shared<orm::ResultTable>();
    for (const char* c : {"ID", "Nome", "Cidade", "Valor"}) {
        orm::Column col;
        col.name = QString::fromLatin1(c);
        t->addColumn(col);
    }
    for (int i = 1; i <= n; ++i) {
        orm::ResultTable::Row& r = t->appendRow();
        r[0] = i;
        r[1] = QStringLiteral("cliente número %1").arg(i);
        r[2] = QStringLiteral("Cidade %1").arg(i % 97);
        r[3] = double(i % 1000) + 0.25;
    }
    return t;
}

// Measures are in millimetres, and component positions start at the page margin. handWritten
// repeats this geometry with numbers of its own, so a change here must be made there too or the
// two sides no longer draw the same pages. The footer shows the total page count, which is known
// only once all rows are laid out; the second pass serves that.
const char* kLayout = R"({
  "format": "vdesk-report-layout", "version": 1, "twoPass": true,
  "page": {"width": 210, "height": 297, "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10}},
  "report": {
    "pipeline": "dbT",
    "bands": [
      {"type": "detail", "height": 5, "components": [
        {"type": "dataText", "name": "dbID", "field": "ID", "width": 20, "height": 5},
        {"type": "dataText", "name": "dbNome", "field": "Nome", "left": 20, "width": 70, "height": 5,
         "onPrint": "this.text = this.text.toUpperCase();"},
        {"type": "dataText", "name": "dbCidade", "field": "Cidade", "left": 90, "width": 50, "height": 5},
        {"type": "dataText", "name": "dbValor", "field": "Valor", "format": "#,##0.00", "left": 140,
         "width": 40, "height": 5, "align": "right"}]},
      {"type": "pageFooter", "height": 7, "components": [
        {"type": "systemVariable", "name": "lbPagina", "variable": "pageNofM", "format": "Página %1 de %2",
         "width": 190, "height": 5, "align": "center"}]}
    ]}})";

// The same strings drawn by hand: same fonts, places and pages.
void handWritten(const orm::ResultTable& t, const QString& file) {
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    QPdfWriter w(file);
    w.setResolution(720);
    w.setPageSize(QPageSize(QSizeF(210, 297), QPageSize::Millimeter));
    // With no writer margins the origin is the paper's corner, so the coordinates below carry the
    // 10 mm margin themselves: a field at left 20 in the layout is drawn at 30.
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(10);
    f.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(f);
    // Device units per millimetre at 720 dpi, about 28.35.
    const double s = 720 / 25.4;
    // Paper height less both margins and the footer, over the row height: 270 / 5 = 54 rows.
    const int perPage = int((297 - 20 - 7) / 5);
    // Rounds up: 10000 rows give 10053 / 54 = 186 pages, the last holding 10 rows.
    const int pages = (t.rowCount() + perPage - 1) / perPage;
    const int flags = Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
    for (int r = 0; r < t.rowCount(); ++r) {
        const int page = r / perPage;
        // The footer is drawn when the next page is due. At r = 54 the division gives page = 1,
        // which is the number of the page being closed and not of the one about to start.
        if (r > 0 && r % perPage == 0) {
            p.drawText(QRectF(10 * s, 280 * s, 190 * s, 5 * s), flags | Qt::AlignHCenter,
                       QStringLiteral("Página %1 de %2").arg(page).arg(pages));
            w.newPage();
        }
        const double y = (10 + 5 * (r % perPage)) * s;
        p.drawText(QRectF(10 * s, y, 20 * s, 5 * s), flags, br.toString(t.value(r, 0).toLongLong()));
        p.drawText(QRectF(30 * s, y, 70 * s, 5 * s), flags, t.value(r, 1).toString().toUpper());
        p.drawText(QRectF(100 * s, y, 50 * s, 5 * s), flags, t.value(r, 2).toString());
        p.drawText(QRectF(150 * s, y, 40 * s, 5 * s), flags | Qt::AlignRight,
                   br.toString(t.value(r, 3).toDouble(), 'f', 2));
    }
    // The loop draws a footer only when another page follows, so the last page gets its own here.
    // Both places in the text are %1, and one arg call fills them with the total.
    p.drawText(QRectF(10 * s, 280 * s, 190 * s, 5 * s), flags | Qt::AlignHCenter,
               QStringLiteral("Página %1 de %1").arg(pages));
}

int writeDemo(const QString& dir) {
    QDir().mkpath(dir);
    report::RenderOptions o;
    o.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
    o.title = QStringLiteral("Chamados por categoria");
    o.context = demo::contexto(nullptr, dir);
    QElapsedTimer t;
    t.start();
    const report::PageList pl = report::render(demo::layout(), demo::dados(10000), o);
    // Taken before any file is written. The demo layout and its data are built inside the render
    // call, so their time is included.
    const double renderMs = double(t.nsecsElapsed()) / 1e6;
    report::writePdf(pl, QDir(dir).filePath("demo.pdf"));
    // The images are cut from copies, so that pl keeps its pages for the count printed below.
    report::PageList first = pl;
    first.pages.resize(std::min<size_t>(3, pl.pages.size()));
    report::PageList lastPages = pl;
    // Drops everything but the last page; end() - 1 needs at least one page to exist.
    lastPages.pages.erase(lastPages.pages.begin(), lastPages.pages.end() - 1);
    const QStringList files = report::writeImages(first, QDir(dir).filePath("demo.png"), "PNG", 110);
    report::writeImages(lastPages, QDir(dir).filePath("demo-ultima.png"), "PNG", 110);
    std::printf("demo: %d pages rendered in %.0f ms; %s, %s\n", pl.pageCount(), renderMs,
                qPrintable(QDir(dir).filePath("demo.pdf")), qPrintable(files.join(", ")));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin when constructed. A value
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegistraFuncoesRelatorio();
    const QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == QLatin1String("--demo"))
        return writeDemo(args[2]);
    const int n = args.size() > 1 ? args[1].toInt() : 10000;

    QTemporaryDir tmp;
    const auto data = rows(n);
    report::DataSet ds;
    ds.add("dbT", data);
    const report::Layout layout = report::Layout::fromJson(kLayout);
    report::RenderOptions o;
    o.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
    int pages = 0;
    const double hand = bestOf(3, [&] { handWritten(*data, tmp.filePath("hand.pdf")); });
    // The render's own minimum, kept apart from the total that includes writing the PDF. The two
    // may come from different runs, so their difference is not exactly the writing time.
    double renderOnly = 1e18;
    const double engine = bestOf(3, [&] {
        QElapsedTimer t;
        t.start();
        const report::PageList pl = report::render(layout, ds, o);
        renderOnly = std::min(renderOnly, double(t.nsecsElapsed()) / 1e6);
        pages = pl.pageCount();
        report::writePdf(pl, tmp.filePath("engine.pdf"));
    });
    std::printf("PDF, %d rows, %d pages: engine %.0f ms (layout and scripts, two passes: %.0f ms), "
                "hand-written loop %.0f ms: %.2fx (target <= 1.5x)\n",
                n, pages, engine, renderOnly, hand, engine / hand);

    // Pipelines from the database.
    bench::TBaseBench base(tmp.filePath("V2.db3"), bench::SemIndices);
    orm::Database& db = base.Banco;
    {
        // One transaction for all rows spares a commit per insert. The filling is outside both
        // measures.
        orm::Database::Transaction tx(db);
        for (int i = 1; i <= n; ++i)
            db.execute("insert into Relatorios (Nome, Pasta, Descricao, Ligacoes) values (?, ?, ?, ?)",
                       {QStringLiteral("cliente número %1").arg(i), QStringLiteral("Cidade %1").arg(i % 97),
                        QStringLiteral("descrição %1").arg(i), QString::number(i % 1000)});
        tx.commit();
    }
    // Both sides run this text. The plain loop depends on its order: column 0 is read as an
    // integer, the other three as text.
    const QString sql = QStringLiteral("select ID, Nome, Pasta, Descricao from Relatorios");
    const double plain = bestOf(5, [&] {
        // The raw handle is used directly, so the connection's mutex is taken here. Preparing,
        // finalizing and freeing the rows all fall within the timed run.
        std::scoped_lock lock(db.mutex());
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db.handle(), sql.toUtf8().constData(), -1, &s, nullptr);
        std::vector<std::vector<QVariant>> out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::vector<QVariant> r(4);
            r[0] = qint64(sqlite3_column_int64(s, 0));
            for (int c = 1; c < 4; ++c)
                r[size_t(c)] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                                 sqlite3_column_bytes(s, c));
            out.push_back(std::move(r));
        }
        sqlite3_finalize(s);
    });
    int filled = 0;
    const double pipelines = bestOf(5, [&] {
        // A new set per run holds just this one table, so begin() below is sure to find it.
        report::DataSet d;
        d.add("dbRelatorios", std::shared_ptr<orm::ResultTable>(db.readOnlyQuery(sql, {})));
        filled = d.tables.begin()->second->rowCount();
    });
    std::printf("Pipelines, %d rows: filled %.1f ms, plain read-only query %.1f ms: %.2fx (target <= 1.5x)\n",
                filled, pipelines, plain, pipelines / plain);
    return 0;
}
