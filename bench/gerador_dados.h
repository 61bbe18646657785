// The large data set of the client's benchmarks, written straight into a SQLite file with the
// server's schema (its tables and indexes) before the server starts; the server adds its triggers
// and the Admin service account when it opens the file.
//
// What it holds (defaults of TVolumes):
// - 40 mailboxes "Caixa 01".."Caixa 40" (caixaNN@empresa.com.br), POP3 and SMTP switched off.
// - 50 users: ID 1 "ADMIN" (administrator, group 1), IDs 2..50 "AGENTE02".."AGENTE50" (group 2);
//   every password is TVolumes::Senha. Both groups see and receive every mailbox and hold every
//   right on screens 1..300.
// - 500,000 customers "<first name> <surname> NNNNNN" (accents included), company
//   "Empresa NNNN Ltda", one address each: clienteNNNNNN@dominioK.com.br (pivot row included),
//   Acompanhar on every 1,000th customer.
// - 1,000,000 tickets over the year before TVolumes::Hoje, protocols of GeraProtocolo(ID).
//   Customer 1 has tickets 1..10,000, customer 2 tickets 10,001..15,000; the others are spread
//   over customers 3..500,000. Mailbox 1 takes every ticket whose ID is 1 modulo 20 (50,000
//   tickets with two inbox items each: about 100,000 inbox items); the others are spread over
//   mailboxes 2..40.
// - 3 items per ticket (3,000,000): the customer's message (inbox), the agent's reply (outbox,
//   sent) and the customer's answer (inbox); every 50th ticket's last item is SPAM, every 100th
//   ticket's last item is in the trash, every 200th ticket has its reply as an unsent draft.
//   The sender (Cliente) is written as the monitor writes it: "Name <address>".
//   Odd tickets' items were read by user 2 (LidoPor ".2.").
// - 3 history rows per ticket (3,000,000), one per item, with their pivot rows.
// - 20,000 tasks over the year, spread over the 50 users (IDResponsavel and IDUsuario), some with
//   reminders, overlapping in the busiest week (the week before Hoje holds about 2,000 of them).
#pragma once

#include "base_bench.h"

#include "common/untFuncoesGerais.h"
#include "common/untSenhas.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbModelo.h"
#include "model/dbTarefas.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/orm/Database.h"
#include "platform/orm/DateTime.h"
#include "platform/orm/Fold.h"

#include <QDate>
#include <QDateTime>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace bench {

// Fills a new SQLite file with a large, repeatable data set. GeraBaseGrande lets TBaseBench create
// the schema, closes it, reopens the file through the plain SQLite API and writes table after
// table in one transaction, using one TInsersor per table. Owners, addresses, dates and states are
// computed from the row ID instead of drawn at random, so equal volumes give equal values, and
// helpers such as ClienteDoTicket or EmailDoCliente can tell what a given row holds. The first SQL
// failure throws and ends the run.
struct TVolumes {
    int Caixas = 40;
    int Usuarios = 50;
    qint64 Clientes = 500000;
    qint64 Tickets = 1000000;
    int TicketsCliente1 = 10000;
    int TicketsCliente2 = 5000;
    qint64 Tarefas = 20000;
    QDate Hoje = QDate(2026, 12, 15);
    QString Senha = QStringLiteral("bench");
    bool Progresso = true; // one line on stderr per table
};

// The default volumes with the customers, tickets and tasks divided by scale (at least 1).
inline TVolumes VolumesEmEscala(int escala) {
    // Zero and negative scales count as 1, which leaves the defaults unchanged and avoids a
    // division by zero.
    const int e = std::max(1, escala);
    TVolumes v;
    v.Clientes /= e;
    v.Tickets /= e;
    // Scaled together with Tickets, so customers 1 and 2 keep their share. Scale 10 gives 1,000
    // and 500 of 100,000 tickets, while mailboxes and users keep their number.
    v.TicketsCliente1 /= e;
    v.TicketsCliente2 /= e;
    v.Tarefas /= e;
    return v;
}

