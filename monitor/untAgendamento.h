#pragma once
// When the mailboxes' POP3 and SMTP sessions run: at most two POP3 sessions at a time, a mailbox
// polled again only 30 s after its last POP3 activity, one SMTP session in the whole program,
// round-robin queues. The main window owns the timers and calls the ticks; the session windows
// plug in through the two interfaces below.
#include "model/untIntervaloCaixas.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>

// A mailbox's POP3 session as the scheduler sees it.
class ISessaoPOP3 {
public:
    virtual ~ISessaoPOP3() = default;
    virtual bool BaixandoEmail() const = 0;      // a session is in progress
    virtual quint32 UltimaAtividade() const = 0; // tick of its last POP3 event; 0 before the first
    virtual void Conecta() = 0;
};

// A mailbox's SMTP session as the scheduler sees it.
class ISessaoSMTP {
public:
    virtual ~ISessaoSMTP() = default;
    virtual bool Conectado() const = 0; // its client is connected
    virtual bool Enviando() const = 0;
    virtual void Conecta(int IDItem) = 0; // 0: every queued item
};

class TAgendamentoCaixas {
public:
    static constexpr int MaxSessoesPOP3 = 2;
    static constexpr quint32 IntervaloMinimoPOP3 = IntervaloPOP3Ms; // ms since the last POP3 activity

    // The tick counter in milliseconds (32 bits, wraps); injectable for tests.
    using Relogio = std::function<quint32()>;
    explicit TAgendamentoCaixas(Relogio relogio = {});

    // A mailbox enters at the front of the queues of the sessions it has.
    void Adiciona(qint64 IDCaixa, const QString& NomeComGrupo, ISessaoPOP3* pop3, ISessaoSMTP* smtp);
    // True when the mailbox is gone (or was never here); false while one of its sessions runs.
    bool Remove(qint64 IDCaixa);
    bool Contem(qint64 IDCaixa) const { return caixas_.count(IDCaixa) > 0; }
    bool Ocupada(qint64 IDCaixa) const;
    // Whether the timers have anything to do.
    bool TemFila() const { return !filaPOP3_.isEmpty() || !filaSMTP_.isEmpty(); }

    void TickPOP3();
    void TickSMTP();
    // Every idle session at once, beyond the limits.
    void BaixarTudo();
    void EnviarTudo();
    // A mailbox just added (saved in the register): its POP3 session starts now when it is idle and
    // fewer than MaxSessoesPOP3 run; otherwise the ticks take it (it is at the front of the queue).
    void BaixaAgora(qint64 IDCaixa);
    // "Send now" for an item of a mailbox.
    void EnviarAgora(qint64 IDCaixa, int IDItem);

    const QList<qint64>& FilaPOP3() const { return filaPOP3_; }
    const QList<qint64>& FilaSMTP() const { return filaSMTP_; }

private:
    struct Caixa {
        QString nome;
        ISessaoPOP3* pop3 = nullptr;
        ISessaoSMTP* smtp = nullptr;
    };
    Relogio relogio_;
    std::map<qint64, Caixa> caixas_; // by mailbox ID (two mailboxes may share a display name)
    QList<qint64> filaPOP3_;
    QList<qint64> filaSMTP_;
};

// Milliseconds since the system started, as a 32-bit counter.
quint32 TickCount();
