// Record operations run in-process (the server's build): loads, writes, counting, ordering and
// what happens when the database refuses or an attempt raises.
#include "model_fixture.h"

#include "common/untFuncoesGerais.h"
#include "model/dbCategorias.h"
#include "model/dbClientes.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"

#include <QDir>
#include <QFile>

namespace {

// Runs the record classes against a real temporary database, with requests passing through the
// fixture's counting wrapper. Most tests insert rows through NovaCategoria, load them again into a
// new object and compare. The failure tests use the wrapper's hook to raise exceptions, or install
// a module with a scripted connection error, and then check how often a request was repeated and
// what the user was asked. Message answers have to be queued before the operation that asks.
qint64 NovaCategoria(const QString& descricao, int cor) {
    TSQLCategorias c;
    c.Descricao = descricao;
    c.Cor = cor;
    return c.Insere(true, false);
}

// Joins the Log.txt of each subfolder in the program's data folder, skipping those that cannot be
// opened, so the caller need not know which subfolder was used. With no log at all the result is
// an empty string.
QString LogDoPrograma() {
    QStringList linhas;
    const QDir logs(
        QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Tressel Software/Vexor Desk")));
    for (const QString& sub : logs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(logs.filePath(sub + QStringLiteral("/Logs/Log.txt")));
        if (f.open(QIODevice::ReadOnly))
            linhas << QString::fromUtf8(f.readAll());
    }
    return linhas.join(QString());
}

} // namespace

TEST_F(ModeloTest, InsereCarregaSalvaEApagaUmaLinha) {
    const qint64 id = NovaCategoria(QStringLiteral("Suporte técnico"), 255);
    ASSERT_GT(id, 0);

    auto c = TSQLCategorias::CriaEPopula(id);
    EXPECT_EQ(c->ID, id);
    EXPECT_EQ(c->Descricao, QStringLiteral("Suporte técnico"));
    EXPECT_EQ(c->Cor, 255);

    c->Cor = 7;
    EXPECT_TRUE(c->Salva());
    // Read through a new object, so the 7 comes from the database and not from the memory of c.
    EXPECT_EQ(TSQLCategorias::CriaEPopula(id)->Cor, 7);

    EXPECT_TRUE(c->Apaga(id));
    // Loading a missing row is not an error: the object comes back with ID 0 and no message is
    // shown.
    EXPECT_EQ(TSQLCategorias::CriaEPopula(id)->ID, 0);
    EXPECT_TRUE(ui->messages().empty());
}

TEST_F(ModeloTest, LoadByIdKeepsItsWhereText) {
    auto c = TSQLCategorias::CriaEPopula(12);
    // The ID appears between colons in the kept text, and that text is set even though no row 12
    // exists.
    EXPECT_EQ(c->cFillPrepareWhere, QStringLiteral("id=(:12:)"));
    // No loaded table: the count asks the database for that one ID.
    EXPECT_EQ(c->RecordCount(), 0);
    const qint64 id = NovaCategoria(QStringLiteral("a"), 1);
    EXPECT_EQ(TSQLCategorias::CriaEPopula(id)->RecordCount(), 1);
}

// Each value holds something that would change the statement if it were pasted into the SQL:
// quotes, a comment mark, parameter marks or a second command. Every one must be stored and found
// again as plain text.
TEST_F(ModeloTest, BoundValuesAreNeverPartOfTheSql) {
    const QStringList valores{QStringLiteral("O'Brien"),
                              QStringLiteral("x' OR '1'='1"),
                              QStringLiteral("a -- comentário"),
                              QStringLiteral("hora 10:30 :1 :nome"),
                              QStringLiteral("?"),
                              QStringLiteral("\"aspas\"; DROP TABLE Categorias")};
    for (const QString& v : valores)
        NovaCategoria(v, 1);
    // A row with another Cor, which the filter below has to leave out.
    NovaCategoria(QStringLiteral("outra"), 2);

    for (const QString& v : valores) {
        SCOPED_TRACE(v.toStdString());
        auto c = TSQLCategorias::CriaEPopula(QStringLiteral("Descricao=? and Cor=?"), {v, 1});
        ASSERT_NE(c->fillTable(), nullptr);
        // Exactly one match shows that the value was compared as a whole; an OR that took effect
        // would have matched more rows.
        EXPECT_EQ(c->RecordCount(), 1);
        ASSERT_TRUE(c->fillOne());
        EXPECT_EQ(c->Descricao, v);
    }
    // Text columns compare without regard to case.
    EXPECT_EQ(
        TSQLCategorias::CriaEPopula(QStringLiteral("Descricao=?"), {QStringLiteral("OUTRA")})->RecordCount(),
        1);
    // The table still exists and holds the listed values plus "outra".
    EXPECT_EQ(db->count(TSQLCategorias::Def(), QString(), {}).value_or(-1), valores.size() + 1);
}

TEST_F(ModeloTest, WhereTextForMessagesShowsTheValues) {
    auto c = TSQLCategorias::CriaEPopula(QStringLiteral("Descricao=? and Cor>?"), {QStringLiteral("x:y"), 3});
    // Text is shown in quotes and numbers without them. The colon inside x:y is dropped from the
    // display, giving 'xy'.
    EXPECT_EQ(c->cFillPrepareWhere, QStringLiteral("Descricao=('xy') and Cor>(3)"));
}

TEST_F(ModeloTest, RecordCountOfALoadedResultAsksNothing) {
    for (int i = 0; i < 3; ++i)
        NovaCategoria(QStringLiteral("c%1").arg(i), i);
    NovaCategoria(QStringLiteral("fora"), 99);
    auto c = TSQLCategorias::CriaEPopula(QStringLiteral("Cor<?"), {10});
    // Taken after the load, so that only requests made by the counts below would show.
    const int antes = rest->pedidos;
    EXPECT_EQ(c->RecordCount(), 3);
    EXPECT_EQ(c->RecordCount(QStringLiteral("Cor=99")), 3); // the loaded table still answers
    EXPECT_EQ(rest->pedidos, antes);

    TSQLCategorias nunca;
    // Nothing was loaded here, so the count goes to the database: three rows plus "fora" make 4.
    EXPECT_EQ(nunca.RecordCount(), 4);
    EXPECT_EQ(nunca.RecordCount(QStringLiteral("Cor=99")), 1);
    // A count with a condition leaves that condition behind as the object's where text.
    EXPECT_EQ(nunca.cFillPrepareWhere, QStringLiteral("Cor=99"));
}

// A failing count must raise instead of returning 0, which would look like an empty table. Only
// the start of the message is compared, so the text after the class and the condition stays free.
TEST_F(ModeloTest, RecordCountWithABrokenWhereRaises) {
    TSQLCategorias c;
    try {
        c.RecordCount(QStringLiteral("NaoExiste=1"));
        FAIL() << "no exception";
    } catch (const orm::Error& e) {
        EXPECT_TRUE(
            e.text().startsWith(QStringLiteral("Erro no RecordCount.\r\n\r\n - Classe: TSQLCategorias\r\n"
                                               " - Where: NaoExiste=1")))
            << e.text().toStdString();
    }
}

TEST_F(ModeloTest, LoadWithFieldListAndOrdering) {
    NovaCategoria(QStringLiteral("b"), 2);
    NovaCategoria(QStringLiteral("a"), 2);
    NovaCategoria(QStringLiteral("C"), 1);
    NovaCategoria(QStringLiteral("a"), 1);

    auto c = TSQLCategorias::CriaEPopula(QString(), QStringLiteral("Descricao, Cor"));
    // The two lists run in parallel: Cor descending, then Descricao ascending. The rows b2, a2,
    // C1, a1 therefore come out as a2, b2, a1, C1. Text is ordered without regard to case, since
    // by character code C would come before a.
    c->Ordena({QStringLiteral("Cor"), QStringLiteral("Descricao")}, {false, true});
    QStringList ordem;
    while (c->fillOne())
        ordem << QStringLiteral("%1%2").arg(c->Descricao).arg(c->Cor);
    EXPECT_EQ(ordem, (QStringList{"a2", "b2", "a1", "C1"}));

    // Ties keep their loaded order (stable).
    auto d = TSQLCategorias::CriaEPopula(QString(), QStringLiteral("Cor"));
    d->Ordena(QStringLiteral("Cor"), true);
    QList<qint64> ids;
    while (d->fillOne())
        ids << d->ID;
    // IDs follow the insertion order, so 3 and 4 have Cor 1 while 1 and 2 have Cor 2. Within each
    // pair the lower ID stays first.
    EXPECT_EQ(ids, (QList<qint64>{3, 4, 1, 2}));

    // Sorting works on the loaded columns, and this load asked for Cor alone.
    EXPECT_THROW(d->Ordena(QStringLiteral("Descricao"), true), std::invalid_argument); // not loaded
}

// A refusal by the database is an answer and not an exception, so it is not retried. MARIA differs
// from maria only in case and still counts as a duplicate.
TEST_F(ModeloTest, RefusedInsertRaisesAtOnceWithTheTableName) {
    TSQLUsuarios u;
    u.Login = QStringLiteral("maria");
    ASSERT_GT(u.Insere(true, false), 0);
    CriaIndices(*db);

    TSQLUsuarios dup;
    dup.Login = QStringLiteral("MARIA");
    const int antes = rest->pedidos;
    try {
        dup.Insere(true, false);
        FAIL() << "no exception";
    } catch (const orm::Error& e) {
        EXPECT_EQ(e.text(), QStringLiteral("(Usuarios)"));
    }
    // One request more than before the insert, which means a single attempt.
    EXPECT_EQ(rest->pedidos, antes + 1);           // nothing repeated
    EXPECT_EQ(dup.Insere(false, false) > 0, true); // an empty row still goes in
}

// Saving needs an existing row and reports false without one, while deleting an absent row counts
// as success.
TEST_F(ModeloTest, SaveOfAMissingRowFails) {
    TSQLCategorias c;
    c.ID = 4242;
    EXPECT_FALSE(c.Salva());
    EXPECT_TRUE(c.Apaga(4242)); // nothing to delete
}

// The second argument of Insere makes the object's own ID be used instead of a newly assigned one.
TEST_F(ModeloTest, ForcedIdIsKept) {
    TSQLCategorias c;
    c.ID = 500;
    c.Descricao = QStringLiteral("forçado");
    EXPECT_EQ(c.Insere(true, true), 500);
    EXPECT_EQ(TSQLCategorias::CriaEPopula(500)->Descricao, QStringLiteral("forçado"));
}

// Associa finds the pivot table through the name of the ticket field, and each call adds one
// Source and Dest pair.
TEST_F(ModeloTest, AssociaAddsPivotRows) {
    TSQLTickets t;
    t.Assunto = QStringLiteral("caso");
    const qint64 idTicket = t.Insere();
    ASSERT_GT(idTicket, 0);
    EXPECT_TRUE(t.Associa(QStringLiteral("Itens"), idTicket, 31));
    EXPECT_TRUE(t.Associa(QStringLiteral("Itens"), idTicket, 31)); // duplicates are not checked
    EXPECT_TRUE(t.Associa(QStringLiteral("Historico"), idTicket, 5));
    auto itens = db->query(QStringLiteral("select Source, Dest from TicketsItemPivot"));
    ASSERT_TRUE(itens);
    ASSERT_EQ(itens->rowCount(), 2);
    EXPECT_EQ(itens->value(0, 0).toLongLong(), idTicket);
    EXPECT_EQ(itens->value(0, 1).toLongLong(), 31);
    EXPECT_EQ(db->count(TSQLTicketsHistoricoPivot::Def(), QStringLiteral("Source=?"), {idTicket}).value_or(0),
              1);
    // Assunto is an ordinary field with no pivot table behind it, so the call is rejected as a
    // wrong argument.
    EXPECT_THROW(t.Associa(QStringLiteral("Assunto"), idTicket, 1), std::invalid_argument);
}

// Writes swallow exceptions: the attempt is repeated up to the limit, and the caller then gets
// false instead of an exception.
TEST_F(ModeloTest, ExceptionsDuringWritesRepeatABoundedNumberOfTimes) {
    const qint64 id = NovaCategoria(QStringLiteral("x"), 1);
    auto c = TSQLCategorias::CriaEPopula(id);

    struct Caso {
        const char* nome;
        std::function<bool()> operacao;
    };
    TSQLTickets ticket; // Associa needs a class with a pivot field
    const std::vector<Caso> escritas{
        {"update", [&] { return c->Salva(); }},
        {"remove", [&] { return c->Apaga(id); }},
        {"add", [&] { return ticket.Associa(QStringLiteral("Itens"), 1, 2); }},
    };
    for (const Caso& caso : escritas) {
        SCOPED_TRACE(caso.nome);
        int tentativas = 0;
        // Throws for the operation under test alone, so other requests made along the way still
        // work. It runs before the inner call, hence no attempt reaches the database and the row
        // is still there for the second part.
        rest->antes = [&](const char* op) {
            if (QByteArray(op) == caso.nome) {
                ++tentativas;
                throw std::runtime_error("disco cheio");
            }
        };
        EXPECT_FALSE(caso.operacao());
        // The hook runs once per attempt, so an endless retry or an early stop would both show
        // here.
        EXPECT_EQ(tentativas, TSQLRecordBase::MaxTentativasComExcecao);
    }
    EXPECT_TRUE(LogDoPrograma().contains(QStringLiteral("disco cheio")));

    // One raising attempt followed by a good one: the write happens, the result stays false.
    int falhas = 1;
    // Replaces the previous hook, whose captured counter is gone by now. The first update sees 1,
    // throws and leaves 0; the second sees 0 and passes. Other operations do not touch the
    // counter, because the name is compared first.
    rest->antes = [&](const char* op) {
        if (QByteArray(op) == "update" && falhas-- > 0)
            throw std::runtime_error("momentâneo");
    };
    c->Cor = 77;
    // False therefore does not prove that nothing was written; the reload below finds the 77.
    EXPECT_FALSE(c->Salva());
    rest->antes = nullptr;
    EXPECT_EQ(TSQLCategorias::CriaEPopula(id)->Cor, 77);
}

// Unlike the other writes, an insert is not repeated after an exception, and neither is a load:
// each failing operation shows one message.
TEST_F(ModeloTest, ExceptionDuringALoadOrInsertIsShownOnce) {
    rest->antes = [](const char*) { throw std::runtime_error("sem memória"); };
    // One answer for the load and one for each of the two inserts.
    for (int i = 0; i < 3; ++i)
        ui->answerMessage(IDOK);
    auto c = TSQLCategorias::CriaEPopula(QStringLiteral("Cor=1"));
    // The object is still created when its load fails; the missing table is the sign of the
    // failure.
    EXPECT_EQ(c->fillTable(), nullptr);
    TSQLCategorias nova;
    EXPECT_THROW(nova.Insere(true, false), orm::Error);
    EXPECT_EQ(nova.Insere(false, false), 0); // without data sent nothing is raised
    const auto msgs = ui->messages();
    ASSERT_EQ(msgs.size(), 3u);
    for (const auto& m : msgs) {
        EXPECT_EQ(m.text, QStringLiteral("sem memória"));
        EXPECT_EQ(m.caption, QStringLiteral("Erro"));
        EXPECT_EQ(m.flags, MB_OK | MB_ICONERROR);
    }
}

// The decision rules of a program that reaches the server over the network: the connection's
// error text after each attempt decides.
class ModuloComErros : public IModuloDados {
public:
    // Refers to the caller's data layer without owning it.
    explicit ModuloComErros(orm::Rest& d) : dados(d) {}
    orm::Rest& Dados() override { return dados; }
    // Both error getters return the same field, so a test sets the outcome of the last attempt in
    // one place.
    QString UltimoErro(TRetornaUltimoErro) override { return erro; }
    QString PegaUltimoErro() override { return erro; }
    // Takes the next scripted answer as the new error text. Empty text means connected, and so
    // does a list that has run out, which lets tests without a script reconnect at once.
    bool ConectaServidor() override {
        ++conexoes;
        erro = respostasConexao.isEmpty() ? QString() : respostasConexao.takeFirst();
        return erro.isEmpty();
    }
    orm::Rest& dados;
    QString erro;
    // One entry per reconnection, used from the front.
    QStringList respostasConexao;
    int conexoes = 0;
};

// True tells the calling loop to stop and false tells it to repeat the request. The four parts
// cover no error, a refused session, some other error and an unreachable server.
TEST_F(ModeloTest, RetornoServidorOKFollowsTheConnectionErrorText) {
    ModuloComErros m(*rest);
    DefineModuloDados(&m);
    TSQLCategorias c;
    // The detail after the known text shows that the rule does not need an exact match.
    const QString semConexao =
        QString::fromLatin1(orm::kCannotConnectText) + QStringLiteral(": Connection refused");

    m.erro.clear();
    EXPECT_TRUE(c.RetornoServidorOK());

    m.erro = QStringLiteral("HTTP 403 FORBIDDEN");
    EXPECT_FALSE(c.RetornoServidorOK()); // reconnected: repeat
    EXPECT_EQ(m.conexoes, 1);

    m.erro = QStringLiteral("UNIQUE constraint failed");
    EXPECT_TRUE(c.RetornoServidorOK()); // another error: stop, no question
    EXPECT_TRUE(ui->messages().empty());

    // Cannot connect: asked until a reconnection works, then repeat.
    m.erro = semConexao;
    // The first Yes leads to a reconnection that fails, so the question comes again; the second
    // Yes succeeds. That makes two questions before the result says to repeat.
    m.respostasConexao = {semConexao, QString()};
    ui->answerMessage(IDYES);
    ui->answerMessage(IDYES);
    EXPECT_FALSE(c.RetornoServidorOK());
    ASSERT_EQ(ui->messages().size(), 2u);
    EXPECT_EQ(ui->messages()[0].text,
              QStringLiteral("Não foi possível se conectar ao servidor do V2 !! Verifique se o "
                             "mesmo esta online. Deseja tentar novamente?"));
    EXPECT_EQ(ui->messages()[0].flags, MB_YESNO | MB_ICONQUESTION);

    // ... and No ends the program.
    m.erro = semConexao;
    ui->answerMessage(IDNO);
    // Declining does not return to the caller: it asks for the end of the program, without a
    // restart.
    EXPECT_THROW(c.RetornoServidorOK(), ui::TerminateRequested);
    ASSERT_EQ(ui->terminations().size(), 1u);
    EXPECT_FALSE(ui->terminations()[0].restart);
}

// Reconnecting clears the error, but the next request brings it back, so only the limit ends the
// loop.
TEST_F(ModeloTest, RefusedSessionIsReestablishedABoundedNumberOfTimes) {
    ModuloComErros m(*rest);
    DefineModuloDados(&m);
    // Every reconnection "works" but the next request is refused again.
    rest->antes = [&](const char*) { m.erro = QStringLiteral("403 Forbidden"); };
    auto c = TSQLCategorias::CriaEPopula(QStringLiteral("Cor=1"));
    EXPECT_EQ(m.conexoes, TSQLRecordBase::MaxReconexoesForbidden);
    // The first request plus one repeat after each reconnection.
    EXPECT_EQ(rest->pedidos, TSQLRecordBase::MaxReconexoesForbidden + 1);
}
