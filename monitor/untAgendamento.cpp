/*
 * Keeps the mailboxes in a map and two queues, and on each tick decides which session may connect.
 * The map tells which mailboxes exist and reaches their sessions; the queues hold only IDs in turn
 * order, so Remove has to clear all three. TickPOP3 and TickSMTP ask the sessions for their state
 * afresh and keep no count between ticks, so a session started by BaixarTudo or BaixaAgora weighs
 * on the next tick as well.
 */
#include "monitor/untAgendamento.h"

#include <ctime>

quint32 TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum is made in 64 bits and then cut to 32, so the counter restarts about every 49.7
    // days: at exactly 4294968 s it reads 704.
    return static_cast<quint32>(static_cast<quint64>(ts.tv_sec) * 1000u +
                                static_cast<quint64>(ts.tv_nsec) / 1000000u);
}

TAgendamentoCaixas::TAgendamentoCaixas(Relogio relogio)
    : relogio_(relogio ? std::move(relogio) : Relogio(TickCount)) {}

void TAgendamentoCaixas::Adiciona(qint64 IDCaixa, const QString& NomeComGrupo, ISessaoPOP3* pop3,
                                  ISessaoSMTP* smtp) {
    Remove(IDCaixa);
    caixas_[IDCaixa] = Caixa{NomeComGrupo, pop3, smtp};
    if (pop3)
        filaPOP3_.prepend(IDCaixa);
    if (smtp)
        filaSMTP_.prepend(IDCaixa);
}

bool TAgendamentoCaixas::Ocupada(qint64 IDCaixa) const {
    auto it = caixas_.find(IDCaixa);
    if (it == caixas_.end())
        return false;
    return (it->second.pop3 && it->second.pop3->BaixandoEmail()) ||
           (it->second.smtp && it->second.smtp->Conectado());
}

bool TAgendamentoCaixas::Remove(qint64 IDCaixa) {
    if (!caixas_.count(IDCaixa))
        return true;
    if (Ocupada(IDCaixa))
        return false;
    caixas_.erase(IDCaixa);
    filaPOP3_.removeAll(IDCaixa);
    filaSMTP_.removeAll(IDCaixa);
    return true;
}

void TAgendamentoCaixas::TickPOP3() {
    if (filaPOP3_.isEmpty())
        return;
    QList<qint64> trabalho = filaPOP3_;
    int ocupadas = 0;
    for (const auto& [id, c] : caixas_)
        if (c.pop3 && c.pop3->BaixandoEmail())
            ++ocupadas;
    const quint32 agora = relogio_();
    while (ocupadas < MaxSessoesPOP3 && !trabalho.isEmpty()) {
        const qint64 id = trabalho.takeFirst();
        filaPOP3_.append(filaPOP3_.takeFirst()); // the queue turns by one for every mailbox examined
        auto it = caixas_.find(id);
        if (it == caixas_.end() || !it->second.pop3)
            continue;
        // With agora at 5000 and the last activity at 4294957296 (10000 ms before the wrap), the
        // difference below is 15000, still short of the 30 s.
        ISessaoPOP3* s = it->second.pop3;
        // Unsigned difference: right across the wrap of the counter.
        if (quint32(agora - s->UltimaAtividade()) > IntervaloMinimoPOP3 && !s->BaixandoEmail()) {
            s->Conecta();
            // Counted without asking BaixandoEmail again, so one tick cannot start more sessions
            // than there were free places.
            ++ocupadas;
        }
    }
}

void TAgendamentoCaixas::BaixaAgora(qint64 IDCaixa) {
    auto it = caixas_.find(IDCaixa);
    if (it == caixas_.end() || !it->second.pop3 || it->second.pop3->BaixandoEmail())
        return;
    int ocupadas = 0;
    for (const auto& [id, c] : caixas_)
        if (c.pop3 && c.pop3->BaixandoEmail())
            ++ocupadas;
    if (ocupadas < MaxSessoesPOP3)
        it->second.pop3->Conecta();
}

void TAgendamentoCaixas::TickSMTP() {
    if (filaSMTP_.isEmpty())
        return;
    // Returning before the queue turns keeps the turn of the mailbox at the front.
    for (const auto& [id, c] : caixas_)
        if (c.smtp && c.smtp->Conectado())
            return;
    // The turn is spent even when the mailbox is still sending, so it cannot hold up the ones
    // behind it.
    const qint64 id = filaSMTP_.takeFirst();
    filaSMTP_.append(id);
    auto it = caixas_.find(id);
    if (it != caixas_.end() && it->second.smtp && !it->second.smtp->Enviando())
        it->second.smtp->Conecta(0);
}

void TAgendamentoCaixas::BaixarTudo() {
    for (const auto& [id, c] : caixas_)
        if (c.pop3 && !c.pop3->BaixandoEmail())
            c.pop3->Conecta();
}

void TAgendamentoCaixas::EnviarTudo() {
    for (const auto& [id, c] : caixas_)
        if (c.smtp && !c.smtp->Enviando())
            c.smtp->Conecta(0);
}

void TAgendamentoCaixas::EnviarAgora(qint64 IDCaixa, int IDItem) {
    auto it = caixas_.find(IDCaixa);
    if (it != caixas_.end() && it->second.smtp)
        it->second.smtp->Conecta(IDItem);
}
