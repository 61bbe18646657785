// A real VDesk_Servidor with its two HTTP services (main and reports) tried from outside as an
// attacker and a heavy user would: sessions of both ports, the file service, the report log,
// reports that are large or abandoned, and the limits of the connections.
#include "sessao_crua.h"

#include "model/dbClientes.h"
#include "model/dbRelatorios.h"
#include "platform/events/Profile.h"
#include "reports/untClienteRelatorios.h"
#include "server/untRelatorios_Servidor.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace {

// The most the process has held in memory (its peak resident size).
long PicoKb(qint64 pid) {
    // Splits the kernel's status text into lines. The label is six characters long, so mid(6)
    // leaves the padded number and its unit, and the first word after trimming is the number
    // itself.
    for (const QByteArray& line : LeArquivo(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    // No line carried the label, so the caller gets a value that no real size can have.
    return -1;
}

// A report whose query makes n rows without a table behind it.
QString ConsultaGerada(qint64 linhas) {
    // The recursion starts at 1 and adds a row while x is below the limit, so 990 gives the rows 1
    // to 990. A limit of zero or less still gives the single row 1. The columns are ID and Nome,
    // the same two that the report over Clientes selects.
    return QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n WHERE x<%1) "
                          "SELECT x AS ID, 'Cliente gerado número ' || x AS Nome FROM n")
        .arg(linhas);
}

} // namespace

// Gives each test its own server process in a fresh folder, with free ports, two clients and one
// small report that is known to work. The helpers open new sessions on either port, so a test can
// mix several users without sharing a connection between them.
class ServidorSobUsoHostil : public ::testing::Test {
protected:
    // The order matters: settings, tables and rows are written first, and the server starts on
    // them afterwards. A fatal failure here makes the test framework skip the test body but still
    // run TearDown.
    void SetUp() override {
        ASSERT_TRUE(raiz.isValid());
        servidor = std::make_unique<ServidorTeste>(raiz.path(), QStringLiteral("h"));
        portaRelatorios = PortaLivre();
        servidor->gravaIniPadrao(
            QStringLiteral("SenhaAdminInicial=x\nPortaRelatorios=%1\n").arg(portaRelatorios));
        // The event discovery on loopback: the main thread answers it.
        portaDescoberta = PortaUdpLivre();
        // The group's name carries the port number, so two runs on one machine do not use the same
        // group.
        grupo = QStringLiteral("Grupo-%1").arg(portaDescoberta);
        GravaArquivo(servidor->pastaPrograma + QStringLiteral("/tsl.cfg"),
                     QStringLiteral("ProfileGrupo=%1\nPortaDescobertaEventos=%2\n"
                                    "EnderecoDescobertaEventos=127.0.0.1\nNaoAbreMonitorAutomaticamente=1\n")
                         .arg(grupo)
                         .arg(portaDescoberta)
                         .toUtf8());
        {
            // The inner block ends this process's hold on the database before the server process
            // is started on it.
            auto db = servidor->abreBanco();
            db->createMissingTables();
            for (const char* nome : {"Ana", "Bruno"}) {
                TSQLClientes c;
                c.Nome = QString::fromUtf8(nome);
                // The table is new, so Ana receives ID 1 and Bruno ID 2.
                // ShortReadsDoNotWaitBehindLongQueries reads record 1 and expects Ana, so the
                // order of the names must stay.
                ASSERT_GT(db->add(c, true, false), 0);
            }
            idTodos = NovoRelatorio(*db, QStringLiteral("Todos"),
                                    QStringLiteral("select ID, Nome from Clientes order by ID"));
        }
        ASSERT_TRUE(servidor->inicia()) << servidor->log().toStdString();
        // The report service answers shortly after the main one.
        for (int i = 0; i < 500 && !EscutaNaPorta(servidor->processo->processId(), portaRelatorios); ++i)
            QThread::msleep(20);
        // The loop gives up after 500 waits of 20 ms, about ten seconds. Checking once more here
        // makes a service that did not come up fail at this point, not as a puzzling connection
        // error inside a test.
        ASSERT_TRUE(EscutaNaPorta(servidor->processo->processId(), portaRelatorios));
    }
    // Releases the server object while the folder it works in still exists.
    void TearDown() override { servidor.reset(); }

    // A report is two linked rows: the report itself and a query that points back to it by
    // ID_Relatorio. It is static and takes the database as an argument, because SetUp calls it
    // before there is a server. The result is the number that callers pass on as sIdRel.
    static qint64 NovoRelatorio(orm::Database& db, const QString& nome, const QString& sql) {
        TSQLRelatorios r;
        r.Nome = nome;
        const qint64 id = db.add(r, true, false);
        TSQLConsultas q;
        q.ID_Relatorio = int(id);
        q.Nome = nome;
        q.SQL_Texto = sql;
        EXPECT_GT(db.add(q, true, false), 0);
        return id;
    }

