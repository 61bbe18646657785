// The REST service of a real VDesk_Servidor under hostile input and load, seen from outside: raw
// HTTP from chosen loopback addresses (the service tells clients apart by address), the
// service's own log-on reproduced with the platform's primitives, and the program's client.
#include "sessao_crua.h"

#include "model/dbClientes.h"
#include "platform/rest/Auth.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

// Starts a server in its own temporary folder for each test, then loads it through one session or
// connection and checks through another, or through the same one afterwards, that the service
// still answers correctly. Ordinary calls go through rest::Client; hand-built HTTP goes through
// Raw and RawSession, from a second loopback address where the service has to see two peers. The
// server must be running before a client connects, and its folder must outlive it. The two tests
// of VDesk_Servidor_Arquivos do without this fixture and start their own server, because they set
// the umask or change the stored account around its start.
class ServicoSobAtaque : public ::testing::Test {
protected:
    // A failed ASSERT here makes googletest skip the test body, so the tests can use servidor
    // without checking it. The ini file is written before the start, so that the new process finds
    // it.
    void SetUp() override {
        ASSERT_TRUE(raiz.isValid());
        servidor = std::make_unique<ServidorTeste>(raiz.path(), QStringLiteral("s"));
        servidor->gravaIniPadrao();
        ASSERT_TRUE(servidor->inicia()) << servidor->log().toStdString();
    }
    void TearDown() override { servidor.reset(); }

    // A small totalMs turns a request that is kept waiting into a failure, which is how the tests
    // notice that one session blocks another. A failed connect is recorded with EXPECT and the
    // client is still returned, so the caller gets a non-null pointer whose later calls report
    // their own errors.
    std::unique_ptr<rest::Client> clienteConectado(int totalMs = 60000) {
        auto c = servidor->cliente();
        c->setTimeouts(2000, totalMs);
        EXPECT_TRUE(c->connect()) << c->lastErrorText().toStdString();
        return c;
    }
    // Counts through a new session, so it sees what is committed and not what some open
    // transaction holds. A failed count becomes -1, which cannot pass for the 0 that a test may
    // expect.
    qint64 contaClientes(const QString& nome) {
        auto c = clienteConectado();
        return c->count(TSQLClientes::Def(), QStringLiteral("Nome=?"), {nome}).value_or(-1);
    }

    // Declared before servidor, so it is destroyed after it: the folder is removed when the server
    // object is already gone.
    QTemporaryDir raiz;
    std::unique_ptr<ServidorTeste> servidor;
};

TEST_F(ServicoSobAtaque, JsonNestedDeeplyIsRefusedAndTheServerLives) {
    RawSession s(servidor->porta);
    ASSERT_TRUE(s.logOn(QStringLiteral("Admin"), kSenhaServicoTeste));
    // The brackets balance, 150,000 opening and as many closing, so the depth and not a missing
    // bracket is what the service has to object to. The word "nested" in the answer confirms that
    // reason.
    const QByteArray fundo = QByteArray(150000, '[') + QByteArray(150000, ']');
    QByteArray objetos;
    // These objects are left unclosed, which makes the text incomplete as well as deep; for it the
    // test asks for the status alone.
    for (int i = 0; i < 150000; ++i)
        objetos += "{\"a\":";
    QByteArray texto;
    EXPECT_EQ(s.call("POST", QStringLiteral("/root/") + Tabela(), fundo, &texto), 400);
    EXPECT_TRUE(texto.contains("nested")) << texto.constData();
    EXPECT_EQ(s.call("POST", QStringLiteral("/root/Batch"), fundo), 400);
    EXPECT_EQ(s.call("POST", QStringLiteral("/root/Batch"), objetos), 400);
    ASSERT_TRUE(servidor->rodando());
    // The same session stores a record after the three refusals, so they ended neither the process
    // nor the log-on.
    EXPECT_EQ(s.call("POST", QStringLiteral("/root/") + Tabela(), ClienteJson("depois")), 201);
}

