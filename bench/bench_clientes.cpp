// The customer screens' cores over the HTTP service on the large data set (500,000 customers;
// customer 1 has 10,000 tickets), each against hand-written SQLite statements returning the same
// rows on the same file: the incremental and the any-part lookup, a two-condition advanced search,
// opening a customer with 10,000 tickets (row, addresses, phones, summary), and the follow-up board
// of one customer over 30 days. Goal: each at least 0.2 of the hand-written rate. Last, the merge of
// customer 2 into customer 1 (one request to the server's merge service) is timed once (no goal).
//   bench_clientes [scale] [rounds] [--base file.db3]
// scale divides the volumes (the goal stands at scale 1); --base reuses a file written by
// gera_base_grande (its customer 1 items get the "Name <address>" sender form the board reads).
#include "base_bench.h"
#include "gerador_dados.h"
#include "mede_bench.h"
#include "servico_bench.h"

#include "client/cases/logic/untAcompanhamentoClientesLogica.h"
#include "client/cases/logic/untClientesLogica.h"
#include "client/cases/logic/untClientes_MesclarLogica.h"
#include "client/logic/untBaseCadastros.h"
#include "client/logic/untPesquisaAvancadaLogica.h"
#include "client/logic/untPesquisaLogica.h"
#include "platform/orm/Fold.h"
#include "server/untClientes_Servidor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Runs a hand-written statement and reads every column of every row; the row count.
qint64 Roda(sqlite3* db, const char* sql, const std::vector<std::variant<qint64, std::string>>& params) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    for (size_t i = 0; i < params.size(); ++i) {
        if (const auto* n = std::get_if<qint64>(&params[i]))
            sqlite3_bind_int64(s, int(i) + 1, *n);
        else {
            const std::string& t = std::get<std::string>(params[i]);
            sqlite3_bind_text(s, int(i) + 1, t.data(), int(t.size()), SQLITE_TRANSIENT);
        }
    }
    qint64 linhas = 0, soma = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        ++linhas;
        for (int c = 0; c < sqlite3_column_count(s); ++c)
            soma += sqlite3_column_type(s, c) == SQLITE_TEXT ? sqlite3_column_bytes(s, c)
                                                             : sqlite3_column_int64(s, c);
    }
    sqlite3_finalize(s);
    return linhas + (soma < 0 ? 1 : 0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int escala = 1, rodadas = 5;
    QString base;
    QStringList livres;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--base") && i + 1 < argc)
            base = QString::fromLocal8Bit(argv[++i]);
        else
            livres << a;
    }
    if (!livres.isEmpty())
        escala = std::max(1, livres.at(0).toInt());
    if (livres.size() > 1)
        rodadas = std::max(1, livres.at(1).toInt());
    const bench::TVolumes v = bench::VolumesEmEscala(escala);

    QTemporaryDir tmp;
    if (base.isEmpty()) {
        base = tmp.filePath(QStringLiteral("V2.db3"));
        QElapsedTimer t;
        t.start();
        bench::GeraBaseGrande(base, v);
        std::fprintf(stderr, "data set written in %.1f s\n", t.elapsed() / 1000.0);
    }
    bench::TBaseBench bancoBench(base, bench::ComIndices);
    orm::Database& banco = bancoBench.Banco;
    bench::TServicoBench servico(banco, *bancoBench.Modelo);
    // A mescla é um serviço de método do servidor.
    servico.Servidor().registerMethod(QStringLiteral("MesclaClientes"), [&banco](const rest::Request& r) {
        return MesclaClientesNoBanco(banco, r);
    });
    if (!servico.Inicia(1, true))
        return 1;
    TSessaoCliente& sessao = servico.Sessao;

    sqlite3* mao = nullptr;
    sqlite3_open_v2(QFile::encodeName(base).constData(), &mao, SQLITE_OPEN_READONLY, nullptr);
    orm::registerFold(mao);

    struct Resultado {
        const char* nome;
        double nosso, manual;
        qint64 linhasNosso, linhasManual;
    };
    std::vector<Resultado> resultados;
    const auto compara = [&](const char* nome, const std::function<qint64()>& nosso,
                             const std::function<qint64()>& manual) {
        qint64 a = 0, b = 0;
        const double tn = bench::MedeMs(rodadas, [&] { a = nosso(); });
        const double tm = bench::MedeMs(rodadas, [&] { b = manual(); });
        resultados.push_back({nome, tn, tm, a, b});
    };

    // 1. Lookups on the name: the start ("Ana"), and any part ("12345").
    TPesquisa pesquisa(sessao);
    pesquisa.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("Nome"), QStringLiteral("ID"),
                          QStringLiteral("RazaoSocial"), QString());
    compara(
        "lookup, incremental \"Ana\"",
        [&] {
            pesquisa.Pesquisa(QStringLiteral("Ana"), false);
            return qint64(pesquisa.Quantidade());
        },
        [&] {
            return Roda(mao,
                        "SELECT ID, Nome, RazaoSocial FROM Clientes WHERE fold(Nome)>=? and fold(Nome)<?",
                        {std::string("ana"), std::string("anb")});
        });
    compara(
        "lookup, any part \"12345\"",
        [&] {
            pesquisa.Pesquisa(QStringLiteral("12345"), true);
            return qint64(pesquisa.Quantidade());
        },
        [&] {
            return Roda(mao, "SELECT ID, Nome, RazaoSocial FROM Clientes WHERE fold(Nome) like ?",
                        {std::string("%12345%")});
        });

    // 2. Advanced search: name contains "Silva" and followed.
    TPesquisaAvancada avancada(sessao);
    avancada.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("Nome"), QStringLiteral("ID"));
    int campoNome = 0, campoAcompanhar = 0;
    for (auto it = avancada.Campos().cbegin(); it != avancada.Campos().cend(); ++it) {
        if (it->Coluna == QLatin1String("Nome"))
            campoNome = it.key();
        if (it->Coluna == QLatin1String("Acompanhar"))
            campoAcompanhar = it.key();
    }
    avancada.AdicionaCondicao(QString(), campoNome, QStringLiteral("Contém"), QStringLiteral("Silva"));
    avancada.AdicionaCondicao(QStringLiteral("E"), campoAcompanhar, QStringLiteral("É igual a"),
                              QStringLiteral("Verdadeiro"));
    compara(
        "advanced search, two conditions",
        [&] {
            avancada.Pesquisa({campoNome});
            return qint64(avancada.Quantidade());
        },
        [&] {
            return Roda(mao, "SELECT ID, Nome FROM Clientes WHERE fold(Nome) like ? and Acompanhar=?",
                        {std::string("%silva%"), qint64(1)});
        });

    // 3. Opening customer 1 (10,000 tickets): the row, addresses, phones and the summary.
    TCadastro cadastro(sessao, IDTelaClientes);
    cadastro.SetaTabela(QStringLiteral("Clientes"));
    compara(
        "open a customer with 10,000 tickets",
        [&] {
            cadastro.Navega(1);
            const orm::ResultTable e = EmailsDoCliente(sessao, 1);
            const orm::ResultTable f = FonesDoCliente(sessao, 1);
            const QList<TLinhaResumo> r = MontaResumo(sessao, 1);
            return qint64(1 + e.rowCount() + f.rowCount()) + r[0].Total + r[1].Total + r[2].Total +
                   r[3].Total;
        },
        [&] {
            qint64 n = Roda(mao, "SELECT * FROM Clientes WHERE ID=?", {qint64(1)});
            n +=
                Roda(mao, "SELECT ID, Email FROM ClientesEmails WHERE ID_Cliente=? order by ID", {qint64(1)});
            n += Roda(mao, "SELECT ID, Numero FROM ClientesFones WHERE IDCliente=? order by ID", {qint64(1)});
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(
                mao, "SELECT Tipo, Status, count(*) FROM Tickets WHERE ID_Cliente=? GROUP BY Tipo, Status",
                -1, &s, nullptr);
            sqlite3_bind_int64(s, 1, 1);
            while (sqlite3_step(s) == SQLITE_ROW)
                n += sqlite3_column_int64(s, 2);
            sqlite3_finalize(s);
            return n;
        });

    // 4. The board of customer 1 over the 30 days that hold its items.
    const QStringList emails{bench::EmailDoCliente(1)};
    const QDate dataI = v.Hoje.addYears(-1), dataF = dataI.addDays(29);
    const std::string inicio = dataI.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + "T00:00:00";
    const std::string fim = dataF.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + "T23:59:59";
    compara(
        "board of one customer over 30 days",
        [&] { return qint64(MontaQuadro(sessao, emails, dataI, dataF).Itens); },
        [&] {
            return Roda(mao,
                        "SELECT ID, ID_Caixa, Criado_EM, Protocolo FROM TicketsItem WHERE Criado_EM>=? and "
                        "Criado_EM<=? and (Cliente like ? escape '\\') order by ID_Caixa, Criado_EM",
                        {inicio, fim, std::string("%<") + emails[0].toStdString() + ">"});
        });

    // Last (it changes the data): customer 2 (5,000 tickets, 15,000 items) merged into customer 1 by
    // one request, in one short server transaction, timed once.
    double mescla = -1;
    QString erroMescla;
    {
        TMesclaClientes m(sessao);
        // The dialog's two reads, by job as the window asks (not timed).
        m.SetClienteAsync(1, 1);
        m.SetClienteAsync(2, 2);
        m.Trabalhos().Espera();
        QElapsedTimer t;
        t.start();
        erroMescla = m.Mescla();
        mescla = t.nsecsElapsed() / 1e6;
    }

    bool ok = true;
    std::printf("%-40s %12s %12s %8s %10s\n", "operation", "ours (ms)", "SQLite (ms)", "rows", "rate");
    for (const Resultado& r : resultados) {
        const double taxa = r.manual / r.nosso;
        ok = ok && taxa >= 0.2;
        std::printf("%-40s %12.2f %12.2f %8lld %9.2fx%s\n", r.nome, r.nosso, r.manual,
                    (long long)r.linhasNosso, taxa,
                    r.linhasNosso == r.linhasManual ? "" : "  (row counts differ)");
    }
    std::printf("goal: each rate at least 0.2 of the hand-written statements: %s\n", ok ? "met" : "NOT met");
    std::printf("merge of customer 2 into customer 1 (one request): %.0f ms%s%s\n", mescla,
                erroMescla.isEmpty() ? "" : ", failed: ", qPrintable(erroMescla));
    sqlite3_close(mao);
    return 0;
}