    // The check is an EXPECT because the framework's ASSERT cannot be used in a function that
    // returns a value. After a failed connection the client is therefore still returned, and the
    // caller's next step runs with it.
    std::unique_ptr<rest::Client> clienteConectado(int totalMs = 60000) {
        auto c = servidor->cliente();
        c->setTimeouts(2000, totalMs);
        EXPECT_TRUE(c->connect()) << c->lastErrorText().toStdString();
        return c;
    }
    // The counterpart of clienteConectado for the report port, with the same account and the same
    // rule about failures. Tests with heavy reports pass a longer total time.
    std::unique_ptr<TClienteRelatorios> clienteRelatorios(int totalMs = 60000) {
        auto c = std::make_unique<TClienteRelatorios>(*servidor->modelo, QStringLiteral("127.0.0.1"),
                                                      portaRelatorios);
        c->DefineConta(QStringLiteral("Admin"), kSenhaServicoTeste);
        c->DefineTempos(2000, totalMs);
        EXPECT_TRUE(c->Conecta()) << c->UltimoErro().toStdString();
        return c;
    }
    // Counts through a session of its own, so the answer does not come from the session that wrote
    // the rows. A failed count becomes -1, which matches neither the 0 nor the 1 that the tests
    // expect.
    qint64 contaClientes(const QString& nome) {
        auto c = clienteConectado();
        return c->count(TSQLClientes::Def(), QStringLiteral("Nome=?"), {nome}).value_or(-1);
    }

    // Whether the server's main thread answers an event discovery within a short wait.
    bool descobertaResponde() {
        // A datagram may be lost on a loaded machine: a few rounds of discovery before giving up.
        for (int rodada = 0; rodada < 5; ++rodada) {
            // A new object and a new spy for each round, so an answer is credited to the round
            // that is waiting for it.
            events::Profile procura;
            procura.setDiscoveryTargets({{QHostAddress(QHostAddress::LocalHost), portaDescoberta}});
            QSignalSpy achados(&procura, &events::Profile::managersDiscovered);
            procura.discoverManagers(500);
            // Waits up to 100 times 20 ms, two seconds a round and about ten seconds over the five
            // rounds. qWait keeps this thread's event loop running, which a plain sleep would not,
            // so signals that depend on it can still arrive.
            for (int i = 0; i < 100 && achados.isEmpty(); ++i)
                QTest::qWait(20);
            // The answer names the relay only; its group shows at pairing, so any answer counts.
            if (!achados.isEmpty() && !achados.at(0).at(0).value<QList<events::RemoteManager>>().isEmpty())
                return true;
        }
        return false;
    }
    // Returns the whole text of each file directly inside the log folder, read afresh on each
    // call. A folder that does not exist yet gives an empty list, so callers must check for that
    // before they conclude that something is absent.
    QStringList logDosRelatorios() {
        QStringList textos;
        const QDir pasta(servidor->pastaPrograma + QStringLiteral("/LogFiles"));
        for (const QString& nome : pasta.entryList(QDir::Files))
            textos << QString::fromUtf8(LeArquivo(pasta.filePath(nome)));
        return textos;
    }

    // Declared before the server object, so it is destroyed after it: members go in reverse order,
    // and the folder must outlive its user.
    QTemporaryDir raiz;
    std::unique_ptr<ServidorTeste> servidor;
    quint16 portaRelatorios = 0;
    quint16 portaDescoberta = 0;
    QString grupo;
    // The report over Ana and Bruno. Tests run it after a disturbance to show that the service
    // still renders.
    qint64 idTodos = 0;
};

// One main session keeps a transaction open while three report sessions try the record interface
// against it. If a Rollback or Commit from the report port reached that transaction, the final
// commit or the final count would give it away.
TEST_F(ServidorSobUsoHostil, SessionsOfBothPortsAreDistinctOwnersAndTheReportPortServesOnlyReports) {
    RawSession principal(servidor->porta);
    ASSERT_TRUE(principal.logOn(QStringLiteral("Admin"), kSenhaServicoTeste));
    std::vector<std::unique_ptr<RawSession>> relatorios;
    for (int i = 0; i < 3; ++i) {
        relatorios.push_back(std::make_unique<RawSession>(portaRelatorios));
        ASSERT_TRUE(relatorios.back()->logOn(QStringLiteral("Admin"), kSenhaServicoTeste));
        // Compares each report session with the main one, since a shared number could make one
        // pass for the owner of the other's transaction.
        EXPECT_NE(relatorios.back()->id, principal.id);
    }

    // An acknowledged write inside the main session's transaction.
    ASSERT_EQ(principal.call("POST", QStringLiteral("/root/Transaction/Begin"), QByteArray()), 200);
    ASSERT_EQ(principal.call("POST", QStringLiteral("/root/") + Tabela(), ClienteJson("confirmado")), 201);

    // The report sessions reach none of the record interface, and least of all that transaction.
    struct Caso {
        const char* metodo;
        QString caminho;
        QByteArray corpo;
    };
    // A well-formed query on a real table, so a refusal cannot be put down to the SQL.
    const QByteArray consulta = QJsonDocument(QJsonObject{{"SQL", "select count(*) from " + Tabela()}})
                                    .toJson(QJsonDocument::Compact);
    // The three transaction calls come first, while the main session's row is still uncommitted
    // and a stray Rollback would lose it.
    const Caso casos[] = {
        {"POST", QStringLiteral("/root/Transaction/Rollback"), QByteArray()},
        {"POST", QStringLiteral("/root/Transaction/Begin"), QByteArray()},
        {"POST", QStringLiteral("/root/Transaction/Commit"), QByteArray()},
        {"GET", QStringLiteral("/root/") + Tabela(), QByteArray()},
        {"GET", QStringLiteral("/root/") + Tabela() + QStringLiteral("/1"), QByteArray()},
        {"POST", QStringLiteral("/root/") + Tabela(), ClienteJson("pelo relatório")},
        {"PUT", QStringLiteral("/root/") + Tabela() + QStringLiteral("/1"), ClienteJson("mudado")},
        {"DELETE", QStringLiteral("/root/") + Tabela() + QStringLiteral("/1"), QByteArray()},
        {"POST", QStringLiteral("/root/Query"), consulta},
        {"POST", QStringLiteral("/root/Batch"), QByteArray(R"({"ops":[]})")},
        {"POST", QStringLiteral("/root/PegaArquivoDoServidor"), QByteArray()},
    };
    // Three sessions times eleven cases: thirty-three requests, all sent between the main
    // session's write and its commit.
    for (const auto& s : relatorios) {
        for (const Caso& caso : casos) {
            SCOPED_TRACE(caso.metodo + (' ' + caso.caminho.toStdString()));
            // The status must be exactly 404, the answer for something that is not there. A
            // refusal over the log-on or the signature would have another status and fail the
            // test.
            EXPECT_EQ(s->call(caso.metodo, caso.caminho, caso.corpo), 404);
        }
        // Its own methods answer.
        EXPECT_EQ(s->call("POST", QStringLiteral("/root/Diretorio"), QByteArray("{}")), 200);
    }

    // The transaction is still the main session's to commit. The counts that follow show its row
    // kept and the row sent through the report port missing.
    ASSERT_EQ(principal.call("POST", QStringLiteral("/root/Transaction/Commit"), QByteArray()), 200);
    EXPECT_EQ(contaClientes(QStringLiteral("confirmado")), 1);
    EXPECT_EQ(contaClientes(QStringLiteral("pelo relatório")), 0);
}

