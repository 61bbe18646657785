// The summaries screen's four tabs over the HTTP service (through a counting proxy without delay)
// against the same statements hand-written on the SQLite file, over the last 30 days of the large
// data set, every agent, every mailbox. The data set gets rejection rows (every 25th reply, 30
// minutes after it) and cases closed by hand (every 40th case's first message) before the
// service starts. Goals: each tab at least 0.2 of the hand-written rate; at most 4 requests per
// refresh; every statement well inside the service's 10 s budget for outside SQL.
//   bench_resumos [rounds] [scale | database file]
#include "gerador_dados.h"
#include "mede_bench.h"
#include "proxy_atraso.h"
#include "servico_rest_bench.h"
#include "sqlite_direto.h"

#include "client/cases/logic/untResumosLogica.h"
#include "client/logic/untGlobais_Cliente.h"
#include "common/untFuncoesSQL.h"
#include "model/dbModelo.h"
#include "model/dbUsuarios.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace {

// Hand-written: the rows of one statement, every column read.
qint64 Passa(sqlite3* db, const bench::TVolumes&, const TConsultaResumo& c) {
    // c.Valores goes along with the SQL, so the statement runs with the values the screen would
    // send. The result is the number of rows read.
    return bench::PassaLinhas(db, c.SQL.toUtf8().constData(), c.Valores);
}

// The plan SQLite chose for the statement (one line per step): the indexes it searches.
QString Plano(sqlite3* db, const TConsultaResumo& c) {
    // The statement is planned, not run. A statement that does not prepare gives back SQLite's
    // error text in place of the plan, so the bench prints it and goes on.
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = ("EXPLAIN QUERY PLAN " + c.SQL).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    // Nulls stand in for the real values, as no row is fetched from the tables. SQLite numbers
    // parameters from 1, hence i + 1.
    for (int i = 0; i < c.Valores.size(); ++i)
        sqlite3_bind_null(st, i + 1);
    QStringList passos;
    // Column 3 of an EXPLAIN QUERY PLAN row holds the readable text of the step; the columns
    // before it only link the steps into a tree.
    while (sqlite3_step(st) == SQLITE_ROW)
        passos << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    return passos.join(QStringLiteral("; "));
}

// Changes the file in place, through a connection of its own and in one transaction, which must be
// over before the read-only handle and the service open the file.
void AcrescentaRejeicoesEFechados(const QString& arquivo) {
    sqlite3* db = nullptr;
    sqlite3_open(arquivo.toUtf8().constData(), &db);
    bench::detalhe::Executa(db, "BEGIN");
    // An item with ID 27 (27 % 25 = 2) created at 10:00:00 gets a row of type 14 at 10:30:00. NOT
    // EXISTS keeps a second run on the same database file from adding the rows again: one row of
    // type 14 is enough to stop the whole insert.
    bench::detalhe::Executa(
        db, "INSERT INTO TicketsHistorico (ID_Ticket, ID_TicketItem, ID_Usuario, Tipo, Texto, Criado_EM, "
            "CaixaAnterior, CaixaNovo, UsuarioAnterior, UsuarioNovo) "
            "SELECT ID_Ticket, ID, 1, 14, 'Faltou a saudação', "
            "strftime('%Y-%m-%dT%H:%M:%S', Criado_EM, '+30 minutes'), 0, 0, 0, 0 "
            "FROM TicketsItem WHERE Criado_Por=1 AND ID % 25 = 2 "
            "AND NOT EXISTS (SELECT 1 FROM TicketsHistorico h WHERE h.Tipo=14 LIMIT 1)");
    // Hits items 1, 121, 241 and so on. Both updates write fixed values, so repeating them on a
    // kept file changes nothing more.
    bench::detalhe::Executa(db,
                            "UPDATE TicketsItem SET FechadoManualmente=1, Localizacao=3 WHERE ID % 120 = 1");
    bench::detalhe::Executa(db, "UPDATE Usuarios SET Auditoria=2 WHERE ID % 2 = 0");
    bench::detalhe::Executa(db, "COMMIT");
    sqlite3_close(db);
}

