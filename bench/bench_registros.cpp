// Record operations against hand-written SQLite statements on the same file and settings:
// inserts and loads by ID of ticket items, printed as rates and ratios; then autocommit inserts
// with the WAL journal and synchronous NORMAL beside the rollback journal with synchronous OFF.
//
//   build/bench/bench_registros [rows]
#include "model/dbModelo.h"
#include "model/dbTickets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

// Times the record layer against raw SQLite on the same rows. One filler turns a row number into a
// ticket item, and both runs use it: one inserts and loads through the records, the other through
// two prepared statements kept in a small struct. A run starts on a fresh file, inserts n rows and
// then reads IDs 1 to n, so its second half depends on the first. main prints the rates and their
// ratio, then repeats the record run under two journal settings.
void Preenche(TSQLTicketsItem& i, int n) {
    i.TicketItem_Pai = n - 1;
    i.Cliente = QStringLiteral("Cliente %1 <cliente%1@exemplo.com.br>").arg(n);
    i.ID_Ticket = n / 3 + 1;
    i.ID_Atendente = n % 7;
    i.ID_Caixa = n % 5 + 1;
    i.ID_Cliente = n % 97;
    i.Para = QStringLiteral("suporte@exemplo.com.br");
    i.CopiaCarbono = QString();
    i.CopiaOculta = QString();
    i.Status = tisNormal;
    i.Definicao = tidNormal;
    i.Criado_EM = orm::nowDayCount();
    i.Criado_Por = tioExterno;
    i.Enviado_EM = 0;
    i.Localizacao = tilEntrada;
    // The row number goes in base 36, zero-padded to at least four digits and upper-cased: n =
    // 20000 gives {1900.0FFK}.
    i.SetProtocolo(QStringLiteral("{1900.%1}").arg(n, 4, 36, QLatin1Char('0')).toUpper());
    i.Assunto = QStringLiteral("Pedido número %1 com acentuação").arg(n);
    i.Tamanho = 1024.0 + n;
    i.Comentario = QString();
    i.Anexos = QStringLiteral("nota.pdf");
    i.SetPath_Ano(QStringLiteral("2026"));
    i.SetPath_Mes(QStringLiteral("Dezembro"));
    i.UIDL = QStringLiteral("UIDL-%1-abcdef").arg(n);
    i.LidoPor = QStringLiteral(".1.2.");
    i.Prioridade = tipNormal;
    i.SituacaoAuditoria = tisaLiberado;
    i.ID_Categoria = 0;
    i.FechadoManualmente = false;
}

// The same row through one prepared statement written by hand for this table.
struct Manual {
    sqlite3* db = nullptr;
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* sel = nullptr;
    // Columns in the order of the table definition. The SQL is built from this list, but insere
    // and carrega count positions by hand in the same order, so a column added or moved in the
    // record must be changed in both.
    std::vector<const orm::FieldDef*> cols;