TEST_F(ServidorSobUsoHostil, AReportNeverSeesAnotherSessionsUncommittedRows) {
    // The sessions of both ports come one after the other, as they do in use.
    RawSession principal(servidor->porta);
    ASSERT_TRUE(principal.logOn(QStringLiteral("Admin"), kSenhaServicoTeste));
    // The report client logs on before the transaction opens, so the log-on itself does not have
    // to get past an open transaction.
    auto relatorios = clienteRelatorios();
    ASSERT_EQ(principal.call("POST", QStringLiteral("/root/Transaction/Begin"), QByteArray()), 200);
    ASSERT_EQ(principal.call("POST", QStringLiteral("/root/") + Tabela(), ClienteJson("não confirmado")),
              201);
    TValoresRelatorio v;
    v.sIdRel = QString::number(idTodos);
    // The report is rendered between the insert and the rollback, the one stretch in which the
    // uncommitted row exists.
    const auto p = relatorios->GeraRelatorio(v);
    ASSERT_TRUE(p) << relatorios->UltimoErro().toStdString();
    QStringList textos;
    for (int i = 0; i < p->pageCount(); ++i)
        textos << p->pageTexts(i);
    // Finding Ana proves that the report did read the table. Without this, an empty report would
    // also pass the next check.
    EXPECT_TRUE(textos.contains(QStringLiteral("Ana")));
    EXPECT_FALSE(textos.contains(QStringLiteral("não confirmado")));
    ASSERT_EQ(principal.call("POST", QStringLiteral("/root/Transaction/Rollback"), QByteArray()), 200);
}