// One tab measured both ways. Each function does a full read and returns its row count; tela
// returns -1 when the read failed.
struct Tab {
    const char* nome;
    std::function<qint64()> sqlite;
    std::function<qint64()> tela;
};

} // namespace

// Exit code 0 means every tab met its goals, 1 that the set-up failed, 2 that at least one tab
// missed a goal.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and max raises that to one round.
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir tmp;
    const QString arg2 = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    bool ehEscala = false;
    // A whole number is a scale and anything else a path: "10" generates a data set in the
    // temporary folder, while "copy.db3" is used where it lies and gets the indexes and extra rows
    // written into it.
    const int escala = arg2.isEmpty() ? 1 : arg2.toInt(&ehEscala);
    QString arquivo = arg2;
    const bench::TVolumes v = bench::VolumesEmEscala(escala);
    if (arg2.isEmpty() || ehEscala) {
        arquivo = tmp.filePath(QStringLiteral("V2.db3"));
        QElapsedTimer g;
        g.start();
        bench::GeraBaseGrande(arquivo, v);
        std::printf("data set written in %.1f s\n", g.elapsed() / 1000.0);
    }
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    {
        // The server's indexes, as at its start.
        orm::Database db(arquivo, *modelo);
        db.open();
        db.createMissingTables();
        CriaIndices(db);
    }
    AcrescentaRejeicoesEFechados(arquivo);

    sqlite3* h = nullptr;
    if (sqlite3_open_v2(arquivo.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(arquivo));
        return 1;
    }
    // The 30 days up to the last case (the day before Hoje on the full data set; a scaled one ends
    // earlier).
    QDate dataF = v.Hoje;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h, "select max(Criado_EM) from Tickets", -1, &st, nullptr);
        // max() over an empty table still returns one row, holding null; the second test then
        // keeps Hoje as the last day.
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            dataF = QDate::fromString(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).left(10),
                Qt::ISODate);
        sqlite3_finalize(st);
    }
    // Both ends count: a last day of 30 March gives 1 March, 30 days in all.
    const QDate dataI = dataF.addDays(-29);

    orm::Database db(arquivo, *modelo);
    db.open();
    bench::TServicoRest servico(db, *modelo);
    if (!servico.Conecta())
        return 1;
    // The client is given the proxy's port, not the service's, so its requests pass through the
    // counter.
    bench::ProxyAtraso proxy(servico.Servidor().port(), 0);
    rest::Client cliente(*modelo, QStringLiteral("127.0.0.1"), proxy.port());
    cliente.setCredentials(QStringLiteral("Admin"), QStringLiteral("bench"));
    if (!cliente.connect()) {
        std::fprintf(stderr, "log-on through the proxy failed\n");
        return 1;
    }
    TModuloDadosEmProcesso dm(cliente);
    // The tab readers below take no client as an argument; they depend on this global module,
    // which is therefore cleared before dm goes out of scope.
    DefineModuloDados(&dm);
    TSessaoCliente sessao;
    sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    sessao.UsuarioAtivo->ID = 1;
    sessao.UsuarioAtivo->Administrador = true;

    auto listas = LeListasResumos(sessao);
    if (!listas) {
        std::fprintf(stderr, "filter lists: %s\n", qPrintable(listas.Erro()));
        return 1;
    }
    const TFiltroResumo f{{}, {}, dataI, dataF, 0};
    QList<qint64> auditados;
    // The hand-written side needs the same agents that LeRejeicoes gets, as plain IDs.
    for (const TItemFiltro& a : listas.Valor().Auditados)
        auditados << a.ID;
    std::printf("period %s to %s; %lld audited agents\n", qPrintable(dataI.toString(Qt::ISODate)),
                qPrintable(dataF.toString(Qt::ISODate)), qint64(auditados.size()));

    // The lambdas hold references to locals of main, so the table must not outlive them. Row
    // counts of the two sides are printed, not compared, since a screen may group statement rows
    // into cases or lines.
    const Tab abas[] = {
        {"received and answered per case", [&] { return Passa(h, v, ConsultaEmailsRecebidos(f)); },
         [&] {
             auto r = LeEmailsRecebidos(sessao, f);
             return r ? qint64(r.Valor().Casos.size()) : -1;
         }},
        {"sent per agent and day", [&] { return Passa(h, v, ConsultaEnviados(f)); },
         [&] {
             auto r = LeEnviados(sessao, f);
             return r ? qint64(r.Valor().Linhas.size()) : -1;
         }},
        {"rejections per agent and day",
         [&] {
             // This tab needs two statements, so their rows and times are added up for a fair
             // comparison.
             return Passa(h, v, ConsultaRejeicoes(f)) +
                    Passa(h, v, ConsultaEnviadosDosAuditados(f, auditados));
         },
         [&] {
             auto r = LeRejeicoes(sessao, f, listas.Valor().Auditados);
             return r ? qint64(r.Valor().Linhas.size()) : -1;
         }},
        {"closed by hand", [&] { return Passa(h, v, ConsultaFechados(dataI, dataF)); },
         [&] {
             auto r = LeFechados(sessao, dataI, dataF);
             return r ? qint64(r.Valor().size()) : -1;
         }},
    };
    const std::pair<const char*, TConsultaResumo> planos[] = {
        {"received", ConsultaEmailsRecebidos(f)},
        {"sent", ConsultaEnviados(f)},
        {"rejections", ConsultaRejeicoes(f)},
        {"sent of the audited", ConsultaEnviadosDosAuditados(f, auditados)},
        {"closed", ConsultaFechados(dataI, dataF)},
    };
    for (const auto& [nome, c] : planos)
        std::printf("plan %-20s %s\n", nome, qPrintable(Plano(h, c)));
    std::printf("rounds: %d\n", rodadas);
    bool tudoBem = true;
    for (const Tab& t : abas) {
        qint64 linhasSql = 0, linhasTela = 0;
        const double msSql = bench::MedeMs(rodadas, [&] { linhasSql = t.sqlite(); });
        // A refresh with cold name caches: its requests counted.
        AjustesTeste::LimpaCachesNomes();
        // The proxy's counter keeps running from log-on on, so only the difference belongs to this
        // refresh: 7 before and 10 after are 3 requests. It must be taken before the timed rounds,
        // which add requests of their own.
        const int antes = proxy.requests();
        QElapsedTimer frio;
        frio.start();
        linhasTela = t.tela();
        const double msFrio = frio.nsecsElapsed() / 1e6;
        const int pedidos = proxy.requests() - antes;
        const double msTela = bench::MedeMs(rodadas, [&] { linhasTela = t.tela(); });
        // Time of SQLite over time of the screen: 20 ms against 80 ms is 0.25 and passes, against
        // 125 ms it is 0.16 and fails.
        const double taxa = msSql / msTela;
        // The 10,000 ms limit is put on the whole cold refresh, which is stricter than limiting
        // each statement.
        const bool bom = linhasTela >= 0 && taxa >= 0.2 && pedidos <= 4 && msFrio < 10000;
        tudoBem = tudoBem && bom;
        std::printf(
            "%-32s screen %7lld rows %8.1f ms (cold %8.1f ms, %d requests) | SQLite %7lld rows %8.1f ms "
            "| %.2f of SQLite (goal >= 0.2, <= 4 requests) %s\n",
            t.nome, linhasTela, msTela, msFrio, pedidos, linhasSql, msSql, taxa, bom ? "ok" : "BELOW");
    }
    sqlite3_close(h);
    DefineModuloDados(nullptr);
    return tudoBem ? 0 : 2;
}
