// The e-mail flow board over the large data set (50 users, 40 mailboxes, 3,000,000 items):
// (1) the refresh of the board of every agent through the HTTP service (the users, the pending
// items grouped per agent and mailbox, the sessions, the mailbox names), counting its requests;
// (2) each agent's replies of the last 30 days for the charts. Both against the same statements
// hand-written on the same SQLite file. Goal: at least 0.2 of the hand-written rate, and at most 4
// requests per refresh.
//   bench_fluxo_emails [rounds] [scale | database file]
// Without a file the large data set of gerador_dados.h (divided by scale, default 1) is written into
// a temporary folder first; a file must hold that data set (gera_base_grande).
#include "gerador_dados.h"
#include "servico_rest_bench.h"
#include "sqlite_direto.h"

#include "client/cases/logic/untFluxoEmailsLogica.h"
#include "client/logic/untGlobais_Cliente.h"
#include "common/untFuncoesSQL.h"
#include "mede_bench.h"
#include "support/fault_proxy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir tmp;
    const QString arg2 = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    bool ehEscala = false;
    const int escala = arg2.isEmpty() ? 1 : arg2.toInt(&ehEscala);
    QString arquivo = arg2;
    bench::TVolumes v = bench::VolumesEmEscala(escala);
    if (arg2.isEmpty() || ehEscala) {
        arquivo = tmp.filePath(QStringLiteral("V2.db3"));
        QElapsedTimer g;
        g.start();
        bench::GeraBaseGrande(arquivo, v);
        std::printf("data set written in %.1f s\n", g.elapsed() / 1000.0);
    }
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    {
        // The server's indexes, as at its start.
        orm::Database db(arquivo, *modelo);
        db.open();
        db.createMissingTables();
        CriaIndices(db);
    }
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(arquivo.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(arquivo));
        return 1;
    }

    // 1. The board: the same four statements by hand.
    qint64 linhasMao = 0;
    const double mao = bench::MedeMs(rodadas, [&] {
        linhasMao = bench::PassaLinhas(
            h, "select ID,Nome,Inativo,EmPausa,EmPausaPor,EmPausaEm from Usuarios where ID>?", {0});
        linhasMao += bench::PassaLinhas(
            h,
            "select ID_Atendente, ID_Caixa, count(*) from TicketsItem where Localizacao=? and "
            "ID_Caixa>0 group by ID_Atendente, ID_Caixa",
            {0});
        linhasMao += bench::PassaLinhas(
            h,
            "select ID,IDUsuario,DataHoraLogin,Visualizando,Versao from UsuariosLogados where "
            "ID>? order by ID",
            {0});
        linhasMao += bench::PassaLinhas(h, "select ID,Nome,Grupo from Caixas where ID>?", {0});
    });

    // The same over the HTTP service, through a proxy that counts the requests.
    orm::Database db(arquivo, *modelo);
    db.open();
    bench::TServicoRest servico(db, *modelo);
    if (!servico.Conecta())
        return 1;
    FaultProxy proxy(servico.Servidor().port());
    rest::Client cliente(*modelo, QStringLiteral("127.0.0.1"), proxy.port());
    cliente.setCredentials(QStringLiteral("Admin"), QStringLiteral("bench"));
    if (!cliente.connect()) {
        std::fprintf(stderr, "log-on through the proxy failed\n");
        return 1;
    }
    TModuloDadosEmProcesso dm(cliente);
    DefineModuloDados(&dm);
    TSessaoCliente sessao;
    sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    sessao.UsuarioAtivo->ID = 1;
    sessao.UsuarioAtivo->Administrador = true;

    int pedidosPrimeira = 0;
    {
        const int antes = proxy.requests();
        if (!LeQuadroFluxo(sessao).Ok()) {
            std::fprintf(stderr, "the board failed: %s\n", qPrintable(cliente.lastErrorText()));
            return 1;
        }
        pedidosPrimeira = proxy.requests() - antes;
    }
    TQuadroFluxo quadro;
    int pedidosMax = 0;
    const double http = bench::MedeMs(rodadas, [&] {
        const int antes = proxy.requests();
        quadro = LeQuadroFluxo(sessao).Valor();
        pedidosMax = std::max(pedidosMax, proxy.requests() - antes);
    });
    int caixasComPendentes = 0;
    for (const TUsuarioFluxo& u : std::as_const(quadro.Usuarios))
        caixasComPendentes += int(u.Caixas.size());
    std::printf("flow board of every agent: %lld users, %d pending items in %d agent-mailbox rows\n",
                qint64(quadro.Usuarios.size()), quadro.Total, caixasComPendentes);
    std::printf("  screen load over HTTP:         %8.2f ms\n", http);
    std::printf("  hand-written statements:       %8.2f ms (%lld rows)\n", mao, linhasMao);
    std::printf("  rate ratio: %.2f (goal: at least 0.20)\n", mao / http);
    std::printf("  requests: %d on the first load (names into the cache), at most %d per refresh (goal: at "
                "most 4)\n",
                pedidosPrimeira, pedidosMax);

    // 2. Each agent's replies of the last 30 days.
    const QDate fim = v.Hoje, inicio = v.Hoje.addDays(-29);
    const QString de = inicio.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00");
    const QString ate = fim.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59");
    qint64 respostasMao = 0;
    const double maoG = bench::MedeMs(rodadas, [&] {
        respostasMao = 0;
        for (int u = 1; u <= v.Usuarios; ++u)
            respostasMao +=
                bench::PassaLinhas(h,
                                   "select ID,Enviado_EM,ID_Caixa from TicketsItem where ID_Atendente=? and "
                                   "Criado_Por=? and Enviado_EM between ? and ? order by Enviado_EM",
                                   {u, 1, de, ate});
    });
    qint64 respostas = 0;
    int pedidosG = 0;
    const double httpG = bench::MedeMs(rodadas, [&] {
        respostas = 0;
        const int antes = proxy.requests();
        for (int u = 1; u <= v.Usuarios; ++u) {
            TResultadoDe<QList<TResposta>> r = LeRespostas(sessao, u, inicio, fim);
            respostas += MontaGraficos(r.Valor()).Total;
        }
        pedidosG = proxy.requests() - antes;
    });
    std::printf("replies of each of the %d agents over 30 days: %lld replies\n", v.Usuarios, respostas);
    std::printf("  charts over HTTP:              %8.2f ms (%d requests for %d agents)\n", httpG, pedidosG,
                v.Usuarios);
    std::printf("  hand-written statements:       %8.2f ms (%lld rows)\n", maoG, respostasMao);
    std::printf("  rate ratio: %.2f (goal: at least 0.20)\n", maoG / httpG);
    DefineModuloDados(nullptr);
    sqlite3_close(h);
    return 0;
}