    explicit Manual(sqlite3* d) : db(d), cols(TSQLTicketsItem::Def().columns()) {
        QString names, marks, list;
        for (const orm::FieldDef* f : cols) {
            names += (names.isEmpty() ? "" : ",") + f->name;
            marks += marks.isEmpty() ? "?" : ",?";
        }
        const QByteArray i =
            QStringLiteral("INSERT INTO TicketsItem (%1) VALUES (%2)").arg(names, marks).toUtf8();
        const QByteArray s = QStringLiteral("SELECT ID,%1 FROM TicketsItem WHERE ID=?").arg(names).toUtf8();
        sqlite3_prepare_v2(db, i.constData(), -1, &ins, nullptr);
        sqlite3_prepare_v2(db, s.constData(), -1, &sel, nullptr);
    }
    // Has to run while the connection is open. MedeManual declares the struct after its lock, so
    // this also runs under the mutex.
    ~Manual() {
        sqlite3_finalize(ins);
        sqlite3_finalize(sel);
    }
    static void text(sqlite3_stmt* s, int c, const QString& v) {
        const QByteArray b = v.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once; the UTF-8 buffer dies on return,
        // before the statement is stepped.
        sqlite3_bind_text(s, c, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    // SQLite's pointer lasts only until the next step or reset, so the text is copied here. An SQL
    // NULL arrives as a null pointer with length 0 and gives an empty string.
    static QString col(sqlite3_stmt* s, int c) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                 sqlite3_column_bytes(s, c));
    }
    // Binds 31 values by position, from 1 as SQLite numbers its parameters. A swapped pair would
    // still run and put values in the wrong columns. Returns the new row's ID, or 0 when the
    // insert fails.
    qint64 insere(const TSQLTicketsItem& i) {
        int c = 1;
        sqlite3_bind_int(ins, c++, i.TicketItem_Pai);
        text(ins, c++, i.Cliente);
        sqlite3_bind_int(ins, c++, i.ID_Ticket);
        sqlite3_bind_int(ins, c++, i.ID_Atendente);
        sqlite3_bind_int(ins, c++, i.ID_Caixa);
        sqlite3_bind_int(ins, c++, i.ID_Cliente);
        text(ins, c++, i.Para);
        text(ins, c++, i.CopiaCarbono);
        text(ins, c++, i.CopiaOculta);
        sqlite3_bind_int(ins, c++, i.Status);
        sqlite3_bind_int(ins, c++, i.Definicao);
        // Day counts are stored as ISO text; carrega turns them back with isoToDayCount.
        text(ins, c++, orm::dayCountToIso(i.Criado_EM));
        sqlite3_bind_int(ins, c++, i.Criado_Por);
        text(ins, c++, orm::dayCountToIso(i.Enviado_EM));
        sqlite3_bind_int(ins, c++, i.Localizacao);
        text(ins, c++, i.Protocolo());
        text(ins, c++, i.Assunto);
        sqlite3_bind_double(ins, c++, i.Tamanho);
        text(ins, c++, i.Comentario);
        text(ins, c++, i.Anexos);
        text(ins, c++, i.Path_Ano());
        text(ins, c++, i.Path_Mes());
        text(ins, c++, i.Path_Completo());
        text(ins, c++, i.UIDL);
        text(ins, c++, i.LidoPor);
        sqlite3_bind_int(ins, c++, i.Prioridade);
        sqlite3_bind_int(ins, c++, i.SituacaoAuditoria);
        sqlite3_bind_int(ins, c++, i.ID_Categoria);
        sqlite3_bind_int(ins, c++, i.FechadoManualmente);
        text(ins, c++, i.MessageID);
        text(ins, c++, i.Referencias);
        const int rc = sqlite3_step(ins);
        // The reset readies the statement for the next row's binds. The row ID is read only after
        // SQLITE_DONE, because after a failure it would still be that of an earlier insert.
        sqlite3_reset(ins);
        return rc == SQLITE_DONE ? sqlite3_last_insert_rowid(db) : 0;
    }
    // Returns false and leaves the item untouched when no row has the ID. Result columns count
    // from 0, unlike parameters, with ID at 0 and the definition's columns after it.
    bool carrega(TSQLTicketsItem& i, qint64 id) {
        sqlite3_bind_int64(sel, 1, id);
        const bool ok = sqlite3_step(sel) == SQLITE_ROW;
        if (ok) {
            int c = 0;
            i.ID = sqlite3_column_int64(sel, c++);
            i.TicketItem_Pai = sqlite3_column_int(sel, c++);
            i.Cliente = col(sel, c++);
            i.ID_Ticket = sqlite3_column_int(sel, c++);
            i.ID_Atendente = sqlite3_column_int(sel, c++);
            i.ID_Caixa = sqlite3_column_int(sel, c++);
            i.ID_Cliente = sqlite3_column_int(sel, c++);
            i.Para = col(sel, c++);
            i.CopiaCarbono = col(sel, c++);
            i.CopiaOculta = col(sel, c++);
            i.Status = TTicketItemStatus(sqlite3_column_int(sel, c++));
            i.Definicao = TTicketItemDefinicao(sqlite3_column_int(sel, c++));
            i.Criado_EM = orm::isoToDayCount(col(sel, c++));
            i.Criado_Por = TTicketItemOrigem(sqlite3_column_int(sel, c++));
            i.Enviado_EM = orm::isoToDayCount(col(sel, c++));
            i.Localizacao = TTicketItemLocalizacao(sqlite3_column_int(sel, c++));
            i.SetProtocolo(col(sel, c++));
            i.Assunto = col(sel, c++);
            i.Tamanho = sqlite3_column_double(sel, c++);
            i.Comentario = col(sel, c++);
            i.Anexos = col(sel, c++);
            i.SetPath_Ano(col(sel, c++));
            i.SetPath_Mes(col(sel, c++));
            c++; // Path_Completo is recomputed
            i.UIDL = col(sel, c++);
            i.LidoPor = col(sel, c++);
            i.Prioridade = TTicketItemPrioridade(sqlite3_column_int(sel, c++));
            i.SituacaoAuditoria = TTicketItemSituacaoAuditoria(sqlite3_column_int(sel, c++));
            i.ID_Categoria = sqlite3_column_int(sel, c++);
            i.FechadoManualmente = sqlite3_column_int(sel, c++) != 0;
            i.MessageID = col(sel, c++);
            i.Referencias = col(sel, c++);
        }
        // Done on both outcomes, since SQLite refuses to bind to a statement that still stands on
        // a row. The strings were already copied by col.
        sqlite3_reset(sel);
        return ok;
    }
};

