// The real VDesk_Servidor at its limits: forced IDs at the top of the range links can hold, the
// last active administrator, the file service's list of what it serves and the memory six large
// downloads take, a flood of password checks from one session, and report packages too large to
// import.
#include "sessao_crua.h"

#include "model/dbRelatorios.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "server/untRelatorios_Pacote.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The most the process has held in memory (its peak resident size), in KiB.
long PeakKb(qint64 pid) {
    // Reads the kernel's own account of the process, so it works on Linux only. The line looks
    // like "VmHWM:   51200 kB": dropping the six characters of the label, trimming and taking the
    // first word leaves 51200.
    for (const QByteArray& line : LeArquivo(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    // No such line, as when the process is gone; the callers assert a value above 0 before they
    // use it as a baseline.
    return -1;
}

// Builds the form body that PegaArquivoDoServidor takes. The name is percent-encoded because some
// tests ask for names such as "#tsl.cfg#", which travels as "%23tsl.cfg%23".
QByteArray FileRequest(const QString& name, bool compress, bool base64) {
    return "NomeArquivo=" + QUrl::toPercentEncoding(name) + "&Comprime=" + (compress ? "True" : "False") +
           "&Binario=" + (base64 ? "True" : "False");
}

// The fixed seed makes each call with the same n return the same bytes, so a test can build the
// expected content again instead of keeping it. n must be a multiple of 4: only n / 4 whole words
// are filled and the buffer starts uninitialized.
QByteArray RandomBytes(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator g(56);
    g.fillRange(reinterpret_cast<quint32*>(b.data()), n / 4);
    return b;
}

} // namespace

// Gives each test its own folder and server. The members are destroyed in reverse order, so the
// client goes before the server and the server before the folder it runs in.
class ServidorLimites : public ::testing::Test {
protected:
    // Prepares the folder and the settings but starts nothing: several tests must put files beside
    // the program before the server runs, and then call inicia themselves.
    void SetUp() override {
        ASSERT_TRUE(raiz.isValid());
        servidor = std::make_unique<ServidorTeste>(raiz.path(), QStringLiteral("l"));
        servidor->gravaIniPadrao();
    }
    // Starts the server and connects a client to it. May be called again after mata(), which
    // replaces the client with one for the new process. It returns void because the ASSERT macros
    // leave by a plain return.
    void inicia() {
        ASSERT_TRUE(servidor->inicia()) << servidor->log().toStdString();
        cliente = servidor->cliente();
        cliente->setTimeouts(2000, 120000);
        ASSERT_TRUE(cliente->connect()) << cliente->lastErrorText().toStdString();
    }
    qint64 pid() const { return servidor->processo->processId(); }

    QTemporaryDir raiz;
    std::unique_ptr<ServidorTeste> servidor;
    std::unique_ptr<rest::Client> cliente;
};

TEST_F(ServidorLimites, ForcedIdsStayWithinWhatLinksHoldAndNewCasesGoOn) {
    inicia();
    // 2^31 - 1, the largest signed 32-bit value. Being held in a qint64, topo + 1 gives 2147483648
    // and does not wrap around.
    constexpr qint64 topo = 2147483647;
    // Above the range: refused with a clear text, by the record route and by a batch.
    TSQLTickets alto;
    alto.ID = topo + 1;
    alto.Assunto = QStringLiteral("alto");
    // add returns the ID of the new record, or 0 when it fails. The text is checked as well, so
    // that a failure for some other reason does not pass as the refusal meant here.
    EXPECT_EQ(cliente->add(alto, true, true), 0);
    EXPECT_TRUE(cliente->lastErrorText().contains(QStringLiteral("at most 2147483647")))
        << cliente->lastErrorText().toStdString();
    orm::Batch lote;
    lote.add(alto, true);
    EXPECT_FALSE(cliente->sendBatch(lote, nullptr));
    EXPECT_TRUE(cliente->lastErrorText().contains(QStringLiteral("at most 2147483647")))
        << cliente->lastErrorText().toStdString();

    // At the top of the range: kept; every new case still gets an ID, a tag and links that hold.
    TSQLTickets topoRange;
    // With this record stored, an ID taken as the highest one plus 1 would fall outside the range,
    // so the new cases below show that the server finds its numbers another way.
    topoRange.ID = topo;
    topoRange.Assunto = QStringLiteral("topo");
    ASSERT_EQ(cliente->add(topoRange, true, true), topo) << cliente->lastErrorText().toStdString();
    // Collects the IDs handed out, to catch one given twice.
    QSet<qint64> ids;
    for (int i = 0; i < 3; ++i) {
        const QByteArray pedido = QJsonDocument(QJsonObject{{"Ticket", QJsonObject{{"Assunto", "novo"}}},
                                                            {"Item", QJsonObject{}},
                                                            {"Historico", QJsonObject{}}})
                                      .toJson(QJsonDocument::Compact);
        const auto resposta = cliente->callMethod(QStringLiteral("GravaNovoCaso"), pedido);
        ASSERT_TRUE(resposta) << cliente->lastErrorText().toStdString();
        const QJsonObject o = QJsonDocument::fromJson(*resposta).object();
        const qint64 idTicket = o.value(QStringLiteral("IDTicket")).toInteger();
        EXPECT_GT(idTicket, 0);
        // Strictly below topo, since that ID is already taken by the forced record.
        EXPECT_LT(idTicket, topo);
        EXPECT_FALSE(ids.contains(idTicket));
        ids.insert(idTicket);
        EXPECT_TRUE(o.value(QStringLiteral("Protocolo")).toString().startsWith(u'{'));
        TSQLTicketsItem item;
        // Reads the item back through its own ID and compares the stored link, so a link cut short
        // or pointing to another case would show here and not only in the reply.
        ASSERT_TRUE(cliente->retrieve(item, o.value(QStringLiteral("IDItem")).toInteger()));
        EXPECT_EQ(item.ID_Ticket, idTicket);
    }
}

TEST_F(ServidorLimites, TheLastActiveAdministratorStaysWhateverTheRoute) {
    inicia();
    // Counts the users who are administrators and not inactive. A failed query gives -1, which
    // can't be mistaken for a real count.
    auto admins = [&] {
        return cliente
            ->count(TSQLUsuarios::Def(), QStringLiteral("Administrador=? and Inativo=?"), {true, false})
            .value_or(-1);
    };
    const auto linhas =
        cliente->select(TSQLUsuarios::Def(), {}, QStringLiteral("Login=?"), {QStringLiteral("ADMIN")});
    ASSERT_TRUE(linhas && linhas->rowCount() == 1);
    const qint64 idAdmin = linhas->value(0, 0).toLongLong();
    ASSERT_EQ(admins(), 1);

    // Two copies of the same user, each with one change: semMarca stays active but loses the flag,
    // inativo keeps the flag but becomes inactive. Either change alone would bring the count from
    // 1 to 0.
    TSQLUsuarios semMarca, inativo;
    ASSERT_TRUE(cliente->retrieve(semMarca, idAdmin));
    ASSERT_TRUE(cliente->retrieve(inativo, idAdmin));
    semMarca.Administrador = false;
    inativo.Inativo = true;
    // Every way to write that could take away the last administrator. The lambdas run only in the
    // loop below, one after another on the same user, which works because each attempt must leave
    // the user as it was.
    const struct {
        const char* route;
        std::function<bool()> write;
    } rotas[] = {
        {"record PUT without the flag", [&] { return cliente->update(semMarca); }},
        {"record PUT inactive", [&] { return cliente->update(inativo); }},
        {"field-only update of the flag",
         [&] {
             orm::Batch b;
             // Only the flag is named, so this write says nothing about Inativo; the next but one
             // names only Inativo. Neither tells the server on its own whether an active
             // administrator remains.
             b.update(semMarca, {QStringLiteral("Administrador")});
             return cliente->sendBatch(b, nullptr);
         }},
        {"field-only update to inactive",
         [&] {
             orm::Batch b;
             b.update(inativo, {QStringLiteral("Inativo")});
             return cliente->sendBatch(b, nullptr);
         }},
        {"record DELETE", [&] { return cliente->remove(TSQLUsuarios::Def(), idAdmin); }},
        {"batch DELETE",
         [&] {
             orm::Batch b;
             b.remove(TSQLUsuarios::Def(), idAdmin);
             return cliente->sendBatch(b, nullptr);
         }},
    };
    for (const auto& r : rotas) {
        SCOPED_TRACE(r.route);
        EXPECT_FALSE(r.write());
        EXPECT_TRUE(cliente->lastErrorText().contains(QStringLiteral("último administrador ativo")))
            << cliente->lastErrorText().toStdString();
        // Counted after each route, so a write that reported failure but still changed the record
        // is caught at the route that did it.
        EXPECT_EQ(admins(), 1);
    }

    // With a second active administrator the first may step down; the second is then the last.
    TSQLUsuarios outro;
    outro.Login = QStringLiteral("OUTRO");
    outro.Nome = QStringLiteral("Outro");
    outro.Administrador = true;
    ASSERT_GT(cliente->add(outro, true, false), 0) << cliente->lastErrorText().toStdString();
    // The very update refused in the loop: only the presence of the second administrator makes the
    // difference.
    EXPECT_TRUE(cliente->update(semMarca)) << cliente->lastErrorText().toStdString();
    EXPECT_FALSE(cliente->remove(TSQLUsuarios::Def(), outro.ID));
    EXPECT_EQ(admins(), 1);
    // A user who is no administrator comes and goes freely.
    EXPECT_TRUE(cliente->remove(TSQLUsuarios::Def(), idAdmin)) << cliente->lastErrorText().toStdString();
}

TEST_F(ServidorLimites, TheFileServiceServesOnlyTheClientUpdateAndNoLeftovers) {
    const QString exe = servidor->pastaPrograma + u'/';
    GravaArquivo(exe + QStringLiteral("VDesk_Cliente.exe"), "o programa cliente");
    GravaArquivo(exe + QStringLiteral("VDesk_Cliente.exe.sig"), "a assinatura");
    // Backups, editor leftovers, renamed settings and databases, and the server program.
    // "vdesk_cliente.exe" differs from the served name only in case, so it also checks that names
    // are matched exactly.
    const char* sobras[] = {"tsl.cfg~",
                            "tsl.cfg.orig",
                            "tsl.cfg.save",
                            "#tsl.cfg#",
                            "cfg_servidor.ini~",
                            "cfg_servidor.old",
                            "cfg_servidor.txt",
                            "copia-V2.db3.gz",
                            "dados.sqlite.zip",
                            "core",
                            "nohup.out",
                            "VDesk_Cliente.exe~",
                            "VDesk_Cliente.exe.orig",
                            "vdesk_cliente.exe",
                            "Relatorios.orig",
                            "VDesk_Servidor"};
    // Files already in the folder are left alone; writing over VDesk_Servidor, for one, would
    // spoil the program about to be started. All are in place before the start, so the server can
    // see them when it begins.
    for (const char* nome : sobras)
        if (!QFile::exists(exe + QString::fromUtf8(nome)))
            GravaArquivo(exe + QString::fromUtf8(nome), "sobra");
    inicia();
    // Each name is asked for both plain and compressed, so neither way of preparing the reply gets
    // round the list.
    for (const bool comprime : {false, true}) {
        for (const char* nome : sobras) {
            SCOPED_TRACE(testing::Message() << nome << " Comprime " << comprime);
            EXPECT_FALSE(cliente->callMethod(QStringLiteral("PegaArquivoDoServidor"),
                                             FileRequest(QString::fromUtf8(nome), comprime, true)));
            // The files do exist, so a 404 shows that the refusal doesn't reveal their presence.
            EXPECT_TRUE(cliente->lastErrorText().startsWith(QStringLiteral("404")))
                << cliente->lastErrorText().toStdString();
        }
    }
    const auto programa = cliente->callMethod(QStringLiteral("PegaArquivoDoServidor"),
                                              FileRequest(QStringLiteral("VDesk_Cliente.exe"), false, false));
    ASSERT_TRUE(programa) << cliente->lastErrorText().toStdString();
    // Without Base64 the reply is the file's bytes as they are; the signature below is asked for
    // in Base64 and decoded before comparing.
    EXPECT_EQ(*programa, QByteArray("o programa cliente"));
    const auto assinatura =
        cliente->callMethod(QStringLiteral("PegaArquivoDoServidor"),
                            FileRequest(QStringLiteral("VDesk_Cliente.exe.sig"), false, true));
    ASSERT_TRUE(assinatura) << cliente->lastErrorText().toStdString();
    EXPECT_EQ(QByteArray::fromBase64(*assinatura), QByteArray("a assinatura"));
    // A link under a served name is never followed.
    QFile::remove(exe + QStringLiteral("VDesk_Cliente.exe.sig"));
    // The old file must be removed first, because QFile::link does not replace an existing name.
    // The target is one of the leftovers refused above, now reachable under a name that was served
    // a moment ago.
    ASSERT_TRUE(QFile::link(exe + QStringLiteral("tsl.cfg~"), exe + QStringLiteral("VDesk_Cliente.exe.sig")));
    EXPECT_FALSE(cliente->callMethod(QStringLiteral("PegaArquivoDoServidor"),
                                     FileRequest(QStringLiteral("VDesk_Cliente.exe.sig"), false, false)));
}

TEST_F(ServidorLimites, SixLargeDownloadsAtOnceHoldLittleOfTheFileInMemory) {
    // Held whole, each download took the file and its Base64 copy at least: six of them, over
    // 600 MB at this size.
    constexpr qsizetype tamanho = 48 * 1024 * 1024;
    GravaArquivo(servidor->pastaPrograma + QStringLiteral("/VDesk_Cliente.exe"), RandomBytes(tamanho));
    inicia();
    // Taken after the start, so that the memory used in starting isn't counted against the
    // downloads. The peak never falls, so the later reading includes the worst moment between the
    // two.
    const long antes = PeakKb(pid());
    ASSERT_GT(antes, 0);
    // The client's own request: zipped and in Base64.
    const QByteArray pedido = FileRequest(QStringLiteral("VDesk_Cliente.exe"), true, true);
    std::vector<QByteArray> resumos(6);
    std::vector<qint64> bytes(6, 0);
    std::vector<bool> ok(6, false);
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            auto c = servidor->cliente();
            c->setTimeouts(2000, 300000);
            // A thread that can't connect leaves its ok at false, which fails the check after the
            // join.
            if (!c->connect())
                return;
            QCryptographicHash h(QCryptographicHash::Sha256);
            ok[i] = c->callMethodStreaming(QStringLiteral("PegaArquivoDoServidor"), pedido,
                                           [&](QByteArrayView parte) {
                                               // Hashed and counted as it arrives, so six replies
                                               // can be compared without the test keeping any of
                                               // them.
                                               h.addData(parte);
                                               bytes[i] += parte.size();
                                               return true;
                                           });
            resumos[i] = h.result();
        });
    for (auto& t : threads)
        t.join();
    const long depois = PeakKb(pid());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ok[i]);
        // 48 MiB is 50331648 bytes, and 4/3 of that is 67108864. Random bytes don't shrink and the
        // zip adds its own headers, so the reply must be larger still; a smaller one was cut
        // short.
        EXPECT_GT(bytes[i], tamanho * 4 / 3); // Base64 of a zip of random bytes
        EXPECT_EQ(resumos[i], resumos[0]);
    }
    // The bound is 4 * 50331648 / 1024 = 196608 KiB, or 192 MiB: less than the 288 MiB that six
    // copies of the bare file would need.
    EXPECT_LT(depois - antes, long(4 * tamanho / 1024))
        << "peak grew from " << antes << " to " << depois << " KiB";
    // And what arrived is the file.
    const auto inteiro = cliente->callMethod(QStringLiteral("PegaArquivoDoServidor"),
                                             FileRequest(QStringLiteral("VDesk_Cliente.exe"), false, false));
    ASSERT_TRUE(inteiro) << cliente->lastErrorText().toStdString();
    EXPECT_EQ(inteiro->size(), tamanho);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both 48 MiB values on a
    // mismatch.
    EXPECT_TRUE(*inteiro == RandomBytes(tamanho));
}