TEST_F(ServicoSobAtaque, ALongQueryIsInterruptedAndOtherSessionsGoOn) {
    auto longo = clienteConectado(60000);
    // Five seconds in total per request: if the long query held this session up, its calls would
    // fail instead of merely being late.
    auto outro = clienteConectado(5000);
    TSQLClientes c;
    c.Nome = QStringLiteral("antes");
    // The loop below retrieves by c.ID, so it relies on add having filled in the new ID.
    ASSERT_GT(outro->add(c, true, false), 0);

    // Billions of rows: far longer than any budget.
    auto consulta = std::async(std::launch::async, [&] {
        // The result and the error text are taken together on this thread, and the test's own
        // thread leaves longo alone until the future is ready.
        auto t = longo->readOnlyQuery(
            QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n WHERE x<4000000000) "
                           "SELECT count(*) FROM n"),
            {});
        return std::make_pair(t != nullptr, longo->lastErrorText());
    });
    // While it runs, another session reads and writes at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 5; ++i) {
        TSQLClientes lido;
        EXPECT_TRUE(outro->retrieve(lido, c.ID)) << outro->lastErrorText().toStdString();
        TSQLClientes novo;
        novo.Nome = QStringLiteral("durante %1").arg(i);
        EXPECT_GT(outro->add(novo, true, false), 0) << outro->lastErrorText().toStdString();
    }
    // A wait of zero seconds just asks for the state. If the query had already ended, the five
    // rounds above would not show that two sessions work side by side.
    EXPECT_EQ(consulta.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the other session's requests should not have waited for the query";
    // Forty seconds is less than the 60,000 ms that longo itself allows, so the client's own
    // timeout cannot be what ends the query in time.
    ASSERT_EQ(consulta.wait_for(std::chrono::seconds(40)), std::future_status::ready);
    const auto [ok, erro] = consulta.get();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(erro.contains(QStringLiteral("tempo limite"))) << erro.toStdString();
}

TEST_F(ServicoSobAtaque, ReadsOfOtherSessionsGoOnDuringATransaction) {
    auto dono = clienteConectado();
    // With three seconds in total, a read that waited for the open transaction would fail here.
    auto outro = clienteConectado(3000);
    TSQLClientes c;
    c.Nome = QStringLiteral("existente");
    ASSERT_GT(outro->add(c, true, false), 0);

    ASSERT_TRUE(dono->transactionBegin()) << dono->lastErrorText().toStdString();
    TSQLClientes novo;
    novo.Nome = QStringLiteral("na transação");
    ASSERT_GT(dono->add(novo, true, false), 0);

    // The committed state, without waiting.
    TSQLClientes lido;
    EXPECT_TRUE(outro->retrieve(lido, c.ID)) << outro->lastErrorText().toStdString();
    // count gives an optional, and an empty one does not equal 0, so a failed request is not
    // mistaken for "no such row".
    EXPECT_EQ(outro->count(TSQLClientes::Def(), QStringLiteral("Nome=?"), {novo.Nome}), 0);
    auto lista = outro->select(TSQLClientes::Def(), {QStringLiteral("Nome")}, QString(), {});
    ASSERT_TRUE(lista) << outro->lastErrorText().toStdString();
    // One row is "existente"; a second would be the uncommitted record of dono.
    EXPECT_EQ(lista->rowCount(), 1);
    // The owner sees its own writes.
    EXPECT_EQ(dono->count(TSQLClientes::Def(), QStringLiteral("Nome=?"), {novo.Nome}), 1);

    ASSERT_TRUE(dono->commit()) << dono->lastErrorText().toStdString();
    // The same question as before the commit now gives 1, so the earlier 0 came from isolation and
    // not from a lost write.
    EXPECT_EQ(outro->count(TSQLClientes::Def(), QStringLiteral("Nome=?"), {novo.Nome}), 1);
}

TEST_F(ServicoSobAtaque, ATransactionWhoseOwnerIsGoneIsRolledBackSoon) {
    {
        // The inner scope matters: leaving it destroys the session without a commit or a rollback
        // having been sent.
        RawSession dono(servidor->porta);
        ASSERT_TRUE(dono.logOn(QStringLiteral("Admin"), kSenhaServicoTeste));
        ASSERT_EQ(dono.call("POST", QStringLiteral("/root/Transaction/Begin"), QByteArray()), 200);
        ASSERT_EQ(dono.call("POST", QStringLiteral("/root/") + Tabela(), ClienteJson("órfão")), 201);
    } // its connection closes, as when its program is killed

    // Another writer goes on within a few seconds (well before the idle rule's minute).
    auto outro = clienteConectado(15000);
    TSQLClientes c;
    c.Nome = QStringLiteral("depois do órfão");
    EXPECT_GT(outro->add(c, true, false), 0) << outro->lastErrorText().toStdString();
    // The write above shows that the transaction ended; this zero shows that it ended by rollback
    // and not by commit.
    EXPECT_EQ(outro->count(TSQLClientes::Def(), QStringLiteral("Nome=?"), {QStringLiteral("órfão")}), 0);
}

