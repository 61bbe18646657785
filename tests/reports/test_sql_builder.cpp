// The server's SQL console logic on a real database: queries on the read-only route with the time
// budget, other statements on the writer with their failures shown, cell edits as typed bound
// UPDATEs committed all or nothing and keyed by record ID, and the bounded history.
#include "model/dbLogs.h"
#include "model/dbTickets.h"
#include "reports/logic/untSqlBuilderLogica.h"
#include "support/banco_teste.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Gives each test three tickets, which the tests address as IDs 1 (Alfa), 2 (Beta) and 3 (Gama),
// and a console on the same database with its history file in the fixture's temporary folder.
class ConsoleSql : public BancoTeste {
protected:
    void SetUp() override {
        BancoTeste::SetUp();
        for (const char* assunto : {"Alfa", "Beta", "Gama"}) {
            TSQLTickets t;
            t.Assunto = QString::fromUtf8(assunto);
            t.ID_Caixa = 1;
            ASSERT_GT(db->add(t, true, false), 0);
        }
        historico = tmp.filePath(QStringLiteral("dados/hstSB.txt"));
        logica = std::make_unique<TSqlFrameLogica>(*db, tabelas(), historico);
    }
    void TearDown() override {
        // The console was built on *db, so it goes before the base class tears down.
        logica.reset();
        BancoTeste::TearDown();
    }

    QStringList tabelas() {
        QStringList t;
        for (const orm::TableDef* d : modelo->tables())
            t << d->tableName;
        return t;
    }

    // Runs the text and waits (bounded) for the end; the status and error text.
    std::pair<QString, QString> executa(const QString& sql) {
        // The spy is connected before the start, so the end signal cannot be missed. Executa only
        // starts the job; fim.wait runs the event loop until the signal arrives. Its arguments are
        // the status and then the error text, which is empty on success.
        QSignalSpy fim(logica.get(), &TSqlFrameLogica::Executou);
        EXPECT_TRUE(logica->Executa(sql));
        EXPECT_TRUE(fim.wait(30000));
        if (fim.isEmpty())
            return {};
        return {fim.first().at(0).toString(), fim.first().at(1).toString()};
    }

    // Returns the commit's error text, empty on success. A commit that never ends gives "sem fim",
    // so a timeout cannot pass for success.
    QString comita() {
        QSignalSpy fim(logica.get(), &TSqlFrameLogica::Comitou);
        EXPECT_TRUE(logica->Comita());
        EXPECT_TRUE(fim.wait(30000));
        return fim.isEmpty() ? QStringLiteral("sem fim") : fim.first().at(1).toString();
    }

    // Reads the record from the database and not from the grid, so it shows what was really
    // written; a missing record differs from one with an empty subject.
    QString assunto(qint64 id) {
        TSQLTickets t;
        return db->retrieve(t, id) ? t.Assunto : QStringLiteral("(ausente)");
    }

    // Edits take a row number, but rows move when sorted and the queries ask for no order, so the
    // tests find the row by its record ID.
    int linhaDoId(qint64 id) {
        for (int l = 0; l < logica->Resultado().rowCount(); ++l)
            if (logica->Resultado().IdDaLinha(l) == id)
                return l;
        return -1;
    }

    QString historico;
    std::unique_ptr<TSqlFrameLogica> logica;
};

} // namespace

TEST(ConsoleSqlTextos, NomeDeTabelaConsultaEMilhar) {
    // A single word is trimmed and taken as a table name; text of more words passes unchanged.
    EXPECT_EQ(TSqlFrameLogica::TextoParaExecutar(QStringLiteral("  Tickets ")),
              QStringLiteral("select * from Tickets"));
    EXPECT_EQ(TSqlFrameLogica::TextoParaExecutar(QStringLiteral("select 1")), QStringLiteral("select 1"));
    // Comments and opening parentheses before the first word are skipped, and the word must match
    // whole, so "selection" is no query. In the last case both the select in parentheses and the
    // quoted 'delete' are passed over, and the delete after them makes it a statement that writes.
    struct Caso {
        const char* sql;
        bool consulta;
    } casos[] = {{"select * from T", true},
                 {"  (SELECT 1)", true},
                 {"-- nota\nwith x as (select 1) select * from x", true},
                 {"/* a */ values (1)", true},
                 {"explain query plan select 1", true},
                 {"delete from Logs where id<10", false},
                 {"update T set a=1", false},
                 {"selection", false},
                 // WITH only names tables: the statement after them decides.
                 {"with recursive n(i) as (select 1 union all select i+1 from n where i<5) insert into T "
                  "select i from n",
                  false},
                 {"WITH a AS (SELECT 1), b AS (SELECT 2) SELECT * FROM a, b", true},
                 {"with x as (select 'delete') delete from T where id in (select * from x)", false}};
    for (const Caso& c : casos)
        EXPECT_EQ(TSqlFrameLogica::EhConsulta(QString::fromUtf8(c.sql)), c.consulta) << c.sql;
    // Dots go in every three digits from the right, so 999 gets none.
    EXPECT_EQ(FormataMilhar(1234), QStringLiteral("1.234"));
    EXPECT_EQ(FormataMilhar(200000), QStringLiteral("200.000"));
    EXPECT_EQ(FormataMilhar(999), QStringLiteral("999"));
    EXPECT_EQ(FormataMilhar(1234567), QStringLiteral("1.234.567"));
}