TEST_F(ServidorLimites, AFloodOfPasswordChecksFromOneSessionIsRefusedEarly) {
    inicia();
    const long antes = PeakKb(pid());
    ASSERT_GT(antes, 0);
    // One session over many connections (the client's threads share it), each asking again and
    // again; every check takes 64 MB while it runs.
    constexpr int conexoes = 12, vezes = 4;
    std::atomic<int> certas{0}, recusadas{0}, outras{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < conexoes; ++i)
        threads.emplace_back([&] {
            for (int v = 0; v < vezes; ++v) {
                const auto r = cliente->callMethod(QStringLiteral("AdminComSenhaInicial"), QByteArray());
                // A check counts as right only if it answers true. A reply of false, or an error
                // other than 429 or 503, goes to outras, which must end at 0.
                if (r && QJsonDocument::fromJson(*r).object().value(QStringLiteral("result")).toBool())
                    ++certas;
                else if (!r && (cliente->lastErrorText().startsWith(QStringLiteral("429")) ||
                                cliente->lastErrorText().startsWith(QStringLiteral("503"))))
                    ++recusadas;
                else
                    ++outras;
            }
        });
    for (auto& t : threads)
        t.join();
    const long depois = PeakKb(pid());
    EXPECT_GT(certas.load(), 0);
    // Both counts must be above 0: some checks are still served during the flood, and some are
    // turned away.
    EXPECT_GT(recusadas.load(), 0);
    EXPECT_EQ(outras.load(), 0);
    // 4 * 64 * 1024 is 262144 KiB, the room for four checks at the same time.
    EXPECT_LT(depois - antes, 4 * 64 * 1024L) << "peak grew from " << antes << " to " << depois << " KiB";
    // Once the flood is over the session's check answers again.
    const auto r = cliente->callMethod(QStringLiteral("AdminComSenhaInicial"), QByteArray());
    ASSERT_TRUE(r) << cliente->lastErrorText().toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(*r).object().value(QStringLiteral("result")).toBool());
}

