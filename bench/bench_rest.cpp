// Requests per second over loopback against the in-process rate of the same rows: GET by ID and
// a 100-row WHERE list, with 1, 8 and 64 concurrent connections; and the server's resident
// memory while 64 connections are busy. The server runs in a child process.
//
//   build/bench/bench_rest [seconds per measure] [id]
//
// With "id" only GET by ID at 8 connections is measured, after the in-process rate (to profile
// the server while it runs: perf record -p <pid of the child>).
#include "base_bench.h"

#include "model/dbModelo.h"
#include "model/dbTickets.h"
#include "platform/rest/Client.h"
#include "platform/rest/Server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kLinhas = 5000;
const char* kSenha = "bench";

void Preenche(orm::Database& db) {
    orm::Batch b;
    for (int k = 0; k < kLinhas; ++k) {
        TSQLTicketsItem i;
        i.Cliente = QStringLiteral("Cliente %1 <c%1@exemplo.com.br>").arg(k);
        i.ID_Ticket = k / 3 + 1;
        i.ID_Caixa = k % 5 + 1;
        i.Assunto = QStringLiteral("Assunto número %1").arg(k);
        i.SetProtocolo(QStringLiteral("{1900.%1}").arg(k, 4, 10, QLatin1Char('0')));
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Dezembro"));
        i.Para = QStringLiteral("suporte@exemplo.com.br");
        i.UIDL = QStringLiteral("UIDL-%1").arg(k);
        b.add(i);
    }
    db.sendBatch(b, nullptr);
}

