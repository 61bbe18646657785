// The client's main screens opened through their logic with a delay proxy between client and
// server (25 ms each way, a LAN or VPN): the e-mail view over 40 mailboxes and 100,000 items (open,
// a folder, a read mark, F5), the tickets of a customer in a period, a customer with 10,000 tickets,
// the tasks, and the main window's badges. Each step runs as the windows run it (the logic's jobs,
// the GUI thread's event loop turning) and prints the requests it sent, its time, the longest the
// event loop was late meanwhile (a 5 ms timer measuring its own lateness), and the processor time
// the process (client and server together) spent on it, which says more on a busy machine.
// Goals: at most 4 requests per screen open, 1 per read mark; every open under 500 ms; the event
// loop never late by more than 100 ms.
//   bench_telas [delay ms each way] [items] [items of a second run]
// With a second item count the benchmark runs itself once per count and prints the e-mail view's
// open and F5 at both and their ratio (goal: the larger over the smaller at most 1.5).
#include "bench/base_bench.h"
#include "bench/proxy_atraso.h"
#include "client/cases/logic/untClientesLogica.h"
#include "client/cases/logic/untTarefasLogica.h"
#include "client/cases/logic/untTicketsLogica.h"
#include "client/email/logic/untEmailsLogica.h"
#include "client/logic/untPrincipal_ClienteLogica.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTarefas.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/rest/Client.h"
#include "platform/rest/Server.h"
#include "server/dmDados_Servidor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <map>