TEST_F(ServidorLimites, AReportPackageBeyondItsBoundIsRefusedAndTheServiceAnswers) {
    // Builds a package of the given number of reports, named R0, R1 and so on, each with a single
    // query. The count of queries after an import therefore equals the count of reports.
    auto pacote = [](int relatorios) {
        std::vector<pacote_relatorios::TRelatorioPacote> lista(static_cast<size_t>(relatorios));
        for (int i = 0; i < relatorios; ++i) {
            lista[size_t(i)].Nome = QStringLiteral("R%1").arg(i);
            lista[size_t(i)].Pasta = QStringLiteral("P@");
            lista[size_t(i)].Consultas.push_back(
                {QStringLiteral("q"), {}, {}, {}, {}, QStringLiteral("select 1"), {}});
        }
        return lista;
    };
    const QString orig = servidor->pastaPrograma + u'/' + pacote_relatorios::NomeOriginais;
    // One report over the bound, written before the start because the import takes place as the
    // server comes up.
    pacote_relatorios::GravaPacote(pacote(pacote_relatorios::RelatoriosMaximos + 1), orig);
    inicia();
    EXPECT_TRUE(servidor->log().contains(
        QStringLiteral("mais de %1 relatórios").arg(pacote_relatorios::RelatoriosMaximos)))
        << servidor->log().toStdString();
    // Zero, and not the bound: the package is refused as a whole, without taking the reports that
    // would have fitted. The query being answered also shows that the service runs on.
    EXPECT_EQ(cliente->count(TSQLRelatorios::Def(), {}, {}).value_or(-1), 0);
    // A refused package stays where it was, unlike an imported one, which is gone at the end of
    // this test.
    EXPECT_TRUE(QFile::exists(orig));
    servidor->mata();

    // At the bound it goes in whole, in one transaction, and the package is consumed.
    pacote_relatorios::GravaPacote(pacote(pacote_relatorios::RelatoriosMaximos), orig);
    inicia();
    EXPECT_EQ(cliente->count(TSQLRelatorios::Def(), {}, {}).value_or(-1),
              pacote_relatorios::RelatoriosMaximos);
    EXPECT_EQ(cliente->count(TSQLConsultas::Def(), {}, {}).value_or(-1),
              pacote_relatorios::RelatoriosMaximos);
    EXPECT_FALSE(QFile::exists(orig));
}