namespace detalhe {

using TValor = std::variant<std::monostate, qint64, double, std::string>;

// One prepared INSERT over every column of a table; columns not set in a row keep the record
// class's defaults (0, "" and the zero date, as the ORM writes them).
class TInsersor {
public:
    // Derives the INSERT from the record class's table definition, so a new column there is picked
    // up with its default value. colunas_, padrao_ and linha_ share the same index.
    TInsersor(sqlite3* db, const orm::TableDef& tabela) : db_(db) {
        QStringList nomes, marcas;
        for (const orm::FieldDef* f : tabela.columns()) {
            nomes << f->name;
            marcas << QStringLiteral("?");
            // Dates are stored as text, so they default to an empty string like text columns;
            // every kind other than text, date and float defaults to integer 0.
            padrao_.push_back(f->kind == orm::FieldKind::Text || f->kind == orm::FieldKind::DateTime
                                  ? TValor(std::string())
                              : f->kind == orm::FieldKind::Float ? TValor(0.0)
                                                                 : TValor(qint64(0)));
        }
        colunas_ = nomes;
        // ID is added separately and always comes first. A table with columns Source and Dest
        // gives (ID,Source,Dest) VALUES (?,?,?).
        const QByteArray sql =
            QStringLiteral("INSERT INTO %1 (ID,%2) VALUES (?,%3)")
                .arg(tabela.tableName, nomes.join(QLatin1Char(',')), marcas.join(QLatin1Char(',')))
                .toUtf8();
        // A throw here skips the destructor, but SQLite leaves the statement null when preparing
        // fails, so nothing leaks.
        if (sqlite3_prepare_v2(db_, sql.constData(), -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        linha_ = padrao_;
    }
    // Has to run before the connection closes, since sqlite3_close refuses while statements are
    // open. That is why the inserters live in inner blocks of GeraBaseGrande.
    ~TInsersor() { sqlite3_finalize(stmt_); }
    // A copy would finalise the same statement twice.
    TInsersor(const TInsersor&) = delete;
    TInsersor& operator=(const TInsersor&) = delete;

    // The column's position; an unknown name is a fault of the generator.
    int Coluna(const char* nome) const {
        // A linear scan that ignores case. Callers look positions up once before their row loops
        // and keep the integers.
        for (int i = 0; i < colunas_.size(); ++i)
            if (colunas_.at(i).compare(QLatin1String(nome), Qt::CaseInsensitive) == 0)
                return i;
        throw std::runtime_error(std::string("unknown column ") + nome);
    }
    // Stores a value for the next row only. coluna must come from Coluna of this same inserter, as
    // the index is not checked.
    void Define(int coluna, qint64 v) { linha_[coluna] = v; }
    // Without this overload a plain int would be ambiguous between the 64-bit, bool and double
    // versions.
    void Define(int coluna, int v) { linha_[coluna] = qint64(v); }
    // A bare const char* would also land here, because its conversion to bool ranks ahead of one
    // to a string class. Wrap literals in QString or std::string before passing them.
    void Define(int coluna, bool v) { linha_[coluna] = qint64(v ? 1 : 0); }
    void Define(int coluna, double v) { linha_[coluna] = v; }
    void Define(int coluna, const QString& v) { linha_[coluna] = v.toStdString(); }
    void Define(int coluna, std::string v) { linha_[coluna] = std::move(v); }

    // Writes the pending row under the given ID and then clears it for the next. IDs are chosen by
    // the caller and must be unique within the table.
    void Insere(qint64 id) {
        sqlite3_bind_int64(stmt_, 1, id);
        for (size_t i = 0; i < linha_.size(); ++i) {
            // SQLite numbers parameters from 1 and the first is the ID, so column 0 is bound to
            // parameter 2.
            const int p = int(i) + 2;
            if (const auto* n = std::get_if<qint64>(&linha_[i]))
                sqlite3_bind_int64(stmt_, p, *n);
            else if (const auto* d = std::get_if<double>(&linha_[i]))
                sqlite3_bind_double(stmt_, p, *d);
            else if (const auto* s = std::get_if<std::string>(&linha_[i]))
                sqlite3_bind_text(stmt_, p, s->data(), int(s->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(stmt_, p);
        }
        if (sqlite3_step(stmt_) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        // A statement that has been stepped must be reset before it accepts new bindings.
        sqlite3_reset(stmt_);
        // Returns every column to its default, so a value set for one row cannot leak into the
        // next. The row loops rely on this when they set a column only under a condition.
        linha_ = padrao_;
    }

private:
    // Borrowed: the connection belongs to GeraBaseGrande and must outlive the inserter.
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    QStringList colunas_;
    std::vector<TValor> padrao_;
    std::vector<TValor> linha_;
};

// Fixed width and no zone suffix, so comparing the texts also orders the times. Ticket 1 gets
// 2025-12-15T08:00:31 with the default Hoje.
inline std::string Iso(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
}

// Runs one or more statements separated by semicolons and stops at the first that fails. The
// message is copied before SQLite's buffer is freed, because the exception outlives it.
inline void Executa(sqlite3* db, const char* sql) {
    char* erro = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &erro) != SQLITE_OK) {
        const std::string texto = erro ? erro : "sqlite error";
        sqlite3_free(erro);
        throw std::runtime_error(texto);
    }
}

// Indexed from 0, so callers subtract 1 from the month number. The names become part of the stored
// path.
inline const QStringList& Meses() {
    static const QStringList meses = {
        QStringLiteral("Janeiro"), QStringLiteral("Fevereiro"), QStringLiteral("Março"),
        QStringLiteral("Abril"),   QStringLiteral("Maio"),      QStringLiteral("Junho"),
        QStringLiteral("Julho"),   QStringLiteral("Agosto"),    QStringLiteral("Setembro"),
        QStringLiteral("Outubro"), QStringLiteral("Novembro"),  QStringLiteral("Dezembro")};
    return meses;
}

inline void Passo(const TVolumes& v, const char* texto) {
    if (v.Progresso)
        std::fprintf(stderr, "  gerador: %s\n", texto);
}

} // namespace detalhe

// The customer of ticket ID t (1-based), as laid out above.
inline qint64 ClienteDoTicket(const TVolumes& v, qint64 t) {
    // The first tickets go to customers 1 and 2 in two consecutive blocks, which gives both a long
    // history at known IDs.
    if (t <= v.TicketsCliente1)
        return 1;
    if (t <= v.TicketsCliente1 + v.TicketsCliente2)
        return 2;
    // Spreads the remaining tickets over customers 3 to Clientes, so Clientes must be greater than
    // 2. Ticket 15,001 gives 118,792,919, whose remainder by 499,998 is 293,393, hence customer
    // 293,396. With the default volumes 7919 shares no factor with the modulus, so each of these
    // customers receives one or two tickets.
    return 3 + (t * 7919) % (v.Clientes - 2);
}

// The mailbox of ticket ID t.
inline int CaixaDoTicket(const TVolumes& v, qint64 t) {
    // Every other ticket takes its mailbox from its block of twenty: ticket 21 goes to mailbox 1,
    // ticket 22 to mailbox 3 and ticket 40 to mailbox 4. The modulus needs at least two mailboxes.
    return t % 20 == 1 ? 1 : 2 + int((t / 20) % (v.Caixas - 1));
}

// The e-mail address of customer c.
inline QString EmailDoCliente(qint64 c) {
    return QStringLiteral("cliente%1@dominio%2.com.br").arg(c, 6, 10, QLatin1Char('0')).arg(c % 97);
}

// The name of customer c: "<first name> <surname> NNNNNN".
inline QString NomeDoCliente(qint64 c) {
    // The first name changes with each customer and the surname after every 14, giving 168 pairs
    // before they repeat; the number keeps names distinct. Customer 15 is "João Souza 000015".
    static const char* nomes[] = {"Ana",  "João",    "Maria",  "José",     "Antônio", "Francisca", "Márcia",
                                  "Luís", "Cláudia", "Sérgio", "Patrícia", "Fábio",   "Letícia",   "André"};
    static const char* sobrenomes[] = {"Silva",     "Souza",     "Conceição", "Araújo",
                                       "Gonçalves", "Lima",      "Brandão",   "Pereira",
                                       "Simões",    "Magalhães", "Ribeiro",   "Assunção"};
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromUtf8(nomes[c % 14]), QString::fromUtf8(sobrenomes[(c / 14) % 12]))
        .arg(c, 6, 10, QLatin1Char('0'));
}

// Writes the data set into Arquivo (replaced when it exists).
inline void GeraBaseGrande(const QString& Arquivo, const TVolumes& v = {}) {
    using namespace detalhe;
    // The side files go too, since a leftover write-ahead log must not be paired with the new
    // database.
    for (const char* resto : {"", "-wal", "-shm"})
        QFile::remove(Arquivo + QString::fromLatin1(resto));
    {
        // The server's tables and indexes.
        TBaseBench base(Arquivo, ComIndices);
        // Closed before the connection below opens, so no second connection holds the file while
        // the journal mode changes.
        base.Banco.close();
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(Arquivo).constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + Arquivo.toStdString());
    // The indexes on fold(column) need the function to write.
    orm::registerFold(db);
    // Closes the connection on every way out, exceptions included. Inserters in the inner blocks
    // are destroyed first, so no statement is still open by then.
    struct Fecha {
        sqlite3* db;
        ~Fecha() { sqlite3_close(db); }
    } fecha{db};
    Executa(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-200000; BEGIN");

    const QDateTime inicio(v.Hoje.addYears(-1), QTime(8, 0));
    // Used as the modulus for start times so that they stay between inicio and 18:00 on Hoje. With
    // the same UTC offset at both ends it is 365 days and 10 hours, or 31,572,000 seconds.
    const qint64 segundosAno = inicio.secsTo(QDateTime(v.Hoje, QTime(18, 0)));

    detalhe::Passo(v, "caixas, grupos, usuarios");
    {
        TInsersor ins(db, TSQLCaixas::Def());
        const int nome = ins.Coluna("Nome"), email = ins.Coluna("Email"),
                  resposta = ins.Coluna("Email_Resposta");
        for (int c = 1; c <= v.Caixas; ++c) {
            ins.Define(nome, QStringLiteral("Caixa %1").arg(c, 2, 10, QLatin1Char('0')));
            const QString endereco = QStringLiteral("caixa%1@empresa.com.br").arg(c, 2, 10, QLatin1Char('0'));
            ins.Define(email, endereco);
            ins.Define(resposta, endereco);
            ins.Insere(c);
        }
    }
    {
        // Builds ".1.2.3." and so on. With a dot on both sides of every number, a search for ".1."
        // does not match mailbox 11.
        QString todas = QStringLiteral(".");
        for (int c = 1; c <= v.Caixas; ++c)
            todas += QString::number(c) + QLatin1Char('.');
        QString telas;
        for (int t = 1; t <= 300; ++t)
            telas += QStringLiteral("<%1@1111>").arg(t);
        TInsersor ins(db, TSQLGruposAcesso::Def());
        const int nome = ins.Coluna("Nome"), acessa = ins.Coluna("AcessaCaixas"),
                  recebe = ins.Coluna("RecebeCaixas"), colTelas = ins.Coluna("AcessaTelas");
        const char* nomes[] = {"Administradores", "Atendentes"};
        for (int g = 1; g <= 2; ++g) {
            ins.Define(nome, std::string(nomes[g - 1]));
            ins.Define(acessa, todas);
            ins.Define(recebe, todas);
            ins.Define(colTelas, telas);
            // Both groups receive the same rights. Looking the columns up inside the loop costs
            // little here, as only two rows are written.
            for (const char* flag :
                 {"AcessaConfigGlobal", "Clientes_AcessaAtendimento", "Emails_PodeDesignar",
                  "Emails_PodeLimparSPAM", "Emails_PodeLimparLixeira"})
                ins.Define(ins.Coluna(flag), true);
            ins.Insere(g);
        }
    }
    {
        // Computed once and shared by every user, so the cost of hashing is not repeated for each
        // row.
        const QString hash = GeraHashSenha(v.Senha);
        TInsersor ins(db, TSQLUsuarios::Def());
        const int login = ins.Coluna("Login"), nome = ins.Coluna("Nome"), senha = ins.Coluna("Senha"),
                  admin = ins.Coluna("Administrador"), grupo = ins.Coluna("IDGrupo");
        for (int u = 1; u <= v.Usuarios; ++u) {
            ins.Define(login, u == 1 ? QStringLiteral("ADMIN")
                                     : QStringLiteral("AGENTE%1").arg(u, 2, 10, QLatin1Char('0')));
            ins.Define(nome, u == 1 ? QStringLiteral("Administrador") : QStringLiteral("Agente %1").arg(u));
            ins.Define(senha, hash);
            ins.Define(admin, u == 1);
            ins.Define(grupo, u == 1 ? 1 : 2);
            ins.Insere(u);
        }
    }

    detalhe::Passo(v, "clientes");
    {
        TInsersor cli(db, TSQLClientes::Def());
        TInsersor ema(db, TSQLClientesEmails::Def());
        TInsersor piv(db, TSQLClientesEmailsPivot::Def());
        const int nome = cli.Coluna("Nome"), razao = cli.Coluna("RazaoSocial"), doc = cli.Coluna("Documento"),
                  cadastro = cli.Coluna("DataCadastro"), acompanhar = cli.Coluna("Acompanhar");
        const int eCliente = ema.Coluna("ID_Cliente"), eEmail = ema.Coluna("Email");
        const int pSource = piv.Coluna("Source"), pDest = piv.Coluna("Dest");
        for (qint64 c = 1; c <= v.Clientes; ++c) {
            cli.Define(nome, NomeDoCliente(c));
            cli.Define(razao, QStringLiteral("Empresa %1 Ltda").arg(c % 5000, 4, 10, QLatin1Char('0')));
            // Adding a multiple of 7 to an eleven-digit base keeps each document number distinct
            // and eleven digits long; customer 1 gets 10000000007.
            cli.Define(doc, QStringLiteral("%1").arg(10000000000LL + c * 7, 11, 10, QLatin1Char('0')));
            cli.Define(cadastro, Iso(inicio.addSecs((c * 61) % segundosAno)));
            cli.Define(acompanhar, c % 1000 == 0);
            cli.Insere(c);
            // With a single address per customer, the address row reuses the customer's ID. The
            // pivot row therefore has the same number as its ID, Source and Dest.
            ema.Define(eCliente, c);
            ema.Define(eEmail, EmailDoCliente(c));
            ema.Insere(c);
            piv.Define(pSource, c);
            piv.Define(pDest, c);
            piv.Insere(c);
        }
    }

    detalhe::Passo(v, "tickets, itens, historico");
    {
        TInsersor tic(db, TSQLTickets::Def());
        TInsersor ite(db, TSQLTicketsItem::Def());
        TInsersor his(db, TSQLTicketsHistorico::Def());
        TInsersor pItem(db, TSQLTicketsItemPivot::Def());
        TInsersor pHist(db, TSQLTicketsHistoricoPivot::Def());
        const int tProt = tic.Coluna("Protocolo"), tTipo = tic.Coluna("Tipo"),
                  tCaixa = tic.Coluna("ID_Caixa"), tAtend = tic.Coluna("ID_Atendente"),
                  tCli = tic.Coluna("ID_Cliente"), tCriado = tic.Coluna("Criado_EM"),
                  tAtual = tic.Coluna("Atualizado_EM"), tAssunto = tic.Coluna("Assunto"),
                  tStatus = tic.Coluna("Status");
        const int iPai = ite.Coluna("TicketItem_Pai"), iCliTexto = ite.Coluna("Cliente"),
                  iTicket = ite.Coluna("ID_Ticket"), iAtend = ite.Coluna("ID_Atendente"),
                  iCaixa = ite.Coluna("ID_Caixa"), iCli = ite.Coluna("ID_Cliente"),
                  iPara = ite.Coluna("Para"), iDef = ite.Coluna("Definicao"),
                  iCriado = ite.Coluna("Criado_EM"), iPor = ite.Coluna("Criado_Por"),
                  iEnviado = ite.Coluna("Enviado_EM"), iLocal = ite.Coluna("Localizacao"),
                  iProt = ite.Coluna("Protocolo"), iAssunto = ite.Coluna("Assunto"),
                  iTamanho = ite.Coluna("Tamanho"), iAno = ite.Coluna("Path_Ano"),
                  iMes = ite.Coluna("Path_Mes"), iCompleto = ite.Coluna("Path_Completo"),
                  iUidl = ite.Coluna("UIDL"), iLido = ite.Coluna("LidoPor");
        const int hTicket = his.Coluna("ID_Ticket"), hItem = his.Coluna("ID_TicketItem"),
                  hUsuario = his.Coluna("ID_Usuario"), hTipo = his.Coluna("Tipo"),
                  hTexto = his.Coluna("Texto"), hCriado = his.Coluna("Criado_EM");
        const int piS = pItem.Coluna("Source"), piD = pItem.Coluna("Dest");
        const int phS = pHist.Coluna("Source"), phD = pHist.Coluna("Dest");
        static const char* assuntos[] = {"Pedido não entregue",
                                         "Dúvida sobre a fatura",
                                         "Troca de produto",
                                         "Cancelamento de contrato",
                                         "Segunda via do boleto",
                                         "Reclamação: atendimento",
                                         "Orçamento",
                                         "Acesso ao portal"};
        for (qint64 t = 1; t <= v.Tickets; ++t) {
            const qint64 cliente = ClienteDoTicket(v, t);
            const int caixa = CaixaDoTicket(v, t);
            // Cycles over users 2 to Usuarios, so the administrator never owns a ticket: ticket 48
            // goes to user 50 and ticket 49 to user 2.
            const int atendente = 2 + int(t % (v.Usuarios - 1));
            const QDateTime criado = inicio.addSecs((t * 31) % segundosAno);
            const QDate data = v.Hoje.addYears(-1).addDays(((t * 31) % segundosAno) / 86400);
            const QString protocolo = GeraProtocolo(t, data);
            const QString assunto = QString::fromUtf8(assuntos[t % 8]) + QStringLiteral(" nº %1").arg(t);
            const QString email = EmailDoCliente(cliente);
            const QString remetente =
                NomeDoCliente(cliente) + QStringLiteral(" <") + email + QLatin1Char('>');
            const QString ano = QString::number(criado.date().year());
            const QString mes = Meses().at(criado.date().month() - 1);
            // Drops the first and last characters of the protocol before it becomes a folder name
            // in the path.
            const QString meio = protocolo.mid(1, protocolo.size() - 2);
            const QString completo =
                ano + QLatin1Char('/') + mes + QLatin1Char('/') + meio + QLatin1Char('/');

            tic.Define(tProt, protocolo);
            // The two special cases cannot meet, as multiples of 20 are even and IDs that are 1
            // modulo 50 are odd. One ticket in 20 is by phone and one in 50 is a chat.
            tic.Define(tTipo, int(t % 20 == 0 ? ttFone : t % 50 == 1 ? ttChat : ttEmail));
            tic.Define(tCaixa, caixa);
            tic.Define(tAtend, atendente);
            tic.Define(tCli, cliente);
            tic.Define(tCriado, Iso(criado));
            // Two hours after creation, which is exactly the time of the ticket's third item
            // below.
            tic.Define(tAtual, Iso(criado.addSecs(7200)));
            tic.Define(tAssunto, assunto);
            tic.Define(tStatus, int(t % 3 == 0 ? tsFechado : tsAberto));
            tic.Insere(t);

            for (int k = 0; k < 3; ++k) {
                // Gives ticket 2 the items 4, 5 and 6. IDs are consecutive and unique, and the
                // history row and both pivot rows of an item reuse the same number.
                const qint64 item = (t - 1) * 3 + k + 1;
                const bool resposta = k == 1;
                TTicketItemLocalizacao local = resposta ? tilSaida : tilEntrada;
                TTicketItemDefinicao def = tidNormal;
                // The three exceptions never overlap: SPAM and trash apply to the last item under
                // remainders that exclude each other, and drafts apply only to the reply. A
                // trashed item keeps the normal definition; only its location changes.
                if (k == 2 && t % 50 == 0) {
                    local = tilSPAM;
                    def = tidSPAM;
                } else if (k == 2 && t % 100 == 7) {
                    local = tilLixeira;
                } else if (resposta && t % 200 == 3) {
                    local = tilRascunho;
                    def = tidRascunho;
                }
                const QDateTime quando = criado.addSecs(k * 3600);
                // The reply points to the item just before it, the customer's first message;
                // incoming items have no parent.
                ite.Define(iPai, resposta ? item - 1 : qint64(0));
                ite.Define(iCliTexto, remetente);
                ite.Define(iTicket, t);
                ite.Define(iAtend, resposta ? atendente : 0);
                ite.Define(iCaixa, caixa);
                ite.Define(iCli, cliente);
                ite.Define(
                    iPara,
                    resposta ? email
                             : QStringLiteral("caixa%1@empresa.com.br").arg(caixa, 2, 10, QLatin1Char('0')));
                ite.Define(iDef, int(def));
                ite.Define(iCriado, Iso(quando));
                ite.Define(iPor, int(resposta ? tioInterno : tioExterno));
                // Drafts and incoming items leave the sent time at its empty default, restored by
                // the previous Insere.
                if (resposta && def != tidRascunho)
                    ite.Define(iEnviado, Iso(quando.addSecs(60)));
                ite.Define(iLocal, int(local));
                ite.Define(iProt, protocolo);
                ite.Define(iAssunto, k == 0 ? assunto : QStringLiteral("RE: ") + assunto);
                // Sizes range from 2,000 to 41,999; item 1 gets 2,037.
                ite.Define(iTamanho, double(2000 + (item * 37) % 40000));
                ite.Define(iAno, ano);
                ite.Define(iMes, mes);
                ite.Define(iCompleto, completo);
                if (!resposta)
                    ite.Define(iUidl, QStringLiteral("UIDL%1").arg(item));
                ite.Define(iLido, t % 2 ? QStringLiteral(".2.") : QString());
                ite.Insere(item);
                pItem.Define(piS, t);
                pItem.Define(piD, item);
                pItem.Insere(item);

                his.Define(hTicket, t);
                his.Define(hItem, item);
                his.Define(hUsuario, resposta ? atendente : 0);
                // Both customer messages are recorded as thtCriou, but only the first carries a
                // text.
                his.Define(hTipo, int(k == 0 ? thtCriou : resposta ? thtEnviouResposta : thtCriou));
                his.Define(hTexto, k == 0 ? QStringLiteral("Ticket criado") : QString());
                his.Define(hCriado, Iso(quando));
                his.Insere(item);
                pHist.Define(phS, t);
                pHist.Define(phD, item);
                pHist.Insere(item);
            }
        }
    }

    detalhe::Passo(v, "tarefas");
    {
        TInsersor ins(db, TSQLTarefas::Def());
        const int desc = ins.Coluna("Descricao"), usuario = ins.Coluna("IDUsuario"),
                  cliente = ins.Coluna("IDCliente"), resp = ins.Coluna("IDResponsavel"),
                  ini = ins.Coluna("DataInicio"), fim = ins.Coluna("DataTermino"),
                  avisar = ins.Coluna("Avisar"), avisarEm = ins.Coluna("AvisarEm"), cor = ins.Coluna("Cor"),
                  status = ins.Coluna("Status");
        // Start of the busy week, at 08:00. Tasks placed in it begin less than seven days later,
        // so before 08:00 on Hoje.
        const QDateTime semana(v.Hoje.addDays(-7), QTime(8, 0));
        for (qint64 k = 1; k <= v.Tarefas; ++k) {
            // Every 10th task lies in the busiest week; the rest spread over the year.
            const QDateTime comeco = k % 10 == 0 ? semana.addSecs((k * 97) % (7 * 86400))
                                                 : inicio.addSecs((k * 3607) % segundosAno);
            // Users 1 to Usuarios take turns. With 50 users, the tasks whose number is a multiple
            // of 10 fall to users 1, 11, 21, 31 and 41, so the busy week is concentrated on those
            // five and their tasks overlap.
            const int responsavel = 1 + int(k % v.Usuarios);
            ins.Define(desc, QStringLiteral("Retornar ligação %1").arg(k));
            ins.Define(usuario, responsavel);
            ins.Define(cliente, 1 + (k * 131) % v.Clientes);
            ins.Define(resp, responsavel);
            ins.Define(ini, Iso(comeco));
            // Lasts from 30 minutes to 4 hours, in half-hour steps.
            ins.Define(fim, Iso(comeco.addSecs(1800 + (k % 8) * 1800)));
            // Every fourth task has a reminder, set 15 minutes before it starts; for the others
            // AvisarEm stays empty.
            ins.Define(avisar, k % 4 == 0);
            if (k % 4 == 0)
                ins.Define(avisarEm, Iso(comeco.addSecs(-900)));
            // Tasks outside the multiples of 5 cycle through four values by their remainder modulo
            // 4: 0, 0x0000FF, 0x00FF00 and 0x00FFFF.
            ins.Define(cor, int(k % 5 == 0 ? 536870911 : 0x0000FF * (k % 2) + 0x00FF00 * ((k / 2) % 2)));
            ins.Define(status, int(k % 3));
            ins.Insere(k);
        }
    }

    // The commit comes first because the journal mode cannot change inside a transaction. ANALYZE
    // stores statistics for the query planner, and the WAL setting persists in the file for
    // whoever opens it next.
    Executa(db, "COMMIT; ANALYZE; PRAGMA journal_mode=WAL");
}

} // namespace bench