long RssKb(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

[[noreturn]] void Servidor(int fdPorta, int fdFim, const QString& pasta) {
    bench::TBaseBench base(pasta + QStringLiteral("/servidor.db3"), bench::SemIndices);
    orm::Database& db = base.Banco;
    Preenche(db);
    rest::Server::Options o;
    o.bindAddress = QStringLiteral("127.0.0.1");
    o.port = 0;
    rest::Server s(db, o);
    if (!s.start() || !s.setAccount(QStringLiteral("Admin"), QString::fromLatin1(kSenha)))
        _exit(2);
    const quint16 porta = s.port();
    if (write(fdPorta, &porta, sizeof porta) != sizeof porta)
        _exit(3);
    close(fdPorta);
    char c;
    while (read(fdFim, &c, 1) > 0) {
    } // the parent closes its end when it is done
    s.stop();
    _exit(0);
}

// Runs `operacao` on n threads for the given time; answers per second (failures counted apart).
template <class Op>
double Mede(int n, double segundos, Op operacao, long* falhas, std::function<void()> duranteAMedida = {}) {
    std::atomic<bool> parar{false};
    std::atomic<long> feitas{0}, erradas{0};
    std::vector<std::thread> ts;
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < n; ++k)
        ts.emplace_back([&, k] {
            long i = k * 7919;
            while (!parar.load(std::memory_order_relaxed)) {
                if (operacao(i++))
                    ++feitas;
                else
                    ++erradas;
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(long(segundos * 500)));
    if (duranteAMedida)
        duranteAMedida();
    std::this_thread::sleep_for(std::chrono::milliseconds(long(segundos * 500)));
    parar = true;
    for (auto& th : ts)
        th.join();
    if (falhas)
        *falhas = erradas;
    return feitas * 1e9 / double(t.nsecsElapsed());
}

// The first failure's text, shown with the figures.
std::mutex travaFalha;
QString primeiraFalha;
void AnotaFalha(const QString& texto) {
    std::lock_guard trava(travaFalha);
    if (primeiraFalha.isEmpty())
        primeiraFalha = texto.isEmpty() ? QStringLiteral("(sem texto)") : texto;
}

} // namespace

int main(int argc, char** argv) {
    const double segundos = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 2.0;
    const bool soPorId = argc > 2 && qstrcmp(argv[2], "id") == 0;
    QTemporaryDir tmp;
    int canal[2], fim[2];
    if (pipe(canal) != 0 || pipe(fim) != 0)
        return 1;
    const pid_t filho = fork();
    if (filho == 0) {
        close(canal[0]);
        close(fim[1]);
        Servidor(canal[1], fim[0], tmp.path());
    }
    close(canal[1]);
    close(fim[0]);
    quint16 porta = 0;
    if (read(canal[0], &porta, sizeof porta) != sizeof porta) {
        std::fprintf(stderr, "o servidor não subiu\n");
        return 1;
    }
    QCoreApplication app(argc, argv);

    // In-process reference on a copy of the same rows.
    bench::TBaseBench base(tmp.filePath(QStringLiteral("local.db3")), bench::SemIndices);
    orm::Database& local = base.Banco;
    Preenche(local);
    const double porIdLocal = Mede(
        1, segundos,
        [&](long i) {
            TSQLTicketsItem r;
            return local.retrieve(r, 1 + i % kLinhas);
        },
        nullptr);
    const double listaLocal =
        soPorId ? 0
                : Mede(
                      1, segundos,
                      [&](long i) {
                          const qint64 de = 1 + (i * 100) % (kLinhas - 100);
                          auto t = local.select(TSQLTicketsItem::Def(), {}, QStringLiteral("ID>=? and ID<?"),
                                                {de, de + 100});
                          return t && t->rowCount() == 100;
                      },
                      nullptr);

    rest::Client cliente(*base.Modelo, QStringLiteral("127.0.0.1"), porta);
    cliente.setCredentials(QStringLiteral("Admin"), QString::fromLatin1(kSenha));
    if (!cliente.connect()) {
        std::fprintf(stderr, "log-on falhou: %s\n", qPrintable(cliente.lastErrorText()));
        kill(filho, SIGKILL);
        return 1;
    }
    std::printf("Servidor HTTP em 127.0.0.1:%u, %d linhas de TSQLTicketsItem, %.1f s por medida\n", porta,
                kLinhas, segundos);
    if (soPorId)
        std::printf("Em processo: GET por ID %9.0f/s\n", porIdLocal);
    else
        std::printf("Em processo: GET por ID %9.0f/s   lista de 100 linhas %7.0f/s\n", porIdLocal,
                    listaLocal);
    long rss64 = -1;
    for (int n : soPorId ? std::vector<int>{8} : std::vector<int>{1, 8, 64}) {
        long f1 = 0, f2 = 0;
        const double porId = Mede(
            n, segundos,
            [&](long i) {
                TSQLTicketsItem r;
                if (cliente.retrieve(r, 1 + i % kLinhas))
                    return true;
                AnotaFalha(cliente.lastErrorText());
                return false;
            },
            &f1, n == 64 ? std::function<void()>([&] { rss64 = RssKb(filho); }) : std::function<void()>());
        const double lista =
            soPorId ? 0
                    : Mede(
                          n, segundos,
                          [&](long i) {
                              const qint64 de = 1 + (i * 100) % (kLinhas - 100);
                              auto t = cliente.select(TSQLTicketsItem::Def(), {},
                                                      QStringLiteral("ID>=? and ID<?"), {de, de + 100});
                              if (t && t->rowCount() == 100)
                                  return true;
                              AnotaFalha(cliente.lastErrorText());
                              return false;
                          },
                          &f2);
        if (soPorId) {
            std::printf("%2d conexões: GET por ID %8.0f/s (razão %.2f, meta >= 0.30)   falhas %ld\n", n,
                        porId, porId / porIdLocal, f1);
            continue;
        }
        std::printf(
            "%2d conexões: GET por ID %8.0f/s (razão %.2f%s)   lista %7.0f/s (razão %.2f)   falhas %ld\n", n,
            porId, porId / porIdLocal, n == 8 ? ", meta >= 0.30" : "", lista, lista / listaLocal, f1 + f2);
    }
    if (!soPorId)
        std::printf("Memória residente do servidor com 64 conexões: %ld KiB\n", rss64);
    if (!primeiraFalha.isEmpty())
        std::printf("Primeira falha: %s\n", qPrintable(primeiraFalha));
    std::fflush(stdout);
    close(fim[1]);
    waitpid(filho, nullptr, 0);
    return 0;
}