// Runs without the fixture because it needs other settings: the fixture's helper writes the
// standard ones, while here the database has to lie in the very folder that the file service hands
// files out from.
TEST(ServidorSobUsoHostil_Arquivos, TheFileServiceNeverHandsOutTheDatabaseSettingsKeysLogsOrBackups) {
    QTemporaryDir raiz;
    ServidorTeste s(raiz.path(), QStringLiteral("a"));
    // Without PathDB the database lies beside the program.
    s.gravaIni(
        QStringLiteral("[Configuracoes]\nPorta=%1\nSenhaAdmin=%2\nSenhaAdminInicial=x\nPortaRelatorios=%3\n")
            .arg(s.porta)
            .arg(kSenhaServicoTeste)
            .arg(PortaLivre()));
    // The files are planted before the start, so those refused below are present on disk under the
    // names asked for.
    const QString exe = s.pastaPrograma + u'/';
    GravaArquivo(exe + QStringLiteral("VDesk_Cliente.exe"), "o programa cliente");
    for (const char* nome :
         {"tsl.cfg", "cfg_servidor.ini", "machine.key", "servidor.pem", "Servidor.log", "V2.db3.bak",
          "Backup_DadosAgendamento.data", "vbugreport.txt", "Templates/Padrao.rtm"})
        GravaArquivo(exe + QString::fromUtf8(nome), "segredo");
    ASSERT_TRUE(s.inicia()) << s.log().toStdString();
    auto c = s.cliente();
    c->setTimeouts(2000, 30000);
    ASSERT_TRUE(c->connect()) << c->lastErrorText().toStdString();
    // The database must really be in this folder, or its 404 would show no more than a missing
    // file.
    ASSERT_TRUE(QFile::exists(exe + QStringLiteral("V2.db3")));
    // A copy of the database under an innocent name, and a report log.
    QFile::copy(exe + QStringLiteral("V2.db3"), exe + QStringLiteral("dados.bin"));
    for (int i = 0; i < 500 && QDir(exe + QStringLiteral("LogFiles")).isEmpty(); ++i)
        QThread::msleep(20);
    const QStringList logs = QDir(exe + QStringLiteral("LogFiles")).entryList(QDir::Files);
    // The first log's name is used in the list of refusals, so there has to be one.
    ASSERT_FALSE(logs.isEmpty());

    // Sends the name as a form field. Percent-encoding turns a slash into %2F and keeps signs such
    // as & from splitting the field, so the service receives the name exactly as listed.
    auto pede = [&](const QString& nome) {
        const QByteArray pedido =
            "NomeArquivo=" + QUrl::toPercentEncoding(nome) + "&Comprime=False&Binario=False";
        return c->callMethod(QStringLiteral("PegaArquivoDoServidor"), pedido);
    };
    const auto programa = pede(QStringLiteral("VDesk_Cliente.exe"));
    // The control case: the client program is delivered whole, so the refusals below are not those
    // of a service that refuses everything.
    ASSERT_TRUE(programa) << c->lastErrorText().toStdString();
    EXPECT_EQ(*programa, QByteArray("o programa cliente"));
    // The database appears under several spellings: its own name, another letter case, a leading
    // "./", its side files, and a copy whose name gives nothing away. A check by exact name alone
    // would let some of these through.
    const QString negados[] = {
        QStringLiteral("V2.db3"),
        QStringLiteral("V2.db3-wal"),
        QStringLiteral("V2.db3-shm"),
        QStringLiteral("v2.DB3"),
        QStringLiteral("./V2.db3"),
        QStringLiteral("dados.bin"),
        QStringLiteral("tsl.cfg"),
        QStringLiteral("cfg_servidor.ini"),
        QStringLiteral("machine.key"),
        QStringLiteral("servidor.pem"),
        QStringLiteral("Servidor.log"),
        QStringLiteral("V2.db3.bak"),
        QStringLiteral("Backup_DadosAgendamento.data"),
        QStringLiteral("vbugreport.txt"),
        QStringLiteral("LogFiles/") + logs.first(),
        QStringLiteral("Templates/Padrao.rtm"),
    };
    for (const QString& nome : negados) {
        SCOPED_TRACE(nome.toStdString());
        EXPECT_FALSE(pede(nome));
        // A timeout or a lost connection would also return nothing. Requiring the 404 text makes
        // sure that the service itself said no.
        EXPECT_TRUE(c->lastErrorText().startsWith(QStringLiteral("404"))) << c->lastErrorText().toStdString();
    }
}

// Three threads overlap: one renders a slow report, one asks for the restart and blocks until it
// is answered, and the test's own thread keeps sending discoveries, which the server's main thread
// has to answer.
TEST_F(ServidorSobUsoHostil, ARestartDuringALongRenderLeavesTheMainThreadFree) {
    qint64 idLento = 0;
    {
        // Seconds of work in the report's query, well inside its time budget.
        TSQLRelatorios r;
        r.Nome = QStringLiteral("Lento");
        auto c = clienteConectado();
        idLento = c->add(r, true, false);
        ASSERT_GT(idLento, 0);
        TSQLConsultas q;
        q.ID_Relatorio = int(idLento);
        q.Nome = QStringLiteral("Lento");
        // Counts up to thirty million but returns a single row with the maximum, so the query
        // costs time without coming near the bound on rows.
        q.SQL_Texto = QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n WHERE "
                                     "x<30000000) SELECT max(x) AS ID, 'fim' AS Nome FROM n");
        ASSERT_GT(c->add(q, true, false), 0);
    }
    // Discovery works before anything is slow, so silence later on can be blamed on the restart.
    ASSERT_TRUE(descobertaResponde());
    auto relatorios = clienteRelatorios();
    std::atomic<bool> renderizando{true};
    std::thread render([&] {
        TValoresRelatorio v;
        v.sIdRel = QString::number(idLento);
        relatorios->GeraRelatorio(v);
        renderizando = false;
    });
    QThread::msleep(300); // the render is under way
    auto principal = clienteConectado();
    std::atomic<bool> reiniciou{false};
    std::thread reinicio([&] {
        principal->callMethod(QStringLiteral("ResetaServidorRelatorios"), QByteArray());
        reiniciou = true;
    });
    // While the restart waits for the render, the main thread answers.
    bool respondeu = false;
    // An answer counts if the restart is still unfinished after it has arrived, hence the second
    // look at the flag. The loop ends with the first such answer, or when the restart is over.
    while (!reiniciou && !respondeu)
        respondeu = descobertaResponde() && !reiniciou;
    // Read before the joins, because the render thread clears the flag when it ends. True here
    // means that the answer came while the render was still at work.
    const bool durante = renderizando.load();
    // Both threads must be joined before they go out of scope, since destroying a running
    // std::thread ends the process. That is why the checks wait until after the joins.
    render.join();
    reinicio.join();
    EXPECT_TRUE(respondeu) << "the discovery went unanswered until the restart ended";
    EXPECT_TRUE(durante);
    // The service is back.
    auto depois = clienteRelatorios();
    TValoresRelatorio v;
    v.sIdRel = QString::number(idTodos);
    EXPECT_TRUE(depois->GeraRelatorio(v)) << depois->UltimoErro().toStdString();
}

