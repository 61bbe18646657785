// The tasks screen over the large data set's tasks (20,000 tasks of 50 users over a year):
// - an administrator loading every user's tasks through the HTTP service (the screen's one query and
//   its conversion to events), against hand-written statements on the same SQLite file building the
//   same events. Goal: at least 0.2 of the hand-written rate.
// - layout and offscreen paint of the busiest week (about 2,000 events) in the week view and in the
//   time line with the 50 users as rows, against the query of that week's events over HTTP. Goal: no
//   slower than the query.
//   bench_tarefas [rounds]
#include "bench/gerador_dados.h"
#include "bench/mede_bench.h"
#include "bench/servico_bench.h"
#include "client/cases/logic/untTarefasLogica.h"
#include "common/untCores.h"
#include "platform/widgets/Scheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

// As mesmas tarefas por comandos escritos à mão, direto no arquivo.
std::vector<TEventoTarefa> CarregaAMao(sqlite3* db, const QList<qint64>& usuarios) {
    QString sql =
        QStringLiteral("select ID, Descricao, IDResponsavel, DataInicio, DataTermino, Grupo, Cor, Status "
                       "from Tarefas where IDResponsavel in (");
    for (int i = 0; i < usuarios.size(); ++i)
        sql += i ? QStringLiteral(",?") : QStringLiteral("?");
    sql += u')';
    sqlite3_stmt* st = nullptr;
    const QByteArray texto = sql.toUtf8();
    sqlite3_prepare_v2(db, texto.constData(), int(texto.size()), &st, nullptr);
    for (int i = 0; i < usuarios.size(); ++i)
        sqlite3_bind_int64(st, i + 1, usuarios[i]);
    std::vector<TEventoTarefa> eventos;
    auto textoDe = [&](int c) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                 sqlite3_column_bytes(st, c));
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        TEventoTarefa e;
        e.ID = sqlite3_column_int64(st, 0);
        e.Descricao = textoDe(1);
        e.IDResponsavel = sqlite3_column_int64(st, 2);
        e.Inicio = orm::fromDayCount(orm::isoToDayCount(textoDe(3)));
        e.Termino = orm::fromDayCount(orm::isoToDayCount(textoDe(4)));
        e.Grupo = textoDe(5);
        e.Cor = CorDoWindows(sqlite3_column_int64(st, 6));
        e.Status = sqlite3_column_int(st, 7);
        eventos.push_back(std::move(e));
    }
    sqlite3_finalize(st);
    return eventos;
}