TEST_F(ConsoleSql, TabelaPeloNomeComandoEFalhas) {
    auto [situacao, erro] = executa(QStringLiteral("Tickets"));
    EXPECT_TRUE(erro.isEmpty()) << erro.toStdString();
    EXPECT_TRUE(situacao.startsWith(QStringLiteral("3 reg. em "))) << situacao.toStdString();
    // The console keeps the expanded statement, not the word typed.
    EXPECT_EQ(logica->SqlAtual(), QStringLiteral("select * from Tickets"));
    EXPECT_EQ(logica->Resultado().rowCount(), 3);
    EXPECT_GE(logica->Resultado().ColunaID(), 0);

    // Another statement empties the grid and shows only the time.
    TSQLLogs log;
    // Gives the delete below a record to remove, so the count of zero after it proves that the
    // statement reached the database.
    db->add(log, true, false);
    std::tie(situacao, erro) = executa(QStringLiteral("delete from Logs where id<10"));
    EXPECT_TRUE(erro.isEmpty());
    // A statement that returns no rows shows its time without a record count.
    EXPECT_TRUE(situacao.endsWith(QStringLiteral(" ms")) && !situacao.contains(QStringLiteral("reg.")));
    EXPECT_EQ(logica->Resultado().rowCount(), 0);
    EXPECT_EQ(Linhas(TSQLLogs::Def()), 0);

    // Failures of queries and of other statements are shown.
    std::tie(situacao, erro) = executa(QStringLiteral("delete from NaoExiste"));
    EXPECT_FALSE(erro.isEmpty());
    std::tie(situacao, erro) = executa(QStringLiteral("select * from NaoExiste"));
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_EQ(logica->Resultado().rowCount(), 0);
    // Queries run on the read-only route: the account tables stay closed.
    std::tie(situacao, erro) = executa(QStringLiteral("select * from AuthUser"));
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_EQ(Linhas(TSQLTickets::Def()), 3);
}

TEST_F(ConsoleSql, MilRegistrosComSeparadorDeMilhar) {
    // The recursive query makes the rows 1 to 1234 without needing a table that large.
    auto [situacao, erro] = executa(QStringLiteral(
        "with recursive r(x) as (select 1 union all select x+1 from r where x<1234) select x from r"));
    EXPECT_TRUE(situacao.startsWith(QStringLiteral("1.234 reg. em "))) << situacao.toStdString();
}

TEST_F(ConsoleSql, EdicaoComAspasENumeroVaiAoBancoNumaTransacao) {
    // The order of the columns here sets the numbers used in the edits: 0 is ID, 1 is Assunto and
    // 2 is ID_Caixa.
    executa(QStringLiteral("select ID, Assunto, ID_Caixa from Tickets"));
    QString erro;
    ASSERT_TRUE(logica->EditaCelula(linhaDoId(2), 1, QStringLiteral("O'Brien"), &erro)) << erro.toStdString();
    ASSERT_TRUE(logica->EditaCelula(linhaDoId(3), 2, QStringLiteral("12"), &erro)) << erro.toStdString();
    // The pending edits read as SQL: the quote in O'Brien is doubled, and the number stands
    // without quotes because the field is an integer.
    EXPECT_EQ(logica->TextoPendentes(), QStringLiteral("update Tickets set Assunto='O''Brien' where id=2;\n"
                                                       "update Tickets set ID_Caixa=12 where id=3;"));
    // PapelEstado gives the state of a cell: Pendente after the edit and Gravado after the commit.
    EXPECT_EQ(
        logica->Resultado().data(logica->Resultado().index(linhaDoId(2), 1), TResultadoSql::PapelEstado),
        int(TResultadoSql::Pendente));
    // Typed values: a word in a number field is refused and nothing is added.
    EXPECT_FALSE(logica->EditaCelula(linhaDoId(1), 2, QStringLiteral("12; drop table Tickets"), &erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("inteiro"))) << erro.toStdString();
    // Still the two edits from before; the refused one left no trace in the list.
    EXPECT_EQ(logica->Pendentes().size(), 2);

    EXPECT_EQ(comita(), QString());
    EXPECT_EQ(assunto(2), QStringLiteral("O'Brien"));
    TSQLTickets t;
    ASSERT_TRUE(db->retrieve(t, 3));
    EXPECT_EQ(t.ID_Caixa, 12);
    EXPECT_TRUE(logica->Pendentes().isEmpty());
    EXPECT_EQ(
        logica->Resultado().data(logica->Resultado().index(linhaDoId(2), 1), TResultadoSql::PapelEstado),
        int(TResultadoSql::Gravado));
}