// The restart request travels in the field that normally names a report's style. The test varies
// the letter case and the leading slash, because a spelling that is not recognised could be logged
// as an ordinary style, password included.
TEST_F(ServidorSobUsoHostil, ARestartRequestInAnyCaseIsRefusedAndItsPasswordNeverLogged) {
    auto c = clienteRelatorios();
    struct Caso {
        const char* estilo;
        const char* segredo;
        const char* erro;
    };
    // The secrets all differ, so one found in a log tells which spelling let it through.
    const Caso casos[] = {
        {"/reset,ADMIN,segredo-um", "segredo-um", "Senha incorreta"},
        {"/RESET,ADMIN,segredo-dois", "segredo-dois", "Senha incorreta"},
        {"/Reset,admin,segredo-tres", "segredo-tres", "Senha incorreta"},
        {"\\reset,ADMIN,segredo-quatro", "segredo-quatro", "Senha incorreta"},
        {"\\RESET,ADMIN,segredo-cinco", "segredo-cinco", "Senha incorreta"},
        // An unknown style that carries a log-on: refused, and only its name goes to the log.
        {"Azul,ADMIN,segredo-seis", "segredo-seis", "Estilo desconhecido"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.estilo);
        TValoresRelatorio v;
        v.sIdRel = QString::number(idTodos);
        v.sTemplate = QString::fromUtf8(caso.estilo);
        EXPECT_FALSE(c->GeraRelatorio(v));
        // The two messages tell the paths apart: the first five spellings are recognised as
        // restart requests and fail on the password, while the last fails as a style.
        EXPECT_TRUE(c->UltimoErro().contains(QString::fromUtf8(caso.erro))) << c->UltimoErro().toStdString();
    }
    const QStringList logs = logDosRelatorios();
    // With no logs the loops below would check nothing and pass.
    ASSERT_FALSE(logs.isEmpty());
    for (const Caso& caso : casos)
        for (const QString& texto : logs)
            EXPECT_FALSE(texto.contains(QString::fromUtf8(caso.segredo))) << caso.segredo;
}

TEST_F(ServidorSobUsoHostil, OneReportsRowsAreBoundedAndTheServerStaysWell) {
    qint64 idEnorme = 0;
    {
        auto c = clienteConectado();
        TSQLRelatorios r;
        r.Nome = QStringLiteral("Enorme");
        idEnorme = c->add(r, true, false);
        ASSERT_GT(idEnorme, 0);
        TSQLConsultas q;
        q.ID_Relatorio = int(idEnorme);
        q.Nome = QStringLiteral("Enorme");
        // A million rows, five times the 200,000 that one report may have.
        q.SQL_Texto = ConsultaGerada(1000000);
        ASSERT_GT(c->add(q, true, false), 0);
    }
    auto relatorios = clienteRelatorios(120000);
    TValoresRelatorio v;
    v.sIdRel = QString::number(idEnorme);
    EXPECT_FALSE(relatorios->GeraRelatorio(v));
    EXPECT_TRUE(relatorios->UltimoErro().contains(QStringLiteral("limite de 200.000 linhas por relatório")))
        << relatorios->UltimoErro().toStdString();
    // Unbounded, a million rows took about 1.8 GB.
    const long picoKb = PicoKb(servidor->processo->processId());
    // 600 * 1024 KiB is 600 MiB. The figure is the peak of the process's whole life, so memory
    // that was taken and given back before this line counts too.
    EXPECT_LT(picoKb, 600 * 1024) << picoKb << " KiB";
    // The server goes on.
    v.sIdRel = QString::number(idTodos);
    // The same client session goes on with an ordinary report, so the refusal cost neither the
    // session nor the service.
    EXPECT_TRUE(relatorios->GeraRelatorio(v)) << relatorios->UltimoErro().toStdString();
    EXPECT_TRUE(servidor->rodando());
}

TEST_F(ServidorSobUsoHostil, ShortReadsDoNotWaitBehindLongQueries) {
    // The reader logs on before the load begins, so its own connection is not among the things
    // that might wait.
    auto leitor = clienteConectado(60000);
    TSQLClientes ana;
    ASSERT_TRUE(leitor->retrieve(ana, 1)) << leitor->lastErrorText().toStdString();
    // More long queries than the read pool has connections, each far longer than its budget.
    std::vector<std::future<bool>> longas;
    // Raised by each thread once it is connected. The wait below goes on until it reaches twenty
    // or about five seconds have passed.
    std::atomic<int> conectadas{0};
    for (int i = 0; i < 20; ++i)
        longas.push_back(std::async(std::launch::async, [&, i] {
            auto c = servidor->cliente();
            c->setTimeouts(2000, 60000);
            if (!c->connect())
                return false;
            ++conectadas;
            // Each query starts counting from its own i, so the twenty differ in their text.
            return c->readOnlyQuery(
                       QStringLiteral("WITH RECURSIVE n(x) AS (SELECT %1 UNION ALL SELECT x+1 FROM n "
                                      "WHERE x<4000000000) SELECT count(*) FROM n")
                           .arg(i),
                       {}) != nullptr;
        }));
    for (int i = 0; i < 500 && conectadas < 20; ++i)
        QThread::msleep(10);
    QThread::msleep(500); // the queries are under way
    int lidos = 0;
    for (int i = 0; i < 20; ++i) {
        TSQLClientes c;
        // A read counts when it both succeeds and brings back Ana, so an empty or wrong record is
        // not taken for a quick answer.
        lidos += leitor->retrieve(c, 1) && c.Nome == QStringLiteral("Ana") ? 1 : 0;
    }
    // Waiting zero seconds asks whether a query has ended without blocking on it. If none has, the
    // twenty reads finished while the long queries were still running.
    int terminadas = 0;
    for (auto& f : longas)
        terminadas += f.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? 1 : 0;
    EXPECT_EQ(lidos, 20);
    EXPECT_EQ(terminadas, 0) << "the reads waited until long queries ended";
    for (auto& f : longas)
        EXPECT_FALSE(f.get()); // each ran out of its budget
}

