// The cases screens over the HTTP service against hand-written SQLite statements reading the same
// rows from the same file: (1) opening the cases of a customer with 5,000 tickets in the period,
// (2) the items and history of one case, (3) the customer picker's protocol search. Goal: each at
// least 0.2 of the hand-written rate.
//   bench_casos [rounds] [scale | database file]
// Without a file the large data set of gerador_dados.h (divided by scale, default 1) is written into
// a temporary folder first; a file must hold that data set (gera_base_grande).
#include "gerador_dados.h"
#include "servico_bench.h"
#include "sqlite_direto.h"

#include "client/cases/logic/untNovoCasoLogica.h"
#include "client/cases/logic/untTicketsLogica.h"
#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"
#include "model/dbTickets.h"
#include "platform/orm/DateTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace {

// Mean seconds per round. f runs rodadas + 1 times, and the row count comes from the untimed first
// call, so f has to return the same count each time. rodadas must be at least 1, as it is the
// divisor.
double Medir(int rodadas, const std::function<qint64()>& f, qint64* linhas) {
    *linhas = f(); // warm-up
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rodadas; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e9 / rodadas;
}

// First column of every row as integers; a NULL reads as 0. Strings are bound as text and all
// other parameters as 64-bit integers.
QList<qint64> Coluna(sqlite3* db, const char* sql, const QVariantList& params) {
    QList<qint64> r;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    for (int i = 0; i < params.size(); ++i) {
        // b dies at the end of each pass, before the statement runs, so the text is bound with
        // SQLITE_TRANSIENT, which makes SQLite keep its own copy.
        const QByteArray b = params.at(i).toString().toUtf8();
        if (params.at(i).typeId() == QMetaType::QString)
            sqlite3_bind_text(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_int64(st, i + 1, params.at(i).toLongLong());
    }
    while (sqlite3_step(st) == SQLITE_ROW)
        r << sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return r;
}

// First column of the first row. No row and a NULL both give an empty string, which is how main
// notices that min() and max() found no tickets. Parameters are bound as integers only.
QString Texto(sqlite3* db, const char* sql, const QVariantList& params) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    for (int i = 0; i < params.size(); ++i)
        sqlite3_bind_int64(st, i + 1, params.at(i).toLongLong());
    QString r;
    if (sqlite3_step(st) == SQLITE_ROW)
        r = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    // Frees the buffer behind sqlite3_column_text, so the text must already be copied into r.
    sqlite3_finalize(st);
    return r;
}