TEST_F(ServicoSobAtaque, ATransactionKeptAliveIsRolledBackAtItsLimitAndItsOwnerIsTold) {
    RawSession dono(servidor->porta);
    ASSERT_TRUE(dono.logOn(QStringLiteral("Admin"), kSenhaServicoTeste));
    ASSERT_EQ(dono.call("POST", QStringLiteral("/root/Transaction/Begin"), QByteArray()), 200);
    ASSERT_EQ(dono.call("POST", QStringLiteral("/root/") + Tabela(), ClienteJson("sem fim")), 201);

    // Another session keeps trying to write; the owner keeps its transaction busy meanwhile.
    std::atomic<bool> escreveu{false};
    // The writer has a client of its own and up to four tries, since an add may fail while the
    // transaction is still held. escreveu is atomic because both threads read it to decide whether
    // to go on.
    std::thread escritor([&] {
        auto outro = clienteConectado(60000);
        for (int tentativa = 0; tentativa < 4 && !escreveu; ++tentativa) {
            TSQLClientes c;
            c.Nome = QStringLiteral("esperando");
            escreveu = outro->add(c, true, false) > 0;
        }
    });
    // Ninety rounds with a pause of 500 ms last at least 45 seconds unless the writer gets through
    // sooner. The reads keep the owner's session busy, so the rule for idle transactions is not
    // what ends this one.
    for (int i = 0; i < 90 && !escreveu; ++i) {
        // EXPECT and not ASSERT: an early return with escritor still joinable would call
        // std::terminate.
        EXPECT_EQ(dono.call("GET", QStringLiteral("/root/") + Tabela(), QByteArray(), nullptr,
                            {{QStringLiteral("select"), QStringLiteral("Nome")}}),
                  200);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Joined before the result is judged, since the thread uses escreveu and the fixture by
    // reference.
    escritor.join();
    EXPECT_TRUE(escreveu) << "the transaction held the writer for good";

    QByteArray texto;
    // The owner learns of the rollback from its next transaction call: 409 with a text that says
    // so, and not a 200 for work that was discarded.
    EXPECT_EQ(dono.call("POST", QStringLiteral("/root/Transaction/Commit"), QByteArray(), &texto), 409);
    EXPECT_TRUE(texto.contains("rolled back")) << texto.constData();
    EXPECT_EQ(contaClientes(QStringLiteral("sem fim")), 0);
    // Its owner may go on afterwards.
    EXPECT_EQ(dono.call("POST", QStringLiteral("/root/") + Tabela(), ClienteJson("de novo")), 201);
}

TEST_F(ServicoSobAtaque, OneClientsUnansweredChallengesDoNotLockOthersOut) {
    Raw atacante(servidor->porta, "127.0.0.2");
    ASSERT_TRUE(atacante.ok());
    const QByteArray pedido =
        QJsonDocument(QJsonObject{{"UserName", "Admin"}}).toJson(QJsonDocument::Compact);
    int recusados = 0;
    // Each request asks for a challenge and leaves it unanswered, 10,050 times over one Raw, so
    // pending challenges pile up for that address.
    for (int i = 0; i < 10050; ++i)
        if (atacante.post("/root/Auth", pedido) != 200)
            ++recusados;
    Q_UNUSED(recusados);
    auto c = servidor->cliente();
    c->setTimeouts(2000, 10000);
    EXPECT_TRUE(c->connect()) << c->lastErrorText().toStdString();
    // The attacker's own newest challenge still works for it.
    RawSession ele(servidor->porta, "127.0.0.2");
    // logOn asks for one more challenge and answers it, so the pile left by this address must not
    // push out or block its newest one.
    EXPECT_TRUE(ele.logOn(QStringLiteral("Admin"), kSenhaServicoTeste));
}

TEST_F(ServicoSobAtaque, BodiesOfRequestsWithoutASessionAreRefusedBeforeTheyArrive) {
    // cabecalhos is the whole text sent, up to the blank line that ends the headers; status is the
    // answer due while the announced body is still missing.
    struct Caso {
        const char* nome;
        QByteArray cabecalhos;
        int status;
    };
    const QByteArray destino = "POST /root/" + Tabela().toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // The first two announce 64 MiB and are refused for want of a valid session, hence 403. A
    // log-on cannot have a session yet, so there the announced 10 MiB decides and the answer is
    // 413.
    const Caso casos[] = {
        {"no session", destino + "Content-Length: 67108864\r\n\r\n", 403},
        {"unknown session",
         destino + "X-VD-Session: 987654\r\nX-VD-Counter: 1\r\nX-VD-Signature: " + QByteArray(64, 'a') +
             "\r\nContent-Length: 67108864\r\n\r\n",
         403},
        {"log-on too large",
         "POST /root/Auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10485760\r\n\r\n", 413},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A new connection for each case: on the previous one the server could still take the next
        // request for the missing body.
        Raw r(servidor->porta, "127.0.0.1");
        ASSERT_TRUE(r.send(caso.cabecalhos));
        // Answered with the body still to come.
        EXPECT_EQ(r.answer(nullptr, 5000), caso.status);
    }
    EXPECT_TRUE(servidor->rodando());
}

TEST_F(ServicoSobAtaque, IdleConnectionsOfOneAddressDoNotShutOthersOut) {
    rlimit arquivos{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &arquivos), 0);
    // Raises the soft limit as far as the hard one allows, up to 4096: with 1024 soft and 2048
    // hard it becomes 2048. The call may fail, so the limit is read again below instead of being
    // assumed.
    if (arquivos.rlim_cur < 1400) {
        arquivos.rlim_cur = std::min<rlim_t>(arquivos.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &arquivos);
    }
    // More than the service took in all before it had limits (about a thousand), as far as this
    // process may open files.
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &arquivos), 0);
    // Keeps 64 descriptors free for the rest of the test: a limit of 1024 gives 960 connections,
    // while 4096 gives the full 1100.
    const int quantas = int(std::min<rlim_t>(1100, arquivos.rlim_cur - 64));
    std::vector<std::unique_ptr<Raw>> ociosas;
    for (int i = 0; i < quantas; ++i) {
        auto r = std::make_unique<Raw>(servidor->porta, "127.0.0.3");
        if (r->ok())
            ociosas.push_back(std::move(r));
    }
    // Connections that were turned away are not kept, so this makes sure that enough idle ones are
    // really held open while the next client tries.
    ASSERT_GT(ociosas.size(), 500u);
    rest::Client c(*servidor->modelo, QStringLiteral("127.0.0.1"), servidor->porta);
    c.setCredentials(QStringLiteral("Admin"), kSenhaServicoTeste);
    c.setTimeouts(2000, 5000);
    // Asks for the time before logging on, so a failure shows whether plain requests or just the
    // log-on is affected.
    EXPECT_TRUE(c.timeStamp()) << c.lastErrorText().toStdString();
    EXPECT_TRUE(c.connect()) << c.lastErrorText().toStdString();
}

