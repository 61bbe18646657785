// Report service: a report rendered over TCP against the same report rendered in-process, eight
// clients at once against one, and (with --memoria) the resident memory 30 s after a 100,000-row
// render. Usage: bench_servico_relatorios [rows=5000] [--memoria]
#include "model/dbModelo.h"
#include "model/dbRelatorios.h"
#include "model/dbTickets.h"
#include "platform/orm/Database.h"
#include "reports/dmRelatorio.h"
#include "reports/untClienteRelatorios.h"
#include "server/untRelatorios_Servidor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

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
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    orm::Database db(pasta.filePath(QStringLiteral("V2.db3")), *modelo);
    db.open();
    db.createMissingTables();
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
        auto c = std::make_unique<TClienteRelatorios>(*modelo, QStringLiteral("127.0.0.1"), servico.Porta());
        c->DefineConta(QStringLiteral("Bench"), QStringLiteral("bench-senha"));
        c->DefineTempos(5000, 600000);
        return c;
    };

    TdmRel dm(db, pasta.filePath(QStringLiteral("Templates")));
    const int voltas = 5;
    dm.GeraRelatorio(v); // warm-up
    QElapsedTimer t;
    t.start();
    int paginas = 0;
    for (int i = 0; i < voltas; ++i)
        paginas = dm.GeraRelatorio(v).pageCount();
    const double emProcesso = double(t.elapsed()) / voltas;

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
    }
    auto c = novoCliente();
    if (!c->Conecta()) {
        std::fprintf(stderr, "log-on: %s\n", qPrintable(c->UltimoErro()));
        return 1;
    }
    c->GeraRelatorio(v);
    t.restart();
    for (int i = 0; i < voltas; ++i)
        if (!c->GeraRelatorio(v)) {
            std::fprintf(stderr, "render: %s\n", qPrintable(c->UltimoErro()));
            return 1;
        }
    const double porTcp = double(t.elapsed()) / voltas;
    std::printf("rows %d, pages %d: in-process %.1f ms, over TCP %.1f ms, ratio %.2f (goal <= 1.3)\n", linhas,
                paginas, emProcesso, porTcp, porTcp / emProcesso);

    // Throughput: 8 clients at once, each rendering `voltas` times, against one client.
    const int clientes = 8;
    std::atomic<int> falhas{0};
    t.restart();
    {
        std::vector<std::thread> ts;
        for (int k = 0; k < clientes; ++k)
            ts.emplace_back([&] {
                auto cc = novoCliente();
                if (!cc->Conecta()) {
                    ++falhas;
                    return;
                }
                for (int i = 0; i < voltas; ++i)
                    if (!cc->GeraRelatorio(v))
                        ++falhas;
            });
        for (auto& th : ts)
            th.join();
    }
    const double oito = double(clientes * voltas) * 1000.0 / double(t.elapsed());
    const double um = 1000.0 / porTcp;
    std::printf(
        "throughput: 1 client %.2f renders/s, %d clients %.2f renders/s, x%.2f (goal >= 4), failures %d\n",
        um, clientes, oito, oito / um, falhas.load());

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