namespace {

struct Medida {
    int pedidos = 0;
    double ms = 0;
    double atrasoMaxMs = 0;
    double cpuMs = 0;
    bool ok = false;
};

// Processor time of the whole process (every thread), ms.
double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs one step: `inicia` starts it and calls `pronto(ok)` when the screen has what it shows. The
// event loop turns meanwhile; a 5 ms timer notes how late it fires.
Medida Mede(bench::ProxyAtraso& proxy, const std::function<void(std::function<void(bool)>)>& inicia) {
    Medida m;
    const int antes = proxy.requests();
    QEventLoop laco;
    bool fim = false;
    QElapsedTimer relogio;
    QElapsedTimer tique;
    const double cpuAntes = CpuMs();
    QTimer atraso;
    atraso.setTimerType(Qt::PreciseTimer);
    atraso.setInterval(5);
    QObject::connect(&atraso, &QTimer::timeout, [&] {
        const double late = double(tique.nsecsElapsed()) / 1e6 - 5.0;
        m.atrasoMaxMs = std::max(m.atrasoMaxMs, late);
        tique.restart();
    });
    relogio.start();
    tique.start();
    atraso.start();
    inicia([&](bool ok) {
        if (fim)
            return;
        fim = true;
        m.ok = ok;
        m.ms = double(relogio.nsecsElapsed()) / 1e6;
        m.cpuMs = CpuMs() - cpuAntes;
        m.pedidos = proxy.requests() - antes;
        laco.quit();
    });
    // The start itself runs on the GUI thread: it counts as lateness too.
    m.atrasoMaxMs = std::max(m.atrasoMaxMs, double(tique.nsecsElapsed()) / 1e6 - 5.0);
    if (!fim)
        laco.exec();
    return m;
}

void Imprime(const char* nome, const Medida& m, int maxPedidos) {
    const bool bom = m.ok && m.pedidos <= maxPedidos && m.ms < 500 && m.atrasoMaxMs <= 100;
    std::printf("%-44s %s  requests %2d (goal <= %d)  %7.1f ms (goal < 500)  event loop late %5.1f ms "
                "(goal <= 100)  cpu %6.1f ms  %s\n",
                nome, m.ok ? "ok    " : "FAILED", m.pedidos, maxPedidos, m.ms, m.atrasoMaxMs, m.cpuMs,
                bom ? "" : "<-- over");
}

// One run per item count (this program again), its output passed on; the e-mail view's open and
// F5 times of both and the ratios.
int DuasEscalas(int AtrasoMs, int Menor, int Maior) {
    struct Tempos {
        double abre = 0, f5 = 0, pasta = 0, entrada = 0; // ms
    };
    std::map<int, Tempos> tempos;
    for (const int n : {Menor, Maior}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {QString::number(AtrasoMs), QString::number(n)});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "the run over %d items failed\n", n);
            return 1;
        }
        const QByteArray saida = p.readAllStandardOutput();
        std::fwrite(saida.constData(), 1, size_t(saida.size()), stdout);
        std::printf("\n");
        auto ms = [&saida](const char* passo) {
            const qsizetype i = saida.indexOf(passo);
            const qsizetype r = i < 0 ? -1 : saida.indexOf("requests", i);
            const qsizetype fim = r < 0 ? -1 : saida.indexOf(" ms", r);
            if (fim < 0)
                return -1.0;
            const QByteArray antes = saida.mid(r, fim - r).trimmed();
            return antes.mid(antes.lastIndexOf(' ') + 1).toDouble();
        };
        tempos[n] = {ms("e-mail view: open"), ms("e-mail view: F5"), ms("e-mail view: the agent's folder"),
                     ms("e-mail view: a mailbox's whole inbox")};
    }
    const Tempos& a = tempos[Menor];
    const Tempos& b = tempos[Maior];
    auto razao = [](double menor, double maior) { return menor > 0 ? maior / menor : 0.0; };
    std::printf("e-mail view at %d and %d items: open %.1f / %.1f ms (ratio %.2f), F5 %.1f / %.1f ms "
                "(ratio %.2f); goal: ratio <= 1.5, each < 500 ms\n",
                Menor, Maior, a.abre, b.abre, razao(a.abre, b.abre), a.f5, b.f5, razao(a.f5, b.f5));
    // A folder's list is read whole: it grows with the folder (the rows above say how many).
    std::printf("a mailbox's folders at %d and %d items: the agent's %.1f / %.1f ms (ratio %.2f), the whole "
                "inbox %.1f / %.1f ms (ratio %.2f)\n",
                Menor, Maior, a.pasta, b.pasta, razao(a.pasta, b.pasta), a.entrada, b.entrada,
                razao(a.entrada, b.entrada));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int atrasoMs = argc > 1 ? std::max(0, atoi(argv[1])) : 25;
    const int itens = argc > 2 ? std::max(1000, atoi(argv[2])) : 100000;
    if (argc > 3)
        return DuasEscalas(atrasoMs, itens, std::max(1000, atoi(argv[3])));
    QTemporaryDir tmp;
    bench::TBaseBench base(tmp.filePath(QStringLiteral("V2.db3")), bench::ComIndices);
    orm::Database& db = base.Banco;

    // 40 mailboxes in 5 groups, 50 agents (agent 1 administrator), 500 customers; customer 1 with
    // 10,000 tickets; 100,000 items, three per ticket, in every folder kind.
    const int caixas = 40;
    db.transactionBegin();
    for (int i = 0; i < caixas; ++i) {
        TSQLCaixas c;
        c.Nome = QStringLiteral("Caixa %1").arg(i + 1, 2, 10, QLatin1Char('0'));
        c.Grupo = QStringLiteral("Grupo %1").arg(i % 5);
        db.add(c, true, false);
    }
    for (int u = 0; u < 50; ++u) {
        TSQLUsuarios us;
        us.Login = QStringLiteral("U%1").arg(u);
        us.Nome = QStringLiteral("Agente %1").arg(u);
        us.Administrador = u == 0;
        us.IDGrupo = 1;
        db.add(us, true, false);
    }
    {
        TSQLGruposAcesso g;
        g.Nome = QStringLiteral("Todos");
        QString lista = QStringLiteral(".");
        for (int i = 1; i <= caixas; ++i)
            lista += QString::number(i) + u'.';
        g.AcessaCaixas = lista;
        db.add(g, true, false);
    }
    for (int c = 0; c < 500; ++c) {
        TSQLClientes cl;
        cl.Nome = QStringLiteral("Cliente %1").arg(c + 1);
        db.add(cl, true, false);
    }
    const QDateTime agora = QDateTime::currentDateTime();
    const TTicketItemLocalizacao locais[] = {tilEntrada, tilEntrada, tilEntrada, tilEntrada, tilEntrada,
                                             tilSaida,   tilLixeira, tilArquivo, tilSPAM,    tilRascunho};
    int ticket = 0, tickets = 0;
    for (int n = 0; n < itens; ++n) {
        const int caixa = 1 + n % caixas;
        if (n % 3 == 0) {
            TSQLTickets t;
            t.Tipo = n % 50 == 0 ? ttFone : ttEmail;
            t.ID_Caixa = caixa;
            t.ID_Cliente = tickets < 10000 ? 1 : 2 + tickets % 499;
            t.ID_Atendente = 1 + n % 50;
            t.Status = n % 4 == 0 ? tsAberto : tsFechado;
            t.Assunto = QStringLiteral("Pedido %1").arg(n);
            t.Protocolo = QStringLiteral("{26A.%1}").arg(n);
            t.Atualizado_EM = orm::toDayCount(agora.addSecs(-qint64(tickets % 60) * 86400));
            ticket = int(db.add(t, true, false));
            ++tickets;
        }
        TSQLTicketsItem i;
        i.ID_Ticket = ticket;
        i.ID_Caixa = caixa;
        i.ID_Atendente = 1 + n % 50;
        i.Localizacao = locais[n % 10];
        i.Assunto = QStringLiteral("Pedido %1 sem resposta").arg(n);
        i.Cliente = QStringLiteral("Cliente %1 <cliente%1@cliente.test>").arg(n % 5000);
        i.LidoPor = n % 2 ? QStringLiteral(".1.%1.").arg(2 + n % 40) : QString();
        i.Tamanho = 1000 + n % 90000;
        i.Enviado_EM = orm::toDayCount(agora.addSecs(-n));
        i.SetProtocolo(QStringLiteral("{26A.%1}").arg(ticket));
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Dezembro"));
        db.add(i, true, false);
    }
    for (int t = 0; t < 5000; ++t) {
        TSQLTarefas ta;
        ta.IDUsuario = 1;
        ta.IDResponsavel = 1 + t % 50;
        ta.Status = t % 4;
        ta.Descricao = QStringLiteral("Tarefa %1").arg(t);
        ta.DataInicio = orm::toDayCount(agora.addSecs(qint64(t % 7) * 86400));
        ta.DataTermino = orm::toDayCount(agora.addSecs(qint64(t % 7) * 86400 + 3600));
        db.add(ta, true, false);
    }
    db.commit();

    rest::Server::Options o;
    o.bindAddress = QStringLiteral("127.0.0.1");
    o.port = 0;
    rest::Server servidor(db, o);
    servidor.registerMethod(QStringLiteral("MarcaLido"),
                            [&db](const rest::Request& r) { return MarcaLidoNoBanco(db, r); });
    if (!servidor.start() || !servidor.setAccount(QStringLiteral("Admin"), QStringLiteral("bench"))) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    bench::ProxyAtraso proxy(servidor.port(), atrasoMs);
    rest::Client cliente(*base.Modelo, QStringLiteral("127.0.0.1"), proxy.port());
    cliente.setCredentials(QStringLiteral("Admin"), QStringLiteral("bench"));
    cliente.setReadTimeout(15000);
    if (!cliente.connect()) {
        std::fprintf(stderr, "log-on failed\n");
        return 1;
    }
    TModuloDadosEmProcesso dm(cliente);
    DefineModuloDados(&dm);
    TSessaoCliente sessao;
    sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    cliente.retrieve(*sessao.UsuarioAtivo, 1);

    std::printf("delay proxy: %d ms each way; %d items in %d mailboxes, %d tickets\n\n", atrasoMs, itens,
                caixas, tickets);

    // The e-mail view.
    TVisaoEmails visao(sessao);
    const Medida abre = Mede(proxy, [&](auto pronto) {
        QObject::connect(&visao, &TVisaoEmails::TelaAberta, &visao,
                         [pronto](const TResultado& r) { pronto(r.Ok()); });
        visao.AbreTela();
    });
    Imprime("e-mail view: open (tree, counts, categories)", abre, 4);
    QObject::disconnect(&visao, &TVisaoEmails::TelaAberta, nullptr, nullptr);
    auto abrePasta = [&](int indice) {
        return Mede(proxy, [&](auto pronto) {
            QObject::connect(&visao, &TVisaoEmails::PastaAberta, &visao,
                             [pronto](int, const TResultado& r) { pronto(r.Ok()); });
            visao.AbrePasta(indice);
        });
    };
    const Medida pasta = abrePasta(visao.Arvore().PegaIndexPeloIDCaixa(1));
    QObject::disconnect(&visao, &TVisaoEmails::PastaAberta, nullptr, nullptr);
    visao.Trabalhos().Espera(); // the session title, written after the list
    std::printf("  (%d rows)\n", visao.Modelo().rowCount());
    Imprime("e-mail view: the agent's folder of a mailbox", pasta, 1);
    const Medida inteira = abrePasta(visao.Arvore().PegaIndexPeloIDCaixa(1 + DeslocamentoEntrada));
    QObject::disconnect(&visao, &TVisaoEmails::PastaAberta, nullptr, nullptr);
    visao.Trabalhos().Espera();
    std::printf("  (%d rows)\n", visao.Modelo().rowCount());
    Imprime("e-mail view: a mailbox's whole inbox", inteira, 1);
    const qint64 idItem = visao.Modelo().rowCount() > 0 ? visao.Modelo().Linha(0).ID : 1;
    const bool lido = visao.Modelo().rowCount() > 0 && visao.Modelo().Linha(0).Lido;
    const Medida marca = Mede(proxy, [&](auto pronto) {
        QObject::connect(&visao, &TVisaoEmails::LidoMarcado, &visao,
                         [pronto](qint64, const TResultado& r) { pronto(r.Ok()); });
        visao.MarcaLidoItem(idItem, !lido);
    });
    QObject::disconnect(&visao, &TVisaoEmails::LidoMarcado, nullptr, nullptr);
    Imprime("e-mail view: read mark", marca, 1);
    const Medida f5 = Mede(proxy, [&](auto pronto) {
        QObject::connect(&visao, &TVisaoEmails::Atualizado, &visao,
                         [pronto](int, const TResultado& r) { pronto(r.Ok()); });
        visao.AtualizaTudo();
    });
    QObject::disconnect(&visao, &TVisaoEmails::Atualizado, nullptr, nullptr);
    Imprime("e-mail view: F5 (counts and the folder shown)", f5, 4);

    // Tickets of a customer in a period (this month), and of the customer with 10,000 tickets.
    auto abreTickets = [&](qint64 idCliente, const QDate& inicio) {
        TTicketsLogica tickets(sessao);
        tickets.IDCliente = idCliente;
        tickets.Tipos = TFiltroTipos{true, true, true, true};
        tickets.Inicio = inicio;
        tickets.Fim = QDate::currentDate();
        Medida m = Mede(proxy, [&](auto pronto) {
            QObject::connect(&tickets, &TTicketsLogica::TicketsAbertos, &tickets,
                             [pronto](const TResultado& r) { pronto(r.Ok()); });
            tickets.AbreTicketsAsync();
        });
        std::printf("  (%d cases, %d items of the focused one)\n", int(tickets.Casos().size()),
                    int(tickets.Itens().size()));
        return m;
    };
    Imprime("tickets: a customer's cases of the month", abreTickets(7, QDate::currentDate().addDays(-30)), 4);
    Imprime("tickets: the customer with 10,000 tickets", abreTickets(1, QDate::currentDate().addDays(-90)),
            4);

    // The customer's screen: the record, then the summary, addresses and phones.
    TTrabalhos trabalhos(sessao);
    const Medida cliente1 = Mede(proxy, [&](auto pronto) {
        trabalhos.Roda<TDetalhesCliente>(
            QString(),
            [&sessao]() -> TResultadoDe<TDetalhesCliente> {
                auto c = TSQLClientes::CriaEPopula(1);
                if (c->ID != 1)
                    return TResultado::Falha(QStringLiteral("cliente 1"));
                return LeDetalhesCliente(sessao, 1);
            },
            [pronto](TResultadoDe<TDetalhesCliente> r) { pronto(r.Ok()); });
    });
    Imprime("customers: the customer with 10,000 tickets", cliente1, 4);

    // Tasks (the logged agent's).
    {
        TSessaoCliente agente;
        agente.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        agente.UsuarioAtivo->ID = 7;
        TTarefas tarefas(agente);
        TTrabalhos t(agente);
        const Medida m = Mede(proxy, [&](auto pronto) {
            tarefas.CarregaTarefas(t, [pronto](const TResultado& r) { pronto(r.Ok()); });
        });
        std::printf("  (%d tasks)\n", int(tarefas.Tarefas().size()));
        Imprime("tasks: the agent's tasks", m, 4);
    }

    // The main window's badges.
    {
        TRegistroTelas telas;
        TPrincipalCliente principal(sessao, telas);
        const Medida m = Mede(proxy, [&](auto pronto) {
            QObject::connect(&principal, &TPrincipalCliente::ContadoresMudaram, &principal,
                             [pronto] { pronto(true); });
            principal.AtualizaContadores();
        });
        Imprime("main window: badges", m, 4);
    }
    TTrabalhos::EsperaTodos();
    return 0;
}
