// Backup and restore throughput against zip and unzip of the same data, and the HTTP service's
// GET-by-ID latency while a backup runs against its idle latency. Targets: backup at least 0.8x
// the MB/s of `zip -q -r`, restore at least 0.8x `unzip`, GET p99 during a backup at most 3x idle.
//
//   build/bench/bench_backup [MB of item files]
#include "base_bench.h"

#include "model/dbModelo.h"
#include "model/dbTickets.h"
#include "platform/rest/Client.h"
#include "platform/rest/Server.h"
#include "platform/ui/scripted_bridge.h"
#include "server/untBackup.h"
#include "server/untBackup_Restaurar.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// Goes to both setAccount on the server and setCredentials in Latencias, so the two sides have to
// keep sharing this one constant.
const QString kSenha = QStringLiteral("bench");

// Queues all rows in one batch and sends them at once. Latencias later asks for IDs 1 to linhas,
// so this has to run once, on an empty table.
void Preenche(orm::Database& db, int linhas) {
    orm::Batch b;
    for (int k = 0; k < linhas; ++k) {
        TSQLTicketsItem i;
        i.Cliente = QStringLiteral("Cliente %1 <c%1@exemplo.com.br>").arg(k);
        // Three consecutive items share a ticket: k = 0, 1, 2 give ticket 1 and k = 3 gives ticket
        // 2.
        i.ID_Ticket = k / 3 + 1;
        i.ID_Caixa = k % 5 + 1;
        i.Assunto = QStringLiteral("Assunto número %1 com algum texto a mais para pesar").arg(k);
        // The width of 4 is a minimum: k = 7 gives {1900.0007}, while k = 12345 keeps its five
        // digits.
        i.SetProtocolo(QStringLiteral("{1900.%1}").arg(k, 4, 10, QLatin1Char('0')));
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Dezembro"));
        i.UIDL = QStringLiteral("UIDL-%1").arg(k);
        b.add(i);
    }
    db.sendBatch(b, nullptr);
}

// Item folders with an e-mail text and an attachment each: text compresses, attachments barely.
qint64 CriaArquivos(const QString& raiz, qint64 bytes) {
    qint64 feito = 0;
    // The fixed seed gives the same attachment sizes and bytes on each run, so figures from
    // different runs compare.
    QRandomGenerator rng(42);
    // The size is checked only between folders, so the last one is completed and the total can
    // pass `bytes` by up to about half a megabyte. That is why the caller uses the returned sum
    // and not the size it asked for.
    for (int n = 0; feito < bytes; ++n) {
        const QString pasta =
            raiz + QStringLiteral("/2026/Dezembro/{1900.%1}").arg(n, 4, 10, QLatin1Char('0'));
        QDir().mkpath(pasta);
        QByteArray texto;
        while (texto.size() < 40000)
            texto +=
                "Prezado cliente, segue a resposta ao seu chamado número " + QByteArray::number(n) + ".\r\n";
        QByteArray anexo(300000 + int(rng.bounded(200000)), '\0');
        // Fills four bytes at a time. A size that is not a multiple of 4 leaves its last one to
        // three bytes zero, as 300,002 does with two.
        for (qsizetype i = 0; i + 4 <= anexo.size(); i += 4) {
            const quint32 v = rng.generate();
            memcpy(anexo.data() + i, &v, 4);
        }
        for (const auto& [nome, dados] :
             {std::pair{QStringLiteral("email.txt"), texto}, std::pair{QStringLiteral("anexo.bin"), anexo}}) {
            QFile f(pasta + u'/' + nome);
            f.open(QIODevice::WriteOnly);
            f.write(dados);
            feito += dados.size();
        }
    }
    return feito;
}