// IDs 3, 7 and 7 give "3,7,7": duplicates stay, which does not repeat rows in an IN condition. An
// empty list gives "in ()", which SQLite accepts and which matches nothing.
QString ListaIN(const QList<qint64>& ids) {
    QStringList l;
    for (qint64 i : ids)
        l << QString::number(i);
    return l.join(QLatin1Char(','));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // At least one round, because Medir divides by this number.
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir tmp;
    const QString arg2 = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    bool ehEscala = false;
    // The second argument is a scale if it reads as a whole number and a path otherwise: "10" is a
    // scale, "V2.db3" a file. An empty argument leaves ehEscala false, so the next condition tests
    // for both.
    const int escala = arg2.isEmpty() ? 1 : arg2.toInt(&ehEscala);
    QString arquivo = arg2;
    if (arg2.isEmpty() || ehEscala) {
        arquivo = tmp.filePath(QStringLiteral("V2.db3"));
        const bench::TVolumes v = bench::VolumesEmEscala(escala);
        QElapsedTimer g;
        g.start();
        bench::GeraBaseGrande(arquivo, v);
        std::printf("data set written in %.1f s\n", g.elapsed() / 1000.0);
    }
    // Declared before the databases that refer to it, so it is destroyed after them.
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    {
        // The server's indexes, as at its start.
        orm::Database db(arquivo, *modelo);
        // The block closes this connection before the read-only one opens. A file given on the
        // command line also gains the tables and indexes it lacks, so both sides are measured with
        // the same indexes.
        db.open();
        db.createMissingTables();
        CriaIndices(db);
    }

    // The choices: customer 2 (5,000 tickets) over the period of all its tickets, its first
    // ticket, the protocol of that ticket.
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(arquivo.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(arquivo));
        return 1;
    }
    const QString primeiro = Texto(h, "select min(Atualizado_EM) from Tickets where ID_Cliente=2", {});
    const QString ultimo = Texto(h, "select max(Atualizado_EM) from Tickets where ID_Cliente=2", {});
    // min() and max() return a row even when nothing matches, with NULL in it, so the test is on
    // the text and not on the presence of a row.
    if (primeiro.isEmpty() || ultimo.isEmpty()) {
        std::fprintf(stderr, "customer 2 has no tickets in %s\n", qPrintable(arquivo));
        return 1;
    }
    // Only the day is kept. The hand-written statement and the plain select both rebuild their
    // bounds with InicioDoDia and FimDoDia, so they ask for the same interval.
    const QDate inicio = SQLParaData(primeiro).date();
    const QDate fim = SQLParaData(ultimo).date();
    const qint64 caso =
        Coluna(h, "select ID from Tickets where ID_Cliente=2 order by ID limit 1", {}).value(0);
    const QString protocolo = Texto(h, "select Protocolo from Tickets where ID=?", {caso});
    // Drops the first and last character, the braces in a protocol such as {1900.12}, leaving
    // 1900.12 as the search text.
    const QString busca = protocolo.mid(1, protocolo.size() - 2);
    std::printf("customer 2: period %s to %s; case %lld (%s)\n", qPrintable(inicio.toString(Qt::ISODate)),
                qPrintable(fim.toString(Qt::ISODate)), caso, qPrintable(protocolo));

    // Hand-written statements on the file.
    qint64 n1 = 0, n2 = 0, n3 = 0;
    const double m1 = Medir(
        rodadas,
        [&] {
            return bench::PassaLinhas(
                h,
                "select ID,Protocolo,Assunto,Atualizado_EM,ID_Atendente,Tipo,ID_Caixa from Tickets "
                "where ID_Cliente=? and Atualizado_EM between ? and ?",
                {qint64(2), InicioDoDia(inicio), FimDoDia(fim)});
        },
        &n1);
    const double m2 = Medir(
        rodadas,
        [&] {
            // The IDs are read first to drive one history query per item. They are not added to n,
            // which counts item rows plus history rows: 3 items with 2 history rows each give 9.
            const QList<qint64> itens = Coluna(h, "select ID from TicketsItem where ID_Ticket=?", {caso});
            qint64 n = bench::PassaLinhas(
                h,
                "select ID,Cliente,Assunto,Enviado_EM,Localizacao,Definicao,Anexos,Protocolo,Path_Ano,"
                "Path_Mes,Criado_Por from TicketsItem where ID_Ticket=?",
                {caso});
            for (qint64 i : itens)
                n += bench::PassaLinhas(
                    h, "select * from TicketsHistorico where ID_TicketItem=? order by Criado_EM", {i});
            return n;
        },
        &n2);
    const double m3 = Medir(
        rodadas,
        [&] {
            // Follows the search in three steps: tickets whose protocol contains the text, then
            // their customers, then the customers' addresses. n adds up the rows of all three, so
            // one ticket of a customer with one address gives 3.
            const QList<qint64> clientes = Coluna(h, "select ID_Cliente from Tickets where Protocolo like ?",
                                                  {QLatin1Char('%') + busca + QLatin1Char('%')});
            qint64 n = clientes.size();
            const QByteArray in = ListaIN(clientes).toUtf8();
            // The joined statement is a temporary that lives until the call returns, so its
            // constData() pointer holds for the whole of PassaLinhas.
            n += bench::PassaLinhas(
                h, ("select ID,Nome,RazaoSocial from Clientes where ID in (" + in + ")").constData(), {});
            n += bench::PassaLinhas(
                h,
                ("select ID,ID_Cliente,Email from ClientesEmails where ID_Cliente in (" + in + ")")
                    .constData(),
                {});
            return n;
        },
        &n3);
    // The hand-written side is finished here; its connection is closed before the service opens
    // the file.
    sqlite3_close(h);

    // The same over the HTTP service.
    orm::Database db(arquivo, *modelo);
    db.open();
    bench::TServicoBench servico(db, *modelo);
    if (!servico.Inicia(1, true))
        return 1;
    TSessaoCliente& sessao = servico.Sessao;

    qint64 c1 = 0, c2 = 0, c3 = 0, c0 = 0;
    // The service alone: the same select over HTTP, no screen logic.
    const double r0 = Medir(
        rodadas,
        [&] {
            auto t = servico.Cliente().select(
                TSQLTickets::Def(),
                {QStringLiteral("ID"), QStringLiteral("Protocolo"), QStringLiteral("Assunto"),
                 QStringLiteral("Atualizado_EM"), QStringLiteral("ID_Atendente"), QStringLiteral("Tipo"),
                 QStringLiteral("ID_Caixa")},
                QStringLiteral("ID_Cliente=? and Atualizado_EM between ? and ?"),
                {qint64(2), InicioDoDia(inicio), FimDoDia(fim)});
            return t ? qint64(t->rowCount()) : 0;
        },
        &c0);
    const double r1 = Medir(
        rodadas,
        [&] {
            // A new object each round, so no list loaded by an earlier round is reused.
            TTicketsLogica l(sessao);
            l.IDCliente = 2;
            l.Tipos = {false, false, false, false};
            l.Inicio = inicio;
            l.Fim = fim;
            l.AbreTickets();
            return qint64(l.Casos().size());
        },
        &c1);
    // The case is found once; each round focuses it, which reads its items and their history (as
    // the hand-written statements do, given the case).
    TTicketsLogica l2(sessao);
    l2.Protocolo = protocolo;
    // Also guards the rounds below, which focus index 0 and need at least one case in the list.
    if (!l2.AbreTickets() || l2.Casos().isEmpty()) {
        std::fprintf(stderr, "case %s not found over the service\n", qPrintable(protocolo));
        return 1;
    }
    // n adds 1 for each item that has history, not its number of history rows. With 3 items of 2
    // history rows each it gives 6 against 9 on the hand-written side, so the report compares
    // times here and not rows per second.
    const double r2 = Medir(
        rodadas,
        [&] {
            TTicketsLogica& l = l2;
            l.SetaFoco(0);
            qint64 n = l.Itens().size();
            for (int i = 0; i < l.Itens().size(); ++i) {
                l.SetaFocoItem(i);
                n += l.HistoricoItem().isEmpty() ? 0 : 1;
            }
            return n;
        },
        &c2);
    // Each customer adds 2 plus its addresses, so one customer with one address gives 3, the same
    // as the hand-written count when a single ticket matches.
    const double r3 = Medir(
        rodadas,
        [&] {
            const auto r = PesquisaClientes(sessao, cpProtocolo, busca, false);
            qint64 n = r.size();
            for (const auto& c : r)
                n += 1 + c.Emails.size();
            return n;
        },
        &c3);

    // Compares rows per second. 5,000 rows in 40 ms are 125,000 rows/s; against 5,000 rows in 10
    // ms, or 500,000 rows/s, that is 0.25 and prints "ok".
    const auto linha = [](const char* nome, qint64 linhas, double tempo, qint64 linhasSql, double tempoSql) {
        const double taxa = linhas / tempo, taxaSql = linhasSql / tempoSql;
        std::printf("%-34s %7lld rows %9.1f ms %10.0f rows/s | SQLite %7lld rows %8.1f ms %10.0f rows/s | "
                    "%.2f of SQLite (goal >= 0.2) %s\n",
                    nome, linhas, tempo * 1000, taxa, linhasSql, tempoSql * 1000, taxaSql, taxa / taxaSql,
                    taxa / taxaSql >= 0.2 ? "ok" : "BELOW");
    };
    // Time per operation compared directly (rows differ only by what each side counts).
    std::printf("rounds: %d\n", rodadas);
    linha("cases of customer 2 (5,000)", c1, r1, n1, m1);
    // Set against the same n1 and m1 as the line above, since both read the rows of that one
    // statement.
    linha("  (the service's select alone)", c0, r0, n1, m1);
    // SQLite's time over the service's: 2 ms against 8 ms prints 0.25, so higher is better, as in
    // the lines above.
    std::printf("%-34s %.1f ms vs SQLite %.1f ms: %.2f of SQLite\n", "items and history of one case",
                r2 * 1000, m2 * 1000, m2 / r2);
    std::printf("%-34s %.1f ms vs SQLite %.1f ms: %.2f of SQLite\n", "picker protocol search", r3 * 1000,
                m3 * 1000, m3 / r3);
    (void)c2;
    (void)c3;
    // A result below the goal is only printed; the exit code stays 0. Only setup failures return
    // 1.
    return 0;
}