TEST_F(ConsoleSql, UmaAtualizacaoQueFalhaDesfazTodas) {
    executa(QStringLiteral("select * from Tickets"));
    // With "select *" the position follows the table's definition, so it is looked up by name.
    const int colAssunto = logica->Resultado().Tabela()->columnIndex(u"Assunto");
    QString erro;
    ASSERT_TRUE(logica->EditaCelula(linhaDoId(1), colAssunto, QStringLiteral("Um"), &erro));
    ASSERT_TRUE(logica->EditaCelula(linhaDoId(3), colAssunto, QStringLiteral("Três"), &erro));
    // The second record goes away before the commit.
    ASSERT_TRUE(db->remove(TSQLTickets::Def(), 3));
    // The update of ID 3 now matches no record, and that counts as a failure even though the SQL
    // itself is valid. The message carries the failing statement, which is how the test knows it
    // by "where id=3".
    const QString falha = comita();
    EXPECT_TRUE(falha.contains(QStringLiteral("where id=3"))) << falha.toStdString();
    EXPECT_EQ(assunto(1), QStringLiteral("Alfa")); // the first was rolled back
    EXPECT_EQ(logica->Pendentes().size(), 2);      // still there to fix or cancel
    // Cancelling empties the list and takes the pending mark off the cells.
    logica->Cancela();
    EXPECT_TRUE(logica->Pendentes().isEmpty());
    EXPECT_EQ(logica->Resultado().data(logica->Resultado().index(linhaDoId(1), colAssunto),
                                       TResultadoSql::PapelEstado),
              int(TResultadoSql::Normal));
}

TEST_F(ConsoleSql, EdicoesDepoisDeOrdenarChegamAosRegistrosCertos) {
    executa(QStringLiteral("select ID, Assunto from Tickets"));
    TResultadoSql& r = logica->Resultado();
    QString erro;
    ASSERT_TRUE(logica->EditaCelula(linhaDoId(1), 1, QStringLiteral("Primeiro"), &erro));
    // The first click gives the IDs 1, 2, 3 and the second 3, 2, 1, so ID 1 moves from row 0 to
    // row 2. Its edited text must move with it, and row 0, now ID 3, must show neither that text
    // nor its mark.
    r.ClicaCabecalho(0); // ascending
    r.ClicaCabecalho(0); // descending: ID 1 goes to the bottom
    EXPECT_EQ(r.IdDaLinha(0), 3);
    EXPECT_EQ(r.data(r.index(2, 1)).toString(), QStringLiteral("Primeiro"));
    EXPECT_EQ(r.data(r.index(0, 1)).toString(), QStringLiteral("Gama"));
    EXPECT_EQ(r.data(r.index(0, 1), TResultadoSql::PapelEstado), int(TResultadoSql::Normal));
    // Edited through the model after the sort: row 0 is now ID 3.
    ASSERT_TRUE(r.setData(r.index(0, 1), QStringLiteral("Terceiro")));
    r.ClicaCabecalho(0); // third click: the mark goes, the rows stay
    // -1 means that no column is marked as sorted.
    EXPECT_EQ(r.ColunaOrdenada(), -1);
    EXPECT_EQ(r.IdDaLinha(0), 3);
    EXPECT_EQ(comita(), QString());
    // One edit was made before the sort and one after; each is written by record ID, so Beta in
    // the middle stays as it was.
    EXPECT_EQ(assunto(1), QStringLiteral("Primeiro"));
    EXPECT_EQ(assunto(2), QStringLiteral("Beta"));
    EXPECT_EQ(assunto(3), QStringLiteral("Terceiro"));
}

