// The e-mail view over a large mailbox: the whole inbox of one mailbox with 100,000 items listed
// through the HTTP service into the list model (one query, names from the caches), against the
// same query run in-process; and the refresh of the 40 folders of 18 mailboxes (one count query
// each) against the sum of the same queries in-process. Goal: at most 3x for both.
//   bench_emails [rounds] [items]
#include "base_bench.h"

#include "client/email/logic/untEmailsLogica.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/rest/Client.h"
#include "platform/rest/Server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

// Fills a temporary database, serves it through a REST server started in this same process, and
// logs a client on to it over loopback. The view is built on that client, so its calls take the
// remote route, while the reference timings query the database object directly. The fill comes
// first, then the server, the log-on, the data module and the folder tree, since each stage uses
// the one before. The ratios are only printed: the exit code is 1 when the service or log-on fails
// and 0 otherwise, even when a goal is missed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int itens = argc > 2 ? std::max(1000, atoi(argv[2])) : 100000;
    QTemporaryDir tmp;
    bench::TBaseBench base(tmp.filePath(QStringLiteral("V2.db3")), bench::ComIndices);
    orm::Database& db = base.Banco;
    // One transaction spans the whole fill, so the 120,000 default items are not committed row by
    // row.
    db.transactionBegin();
    const int caixas = 18;
    for (int i = 0; i < caixas; ++i) {
        TSQLCaixas c;
        c.Nome = QStringLiteral("Caixa %1").arg(i + 1, 2, 10, QLatin1Char('0'));
        c.Grupo = QStringLiteral("Grupo %1").arg(i % 4);
        db.add(c, true, false);
    }
    for (int u = 0; u < 50; ++u) {
        TSQLUsuarios us;
        us.Login = QStringLiteral("U%1").arg(u);
        us.Nome = QStringLiteral("Agente %1").arg(u);
        us.Administrador = u == 0;
        db.add(us, true, false);
    }
    // Mailbox 1 holds the large inbox; the others a little of everything.
    const TTicketItemLocalizacao locais[] = {tilEntrada, tilEntrada, tilEntrada, tilSaida,
                                             tilLixeira, tilArquivo, tilSPAM,    tilRascunho};
    // Kept outside the lambda so that items whose n is not a multiple of 3 join the last ticket
    // created: n = 0, 1 and 2 share one. The first call must therefore use a multiple of 3, or the
    // item would carry ticket 0.
    int ticket = 0;
    auto poeItem = [&](int caixa, TTicketItemLocalizacao local, int n) {
        if (n % 3 == 0) {
            TSQLTickets t;
            // Reached only for multiples of 3, so a phone ticket comes at n = 0, 150, 300: one
            // ticket in fifty.
            t.Tipo = n % 50 == 0 ? ttFone : ttEmail;
            t.ID_Caixa = caixa;
            t.Protocolo = QStringLiteral("{26A.%1}").arg(n);
            ticket = int(db.add(t, true, false));
        }
        TSQLTicketsItem i;
        i.ID_Ticket = ticket;
        i.ID_Caixa = caixa;
        i.ID_Atendente = 1 + n % 50;
        i.Localizacao = local;
        i.Assunto = QStringLiteral("Pedido %1 sem resposta").arg(n);
        i.Cliente = QStringLiteral("Cliente %1 <cliente%1@cliente.test>").arg(n % 5000);
        // Odd items carry a mark such as ".1.7." (n = 5), where 1 is also the ID of the session's
        // user loaded below; even items have none.
        i.LidoPor = n % 2 ? QStringLiteral(".1.%1.").arg(2 + n % 40) : QString();
        i.Tamanho = 1000 + n % 90000;
        i.Enviado_EM = orm::toDayCount(QDateTime(QDate(2026, 12, 1), QTime(10, 0)).addSecs(n));
        i.Anexos = n % 7 == 0 ? QStringLiteral("nota.pdf") : QString();
        i.SetProtocolo(QStringLiteral("{26A.%1}").arg(ticket));
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Dezembro"));
        db.add(i, true, false);
    };
    for (int n = 0; n < itens; ++n)
        poeItem(1, tilEntrada, n);
    // Mailboxes cycle by 17 and folders by 8, so any 136 consecutive items cover every pairing;
    // the minimum of 1000 items still gives 200 here. Numbering goes on from itens, which keeps
    // the subjects distinct.
    for (int n = 0; n < itens / 5; ++n)
        poeItem(2 + n % (caixas - 1), locais[n % 8], itens + n);
    db.commit();

    rest::Server::Options o;
    o.bindAddress = QStringLiteral("127.0.0.1");
    // Port 0 lets the system pick a free port, so the client must ask for the number after the
    // start.
    o.port = 0;
    rest::Server servidor(db, o);
    if (!servidor.start() || !servidor.setAccount(QStringLiteral("Admin"), QStringLiteral("bench"))) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    rest::Client cliente(*base.Modelo, QStringLiteral("127.0.0.1"), servidor.port());
    cliente.setCredentials(QStringLiteral("Admin"), QStringLiteral("bench"));
    if (!cliente.connect()) {
        std::fprintf(stderr, "log-on failed\n");
        return 1;
    }
    TModuloDadosEmProcesso dmRemoto(cliente);
    DefineModuloDados(&dmRemoto);
    TSessaoCliente sessao;
    sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    cliente.retrieve(*sessao.UsuarioAtivo, 1);
    TVisaoEmails visao(sessao);
    visao.Arvore().CriaCaixas();
    const int inteira = visao.Arvore().PegaIndexPeloIDCaixa(1 + DeslocamentoEntrada);

    // Returns the mean milliseconds per round; f runs rodadas + 1 times, the first untimed.
    auto medir = [&](auto&& f) {
        f(); // warm-up (and the name caches)
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rodadas; ++i)
            f();
        return double(t.nsecsElapsed()) / 1e6 / rodadas;
    };
    // Same folder ID as the one looked up in the tree above, so both sides list the same inbox.
    const TConsultaPasta lista = ConsultaDaPasta(sessao, 1 + DeslocamentoEntrada, true);
    const QString sqlLista = SqlDaPasta(ColunasLista(), lista) + QStringLiteral(" order by i.ID");
    int linhasLocal = 0;
    const double listaLocal =
        medir([&] { linhasLocal = db.readOnlyQuery(sqlLista, lista.Parametros)->rowCount(); });
    const double listaRemota = medir([&] { visao.MostraPasta(inteira, true); });
    // Skips the view and its model, so the gap to listaRemota is roughly what they cost.
    const double soHttp = medir([&] { cliente.readOnlyQuery(sqlLista, lista.Parametros); });

    const int pastas = visao.Arvore().Quantas();
    // Fetches each folder's rows and discards them: the local figure holds the queries alone,
    // without any tallying.
    const double contaLocal = medir([&] {
        for (int p = 0; p < pastas; ++p) {
            const TConsultaPasta c = ConsultaDaPasta(sessao, visao.Arvore().Pasta(p).IDCaixa, false);
            db.readOnlyQuery(SqlDaPasta(QStringLiteral("i.ID, i.LidoPor"), c), c.Parametros);
        }
    });
    const double contaRemota = medir([&] { visao.Arvore().ContaTodas(); });

    std::printf("whole inbox listed into the model over HTTP (%d rows): %.1f ms\n", visao.Modelo().rowCount(),
                listaRemota);
    std::printf("same query in-process (%d rows):                      %.1f ms\n", linhasLocal, listaLocal);
    std::printf("ratio: %.2fx (goal: at most 3x)\n", listaRemota / listaLocal);
    std::printf("  of which the query's result over HTTP alone:     %.1f ms\n", soHttp);
    std::printf("refresh of %d folders over HTTP:                      %.1f ms\n", pastas, contaRemota);
    std::printf("sum of the same count queries in-process:            %.1f ms\n", contaLocal);
    std::printf("ratio: %.2fx (goal: at most 3x)\n", contaRemota / contaLocal);
    return 0;
}
