// Requests per second over loopback against the in-process rate of the same rows: GET by ID and
// a 100-row WHERE list over the program's client, with 1, 8 and 64 concurrent connections; the
// server's resident memory while 64 connections are busy; a list of all 5,000 rows over the
// client against the same statement stepped in-process (goal: within 3x). The server runs in a
// child process. Then GET by ID at 8, 64, 128 and 256 connections against a bare libmicrohttpd +
// SQLite program (another child, the same rows, the same thread pool and polling), both driven by
// one driver (plain HTTP, one keep-alive connection per thread, the same signed requests): the
// ratio of the service to it (goal >= 0.9), and failures.
//
//   build/bench/bench_rest [seconds per measure] [id | nu | lista]
//
// With "id" only GET by ID at 8 connections over the client is measured, after the in-process
// rate; with "nu" only the comparison with the bare program; with "lista" only the list of all
// 5,000 rows (each to profile the server while it runs: perf record -p <pid of the child>).
#include "base_bench.h"
#include "sqlite_direto.h"

#include "model/dbModelo.h"
#include "model/dbTickets.h"
#include "platform/rest/Auth.h"
#include "platform/rest/Client.h"
#include "platform/rest/Server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <microhttpd.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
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

// CPU time (user and system) a process has used so far, in seconds.
double CpuSegundos(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray linha = f.readAll();
    // The fields after the command name (which may hold blanks) in parentheses: utime and stime are
    // the 12th and 13th of them.
    const QList<QByteArray> campos = linha.mid(linha.lastIndexOf(')') + 2).split(' ');
    if (campos.size() < 13)
        return 0;
    return double(campos[11].toLongLong() + campos[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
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

// The baseline: libmicrohttpd (the service's thread pool size and polling) and SQLite, nothing
// else. GET /root/TicketsItem/<id> answers the row as a JSON object of its columns, read through
// one read-only connection per thread.
MHD_Result AtendeNu(void* arquivo, MHD_Connection* c, const char* url, const char*, const char*, const char*,
                    size_t*, void** estado) {
    if (!*estado) { // the headers only: the answer comes on the next call
        *estado = c;
        return MHD_YES;
    }
    thread_local sqlite3* db = nullptr;
    thread_local sqlite3_stmt* st = nullptr;
    if (!st) {
        // The threads open their connections at once: a read that meets another's opening of the
        // file waits for it (as the service's readers do), and a statement that could not be
        // prepared is tried again at the next request, never left failing.
        if (!db) {
            sqlite3_open_v2(static_cast<const char*>(arquivo), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
            sqlite3_busy_timeout(db, 5000);
        }
        sqlite3_prepare_v3(db, "select * from TicketsItem where ID=?", -1, SQLITE_PREPARE_PERSISTENT, &st,
                           nullptr);
    }
    const char* id = std::strrchr(url, '/');
    QByteArray corpo;
    unsigned status = 404;
    if (st && id) {
        sqlite3_bind_int64(st, 1, std::atoll(id + 1));
        if (sqlite3_step(st) == SQLITE_ROW) {
            status = 200;
            corpo = "{";
            for (int k = 0; k < sqlite3_column_count(st); ++k) {
                if (k)
                    corpo += ',';
                corpo += '"';
                corpo += sqlite3_column_name(st, k);
                corpo += "\":";
                if (sqlite3_column_type(st, k) == SQLITE_INTEGER) {
                    corpo += QByteArray::number(sqlite3_column_int64(st, k));
                } else if (sqlite3_column_type(st, k) == SQLITE_NULL) {
                    corpo += "null";
                } else {
                    QByteArray t(reinterpret_cast<const char*>(sqlite3_column_text(st, k)));
                    corpo += '"' + t.replace('\\', "\\\\").replace('"', "\\\"") + '"';
                }
            }
            corpo += '}';
        }
        sqlite3_reset(st);
    }
    MHD_Response* r =
        MHD_create_response_from_buffer(size_t(corpo.size()), corpo.data(), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json; charset=UTF-8");
    const MHD_Result ok = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ok;
}

[[noreturn]] void ServidorNu(int fdPorta, int fdFim, const QString& pasta) {
    const QString arquivo = pasta + QStringLiteral("/nu.db3");
    {
        bench::TBaseBench base(arquivo, bench::SemIndices);
        Preenche(base.Banco);
    }
    const QByteArray nome = QFile::encodeName(arquivo);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    MHD_Daemon* d =
        MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TURBO, 0, nullptr, nullptr,
                         &AtendeNu, const_cast<char*>(nome.constData()), MHD_OPTION_THREAD_POOL_SIZE,
                         unsigned(rest::Server::Options().threads), MHD_OPTION_SOCK_ADDR, &a,
                         MHD_OPTION_CONNECTION_LIMIT, 1024u, MHD_OPTION_END);
    if (!d)
        _exit(2);
    const quint16 porta = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT)->port;
    if (write(fdPorta, &porta, sizeof porta) != sizeof porta)
        _exit(3);
    close(fdPorta);
    char c;
    while (read(fdFim, &c, 1) > 0) {
    }
    MHD_stop_daemon(d);
    _exit(0);
}

// The driver of the comparison with the bare program: plain HTTP/1.1, one keep-alive connection
// per thread, and the same request bytes to both targets. Every request carries the
// service's session headers, signed as its client signs them; the bare program ignores them.
struct Assinatura {
    quint64 sessao = 0;
    rest::auth::RequestSigner chave;
    std::atomic<quint64> contador{0};
};

struct Alvo {
    quint16 porta = 0;
    Assinatura* assinatura = nullptr; // nothing: the request goes unsigned (the log-on)
};

struct ConexaoDaThread {
    int fd = -1;
    quint16 porta = 0;
    void fecha() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    ~ConexaoDaThread() { fecha(); }
};

// One request over the calling thread's connection to the target: the status (0 when the
// connection failed or was reset) and the body.
int Pede(const Alvo& alvo, const QByteArray& metodo, const QByteArray& caminho, const QByteArray& corpo,
         QByteArray* resposta = nullptr) {
    thread_local ConexaoDaThread c; // the measures run on threads of their own: one target each
    if (c.fd >= 0 && c.porta != alvo.porta)
        c.fecha();
    if (c.fd < 0) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(alvo.porta);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c.fd < 0 || ::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            c.fecha();
            return 0;
        }
        const int um = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
        c.porta = alvo.porta;
    }
    QByteArray req = metodo + ' ' + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (alvo.assinatura) {
        const quint64 n = ++alvo.assinatura->contador;
        req += "X-VD-Session: " + QByteArray::number(alvo.assinatura->sessao) +
               "\r\nX-VD-Counter: " + QByteArray::number(n) + "\r\nX-VD-Signature: " +
               alvo.assinatura->chave.sign(metodo, QString::fromUtf8(caminho), {}, n, corpo).toHex() + "\r\n";
    }
    if (!corpo.isEmpty())
        req +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(corpo.size()) + "\r\n";
    req += "\r\n" + corpo;
    if (::send(c.fd, req.constData(), size_t(req.size()), MSG_NOSIGNAL) != req.size()) {
        c.fecha();
        return 0;
    }
    QByteArray tudo;
    char buf[8192];
    for (;;) {
        const qsizetype fim = tudo.indexOf("\r\n\r\n");
        if (fim >= 0) {
            const QByteArray cabecalho = tudo.left(fim).toLower();
            const qsizetype q = cabecalho.indexOf("content-length:");
            const int len =
                q >= 0 ? cabecalho.mid(q + 15, cabecalho.indexOf("\r\n", q) - q - 15).trimmed().toInt() : 0;
            if (tudo.size() >= fim + 4 + len) {
                const int status = tudo.mid(9, 3).toInt();
                if (resposta)
                    *resposta = tudo.mid(fim + 4, len);
                if (cabecalho.contains("connection: close"))
                    c.fecha();
                return status;
            }
        }
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0) {
            c.fecha();
            return 0;
        }
        tudo.append(buf, n);
    }
}