TEST_F(ServicoSobAtaque, AForcedIdOfZeroOrBelowIsRefusedAndNothingIsStored) {
    auto c = clienteConectado();
    for (const qint64 id : {0LL, -5LL}) {
        SCOPED_TRACE(id);
        TSQLClientes r;
        r.ID = id;
        r.Nome = QStringLiteral("forçado");
        // The last argument makes add use r.ID instead of a new one; 0 is its result on failure.
        EXPECT_EQ(c->add(r, true, true), 0);
        EXPECT_TRUE(c->lastErrorText().contains(QStringLiteral("forced ID")))
            << c->lastErrorText().toStdString();
        // The same record goes through a batch as well, since the rule has to hold on both ways of
        // writing.
        orm::Batch b;
        b.add(r, true);
        EXPECT_FALSE(c->sendBatch(b, nullptr));
        EXPECT_TRUE(c->lastErrorText().contains(QStringLiteral("forced ID")))
            << c->lastErrorText().toStdString();
    }
    EXPECT_EQ(c->count(TSQLClientes::Def(), QString(), {}), 0);
}

TEST_F(ServicoSobAtaque, DistinctWhereTextsDoNotGrowTheServerWithoutBound) {
    auto c = clienteConectado();
    // The number is part of the WHERE text and not a bound value, so each i makes a different
    // statement. No row needs to match: an empty table still counts as success.
    auto consulta = [&](int de, int ate) {
        for (int i = de; i < ate; ++i)
            if (!c->select(TSQLClientes::Def(), {QStringLiteral("Nome")}, QStringLiteral("ID=%1").arg(i), {}))
                return false;
        return true;
    };
    // The first 3,000 statements let the server's memory settle, so that the difference measured
    // below comes from the 20,000 that follow.
    ASSERT_TRUE(consulta(0, 3000)) << c->lastErrorText().toStdString();
    const long antes = RssKb(servidor->processo->processId());
    ASSERT_TRUE(consulta(3000, 23000)) << c->lastErrorText().toStdString();
    const long depois = RssKb(servidor->processo->processId());
    // Unbounded, 20,000 more statements hold about 40 MB.
    EXPECT_LT(depois - antes, 12 * 1024) << antes << " KiB -> " << depois << " KiB";
}

