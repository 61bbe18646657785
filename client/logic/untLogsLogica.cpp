/*
 * Reads the log rows into display text plus a parallel list of IDs, and later deletes the rows
 * with those IDs. Both operations run as jobs of trabalhos_, whose closing functions update the
 * members and emit Carregou or Limpou. A clean-up depends on an earlier load, because the IDs it
 * deletes are the ones that load stored.
 */
#include "client/logic/untLogsLogica.h"

#include "common/untFuncoesGerais.h"
#include "model/dbLogs.h"

namespace {

const QString kNaoLimpou = QStringLiteral("Não foi possível limpar o registro de logs!");

// As linhas numa leitura, pela conexão do trabalho que chama.
TResultadoDe<TLogs::TLidas> LeLogs() {
    orm::Rest& dados = ModuloDados().Dados();
    std::unique_ptr<orm::ResultTable> t =
        dados.select(TSQLLogs::Def(), {}, QStringLiteral("ID>? order by ID"), {qint64(0)});
    if (!t)
        return FalhaDoServidor(QStringLiteral("Não foi possível ler o registro de logs"),
                               dados.lastErrorText());
    // Each row adds one ID and three lines (date, text, dashes), so 2 rows give 2 IDs and 6 lines.
    TLogs::TLidas l;
    TSQLLogs logs;
    logs.setFillTable(std::move(t));
    while (logs.fillOne()) {
        l.IDs.push_back(logs.ID);
        l.Linhas << orm::fromDayCount(logs.DataHora.value).toString(QStringLiteral("dd/MM/yyyy HH.mm.ss"));
        l.Linhas << logs.Texto;
        l.Linhas << QString(49, QLatin1Char('-'));
    }
    return l;
}

// Apaga as linhas num lote só.
TResultado ApagaLogs(const std::vector<qint64>& IDs) {
    // With nothing to delete the result is success, and no request is made.
    if (IDs.empty())
        return TResultado();
    orm::Batch lote;
    for (qint64 id : IDs)
        lote.remove(TSQLLogs::Def(), id);
    orm::Rest& dados = ModuloDados().Dados();
    // An exception is logged and then handled like a refused batch: both go on to the failure
    // below.
    try {
        if (dados.sendBatch(lote, nullptr))
            return TResultado();
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Limpeza dos logs: %1").arg(QString::fromUtf8(e.what())));
    }
    const QString erro = dados.lastErrorText();
    return TResultado::Falha(kNaoLimpou, erro.contains(QLatin1String(orm::kCannotConnectText)));
}

} // namespace

TLogs::TLogs(TSessaoCliente& Sessao, QObject* Dono) : QObject(Dono), trabalhos_(Sessao, this) {
    trabalhos_.Oque = kNaoLimpou;
}

void TLogs::CarregaAsync() {
    trabalhos_.Roda<TLidas>(
        QStringLiteral("logs"), [] { return LeLogs(); },
        [this](TResultadoDe<TLidas> r) {
            // Text and IDs are replaced together, and only on success. After a failed read the old
            // pair stays, still describing the same rows.
            if (r.Ok()) {
                linhas_ = std::move(r.Valor().Linhas);
                ids_ = std::move(r.Valor().IDs);
            }
            Q_EMIT Carregou(r);
        });
}

bool TLogs::LimpaAsync() {
    if (limpando_)
        return false;
    limpando_ = true;
    // The job gets its own copy of the IDs, so a load that ends meanwhile does not change what is
    // deleted.
    trabalhos_.Roda<bool>(
        QString(),
        [ids = ids_]() -> TResultadoDe<bool> {
            const TResultado r = ApagaLogs(ids);
            if (!r.Ok())
                return r;
            return true;
        },
        [this](TResultadoDe<bool> r) {
            // Released before the signal, so a slot of Limpou can already start another clean-up.
            limpando_ = false;
            if (r.Ok())
                ids_.clear();
            Q_EMIT Limpou(r);
        });
    return true;
}