// The service's log-on as its client makes it, over the same driver: the session and its key.
bool Entra(quint16 porta, const QString& usuario, const QString& senha, Assinatura* a) {
    namespace auth = rest::auth;
    const Alvo alvo{porta, nullptr};
    QByteArray r;
    if (Pede(alvo, "POST", "/root/Auth",
             QJsonDocument(QJsonObject{{QStringLiteral("UserName"), usuario}}).toJson(QJsonDocument::Compact),
             &r) != 200)
        return false;
    const QJsonObject c = QJsonDocument::fromJson(r).object();
    const QByteArray nonce =
        QByteArray::fromHex(c.value(QStringLiteral("ServerNonce")).toString().toLatin1());
    const QByteArray sal = QByteArray::fromHex(c.value(QStringLiteral("Salt")).toString().toLatin1());
    const QByteArray chave = auth::deriveKey(senha, sal, c.value(QStringLiteral("Iterations")).toInt());
    const QByteArray nonceCliente = auth::randomBytes(32);
    const QJsonObject prova{
        {QStringLiteral("UserName"), usuario},
        {QStringLiteral("ServerNonce"), QString::fromLatin1(nonce.toHex())},
        {QStringLiteral("ClientNonce"), QString::fromLatin1(nonceCliente.toHex())},
        {QStringLiteral("Proof"),
         QString::fromLatin1(auth::clientProof(chave, usuario, nonce, nonceCliente).toHex())}};
    if (Pede(alvo, "POST", "/root/Auth", QJsonDocument(prova).toJson(QJsonDocument::Compact), &r) != 200)
        return false;
    a->sessao = QJsonDocument::fromJson(r).object().value(QStringLiteral("Session")).toString().toULongLong();
    a->chave = auth::RequestSigner(auth::sessionKey(auth::clientKey(chave), nonce, nonceCliente));
    return a->sessao != 0;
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

// Milliseconds per call of `operacao` on this thread (a warm-up call first, then calls for about the
// given time, at least three).
template <class Op> double MsPorVez(double segundos, Op operacao) {
    operacao();
    QElapsedTimer t;
    t.start();
    long vezes = 0;
    while (vezes < 3 || t.nsecsElapsed() < qint64(segundos * 1e9)) {
        operacao();
        ++vezes;
    }
    return double(t.nsecsElapsed()) / 1e6 / double(vezes);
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
    const bool soReferencia = argc > 2 && qstrcmp(argv[2], "nu") == 0;
    const bool soLista = argc > 2 && qstrcmp(argv[2], "lista") == 0;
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
    // The baseline program, forked too before this process has threads.
    int canalNu[2], fimNu[2];
    if (pipe(canalNu) != 0 || pipe(fimNu) != 0)
        return 1;
    QTemporaryDir tmpNu;
    const pid_t nu = soPorId || soLista ? -1 : fork();
    if (nu == 0) {
        close(canalNu[0]);
        close(fimNu[1]);
        close(fim[1]);
        ServidorNu(canalNu[1], fimNu[0], tmpNu.path());
    }
    close(canalNu[1]);
    close(fimNu[0]);
    quint16 portaNu = 0;
    if (nu > 0 && read(canalNu[0], &portaNu, sizeof portaNu) != sizeof portaNu) {
        std::fprintf(stderr, "o programa de referência não subiu\n");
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
        soPorId || soReferencia || soLista
            ? 0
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
    // GET by ID over the program's client, the read each screen makes.
    const auto porIdServico = [&](long i) {
        TSQLTicketsItem r;
        if (cliente.retrieve(r, 1 + i % kLinhas))
            return true;
        AnotaFalha(cliente.lastErrorText());
        return false;
    };
    long rss64 = -1;
    for (int n : soPorId                   ? std::vector<int>{8}
                 : soReferencia || soLista ? std::vector<int>{}
                                           : std::vector<int>{1, 8, 64}) {
        long f1 = 0, f2 = 0;
        const double porId =
            Mede(n, segundos, porIdServico, &f1,
                 n == 64 ? std::function<void()>([&] { rss64 = RssKb(filho); }) : std::function<void()>());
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
    if (!soPorId && !soReferencia) {
        if (!soLista)
            std::printf("Memória residente do servidor com 64 conexões: %ld KiB\n", rss64);
        // A screen's list of all 5,000 rows (the columns of a cases list) over the service and its
        // client, against the same statement stepped in-process over a copy of the rows.
        const QStringList campos{QStringLiteral("ID"),         QStringLiteral("Protocolo"),
                                 QStringLiteral("Assunto"),    QStringLiteral("Cliente"),
                                 QStringLiteral("Enviado_EM"), QStringLiteral("ID_Caixa"),
                                 QStringLiteral("ID_Ticket")};
        sqlite3* h = nullptr;
        sqlite3_stmt* st = nullptr;
        sqlite3_open_v2(QFile::encodeName(tmp.filePath(QStringLiteral("local.db3"))).constData(), &h,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_prepare_v2(
            h,
            "SELECT ID,Protocolo,Assunto,Cliente,Enviado_EM,ID_Caixa,ID_Ticket FROM TicketsItem WHERE ID>=?",
            -1, &st, nullptr);
        const double msSql = MsPorVez(segundos, [&] {
            sqlite3_bind_int64(st, 1, 1);
            const qint64 n = bench::LeLinhas(st);
            sqlite3_reset(st);
            return n == kLinhas;
        });
        sqlite3_finalize(st);
        sqlite3_close(h);
        const double msServico = MsPorVez(segundos, [&] {
            auto t = cliente.select(TSQLTicketsItem::Def(), campos, QStringLiteral("ID>=?"), {qint64(1)});
            if (t && t->rowCount() == kLinhas)
                return true;
            AnotaFalha(cliente.lastErrorText());
            return false;
        });
        std::printf("Lista de %d linhas: serviço %.2f ms, a mesma instrução em processo %.2f ms: %.2fx "
                    "(meta <= 3x)\n",
                    kLinhas, msServico, msSql, msSql > 0 ? msServico / msSql : 0.0);
    }

    // The bare libmicrohttpd + SQLite program on the same rows, the same driver and requests.
    if (!soPorId && portaNu) {
        Assinatura assinatura;
        if (!Entra(porta, QStringLiteral("Admin"), QString::fromLatin1(kSenha), &assinatura)) {
            std::fprintf(stderr, "log-on do driver falhou\n");
            kill(filho, SIGKILL);
            return 1;
        }
        const Alvo referencia{portaNu, &assinatura}, servico{porta, &assinatura};
        // Requests, failures, time and the target's CPU time (less swayed by other work on the
        // machine than the rate), summed over slices.
        struct Carga {
            long feitas = 0, falhas = 0;
            double segundos = 0, cpu = 0;
            double taxa() const { return segundos > 0 ? double(feitas) / segundos : 0; }
            double usPorPedido() const { return feitas > 0 ? cpu * 1e6 / double(feitas) : 0; }
        };
        const auto porIdEm = [](const Alvo& alvo, pid_t processo, int n, double segundos, Carga* c) {
            std::atomic<long> feitas{0};
            long falhas = 0;
            const double cpu = CpuSegundos(processo);
            QElapsedTimer t;
            t.start();
            Mede(
                n, segundos,
                [&alvo, &feitas](long i) {
                    if (Pede(alvo, "GET", "/root/TicketsItem/" + QByteArray::number(qint64(1 + i % kLinhas)),
                             QByteArray()) != 200)
                        return false;
                    ++feitas;
                    return true;
                },
                &falhas);
            c->segundos += double(t.nsecsElapsed()) / 1e9;
            c->cpu += CpuSegundos(processo) - cpu;
            c->feitas += feitas;
            c->falhas += falhas;
        };
        std::printf(
            "Referência: libmicrohttpd + SQLite sem mais nada, GET por ID, as duas medidas alternadas "
            "em 4 fatias (meta: serviço >= 0.9 dela)\n");
        for (int n : {8, 64, 128, 256}) {
            Carga nua, servida;
            for (int fatia = 0; fatia < 4; ++fatia) {
                porIdEm(referencia, nu, n, segundos / 4, &nua);
                porIdEm(servico, filho, n, segundos / 4, &servida);
            }
            std::printf("%3d conexões: referência %8.0f/s (falhas %ld, CPU %.1f µs/pedido)   serviço %8.0f/s "
                        "(falhas %ld, CPU %.1f µs/pedido)   razão %.2f\n",
                        n, nua.taxa(), nua.falhas, nua.usPorPedido(), servida.taxa(), servida.falhas,
                        servida.usPorPedido(), nua.taxa() > 0 ? servida.taxa() / nua.taxa() : 0.0);
        }
    }
    close(fimNu[1]);
    if (nu > 0)
        waitpid(nu, nullptr, 0);
    if (!primeiraFalha.isEmpty())
        std::printf("Primeira falha: %s\n", qPrintable(primeiraFalha));
    std::fflush(stdout);
    close(fim[1]);
    waitpid(filho, nullptr, 0);
    return 0;
}