// The report is rendered twice. A patient client gives the full page count, then a client that
// leaves early gives the count to compare with it.
TEST_F(ServidorSobUsoHostil, AnAbandonedReportIsLoggedAsNotDeliveredAndItsRenderStops) {
    qint64 idGrande = 0;
    {
        auto c = clienteConectado();
        TSQLRelatorios r;
        r.Nome = QStringLiteral("Grande");
        idGrande = c->add(r, true, false);
        ASSERT_GT(idGrande, 0);
        TSQLConsultas q;
        q.ID_Relatorio = int(idGrande);
        q.Nome = QStringLiteral("Grande");
        // Long names that pack poorly: a stream far larger than what the sockets hold.
        QStringList partes;
        // Each part needs its parentheses, because in SQLite || binds tighter than * and %. For x
        // = 1 the first three parts are 7919, 104729 and 486118 (15485863 % 999983).
        for (const int primo : {7919, 104729, 15485863, 32452843, 49979687, 67867967, 86028121, 104395301})
            partes << QStringLiteral("(x * %1 % 999983)").arg(primo);
        // 190,000 rows keep the report under the limit of 200,000, so it is the client's departure
        // that ends it and not its size.
        q.SQL_Texto = QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n WHERE "
                                     "x<190000) SELECT x AS ID, 'Cliente ' || %1 AS Nome FROM n")
                          .arg(partes.join(QStringLiteral(" || '-' || ")));
        ASSERT_GT(c->add(q, true, false), 0);
    }
    // The whole report, read by a client that reads it all.
    int total = 0;
    {
        auto relatorios = clienteRelatorios(120000);
        TValoresRelatorio v;
        v.sIdRel = QString::number(idGrande);
        const auto p = relatorios->GeraRelatorio(v);
        ASSERT_TRUE(p) << relatorios->UltimoErro().toStdString();
        total = p->pageCount();
    }
    ASSERT_GT(total, 0);
    {
        // A client that reads the first 9 KB, stops reading, then goes away.
        RawSession s(portaRelatorios);
        // With a small receive buffer the kernel takes in little on the client's behalf, so the
        // service's sending stalls soon after the client stops reading.
        const int pouco = 4096;
        ::setsockopt(s.raw.fd(), SOL_SOCKET, SO_RCVBUF, &pouco, sizeof pouco);
        ASSERT_TRUE(s.logOn(QStringLiteral("Admin"), kSenhaServicoTeste));
        // The title is the mark by which this one report is found in the logs later.
        const QByteArray corpo =
            QJsonDocument(QJsonObject{{"IdRel", QString::number(idGrande)}, {"Titulo", "abandonado"}})
                .toJson(QJsonDocument::Compact);
        ASSERT_TRUE(s.raw.send(s.signedRequest("POST", QStringLiteral("/root/Relatorio"), corpo)));
        // Having exactly 9,216 bytes shows that the answer had begun before the client fell
        // silent.
        EXPECT_EQ(s.raw.read(9 * 1024, 60000).size(), 9 * 1024);
        QThread::msleep(2000); // it stops reading
    }
    // The log says what was delivered.
    QMap<QString, QString> evento;
    // Rereads the logs for up to 1500 rounds of 20 ms, about thirty seconds.
    for (int i = 0; i < 1500 && evento.isEmpty(); ++i) {
        for (const QString& texto : logDosRelatorios()) {
            // A log still being written may end in the middle of an element. The reader then
            // reports an error, atEnd turns true and the loop ends, and the next round tries again
            // with the fuller text.
            QXmlStreamReader x(texto);
            while (!x.atEnd())
                if (x.readNext() == QXmlStreamReader::StartElement &&
                    x.attributes().value(QStringLiteral("Titulo")) == QLatin1String("abandonado"))
                    for (const QXmlStreamAttribute& a : x.attributes())
                        evento.insert(a.name().toString(), a.value().toString());
        }
        if (evento.isEmpty())
            QThread::msleep(20);
    }
    ASSERT_FALSE(evento.isEmpty()) << "the abandoned report was never logged";
    // The page count of a delivered report must be missing, while the error and the bytes that did
    // go out are recorded.
    EXPECT_FALSE(evento.contains(QStringLiteral("Paginas")))
        << evento.value(QStringLiteral("Paginas")).toStdString();
    EXPECT_FALSE(evento.value(QStringLiteral("Erro")).isEmpty());
    EXPECT_GT(evento.value(QStringLiteral("Bytes")).toLongLong(), 0);
    EXPECT_LT(evento.value(QStringLiteral("PaginasFeitas")).toInt(), total)
        << "the render went on to the end for a client that was gone ("
        << QStringList(evento.keys()).join(u',').toStdString() << ": "
        << QStringList(evento.values()).join(u',').toStdString() << ")";
}