TEST_F(ServicoSobAtaque, TheDatabaseFileIsNoLogOnCredential) {
    // What the file holds for the service account, and its files' modes.
    servidor->mata();
    QByteArray arquivo;
    // The write-ahead log is read too, because recent changes may be there and not yet in the main
    // file.
    for (const char* fim : {"", "-wal"})
        arquivo += LeArquivo(servidor->arquivoBanco() + QLatin1String(fim));
    QString guardado;
    {
        // guardado is copied out of this block so that the database handle is closed before the
        // server starts again.
        auto db = servidor->abreBanco();
        auto t = db->query(QStringLiteral("SELECT PasswordHashHexa FROM AuthUser WHERE LogonName='Admin'"));
        ASSERT_TRUE(t && t->rowCount() == 1);
        guardado = t->value(0, 0).toString();
    }
    ASSERT_TRUE(servidor->inicia());

    // Every 32-byte value of the stored text, tried as the proven key and as the salted
    // password: none logs on.
    const QStringList partes = guardado.split(u'$');
    // Split at '$', the text gives the scheme, the iteration count, the salt in hex and then one
    // or more keys, so at least four parts.
    ASSERT_GE(partes.size(), 4);
    const QByteArray sal = QByteArray::fromHex(partes[2].toLatin1());
    // Derives the salted password from the real password with the stored salt and iterations, then
    // looks for it in the files both as raw bytes and as hex.
    const QByteArray chaveDaSenha = rest::auth::deriveKey(kSenhaServicoTeste, sal, partes[1].toInt());
    EXPECT_FALSE(arquivo.contains(chaveDaSenha)) << "the file holds the salted password";
    EXPECT_FALSE(arquivo.contains(chaveDaSenha.toHex())) << "the file holds the salted password";
    for (const QString& parte : partes.mid(3)) {
        const QByteArray candidata = QByteArray::fromHex(parte.toLatin1());
        for (int forma = 0; forma < 2; ++forma) {
            // Each attempt gets a new session and a new challenge, so a refusal cannot come from a
            // nonce that was used before.
            RawSession s(servidor->porta);
            QByteArray corpo;
            ASSERT_EQ(s.raw.post("/root/Auth", R"({"UserName":"Admin"})", &corpo), 200);
            const QByteArray nonce = QByteArray::fromHex(
                QJsonDocument::fromJson(corpo).object().value("ServerNonce").toString().toLatin1());
            // Form 0 uses the candidate directly as the HMAC key over the log-on message; form 1
            // hands it to clientProof as if it were the salted password.
            const QByteArray prova =
                forma == 0
                    ? rest::auth::hmac(candidata,
                                       "logon\nAdmin\n" + nonce.toHex() + '\n' + s.clientNonce.toHex())
                    : rest::auth::clientProof(candidata, QStringLiteral("Admin"), nonce, s.clientNonce);
            EXPECT_FALSE(s.prove(QStringLiteral("Admin"), nonce, prova, candidata)) << forma;
        }
    }
    RawSession certo(servidor->porta);
    // The real password still logs on, so the refusals above do not come from a service that
    // accepts nobody.
    EXPECT_TRUE(certo.logOn(QStringLiteral("Admin"), kSenhaServicoTeste));
}

TEST(VDesk_Servidor_Arquivos, TheDatabaseAndLogsAreTheOwnersOnlyWhateverTheUmask) {
    QTemporaryDir raiz;
    ServidorTeste s(raiz.path(), QStringLiteral("u"));
    s.gravaIniPadrao();
    // With 022 a file created with default modes would be readable by group and others. The server
    // process inherits the mask, and it is restored before the ASSERT, so a failed start does not
    // leave it changed for later tests.
    const mode_t anterior = ::umask(022);
    const bool iniciou = s.inicia();
    ::umask(anterior);
    ASSERT_TRUE(iniciou) << s.log().toStdString();
    ASSERT_TRUE(s.cliente()->connect());
    const QString logs = s.pastaDados + QStringLiteral("/Logs");
    for (const QString& caminho : {s.arquivoBanco(), s.arquivoBanco() + QStringLiteral("-wal"), logs,
                                   logs + QStringLiteral("/Log.txt")}) {
        SCOPED_TRACE(caminho.toStdString());
        // The log's first lines come from the server's start-up, which may still be writing them
        // on a loaded machine.
        for (int i = 0; i < 250 && !QFile::exists(caminho); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(caminho).constData(), &st), 0);
        // 077 picks the bits of group and others: 0600 gives 0 and passes, 0644 gives 044 and
        // fails.
        EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
    }
}

