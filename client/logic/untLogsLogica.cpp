#include "client/logic/untLogsLogica.h"

#include "common/untFuncoesGerais.h"
#include "model/dbLogs.h"

bool TLogs::Carrega() {
    TEscopoSessao escopo(sessao_);
    linhas_.clear();
    ids_.clear();
    auto logs = TSQLLogs::CriaEPopula(QStringLiteral("ID>? order by ID"), {qint64(0)});
    if (!logs->fillTable())
        return false;
    while (logs->fillOne()) {
        ids_.push_back(logs->ID);
        linhas_ << orm::fromDayCount(logs->DataHora.value).toString(QStringLiteral("dd/MM/yyyy HH.mm.ss"));
        linhas_ << logs->Texto;
        linhas_ << QString(49, QLatin1Char('-'));
    }
    return true;
}

bool TLogs::Limpa() {
    if (ids_.empty())
        return true;
    TEscopoSessao escopo(sessao_);
    orm::Batch lote;
    for (qint64 id : ids_)
        lote.remove(TSQLLogs::Def(), id);
    bool ok = false;
    try {
        ok = ModuloDados().Dados().sendBatch(lote, nullptr);
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Limpeza dos logs: %1").arg(QString::fromUtf8(e.what())));
    }
    if (ok)
        ids_.clear();
    return ok;
}
