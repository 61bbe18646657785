// The client's main window core made ready (the five badge counts over the HTTP service) over 300
// mailboxes, 60 groups, 1,000 users, 50,000 tasks and 2,000 pending words, against the same five
// counts run in-process on the database. Goal: at most 2x.
//   bench_principal_cliente [rounds]
#include "bench/base_bench.h"
#include "bench/mede_bench.h"
#include "bench/servico_bench.h"
#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untPrincipal_ClienteLogica.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbPalavrasDicionario.h"
#include "model/dbTarefas.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

// Fills an empty database in one transaction, then times the same set of counts by two routes:
// emProcesso queries the database directly, and ContaTudo goes through the session of a
// TServicoBench over that same database. The rows must be committed before the service starts, and
// both routes must count for the same user, 7. The exit code reports only whether the service
// started, not whether the goal was met.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QTemporaryDir tmp;
    bench::TBaseBench base(tmp.filePath(QStringLiteral("V2.db3")), bench::SemIndices);
    orm::Database& db = base.Banco;
    // A single transaction spans all 53,360 inserts; without it SQLite would commit each row on
    // its own, which is far slower.
    db.transactionBegin();
    for (int i = 0; i < 300; ++i) {
        TSQLCaixas c;
        c.Nome = QStringLiteral("Caixa %1").arg(i);
        db.add(c, true, false);
    }
    for (int g = 0; g < 60; ++g) {
        TSQLGruposAcesso ga;
        ga.Nome = QStringLiteral("Grupo %1").arg(g);
        // IDs stand between dots: group 0 gets ".1.2.3.4.5." and group 59 ends in "300.". With 60
        // groups of 5, each of the 300 mailboxes falls in exactly one group.
        QString lista = QStringLiteral(".");
        for (int k = 0; k < 5; ++k)
            lista += QString::number(1 + (g * 5 + k) % 300) + u'.';
        ga.AcessaCaixas = lista;
        db.add(ga, true, false);
    }
    for (int u = 0; u < 1000; ++u) {
        TSQLUsuarios us;
        us.Login = QStringLiteral("U%1").arg(u);
        // Users fill groups 1 to 50 only. With IDs numbered from 1, groups 51 to 60 stay empty, so
        // mailboxes 251 to 300 belong to groups without users.
        us.IDGrupo = 1 + u % 50;
        // True for u = 0, 97, up to 970: 11 paused users.
        us.EmPausa = u % 97 == 0;
        db.add(us, true, false);
    }
    for (int t = 0; t < 50000; ++t) {
        TSQLTarefas ta;
        ta.IDResponsavel = 1 + t % 1000;
        // Since 1000 is a multiple of 4, all tasks of one user share a status. User 7 owns t = 6,
        // 1006, up to 49006: 50 tasks, all with status 2 and none with 0.
        ta.Status = t % 4;
        db.add(ta, true, false);
    }
    for (int w = 0; w < 2000; ++w) {
        TSQLPalavrasDicionario p;
        p.Palavra = QStringLiteral("palavra%1").arg(w);
        db.add(p, true, false);
    }
    db.commit();

    bench::TServicoBench servico(db, *base.Modelo);
    if (!servico.Inicia(7, false))
        return 1;
    TSessaoCliente& sessao = servico.Sessao;

    // In-process: the same five counts on the database.
    auto emProcesso = [&] {
        qint64 soma = 0;
        soma +=
            db.count(TSQLTarefas::Def(), QStringLiteral("IDResponsavel=? and Status=?"), {7, 0}).value_or(0);
        soma +=
            db.count(TSQLTarefas::Def(), QStringLiteral("IDResponsavel=? and Status=?"), {7, 2}).value_or(0);
        soma += db.count(TSQLUsuarios::Def(), QStringLiteral("Inativo=? and EmPausa=?"), {false, true})
                    .value_or(0);
        soma += db.count(TSQLClientes::Def(), QStringLiteral("Acompanhar=?"), {true}).value_or(0);
        // The mailbox count needs three reads. Only their rows are added up here; they are not
        // matched against each other.
        auto caixas = db.select(TSQLCaixas::Def(), {QStringLiteral("ID")}, QStringLiteral("ID>?"), {0});
        auto grupos =
            db.select(TSQLGruposAcesso::Def(), {QStringLiteral("ID"), QStringLiteral("AcessaCaixas")},
                      QStringLiteral("ID>?"), {0});
        // Grouping in SQL returns one row per group in use, not one per user, so about 50 rows
        // stand for 1,000 users.
        auto usuarios = db.readOnlyQuery(QStringLiteral("select IDGrupo, count(*) from %1 group by IDGrupo")
                                             .arg(TSQLUsuarios::Def().tableName),
                                         {});
        soma += caixas->rowCount() + grupos->rowCount() + usuarios->rowCount();
        soma += db.count(TSQLPalavrasDicionario::Def(), QStringLiteral("Liberada=?"), {false}).value_or(0);
        return soma;
    };
    // Lives outside the timed lambda, so the values of the last round remain for printing.
    TContadores c;
    const double local = bench::MedeMs(rodadas, emProcesso);
    const double remoto = bench::MedeMs(rodadas, [&] { ContaTudo(sessao, c); });
    std::printf("main window core ready (5 badge counts over HTTP): %.2f ms\n", remoto);
    std::printf("same counts in-process:                          %.2f ms\n", local);
    std::printf("ratio: %.2fx (goal: at most 2x)\n", remoto / local);
    std::printf(
        "counts: tasks %lld+%lld, paused %lld, followed %lld, mailboxes without agents %lld, words %lld\n",
        c.TarefasNovas, c.TarefasAdiadas, c.UsuariosEmPausa, c.ClientesAcompanhados, c.CaixasSemAtendente,
        c.PalavrasPendentes);
    return 0;
}