std::vector<widgets::SchedulerEvent> ParaAgenda(const std::vector<TEventoTarefa>& tarefas) {
    std::vector<widgets::SchedulerEvent> eventos;
    eventos.reserve(tarefas.size());
    for (const TEventoTarefa& t : tarefas)
        eventos.push_back(
            {t.ID, t.Inicio, t.Termino, t.Descricao, t.Grupo, t.Cor, t.Status, t.IDResponsavel});
    return eventos;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir tmp;
    const QString arquivo = tmp.filePath(QStringLiteral("V2.db3"));
    // Só as tarefas e os usuários importam aqui: poucos clientes e tickets.
    bench::TVolumes v;
    v.Clientes = 1000;
    v.Tickets = 1000;
    v.TicketsCliente1 = 10;
    v.TicketsCliente2 = 10;
    bench::GeraBaseGrande(arquivo, v);

    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    orm::Database db(arquivo, *modelo);
    db.open();
    bench::TServicoBench servico(db, *modelo);
    if (!servico.Inicia(1, true))
        return 1;
    TSessaoCliente& sessao = servico.Sessao;

    // 1. Todas as tarefas de todos os usuários, para o administrador.
    TTarefas tela(sessao);
    for (const TUsuarioLista& u : tela.Usuarios)
        tela.UsuariosMarcados << u.ID;
    sqlite3* leitura = nullptr;
    sqlite3_open_v2(arquivo.toUtf8().constData(), &leitura, SQLITE_OPEN_READONLY, nullptr);
    std::vector<TEventoTarefa> aMao;
    const double mao = bench::MedeMs(rodadas, [&] { aMao = CarregaAMao(leitura, tela.UsuariosMarcados); });
    const double http = bench::MedeMs(rodadas, [&] { tela.CarregaTarefas(); });
    const double n = double(tela.Tarefas().size());
    std::printf("every user's tasks for an administrator: %zu tasks of %lld users\n", tela.Tarefas().size(),
                qint64(tela.UsuariosMarcados.size()));
    std::printf("  screen query over HTTP:        %8.2f ms (%8.0f tasks/s)\n", http, n / http * 1000);
    std::printf("  hand-written statements:       %8.2f ms (%8.0f tasks/s, %zu tasks)\n", mao, n / mao * 1000,
                aMao.size());
    std::printf("  rate ratio: %.2f (goal: at least 0.20)\n", mao / http);

    // 2. A semana mais cheia: a semana antes de Hoje.
    const QDate semana = v.Hoje.addDays(-7);
    std::vector<TEventoTarefa> daSemana;
    for (const TEventoTarefa& t : tela.Tarefas())
        if (t.Inicio.date() >= semana && t.Inicio.date() < semana.addDays(7))
            daSemana.push_back(t);
    const QString de = orm::dayCountToIso(orm::toDayCount(QDateTime(semana, QTime(0, 0))));
    const QString ate = orm::dayCountToIso(orm::toDayCount(QDateTime(semana.addDays(7), QTime(0, 0))));
    const double consulta = bench::MedeMs(rodadas, [&] {
        auto r = TSQLTarefas::CriaEPopula(
            QStringLiteral("DataInicio>=? and DataInicio<?"), {de, ate},
            QStringLiteral("Descricao,IDResponsavel,DataInicio,DataTermino,Grupo,Cor,Status"));
        std::vector<TEventoTarefa> lidas;
        while (r->fillOne())
            lidas.push_back({r->ID, orm::fromDayCount(r->DataInicio), orm::fromDayCount(r->DataTermino),
                             r->Descricao, r->Grupo, CorDoWindows(r->Cor), r->Status, r->IDResponsavel});
    });
    std::vector<widgets::SchedulerResource> recursos;
    for (const TUsuarioLista& u : tela.Usuarios)
        recursos.push_back({u.ID, u.Nome});
    QImage imagem(1366, 768, QImage::Format_ARGB32_Premultiplied);
    const auto desenha = [&](widgets::Scheduler::View visao, bool comRecursos) {
        widgets::Scheduler agenda;
        agenda.resize(imagem.size());
        agenda.setWeekCount(1);
        agenda.setDate(semana);
        agenda.setView(visao);
        if (comRecursos)
            agenda.setResources(recursos);
        agenda.setEvents(ParaAgenda(daSemana));
        agenda.render(&imagem);
        return agenda.eventRects().size();
    };
    size_t blocosSemana = 0, blocosLinha = 0;
    const double semanaMs =
        bench::MedeMs(rodadas, [&] { blocosSemana = desenha(widgets::Scheduler::View::Week, false); });
    const double linhaMs =
        bench::MedeMs(rodadas, [&] { blocosLinha = desenha(widgets::Scheduler::View::Timeline, true); });
    std::printf("busiest week (%s): %zu events\n", qPrintable(semana.toString(QStringLiteral("dd/MM/yyyy"))),
                daSemana.size());
    std::printf("  query of the week over HTTP:   %8.2f ms\n", consulta);
    std::printf("  week view layout + paint:      %8.2f ms (%zu blocks drawn) ratio %.2f (goal: at most 1)\n",
                semanaMs, blocosSemana, semanaMs / consulta);
    std::printf("  time line (50 rows) + paint:   %8.2f ms (%zu blocks drawn) ratio %.2f (goal: at most 1)\n",
                linhaMs, blocosLinha, linhaMs / consulta);
    sqlite3_close(leitura);
    return 0;
}
