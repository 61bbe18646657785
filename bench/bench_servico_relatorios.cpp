// Report service: a report rendered over TCP against the same report rendered in-process, eight
// clients at once against one, and (with --memoria) the resident memory 30 s after a 100,000-row
// render. Usage: bench_servico_relatorios [rows=5000] [--memoria]
#include "base_bench.h"

#include "model/dbModelo.h"
#include "model/dbRelatorios.h"
#include "model/dbTickets.h"
#include "platform/orm/Database.h"
#include "platform/report/PageStream.h"
#include "reports/dmRelatorio.h"
#include "reports/untClienteRelatorios.h"
#include "server/untRelatorios_Servidor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <map>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// CPU time of the whole process (service and clients), in ms.
double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Cores that n threads doing nothing but arithmetic get during half a second.
double nucleosLivres(int n) {
    std::atomic<bool> fim{false};
    std::vector<std::thread> ts;
    const double c0 = cpuMs();
    QElapsedTimer te;
    te.start();
    for (int k = 0; k < n; ++k)
        ts.emplace_back([&fim] {
            volatile double x = 1;
            while (!fim.load(std::memory_order_relaxed))
                for (int i = 0; i < 10000; ++i)
                    x = x * 1.0000001 + 1e-9;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fim = true;
    for (auto& th : ts)
        th.join();
    return (cpuMs() - c0) / double(te.elapsed());
}

// One field of /proc/self/task/<tid>/stat (numbered as in proc(5): 14 utime, 15 stime, 39 the
// core it last ran on); -1 when it cannot be read.
long long campoDaThread(pid_t tid, int campo) {
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray st = f.readAll();
    // Field 3 follows the name, which is in parentheses and may hold blanks.
    const QList<QByteArray> campos = st.mid(st.lastIndexOf(')') + 2).split(' ');
    return campo - 3 < campos.size() ? campos[campo - 3].toLongLong() : -1;
}

// CPU time (ticks) of each thread of this process.
std::map<pid_t, long long> cpuPorThread() {
    std::map<pid_t, long long> m;
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return m;
    while (const dirent* e = readdir(d)) {
        const pid_t tid = pid_t(std::atol(e->d_name));
        if (tid > 0)
            m[tid] = campoDaThread(tid, 14) + campoDaThread(tid, 15);
    }
    closedir(d);
    return m;
}

// The thread that used the most CPU since `antes`, other than `alem`.
pid_t maisOcupadaDesde(const std::map<pid_t, long long>& antes, pid_t alem) {
    pid_t melhor = -1;
    long long mais = -1;
    for (const auto& [tid, cpu] : cpuPorThread()) {
        const auto a = antes.find(tid);
        const long long gasto = cpu - (a == antes.end() ? 0 : a->second);
        if (tid != alem && gasto > mais) {
            mais = gasto;
            melhor = tid;
        }
    }
    return melhor;
}

// Renders in-process on a thread of its own, placed on a given core for each render.
class RenderNoNucleo {
public:
    explicit RenderNoNucleo(std::function<int()> render) : render_(std::move(render)) {}
    ~RenderNoNucleo() {
        {
            std::lock_guard l(m_);
            fim_ = true;
        }
        cv_.notify_all();
        t_.join();
    }
    // Pages, and the time the render took there (ms).
    std::pair<int, double> renderiza(int nucleo) {
        std::unique_lock l(m_);
        nucleo_ = nucleo;
        pedido_ = true;
        cv_.notify_all();
        cv_.wait(l, [this] { return !pedido_; });
        return {paginas_, ms_};
    }

private:
    void laco() {
        std::unique_lock l(m_);
        for (;;) {
            cv_.wait(l, [this] { return fim_ || pedido_; });
            if (fim_)
                return;
            cpu_set_t s;
            CPU_ZERO(&s);
            CPU_SET(nucleo_, &s);
            l.unlock();
            sched_setaffinity(0, sizeof s, &s);
            QElapsedTimer t;
            t.start();
            const int p = render_();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            l.lock();
            paginas_ = p;
            ms_ = ms;
            pedido_ = false;
            cv_.notify_all();
        }
    }
    std::function<int()> render_;
    std::mutex m_;
    std::condition_variable cv_;
    bool pedido_ = false, fim_ = false;
    int nucleo_ = 0, paginas_ = 0;
    double ms_ = 0;
    std::thread t_{[this] { laco(); }};
};

long residenteKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

qint64 criaRelatorio(orm::Database& db, const QString& nome) {
    TSQLRelatorios r;
    r.Nome = nome;
    const qint64 id = db.add(r, true, false);
    TSQLConsultas q;
    q.ID_Relatorio = int(id);
    q.Nome = QStringLiteral("Tickets");
    q.SQL_Texto =
        QStringLiteral("select ID, Assunto, Protocolo from Tickets where ID <= :Param1 order by ID");
    db.add(q, true, false);
    return id;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int linhas = 5000;
    bool memoria = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--memoria")
            memoria = true;
        else
            linhas = QByteArray(argv[i]).toInt();
    }
    QTemporaryDir pasta;
    bench::TBaseBench base(pasta.filePath(QStringLiteral("V2.db3")), bench::SemIndices);
    orm::Database& db = base.Banco;
    const int total = memoria ? std::max(linhas, 100000) : linhas;
    db.transactionBegin();
    for (int i = 1; i <= total; ++i) {
        TSQLTickets t;
        t.Assunto = QStringLiteral("Chamado número %1 de teste do serviço de relatórios").arg(i);
        t.Protocolo = QStringLiteral("P%1").arg(i, 8, 10, QLatin1Char('0'));
        db.add(t, true, false);
    }
    db.commit();
    const qint64 id = criaRelatorio(db, QStringLiteral("Tickets"));

    // The bench account: the service shares the database's account table.
    {
        rest::Server::Options so;
        so.port = 0;
        so.bindAddress = QStringLiteral("127.0.0.1");
        rest::Server conta(db, so);
        conta.start();
        conta.setAccount(QStringLiteral("Bench"), QStringLiteral("bench-senha"));
    }

    TRelatorios_Servidor::Opcoes o;
    o.Porta = 0;
    o.Endereco = QStringLiteral("127.0.0.1");
    o.PastaPrograma = pasta.path();
    TRelatorios_Servidor servico(db, o);
    QString erro;
    if (!servico.Inicia(&erro)) {
        std::fprintf(stderr, "service: %s\n", qPrintable(erro));
        return 1;
    }
    servico.MontaListaRelatorios();
    TValoresRelatorio v;
    v.sIdRel = QString::number(id);
    v.sTitulo = QStringLiteral("Bench");
    v.sParametros = QStringLiteral("Param1=%1").arg(linhas);

    auto novoCliente = [&] {
        auto c =
            std::make_unique<TClienteRelatorios>(*base.Modelo, QStringLiteral("127.0.0.1"), servico.Porta());
        c->DefineConta(QStringLiteral("Bench"), QStringLiteral("bench-senha"));
        c->DefineTempos(5000, 600000);
        return c;
    };

    TdmRel dm(db, pasta.filePath(QStringLiteral("Templates")));
    auto mediana = [](std::vector<double> x) {
        std::sort(x.begin(), x.end());
        return x[x.size() / 2];
    };
    const int voltas = 10;
    dm.GeraRelatorio(v); // warm-up
    QElapsedTimer t;

    {
        const report::PageList pl = dm.GeraRelatorio(v);
        QElapsedTimer tj;
        tj.start();
        const QByteArray json = pl.toJson();
        const qint64 ida = tj.elapsed();
        tj.restart();
        const report::PageList volta = report::PageList::fromJson(json);
        std::printf("page list: %lld bytes, to JSON %lld ms, from JSON %lld ms\n", qlonglong(json.size()),
                    qlonglong(ida), qlonglong(tj.elapsed()));
        // What travelling adds to a render: the pages go in parts, packed on the service (binary
        // form and deflate) as the rendering finishes them and read on the client as they arrive
        // (medians).
        std::vector<double> sem, com, le;
        qsizetype bytes = 0;
        size_t frames = 0;
        TRelatorioPronto pronto = dm.PreparaRelatorio(v);
        for (int i = 0; i < 11; ++i) {
            QElapsedTimer ts;
            ts.start();
            TdmRel::Renderiza(pronto);
            sem.push_back(double(ts.nsecsElapsed()) / 1e6);
            std::vector<QByteArray> partes;
            report::PageStreamWriter w(pronto.Opcoes.title, pronto.Layout.page.width,
                                       pronto.Layout.page.height,
                                       [&partes](QByteArray f, bool) { partes.push_back(std::move(f)); });
            ts.restart();
            TdmRel::Renderiza(pronto, &w);
            w.finish();
            com.push_back(double(ts.nsecsElapsed()) / 1e6);
            QByteArray todas;
            for (const QByteArray& f : partes)
                todas += f;
            ts.restart();
            report::PageStreamReader r;
            r.add(todas);
            const report::PageList lida = r.take();
            le.push_back(double(ts.nsecsElapsed()) / 1e6);
            bytes = todas.size();
            frames = partes.size();
        }
        std::printf(
            "page stream: %zu hand-overs, %lld bytes; rendering %.2f ms, with packing the parts %.2f ms; "
            "reading them %.2f ms (on the client, as they arrive)\n",
            frames, qlonglong(bytes), mediana(sem), mediana(com), mediana(le));
    }
    auto c = novoCliente();
    if (!c->Conecta()) {
        std::fprintf(stderr, "log-on: %s\n", qPrintable(c->UltimoErro()));
        return 1;
    }
    // The worker that renders this client's reports: the thread that worked most during a few of
    // them (one client's requests keep going to the same worker).
    const auto antes = cpuPorThread();
    for (int i = 0; i < 5; ++i)
        c->GeraRelatorio(v);
    const pid_t trabalhador = maisOcupadaDesde(antes, gettid());
    // The machine is shared: in-process and TCP renders alternate, and the medians are compared.
    // Its cores run at different speeds for minutes at a time (up to 1.5x apart), so each
    // in-process render runs on the core where the service's rendering worker last ran, on a
    // thread of its own (the client's thread and the service's stay where they are).
    const int rodadas = 41;
    std::vector<double> locais, remotos, cpuLocais, cpuRemotos;
    int paginas = 0;
    RenderNoNucleo local([&dm, &v] { return dm.GeraRelatorio(v).pageCount(); });
    const bool mesmoNucleo = trabalhador > 0 && campoDaThread(trabalhador, 39) >= 0;
    if (mesmoNucleo)
        local.renderiza(int(campoDaThread(trabalhador, 39))); // its script engine warms up
    for (int i = 0; i < rodadas; ++i) {
        QElapsedTimer tr;
        tr.start();
        double c0 = cpuMs();
        if (mesmoNucleo) {
            const auto [p, ms] = local.renderiza(int(campoDaThread(trabalhador, 39)));
            paginas = p;
            locais.push_back(ms);
        } else {
            paginas = dm.GeraRelatorio(v).pageCount();
            locais.push_back(double(tr.nsecsElapsed()) / 1e6);
        }
        cpuLocais.push_back(cpuMs() - c0);
        tr.restart();
        c0 = cpuMs();
        const auto r = c->GeraRelatorio(v);
        remotos.push_back(double(tr.nsecsElapsed()) / 1e6);
        cpuRemotos.push_back(cpuMs() - c0);
        if (!r || r->pageCount() != paginas) {
            std::fprintf(stderr, "render: %s (%d pages)\n", qPrintable(c->UltimoErro()),
                         r ? r->pageCount() : -1);
            return 1;
        }
    }
    const double emProcesso = mediana(locais);
    const double porTcp = mediana(remotos);
    std::printf(
        "rows %d, pages %d: in-process %.1f ms, over TCP %.1f ms (medians of %d), ratio %.2f (goal <= "
        "1.3)\n",
        linhas, paginas, emProcesso, porTcp, rodadas, porTcp / emProcesso);
    std::printf(mesmoNucleo
                    ? "in-process renders on the core the service's rendering worker last ran on\n"
                    : "in-process renders on the bench's thread (the service's worker was not found)\n");
    // CPU time (every thread of the process) per render: less disturbed by other work on the
    // machine than the elapsed times above, which waiting for a core inflates.
    std::printf("cpu per render: in-process %.1f ms, over TCP %.1f ms (service and client), ratio %.2f\n",
                mediana(cpuLocais), mediana(cpuRemotos), mediana(cpuRemotos) / mediana(cpuLocais));
    std::printf("over TCP beyond the render: %.1f ms\n", porTcp - emProcesso);

    // Throughput: 8 clients at once, each rendering `voltas` times, against one client. The clients
    // log on (a deliberately slow key derivation) and render once before the clock starts, as the
    // single client did.
    const int clientes = 8;
    std::atomic<int> falhas{0};
    std::vector<std::unique_ptr<TClienteRelatorios>> ccs;
    for (int k = 0; k < clientes; ++k)
        ccs.push_back(novoCliente());
    auto emParalelo = [&](const std::function<void(TClienteRelatorios&)>& f) {
        std::vector<std::thread> ts;
        for (auto& cc : ccs)
            ts.emplace_back([&f, &cc] { f(*cc); });
        for (auto& th : ts)
            th.join();
    };
    emParalelo([&](TClienteRelatorios& cc) {
        if (!cc.Conecta() || !cc.GeraRelatorio(v))
            ++falhas;
    });
    // One client alone, then the eight at once, in alternating rounds: a round is a fraction of a
    // second, and the machine's slow spells move any single one of them (medians are compared).
    const int rondas = 9;
    std::vector<double> razoes, umPorSeg, oitoPorSeg, umCpuRender, oitoCpuRender, umNucleos, oitoNucleos;
    for (int r = 0; r < rondas; ++r) {
        double cpu = cpuMs();
        t.restart();
        for (int i = 0; i < voltas; ++i)
            if (!c->GeraRelatorio(v))
                ++falhas;
        const double umWall = double(t.nsecsElapsed()) / 1e6, umCpu = cpuMs() - cpu;
        cpu = cpuMs();
        t.restart();
        emParalelo([&](TClienteRelatorios& cc) {
            for (int i = 0; i < voltas; ++i)
                if (!cc.GeraRelatorio(v))
                    ++falhas;
        });
        const double oitoWall = double(t.nsecsElapsed()) / 1e6, oitoCpu = cpuMs() - cpu;
        const double um = double(voltas) * 1000.0 / umWall;
        const double oito = double(clientes * voltas) * 1000.0 / oitoWall;
        umPorSeg.push_back(um);
        oitoPorSeg.push_back(oito);
        razoes.push_back(oito / um);
        umCpuRender.push_back(umCpu / voltas);
        oitoCpuRender.push_back(oitoCpu / (clientes * voltas));
        umNucleos.push_back(umCpu / umWall);
        oitoNucleos.push_back(oitoCpu / oitoWall);
    }
    // What the machine gives threads that only compute, right now: the ceiling for the above
    // (the machine is shared; 8 clients cannot scale past what 8 spinning threads get).
    const double livres1 = nucleosLivres(1), livres8 = nucleosLivres(clientes);
    std::printf("read-only connections open after the renders: %d (the renders' queries use the read pool)\n",
                db.readerCount());
    std::printf("script engines made: %llu (each thread keeps one between its renders)\n",
                static_cast<unsigned long long>(report::scriptEnginesMade()));
    std::printf("machine now: 1 spinning thread gets %.2f cores, %d get %.2f (ceiling x%.2f)\n", livres1,
                clientes, livres8, livres8 / livres1);
    // Cores kept busy: with nothing serialising the renders, 8 clients keep up to 8 cores busy;
    // fewer on a machine that other work shares.
    std::printf(
        "cpu (medians of %d rounds): 1 client %.1f ms per render, %.2f cores busy; %d clients %.1f ms per "
        "render, %.2f cores busy\n",
        rondas, mediana(umCpuRender), mediana(umNucleos), clientes, mediana(oitoCpuRender),
        mediana(oitoNucleos));
    std::vector<double> ordenadas = razoes;
    std::sort(ordenadas.begin(), ordenadas.end());
    std::printf("throughput (medians of %d rounds of %d renders per client): 1 client %.2f renders/s, %d "
                "clients %.2f renders/s; rounds x%.2f..x%.2f, median x%.2f (goal >= 4), failures %d\n",
                rondas, voltas, mediana(umPorSeg), clientes, mediana(oitoPorSeg), ordenadas.front(),
                ordenadas.back(), mediana(razoes), falhas.load());

    if (memoria) {
        const long antes = residenteKb();
        TValoresRelatorio grande = v;
        grande.sParametros = QStringLiteral("Param1=%1").arg(total);
        auto g = c->GeraRelatorio(grande);
        std::printf("%d-row render: %d pages; resident %ld kB before, %ld kB after\n", total,
                    g ? g->pageCount() : -1, antes, residenteKb());
        g.reset();
        QTimer::singleShot(31000, &app, &QApplication::quit);
        app.exec();
        const long depois = residenteKb();
        std::printf("30 s later: resident %ld kB, %+ld kB from the start (goal within 20 MB)\n", depois,
                    depois - antes);
    }
    return falhas.load() == 0 ? 0 : 1;
}