// Wall-clock time of a single call, with no warm-up. For the external tools it includes starting
// the process.
double Segundos(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

// Waits without a time limit (-1). A program that cannot be started gives false, as does a
// non-zero exit code.
bool Roda(const QString& programa, const QStringList& argumentos, const QString& pasta) {
    QProcess p;
    p.setWorkingDirectory(pasta);
    p.start(programa, argumentos);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// GET-by-ID latencies (ms) until parar is set, at least `minimo` requests.
std::vector<double> Latencias(const orm::Model& modelo, quint16 porta, int linhas, std::atomic<bool>& parar,
                              int minimo) {
    rest::Client c(modelo, QStringLiteral("127.0.0.1"), porta);
    c.setCredentials(QStringLiteral("Admin"), kSenha);
    c.connect();
    std::vector<double> ms;
    // The same seed for both measures: the idle and the busy run ask for the same sequence of IDs.
    QRandomGenerator rng(7);
    // Both conditions must hold to stop. If parar is set after 40 requests and minimo is 100, the
    // loop still makes the other 60, and the caller's join waits for them.
    while (!parar || int(ms.size()) < minimo) {
        TSQLTicketsItem item;
        QElapsedTimer t;
        t.start();
        // bounded(linhas) gives 0 to linhas - 1; adding 1 shifts it to the row IDs, which start at
        // 1.
        c.retrieve(item, 1 + rng.bounded(linhas));
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

// Sorts its own copy, so the caller's list keeps its order. 3000 values give index 2970, with 29
// values above it; 100 values give index 99, the largest. An empty list gives 0.
double P99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is built, which is when the platform plugin is chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 mb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    // Declared before the database and the server, so the folder is removed only after both are
    // destroyed.
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("dados")).toUtf8());
    auto bridge = std::make_shared<ui::ScriptedBridge>();
    ui::setBridge(bridge);

    const QString raiz = tmp.filePath(QStringLiteral("Arquivo"));
    const qint64 bytesArquivos = CriaArquivos(raiz, mb * 1024 * 1024);
    bench::TBaseBench base(tmp.filePath(QStringLiteral("V2.db3")), bench::SemIndices);
    orm::Database& db = base.Banco;
    const int linhas = 100000;
    Preenche(db, linhas);
    TModuloDadosEmProcesso dm(db);
    DefineModuloDados(&dm);
    const qint64 bytesBanco = QFileInfo(db.path()).size();
    // Uncompressed size of everything saved. All the MB/s figures divide this same number, so each
    // ratio comes down to a quotient of two times.
    const double total = double(bytesArquivos + bytesBanco) / (1024.0 * 1024.0);
    std::printf("data: %.1f MB of item files, %.1f MB of database (%d rows)\n",
                double(bytesArquivos) / 1048576.0, double(bytesBanco) / 1048576.0, linhas);

    rest::Server::Options o;
    // Port 0 lets the system pick a free port; the clients read the real one from servidor.port()
    // after start().
    o.bindAddress = QStringLiteral("127.0.0.1");
    o.port = 0;
    rest::Server servidor(db, o);
    servidor.start();
    servidor.setAccount(QStringLiteral("Admin"), kSenha);

    // Idle latency.
    std::atomic<bool> parar{false};
    std::vector<double> ocioso;
    {
        // The thread writes ocioso and main reads it only after join(), so the list needs no lock.
        // The phase lasts at least two seconds and 3000 requests.
        std::thread t([&] { ocioso = Latencias(*base.Modelo, servidor.port(), linhas, parar, 3000); });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        parar = true;
        t.join();
    }

    // Backup with the service busy.
    const QString destino = tmp.filePath(QStringLiteral("Backups"));
    QString pastaBackup;
    std::vector<double> durante;
    // Still true from the idle phase. Without this reset the load would stop at its 100th request,
    // perhaps long before the backup ends.
    parar = false;
    std::thread carga([&] { durante = Latencias(*base.Modelo, servidor.port(), linhas, parar, 100); });
    const double tBackup = Segundos([&] {
        TBackup b;
        b.PathDestino = destino;
        b.PathArquivos = raiz;
        // Copies through the open database object, which the service goes on using for the GET
        // requests meanwhile.
        b.CopiaBanco = [&](const QString& alvo, const std::function<bool(int, int)>& p, QString* erro) {
            return db.backupTo(alvo, 1024, p, erro);
        };
        if (!b.Execute())
            std::printf("backup failed: %s\n", qPrintable(b.Erro()));
        // Read back after Execute because the restore and unzip steps use it as the folder holding
        // the archives. They append the file names directly, so it has to end in a separator.
        pastaBackup = b.PathDestino;
    });
    parar = true;
    // The load ends before zip starts, so zip is timed without requests running. The join also
    // makes durante complete before P99 reads it.
    carga.join();

    // The names in the archive are relative to the working folder, so they must match the last
    // parts of raiz and of the database path.
    const double tZip = Segundos([&] {
        Roda(QStringLiteral("zip"),
             {QStringLiteral("-q"), QStringLiteral("-r"), tmp.filePath(QStringLiteral("ref.zip")),
              QStringLiteral("Arquivo"), QStringLiteral("V2.db3")},
             tmp.path());
    });
    // The ratio is zip time over backup time: 8 s for zip and 10 s for the backup give 0.80.
    std::printf("backup:  %.1f MB/s  (zip -q -r: %.1f MB/s)  ratio %.2f  (target >= 0.80)\n", total / tBackup,
                total / tZip, tZip / tBackup);
    std::printf("GET by ID p99: idle %.2f ms, during backup %.2f ms  ratio %.2f  (target <= 3.00; %zu / %zu "
                "requests)\n",
                P99(ocioso), P99(durante), P99(durante) / std::max(1e-9, P99(ocioso)), ocioso.size(),
                durante.size());

    // Restore into a fresh store and database file against unzip of the same archives.
    const QString raizRestaurada = tmp.filePath(QStringLiteral("Restaurado"));
    // Each restore measure starts with nothing left to write back from the steps before.
    ::sync();
    const double tRestaura = Segundos([&] {
        TRestauraBackup r;
        r.RaizArquivos = raizRestaurada;
        r.ArquivoBanco = tmp.filePath(QStringLiteral("Restaurado.db3"));
        // Both hooks are empty because the restore writes to a database file of its own, and the
        // one being served stays open.
        r.FechaBanco = [] {};
        r.Reinicia = [] {};
        r.SelecionaPasta(pastaBackup);
        // The answers are supplied before Restaura runs, in the order its questions take them.
        bridge->answerMessage(ui::IDYES);
        bridge->answerMessage(ui::ScriptedBridge::DefaultButton);
        if (!r.Restaura())
            std::printf("restore failed: %s\n", qPrintable(bridge->messages().back().text));
    });
    ::sync();
    // Both archives are extracted one after the other within one measure, as the restore also
    // handles files and database together.
    const double tUnzip = Segundos([&] {
        const QString alvo = tmp.filePath(QStringLiteral("Unzip"));
        Roda(QStringLiteral("unzip"),
             {QStringLiteral("-q"), QStringLiteral("-o"),
              pastaBackup + QStringLiteral("ArquivosDeEmails.zip"), QStringLiteral("-d"), alvo},
             tmp.path());
        Roda(QStringLiteral("unzip"),
             {QStringLiteral("-q"), QStringLiteral("-o"), pastaBackup + QStringLiteral("BancoDeDados.zip"),
              QStringLiteral("-d"), alvo},
             tmp.path());
    });
    // The restore puts every file on disk before the database is swapped; unzip leaves them in the
    // page cache. The same extraction followed by a flush of its files is the like-for-like figure.
    ::sync();
    const double tUnzipSync = Segundos([&] {
        const QString alvo = tmp.filePath(QStringLiteral("UnzipSync"));
        // The argument after the script becomes $0, so $1 and $2 are the archives and $3 the
        // target folder. Passed this way, the paths need no quoting of their own.
        Roda(QStringLiteral("sh"),
             {QStringLiteral("-c"),
              QStringLiteral("unzip -q -o \"$1\" -d \"$3\" && unzip -q -o \"$2\" -d \"$3\" && "
                             "find \"$3\" -type f -exec sync {} +"),
              QStringLiteral("sh"), pastaBackup + QStringLiteral("ArquivosDeEmails.zip"),
              pastaBackup + QStringLiteral("BancoDeDados.zip"), alvo},
             tmp.path());
    });
    std::printf("restore: %.1f MB/s  (unzip: %.1f MB/s)  ratio %.2f  (target >= 0.80)\n", total / tRestaura,
                total / tUnzip, tUnzip / tRestaura);
    std::printf("restore vs unzip + sync of its files: %.1f MB/s  ratio %.2f\n", total / tUnzipSync,
                tUnzipSync / tRestaura);
    servidor.stop();
    // dm is a local of main; the registered pointer is cleared before it goes out of scope.
    DefineModuloDados(nullptr);
    return 0;
}