TEST_F(ServidorSobUsoHostil, BodiesHeldAtOnceAreBoundedAndTheServiceStaysOpen) {
    RawSession dono(servidor->porta);
    ASSERT_TRUE(dono.logOn(QStringLiteral("Admin"), kSenhaServicoTeste));
    // Five bodies of 60 MiB arrive one after the other, each but its last byte: 300 MiB held at
    // once, past the service's 256 MiB.
    const qsizetype tamanho = 60 * 1024 * 1024;
    const QByteArray pedaco(1024 * 1024, 'x');
    std::vector<std::unique_ptr<Raw>> conexoes;
    for (int i = 0; i < 5; ++i) {
        auto r = std::make_unique<Raw>(servidor->porta, "127.0.0.1");
        ASSERT_TRUE(r->ok());
        // The session number is real but the signature is just 64 letters, so a body that is
        // accepted and read to its end is answered with 403. The length is declared in full at the
        // start, before any of the body has been sent.
        ASSERT_TRUE(r->send("POST /root/" + Tabela().toLatin1() +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-VD-Session: " + QByteArray::number(dono.id) +
                            "\r\nX-VD-Counter: " + QByteArray::number(100 + i) +
                            "\r\nX-VD-Signature: " + QByteArray(64, 'a') +
                            "\r\nContent-Length: " + QByteArray::number(tamanho) + "\r\n\r\n"));
        conexoes.push_back(std::move(r));
    }
    // Sends 59 pieces of 1 MiB and then one of 1 MiB less a byte, so each request stays unfinished
    // and its body has to be held.
    for (auto& r : conexoes)
        for (qsizetype feito = 0; feito < tamanho - 1; feito += pedaco.size())
            ASSERT_TRUE(r->send(pedaco.left(std::min<qsizetype>(pedaco.size(), tamanho - 1 - feito))));
    std::vector<int> status;
    // The missing bytes go out after all five bodies have been sent, so no request is complete
    // while others are still arriving.
    for (auto& r : conexoes) {
        ASSERT_TRUE(r->send("x"));
        status.push_back(r->answer(nullptr, 60000));
    }
    // Those that fit are read and refused for their signature; those past the bound are refused
    // as too many at once (which ones depends on the order the service drained the sockets in,
    // but never more than 256 MiB of them were taken).
    QStringList vistos;
    for (const int st : status)
        vistos << QString::number(st);
    SCOPED_TRACE(vistos.join(u' ').toStdString());
    // Since at most four bodies fit, one refusal or more is certain, and no more than four can get
    // as far as the signature check.
    EXPECT_GE(std::count(status.begin(), status.end(), 503), 1);
    EXPECT_LE(std::count(status.begin(), status.end(), 403), 4);
    // The two answers add up to five, which rules out any other status and a connection dropped
    // without an answer.
    EXPECT_EQ(std::count(status.begin(), status.end(), 503) + std::count(status.begin(), status.end(), 403),
              5);
    // Once they are answered, the room is free again.
    conexoes.clear();
    // The owner's session is still good, although five badly signed requests carried its number.
    EXPECT_EQ(dono.call("POST", QStringLiteral("/root/") + Tabela(), ClienteJson("depois")), 201);
    EXPECT_TRUE(servidor->rodando());
}

