#pragma once
// The mailboxes the monitor works on: one panel per mailbox row, keyed by the mailbox ID; the
// POP3 and SMTP schedulers with their timers; the internal messages that change them; the
// category that black-listed mail gets. GUI-free: the main window supplies the panels.
#include "model/dbCaixas.h"
#include "monitor/untAgendamento.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

// A mailbox's panel as the monitor sees it: it owns the mailbox's session windows.
class IPainelCaixa {
public:
    virtual ~IPainelCaixa() = default;
    virtual qint64 IDCaixa() const = 0;
    virtual QString NomeComGrupo() const = 0;
    virtual ISessaoPOP3* POP3() const = 0; // none when the mailbox's POP3 side is off
    virtual ISessaoSMTP* SMTP() const = 0; // none when its SMTP side is off
};

class TCaixasMonitor : public QObject {
    Q_OBJECT
public:
    using CriadorPainel = std::function<std::unique_ptr<IPainelCaixa>(const TSQLCaixas& Caixa)>;

    explicit TCaixasMonitor(CriadorPainel CriaPainel, TAgendamentoCaixas::Relogio Relogio = {},
                            QObject* parent = nullptr);
    ~TCaixasMonitor() override;

    // Loads every mailbox row, sorted by group and then name, and adds each one; from here on the
    // schedulers run whenever some mailbox has a POP3 or SMTP side. The first POP3 tick runs at once.
    void IniciaTrabalho();
    // After the event link came back (updates may have been missed meanwhile): every mailbox is read
    // again, a panel is added for a new row, rebuilt for a stored one and removed for a row that
    // is gone (busy mailboxes as RecarregaCaixa and RemoveCaixa say). Nothing before IniciaTrabalho.
    void Ressincroniza();
    // A panel for the row, entering the front of the queues; nothing when the mailbox has one.
    void AdicionaCaixa(const TSQLCaixas& Caixa);
    // Frees the mailbox's panel and sessions: true when it is gone (or was never here). While one
    // of its sessions runs nothing is freed, false is answered and the request is carried out
    // again after EsperaOcupadaMs; until then the schedulers start no session of that mailbox.
    bool RemoveCaixa(qint64 ID);
    // Removes the panel and builds it again from the stored row (none when the row is gone); a
    // busy mailbox is reloaded after the wait, as above. After the start, the rebuilt mailbox is
    // fetched at once when the session limit allows (TAgendamentoCaixas::BaixaAgora).
    void RecarregaCaixa(qint64 ID);
    // One internal message in its text form: "ENVIAR_EMAILS_AGORA" (item in Valor, mailbox in
    // Caixa) and "ATUALIZA_CAIXA" ("UPD" or "DEL" for the mailbox in Caixa); anything else, and
    // any error, is ignored.
    void TrataMensagemInterna(const QString& Valor);

    // Every idle session at once, beyond the schedulers' limits.
    void BaixarTudo();
    void EnviarTudo();

    IPainelCaixa* Painel(qint64 ID) const;
    // Mailbox IDs in the order their panels were added.
    QList<qint64> Caixas() const { return ordem_; }
    bool AguardandoRemocao(qint64 ID) const { return pendentes_.contains(ID); }
    TAgendamentoCaixas& Agendamento() { return agendamento_; }
    QTimer& tmrPOP3() { return tmrPOP3_; }
    QTimer& tmrSMTP() { return tmrSMTP_; }

    // Wait before a request for a busy mailbox is carried out again.
    int EsperaOcupadaMs = 10000;

private:
    struct Entrada;
    class GuardaPOP3;
    class GuardaSMTP;

    bool Pedido(qint64 ID, bool Recarrega);
    void LigaAgendamento();

    CriadorPainel criaPainel_;
    TAgendamentoCaixas agendamento_;
    std::map<qint64, std::unique_ptr<Entrada>> entradas_;
    QList<qint64> ordem_;
    QHash<qint64, bool> pendentes_; // mailbox waiting for its sessions to end -> reload (else remove)
    bool trabalhoIniciado_ = false;
    QTimer tmrPOP3_;
    QTimer tmrSMTP_;
};

// Finds the category "Lista Negra", creating it when missing, and keeps its ID in
// IDCategoriaListaNegra (untGlobais_Monitor).
qint64 GaranteCategoriaListaNegra();