// 20000 rows in 500,000,000 ns give 40000 per second. The 1e9 turns the product into a double, so
// a large n does not overflow int; a zero time gives 0.
double Taxa(int n, qint64 ns) {
    return ns > 0 ? n * 1e9 / double(ns) : 0.0;
}

struct Medida {
    double insercoes = 0, leituras = 0;
};

Medida MedeRegistros(orm::Database& db, int n) {
    TModuloDadosEmProcesso dm(db);
    // The record calls below take no database argument and rely on this module. It is a local
    // registered by address, so it must be unset before the function returns.
    DefineModuloDados(&dm);
    Medida m;
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < n; ++k) {
        TSQLTicketsItem i;
        Preenche(i, k);
        i.Insere(true, false);
    }
    m.insercoes = Taxa(n, t.nsecsElapsed());
    t.restart();
    // Doubles as a check: Preenche sets ID_Ticket to at least 1, so a zero total means nothing was
    // read. The total grows as about n * n / 6, some 6.7 billion for 200000 rows, hence 64 bits.
    qint64 soma = 0;
    // Loads start at 1 because SQLite numbers the rows of an empty table from 1; rows left from an
    // earlier run would break the match.
    for (int k = 1; k <= n; ++k)
        soma += TSQLTicketsItem::CriaEPopula(qint64(k))->ID_Ticket;
    m.leituras = Taxa(n, t.nsecsElapsed());
    DefineModuloDados(nullptr);
    if (soma == 0)
        std::printf("(nenhuma linha lida)\n");
    return m;
}

Medida MedeManual(orm::Database& db, int n) {
    // Held for the whole run, because the statements work on the connection's raw handle.
    std::lock_guard lock(db.mutex());
    Manual man(db.handle());
    Medida m;
    QElapsedTimer t;
    // Started once the statements are prepared, so preparing is not in the rate. Creating and
    // filling the item is timed, as in MedeRegistros.
    t.start();
    for (int k = 0; k < n; ++k) {
        TSQLTicketsItem i;
        Preenche(i, k);
        man.insere(i);
    }
    m.insercoes = Taxa(n, t.nsecsElapsed());
    t.restart();
    qint64 soma = 0;
    for (int k = 1; k <= n; ++k) {
        TSQLTicketsItem i;
        man.carrega(i, k);
        soma += i.ID_Ticket;
    }
    m.leituras = Taxa(n, t.nsecsElapsed());
    if (soma == 0)
        std::printf("(nenhuma linha lida)\n");
    return m;
}

// Runs the whole of MedeRegistros, loads included, and keeps just the insert rate. Every call
// needs a new file, since the loads expect IDs from 1.
double InsercoesAutocommit(const QString& arquivo, const orm::Model& modelo, orm::Database::Options o,
                           int n) {
    orm::Database db(arquivo, modelo, o);
    db.open();
    db.createMissingTables();
    return MedeRegistros(db, n).insercoes;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // An argument of 50 gives 100 rows, and so does one that is not a number, which atoi reads as
    // 0.
    const int n = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    QTemporaryDir tmp;
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());

    Medida reg, man;
    {
        orm::Database db(tmp.filePath("registros.db3"), *modelo);
        db.open();
        db.createMissingTables();
        reg = MedeRegistros(db, n);
    }
    {
        orm::Database db(tmp.filePath("manual.db3"), *modelo);
        db.open();
        db.createMissingTables();
        man = MedeManual(db, n);
    }
    std::printf("TSQLTicketsItem, %d linhas, WAL + synchronous NORMAL, autocommit\n", n);
    std::printf("  inserção:      registros %9.0f/s   manual %9.0f/s   razão %.2f (meta >= 0.50)\n",
                reg.insercoes, man.insercoes, reg.insercoes / man.insercoes);
    std::printf("  leitura por ID: registros %9.0f/s   manual %9.0f/s   razão %.2f (meta >= 0.50)\n",
                reg.leituras, man.leituras, reg.leituras / man.leituras);

    orm::Database::Options wal;
    orm::Database::Options rollback;
    rollback.walJournal = false;
    rollback.synchronous = orm::Database::Options::Sync::Off;
    const double a = InsercoesAutocommit(tmp.filePath("wal.db3"), *modelo, wal, n);
    const double b = InsercoesAutocommit(tmp.filePath("rollback.db3"), *modelo, rollback, n);
    std::printf("Inserções autocommit pelos registros:\n");
    std::printf("  WAL + synchronous NORMAL:        %9.0f/s\n", a);
    std::printf("  rollback + synchronous OFF:      %9.0f/s   (WAL/rollback %.2f)\n", b, a / b);
    std::fflush(stdout);
    return 0;
}