TEST_F(ServidorSobUsoHostil, AnIdleConnectionIsClosed) {
    Raw ociosa(servidor->porta, "127.0.0.1");
    ASSERT_TRUE(ociosa.ok());
    Raw meioPedido(servidor->porta, "127.0.0.1");
    ASSERT_TRUE(meioPedido.ok());
    // The blank line that ends the headers is left out, so the service holds a request that has
    // begun but is not complete.
    ASSERT_TRUE(meioPedido.send("GET /root/TimeStamp HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    // The service closes them after 30 s without traffic.
    EXPECT_TRUE(ociosa.closedWithin(90000));
    // This connection has been silent since before the first wait began, so most of its idle time
    // has already passed and a shorter limit is enough.
    EXPECT_TRUE(meioPedido.closedWithin(30000));
}

// The report service runs inside the test process here, so the limits can be set low and the
// number of free rows read directly.
TEST(ServidorSobUsoHostil_Relatorios, RendersInProgressShareOneBoundOfRows) {
    QTemporaryDir pasta;
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    // The slow report works for seconds on purpose; on a loaded machine that must not reach the
    // time budget of outside SQL, which is not what this test is about.
    orm::Database::Options opcoes;
    opcoes.outsideSqlBudgetMs = 120000;
    orm::Database db(pasta.filePath(QStringLiteral("V2.db3")), *modelo, opcoes);
    db.open();
    db.createMissingTables();
    // Stores a report and its query as NovoRelatorio does, on the database that the test opened
    // itself.
    auto relatorio = [&](const QString& nome, const QString& sql) {
        TSQLRelatorios r;
        r.Nome = nome;
        const qint64 id = db.add(r, true, false);
        TSQLConsultas q;
        q.ID_Relatorio = int(id);
        q.Nome = nome;
        q.SQL_Texto = sql;
        EXPECT_GT(db.add(q, true, false), 0);
        return id;
    };
    // Nine hundred rows at once, then seconds of work for one more; nearly a thousand at once; past
    // a thousand (the report's own definition rows count too).
    const qint64 lento =
        relatorio(QStringLiteral("Lento"),
                  QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n WHERE "
                                 "x<30000000) SELECT x AS ID, 'n' AS Nome FROM n WHERE x <= 900 OR "
                                 "x = 30000000"));
    // 990 rows leave ten under the limit of 1,000 for the definition rows. The next report, with
    // 1,001, is over the limit by its data alone.
    const qint64 mil = relatorio(QStringLiteral("Mil"), ConsultaGerada(990));
    const qint64 demais = relatorio(QStringLiteral("Demais"), ConsultaGerada(1001));
    // Eight of these hold 1,200 rows at once, which leaves 300 of the service's 1,500 for their
    // definitions.
    const qint64 relatorio8 = relatorio(QStringLiteral("Pequeno"), ConsultaGerada(150));
    {
        // A short-lived main service on the same database creates the account that the report
        // clients log on with. It is gone at the end of the block, before the report service
        // starts.
        rest::Server::Options so;
        so.port = 0;
        so.bindAddress = QStringLiteral("127.0.0.1");
        rest::Server conta(db, so);
        ASSERT_TRUE(conta.start());
        ASSERT_TRUE(conta.setAccount(QStringLiteral("Admin"), kSenhaServicoTeste));
    }
    TRelatorios_Servidor::Opcoes o;
    o.Porta = 0;
    o.Endereco = QStringLiteral("127.0.0.1");
    o.PastaPrograma = pasta.path();
    o.LimiteLinhasRelatorio = 1000;
    o.LimiteLinhasServico = 1500;
    TRelatorios_Servidor servico(db, o);
    ASSERT_TRUE(servico.Inicia());
    auto cliente = [&] {
        // The service was given port 0, which lets the system choose, so clients have to ask it
        // for the real number.
        auto c = std::make_unique<TClienteRelatorios>(*modelo, QStringLiteral("127.0.0.1"), servico.Porta());
        c->DefineConta(QStringLiteral("Admin"), kSenhaServicoTeste);
        c->DefineTempos(2000, 60000);
        EXPECT_TRUE(c->Conecta()) << c->UltimoErro().toStdString();
        return c;
    };
    auto gera = [](TClienteRelatorios& c, qint64 id) {
        TValoresRelatorio v;
        v.sIdRel = QString::number(id);
        return c.GeraRelatorio(v).has_value();
    };
    // Two clients, so that one can hold rows while the other asks for more.
    auto a = cliente(), b = cliente();
    EXPECT_FALSE(gera(*b, demais));
    EXPECT_TRUE(b->UltimoErro().contains(QStringLiteral("limite de 1.000 linhas por relatório")))
        << b->UltimoErro().toStdString();
    ASSERT_TRUE(gera(*b, mil)) << b->UltimoErro().toStdString();
    // A render's rows are held until its answer has gone out, a moment after the client has it.
    for (int i = 0; i < 3000 && servico.LinhasLivres() < 1500; ++i)
        QThread::msleep(10);
    // The full 1,500 are back, which shows that the refused report returned its rows as well as
    // the delivered one.
    ASSERT_EQ(servico.LinhasLivres(), 1500);

    std::atomic<bool> lentoPronto{false};
    std::thread primeiro([&] { lentoPronto = gera(*a, lento); });
    // The first holds its first rows and works for the last (waited for, not timed).
    for (int i = 0; i < 3000 && servico.LinhasLivres() > 1500 - 900; ++i)
        QThread::msleep(10);
    ASSERT_LE(servico.LinhasLivres(), 1500 - 900);
    // The slow render holds 900 rows or more, so at most 600 are free. This report needs 990:
    // within its own limit of 1,000, but more than the service has left.
    const bool durante = gera(*b, mil);
    // The message is copied now because this client renders again at the end of the test.
    const QString erro = b->UltimoErro();
    primeiro.join();
    // The first render still completes, with its 901 rows, so refusing the second took nothing
    // from it.
    EXPECT_TRUE(lentoPronto) << a->UltimoErro().toStdString();
    EXPECT_FALSE(durante);
    EXPECT_TRUE(erro.contains(QStringLiteral("limite de 1.500 linhas do serviço"))) << erro.toStdString();
    // Eight at once within the bound all render.
    std::vector<std::unique_ptr<TClienteRelatorios>> oito;
    for (int i = 0; i < 8; ++i)
        oito.push_back(cliente());
    std::atomic<int> feitos{0};
    std::vector<std::thread> ts;
    // The client's pointer is copied into the lambda, because the loop variable refers to another
    // client by the time the thread may run. The shared counter is atomic and can be taken by
    // reference.
    for (auto& c : oito)
        ts.emplace_back([&, cc = c.get()] { feitos += gera(*cc, relatorio8) ? 1 : 0; });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(feitos.load(), 8);
    // Once it is done, its rows are free again.
    EXPECT_TRUE(gera(*b, mil)) << b->UltimoErro().toStdString();
}
