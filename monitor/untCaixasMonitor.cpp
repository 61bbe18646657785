/*
 * Keeps one entry per mailbox, made of its panel and the guards through which the schedulers reach
 * its sessions. Rows come from the database at the start, on a resync or on an internal message,
 * and removals and reloads all pass through Pedido, which postpones them while the mailbox is
 * busy. The entries, the order list and the scheduler's registrations must change together,
 * because the scheduler holds raw pointers to guards owned by the entries.
 */
#include "monitor/untCaixasMonitor.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCategorias.h"
#include "monitor/untGlobais_Monitor.h"

#include <exception>

// What the schedulers hold for a mailbox: its panel's sessions, held back while the mailbox waits
// to be removed or reloaded (a new session there would only make the wait longer).
class TCaixasMonitor::GuardaPOP3 : public ISessaoPOP3 {
public:
    GuardaPOP3(const TCaixasMonitor& dono, qint64 id, ISessaoPOP3& sessao)
        : dono_(dono), id_(id), sessao_(sessao) {}
    bool BaixandoEmail() const override { return sessao_.BaixandoEmail(); }
    quint32 UltimaAtividade() const override { return sessao_.UltimaAtividade(); }
    void Conecta() override {
        // Asked at each call, because a mailbox can start waiting long after its guard was built.
        // The state queries still pass through, so a running session can be seen to end.
        if (!dono_.AguardandoRemocao(id_))
            sessao_.Conecta();
    }

private:
    const TCaixasMonitor& dono_;
    qint64 id_;
    ISessaoPOP3& sessao_;
};

class TCaixasMonitor::GuardaSMTP : public ISessaoSMTP {
public:
    GuardaSMTP(const TCaixasMonitor& dono, qint64 id, ISessaoSMTP& sessao)
        : dono_(dono), id_(id), sessao_(sessao) {}
    bool Conectado() const override { return sessao_.Conectado(); }
    bool Enviando() const override { return sessao_.Enviando(); }
    void Conecta(int IDItem) override {
        if (!dono_.AguardandoRemocao(id_))
            sessao_.Conecta(IDItem);
    }

private:
    const TCaixasMonitor& dono_;
    qint64 id_;
    ISessaoSMTP& sessao_;
};

// Members are destroyed in reverse order, so the guards go before the panel that owns the sessions
// they refer to. Keep painel first.
struct TCaixasMonitor::Entrada {
    std::unique_ptr<IPainelCaixa> painel;
    std::unique_ptr<GuardaPOP3> pop3;
    std::unique_ptr<GuardaSMTP> smtp;
};

TCaixasMonitor::TCaixasMonitor(CriadorPainel CriaPainel, TAgendamentoCaixas::Relogio Relogio, QObject* parent)
    : QObject(parent), criaPainel_(std::move(CriaPainel)), agendamento_(std::move(Relogio)) {
    tmrPOP3_.setInterval(5000);
    tmrSMTP_.setInterval(5000);
    connect(&tmrPOP3_, &QTimer::timeout, this, [this] { agendamento_.TickPOP3(); });
    connect(&tmrSMTP_, &QTimer::timeout, this, [this] { agendamento_.TickSMTP(); });
}

TCaixasMonitor::~TCaixasMonitor() {
    tmrPOP3_.stop();
    tmrSMTP_.stop();
    // The scheduler is declared before entradas_ and so outlives it; its guard pointers have to be
    // withdrawn before the entries are freed.
    for (qint64 id : std::as_const(ordem_))
        agendamento_.Remove(id);
    entradas_.clear();
}

IPainelCaixa* TCaixasMonitor::Painel(qint64 ID) const {
    const auto it = entradas_.find(ID);
    return it == entradas_.end() ? nullptr : it->second->painel.get();
}