TEST(VDesk_Servidor_Arquivos, AnAccountStoredInTheEarlierFormStillLogsOnAndIsRewritten) {
    QTemporaryDir raiz;
    ServidorTeste s(raiz.path(), QStringLiteral("l"));
    s.gravaIniPadrao();
    ASSERT_TRUE(s.inicia());
    s.mata();
    // The earlier form: the salted password itself.
    const QByteArray sal = rest::auth::randomBytes(16);
    // Four parts joined by '$': scheme, iterations, salt in hex and derived key in hex. Salt and
    // iterations are kept at hand to recognise the rewritten text below.
    const QString antiga =
        QStringLiteral("pbkdf2-sha256$%1$%2$%3")
            .arg(rest::auth::kDefaultIterations)
            .arg(QString::fromLatin1(sal.toHex()),
                 QString::fromLatin1(
                     rest::auth::deriveKey(kSenhaServicoTeste, sal, rest::auth::kDefaultIterations).toHex()));
    {
        // The account is changed while the server is stopped, and the handle is closed before it
        // starts again.
        auto db = s.abreBanco();
        ASSERT_TRUE(db->execute(
            QStringLiteral("UPDATE AuthUser SET PasswordHashHexa=? WHERE LogonName='Admin'"), {antiga}));
    }
    ASSERT_TRUE(s.inicia());
    EXPECT_TRUE(s.cliente()->connect());
    s.mata();
    auto db = s.abreBanco();
    auto t = db->query(QStringLiteral("SELECT PasswordHashHexa FROM AuthUser WHERE LogonName='Admin'"));
    ASSERT_TRUE(t && t->rowCount() == 1);
    const QString agora = t->value(0, 0).toString();
    // The new text must carry the new scheme with the same iterations and salt. The keys after
    // them are not compared.
    EXPECT_TRUE(agora.startsWith(QStringLiteral("scram-sha-256$%1$").arg(rest::auth::kDefaultIterations) +
                                 QString::fromLatin1(sal.toHex())))
        << agora.toStdString();
}

TEST_F(ServicoSobAtaque, ClientSqlMayCallOnlyTheFunctionsOfSearchesAndReports) {
    auto c = clienteConectado();
    TSQLClientes r;
    r.Nome = QStringLiteral("Ana");
    // The one row in the table, so an allowed condition that holds for "Ana" gives exactly one
    // result.
    ASSERT_GT(c->add(r, true, false), 0);
    struct Caso {
        const char* where;
        bool allowed;
    };
    // The allowed conditions hold for that row: upper gives "ANA", which matches 'AN%', and the
    // trimmed length is 3.
    const Caso casos[] = {
        {"hex(fts3_tokenizer('simple')) <> ''", false},
        {"sqlite_version() <> ''", false},
        {"length(randomblob(8)) = 8", false},
        {"length(zeroblob(8)) = 8", false},
        {"load_extension('x') IS NULL", false},
        {"sqlite_compileoption_used('ENABLE_FTS3')", false},
        {"upper(Nome) LIKE 'AN%' AND length(trim(Nome)) = 3", true},
        {"coalesce(RazaoSocial, '') = '' AND strftime('%Y', 'now') > '2000'", true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.where);
        auto t =
            c->select(TSQLClientes::Def(), {QStringLiteral("Nome")}, QString::fromLatin1(caso.where), {});
        EXPECT_EQ(t != nullptr, caso.allowed) << c->lastErrorText().toStdString();
        if (t) {
            EXPECT_EQ(t->rowCount(), 1);
        }
        // The same condition goes in a second time inside a complete statement, since SQL text
        // from a client reaches the service both as a WHERE and as a query.
        auto q = c->readOnlyQuery(QStringLiteral("SELECT count(*) FROM ") + Tabela() +
                                      QStringLiteral(" WHERE ") + QString::fromLatin1(caso.where),
                                  {});
        EXPECT_EQ(q != nullptr, caso.allowed) << c->lastErrorText().toStdString();
    }
}