TEST_F(ConsoleSql, AtualizacaoRecusadaSemIdComDuasTabelasOuEmExpressao) {
    // An edit needs an ID column, a single table and a real field of it; each case breaks one of
    // these. Row 0 exists in all three, since the left join keeps tickets without a matching box,
    // so the refusal comes from the query and not from the row.
    struct Caso {
        const char* sql;
        int coluna;
        const char* erro;
    } casos[] = {
        {"select Assunto from Tickets", 0,
         "Não foi encontrado o campo ID. Impossível gerar SQL de atualização !!"},
        {"select Tickets.ID, Tickets.Assunto, Caixas.Nome from Tickets left join Caixas on Caixas.ID = "
         "Tickets.ID_Caixa",
         1, "Mais de uma tabela encontrada no SQL. Impossível gerar SQL de atualização !!"},
        {"select ID, upper(Assunto) as Grande from Tickets", 1, "Grande não é um campo da tabela Tickets"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.sql);
        executa(QString::fromUtf8(c.sql));
        QString erro;
        EXPECT_FALSE(logica->EditaCelula(0, c.coluna, QStringLiteral("x"), &erro));
        EXPECT_TRUE(erro.startsWith(QString::fromUtf8(c.erro))) << erro.toStdString();
        EXPECT_TRUE(logica->Pendentes().isEmpty());
    }
}

TEST_F(ConsoleSql, HistoricoNaPastaDeDadosSemRepetidosELimitado) {
    executa(QStringLiteral("select 1"));
    executa(QStringLiteral("select\r\n  2"));
    // Running a statement again moves it to the front instead of adding it twice, so the newest
    // comes first. The line break becomes one blank, which with the two of the indent makes three
    // in "select   2".
    executa(QStringLiteral("select 1"));
    // Each statement on one line: its lines joined with blanks.
    EXPECT_EQ(logica->Historico(), (QStringList{"select 1", "select   2"}));
    QFile f(historico);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("select 1\nselect   2"));
    f.close();

    // Another tab loads it; the list never grows past its bound.
    TSqlFrameLogica outra(*db, tabelas(), historico);
    EXPECT_EQ(outra.Historico(), logica->Historico());
    // The numbers start at 10, so none repeats the statements above and each run adds an entry.
    // The last i is MaximoHistorico + 19, which makes the newest statement "select" with
    // MaximoHistorico + 29.
    for (int i = 0; i < TSqlFrameLogica::MaximoHistorico + 20; ++i)
        executa(QStringLiteral("select %1").arg(i + 10));
    EXPECT_EQ(logica->Historico().size(), TSqlFrameLogica::MaximoHistorico);
    EXPECT_EQ(logica->Historico().first(),
              QStringLiteral("select %1").arg(TSqlFrameLogica::MaximoHistorico + 29));

    logica->LimpaHistorico();
    EXPECT_FALSE(QFile::exists(historico));
    // Clearing removed the file; the next run creates it again with only its own statement.
    executa(QStringLiteral("select 99"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("select 99"));
}

// A query that never ends is stopped by the budget of outside SQL; meanwhile the caller's thread
// is free and other reads are answered.
TEST_F(ConsoleSql, ConsultaLongaParaNoTempoMaximoEOBancoSegueRespondendo) {
    logica.reset();
    orm::Database::Options opcoes;
    opcoes.outsideSqlBudgetMs = 500;
    // A second connection to the fixture's database file, because the budget is set in the options
    // given when a Database is made; 500 ms keeps the test short.
    orm::Database curto(tmp.filePath(QStringLiteral("V2.db3")), *modelo, opcoes);
    curto.open();
    // Declared after curto, so it is destroyed first, while the database it works on still exists.
    TSqlFrameLogica console(curto, tabelas(), QString());
    QSignalSpy fim(&console, &TSqlFrameLogica::Executou);
    ASSERT_TRUE(console.Executa(QStringLiteral(
        "with recursive r(x) as (select 1 union all select x+1 from r) select count(*) from r")));
    EXPECT_TRUE(console.Ocupado());
    // A second start is refused, not queued, so the signal awaited below can only belong to the
    // endless query.
    EXPECT_FALSE(console.Executa(QStringLiteral("select 1"))); // one job at a time
    const auto outra = curto.readOnlyQuery(QStringLiteral("select count(*) from Tickets"), {});
    ASSERT_TRUE(outra);
    EXPECT_EQ(outra->value(0, 0).toInt(), 3);
    // The wait is far longer than the budget, so it only runs out if the query was not stopped.
    ASSERT_TRUE(fim.wait(60000));
    // Running out of time is reported as an error text through the same signal as any other end,
    // and the console is then free again.
    EXPECT_FALSE(fim.first().at(1).toString().isEmpty());
    EXPECT_FALSE(console.Ocupado());
}