void TCaixasMonitor::IniciaTrabalho() {
    auto caixas = TSQLCaixas::CriaEPopula(QStringLiteral("id>?"), {0});
    if (caixas->fillTable()) {
        caixas->Ordena({QStringLiteral("Grupo"), QStringLiteral("Nome")}, {true, true});
        while (caixas->fillOne())
            AdicionaCaixa(*caixas);
    }
    // Set only after the loop, so LigaAgendamento does nothing while the rows are being added. It
    // is set even when the read failed, which lets a later Ressincroniza load the mailboxes.
    trabalhoIniciado_ = true;
    LigaAgendamento();
    // A primeira busca não espera o primeiro tique do agendador.
    agendamento_.TickPOP3();
}

void TCaixasMonitor::Ressincroniza() {
    if (!trabalhoIniciado_)
        return; // o início ainda vai ler tudo
    auto caixas = TSQLCaixas::CriaEPopula(QStringLiteral("id>?"), {0});
    if (!caixas->fillTable())
        return; // sem o servidor agora: fica o que havia
    caixas->Ordena({QStringLiteral("Grupo"), QStringLiteral("Nome")}, {true, true});
    QList<qint64> guardadas;
    while (caixas->fillOne()) {
        guardadas << caixas->ID;
        if (entradas_.count(caixas->ID))
            RecarregaCaixa(caixas->ID);
        else
            AdicionaCaixa(*caixas);
    }
    // Walks a copy, because RemoveCaixa takes IDs out of ordem_. A busy mailbox stays listed until
    // its postponed removal is done.
    for (const qint64 id : QList<qint64>(ordem_)) {
        if (!guardadas.contains(id))
            RemoveCaixa(id);
    }
    LigaAgendamento();
}

void TCaixasMonitor::LigaAgendamento() {
    if (!trabalhoIniciado_ || !agendamento_.TemFila())
        return;
    // Calling start on an active QTimer restarts its interval, so each added mailbox would push
    // the next tick back.
    if (!tmrPOP3_.isActive())
        tmrPOP3_.start();
    if (!tmrSMTP_.isActive())
        tmrSMTP_.start();
}

void TCaixasMonitor::AdicionaCaixa(const TSQLCaixas& Caixa) {
    const qint64 id = Caixa.ID;
    if (entradas_.count(id))
        return; // RecarregaCaixa rebuilds a panel
    auto entrada = std::make_unique<Entrada>();
    entrada->painel = criaPainel_(Caixa);
    // Without a panel no entry is stored, so a later Ressincroniza tries this row again.
    if (!entrada->painel)
        return;
    if (ISessaoPOP3* s = entrada->painel->POP3())
        entrada->pop3 = std::make_unique<GuardaPOP3>(*this, id, *s);
    if (ISessaoSMTP* s = entrada->painel->SMTP())
        entrada->smtp = std::make_unique<GuardaSMTP>(*this, id, *s);
    const QString nome = entrada->painel->NomeComGrupo();
    // A side that is off is passed as null. The guards live on the heap, so these pointers stay
    // valid when the entry moves into the map.
    agendamento_.Adiciona(id, nome, entrada->pop3.get(), entrada->smtp.get());
    entradas_[id] = std::move(entrada);
    ordem_ << id;
    Loga(QStringLiteral("Caixa %1 (ID %2): painel criado").arg(nome).arg(id));
    LigaAgendamento();
}

bool TCaixasMonitor::RemoveCaixa(qint64 ID) {
    return Pedido(ID, false);
}

void TCaixasMonitor::RecarregaCaixa(qint64 ID) {
    Pedido(ID, true);
}

bool TCaixasMonitor::Pedido(qint64 ID, bool Recarrega) {
    const auto it = entradas_.find(ID);
    if (it != entradas_.end() && agendamento_.Ocupada(ID)) {
        // A later request for the same mailbox replaces the waiting one.
        const bool jaAguardava = pendentes_.contains(ID);
        // Only the last request counts, and one timer serves them all. With the default wait, a
        // removal asked at 0 s and a reload asked at 4 s give a single reload at 10 s.
        pendentes_[ID] = Recarrega;
        if (!jaAguardava)
            QTimer::singleShot(EsperaOcupadaMs, this, [this, ID] {
                // A request made in the meantime may have found the mailbox free and already
                // cleared the mark.
                if (!pendentes_.contains(ID))
                    return;
                // Taken out before the retry: if the mailbox is still busy, Pedido must see no
                // waiting request, or it would not start another timer.
                const bool recarrega = pendentes_.take(ID);
                try {
                    Pedido(ID, recarrega);
                } catch (const std::exception& e) {
                    Loga(QStringLiteral("Caixa %1: %2").arg(ID).arg(QString::fromUtf8(e.what())));
                }
            });
        return false;
    }
    // Cleared before the rebuild, since the new guards would otherwise refuse to connect.
    pendentes_.remove(ID);
    if (it != entradas_.end()) {
        // The name is copied and the scheduler lets go of the guards before erase destroys the
        // panel and both guards.
        const QString nome = it->second->painel->NomeComGrupo();
        agendamento_.Remove(ID);
        entradas_.erase(it);
        ordem_.removeAll(ID);
        Loga(QStringLiteral("Caixa %1 (ID %2): painel removido").arg(nome).arg(ID));
    }
    if (Recarrega) {
        // The row is read afresh, so the new panel gets the stored settings; when the row is gone,
        // the reload ends as a removal.
        auto caixa = TSQLCaixas::CriaEPopula(QStringLiteral("id=?"), {ID});
        if (caixa->fillOne()) {
            AdicionaCaixa(*caixa);
            // A caixa salva no cadastro é lida já (dentro do limite de sessões ao mesmo tempo).
            if (trabalhoIniciado_)
                agendamento_.BaixaAgora(ID);
        }
    }
    return true;
}

void TCaixasMonitor::TrataMensagemInterna(const QString& Valor) {
    PoeCursor(true);
    try {
        TMensagem mensagem;
        mensagem.FromString(Valor);
        bool caixaOk = false;
        // The flag tells a text that is not a number from a real 0, since toLongLong returns 0 for
        // both.
        const qint64 caixa = mensagem.Caixa.toLongLong(&caixaOk);
        if (mensagem.Tipo == TipoMensagem::ENVIAR_EMAILS_AGORA) {
            bool itemOk = false;
            const int item = mensagem.Valor.toInt(&itemOk);
            if (caixaOk && itemOk)
                agendamento_.EnviarAgora(caixa, item);
        } else if (mensagem.Tipo == TipoMensagem::ATUALIZA_CAIXA && caixaOk) {
            if (mensagem.Valor == QLatin1String("UPD"))
                RecarregaCaixa(caixa);
            else if (mensagem.Valor == QLatin1String("DEL"))
                RemoveCaixa(caixa);
        }
    } catch (...) {
        // An internal message that fails changes nothing more.
    }
    // Reached after a failure too, because the catch swallows everything, so PoeCursor(true) is
    // always matched.
    PoeCursor(false);
}

void TCaixasMonitor::BaixarTudo() {
    agendamento_.BaixarTudo();
}

void TCaixasMonitor::EnviarTudo() {
    agendamento_.EnviarTudo();
}

// Can be called again: once the row exists it is found by its description, and the global is set
// on both paths.
qint64 GaranteCategoriaListaNegra() {
    const QString descricao = QStringLiteral("Lista Negra");
    auto categoria = TSQLCategorias::CriaEPopula(QStringLiteral("Descricao=?"), {descricao});
    if (categoria->fillOne()) {
        IDCategoriaListaNegra = categoria->ID;
    } else {
        TSQLCategorias nova;
        nova.Descricao = descricao;
        nova.Cor = 0;
        IDCategoriaListaNegra = nova.Insere(true, false);
    }
    return IDCategoriaListaNegra;
}
