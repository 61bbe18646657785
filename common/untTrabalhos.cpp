/*
 * Runs jobs on a shared thread pool and hands their results back to the thread of the TTrabalhos
 * that asked for them. pede numbers a request and puts it in the TFila; a pool thread in esvazia
 * takes it out and runs it through roda, and a queued call brings it to terminou, which applies it
 * unless it has become stale. Staleness comes from a newer request on the same subject, from
 * Descarta or from Cancela. When the connection drops, the result is marked and given a
 * repetition, which MostraResultado can start after asking the user. The queue fields are guarded
 * by trava, while pendentes_ is changed outside it, in pede and terminou.
 */
#include "common/untTrabalhos.h"

#include "common/untFuncoesGerais.h"
#include "common/untTextosUsuario.h"
#include "model/dbModelo.h"
#include "platform/orm/Rest.h"
#include "platform/ui/scripted_bridge.h"

#include <QEventLoop>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <mutex>
#include <optional>
#include <set>

// ---------------------------------------------------------------------------------------------
// Resultado

TResultado TResultado::Falha(const QString& Texto, bool SemConexao) {
    TResultado r;
    // A failure needs some text to show, so an empty one is replaced.
    r.erro_ = Texto.isEmpty() ? QStringLiteral("Erro desconhecido") : Texto;
    r.semConexao_ = SemConexao;
    return r;
}

namespace {

const QString kSemConexao = QString::fromLatin1(orm::kCannotConnectText);
const QString kSemResposta = QStringLiteral("request sent, no answer");

// Tests the start of the text, because MotivoDoErro cuts this prefix off by its length.
bool RespostaPerdida(const QString& Erro) {
    return Erro.startsWith(kSemResposta);
}

// The first letter is left out so that both "Timeout" and "timeout" match.
bool PorTempo(const QString& Erro) {
    return Erro.contains(QLatin1String("imeout")) || Erro.contains(QLatin1String("timed out"));
}

// O texto do sistema da pergunta de reconexão.
const QString kPerguntaReconexao =
    QStringLiteral("Não foi possível se conectar ao servidor do V2 !! Verifique se o mesmo esta online. "
                   "Deseja tentar novamente?");

} // namespace

bool LigacaoPerdida(const QString& Erro) {
    if (Erro.contains(kSemConexao))
        return true;
    // O servidor sumiu no meio do pedido (a ligação caiu antes da resposta); não quando ele só
    // demorou ou mandou uma resposta estragada.
    return RespostaPerdida(Erro) && !PorTempo(Erro) && !Erro.contains(QLatin1String("damaged")) &&
           !Erro.contains(QLatin1String("stopped by its receiver"));
}

// The order of the tests matters: a timeout is also a lost answer, so it must be tested before the
// general lost-answer case, and the last return takes whatever no earlier test recognised.
QString MotivoDoErro(const QString& Erro) {
    if (Erro.isEmpty())
        return QStringLiteral("erro desconhecido");
    if (Erro.contains(kSemConexao))
        return QStringLiteral("não foi possível se conectar ao servidor do Vexor Desk. Verifique se o mesmo "
                              "está online.");
    if (RespostaPerdida(Erro) && PorTempo(Erro))
        return QStringLiteral("o servidor do Vexor Desk não respondeu a tempo. Tente de novo em instantes.");
    // The prefix has 23 characters, so mid(24) drops it together with the one separator after it
    // and leaves the underlying cause to translate.
    if (RespostaPerdida(Erro))
        return QStringLiteral("a resposta do servidor do Vexor Desk não chegou (%1).")
            .arg(TextoErroLegivel(Erro.mid(24)));
    if (Erro.contains(QLatin1String(orm::kForbiddenText)))
        return QStringLiteral("o servidor do Vexor Desk recusou a sessão deste programa.");
    return QStringLiteral("o servidor respondeu: %1").arg(TextoErroLegivel(Erro));
}

TResultado FalhaDoServidor(const QString& Oque, const QString& ErroConexao) {
    QString erro = ErroConexao;
    // Without an error from the caller, the last one kept by the data module is used. If even that
    // throws, the text stays empty and MotivoDoErro answers "erro desconhecido".
    if (erro.isEmpty()) {
        try {
            erro = ModuloDados().PegaUltimoErro();
        } catch (const std::exception&) {
        }
    }
    return TResultado::Falha(Oque + QStringLiteral(": ") + MotivoDoErro(erro), LigacaoPerdida(erro));
}

// Logs the raw text before translating it. A lost connection goes through FalhaDoServidor so that
// the result carries the mark that makes MostraResultado offer to reconnect; other exceptions give
// a plain failure.
TResultado FalhaDaExcecao(const QString& Oque, const std::exception& E) {
    const QString texto = QString::fromUtf8(E.what());
    Loga(Oque + QStringLiteral(": ") + texto);
    if (LigacaoPerdida(texto))
        return FalhaDoServidor(Oque, texto);
    return TResultado::Falha(Oque + QStringLiteral(": ") + TextoErroLegivel(texto));
}

// Returns true only for a successful result. Starting a retry also returns false, because the
// caller must not go on with the failed result. The caller's TentaDeNovo takes precedence over the
// repetition that terminou stored in the result.
bool MostraResultado(const TResultado& Resultado, const std::function<void()>& TentaDeNovo,
                     const QString& Titulo, int Icone) {
    if (Resultado.Ok())
        return true;
    if (Resultado.SemConexao()) {
        const int r = Mensagem(kPerguntaReconexao, QStringLiteral("Erro"), MB_YESNO | MB_ICONQUESTION);
        if (r != IDYES) {
            KillApplication(false);
            return false;
        }
        if (TentaDeNovo)
            TentaDeNovo();
        else if (const std::function<void()>* repete = Resultado.Repeticao())
            (*repete)();
        return false;
    }
    Mensagem(Resultado.Erro(), Titulo, MB_OK | Icone);
    return false;
}

IAmbienteTrabalhos::~IAmbienteTrabalhos() = default;

// ---------------------------------------------------------------------------------------------
// Trabalhos

namespace {

// As threads dos trabalhos de todas as telas. Ficam vivas (cada uma guarda a sua ligação com o
// servidor entre um pedido e outro).
QThreadPool& PoolTrabalhos() {
    // Created on the first call and not deleted here, so no static destructor waits for its
    // threads at exit. The expiry of -1 keeps idle threads alive, and work beyond 16 threads waits
    // in the pool.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

const QString kNaoRepetido = QStringLiteral(
    "A ligação com o servidor voltou, mas a operação interrompida não foi repetida para não ser "
    "aplicada duas vezes: ela pode ter sido feita antes da queda. Confira na tela antes de "
    "fazê-la de novo.");

} // namespace

// Owned jointly by the TTrabalhos and by each running esvazia, so a worker can still lock and read
// it after the screen has been destroyed.
struct TTrabalhos::TFila {
    struct TPedido {
        quint64 Numero = 0;
        QString Assunto;
        TTrabalho Trabalho;
        std::function<void()> Aplica;
        bool Reconecta = false;
    };

    std::mutex trava;
    TTrabalhos* alvo = nullptr; // nulo depois que a tela fechou
    IAmbienteTrabalhos* ambiente = nullptr;
    QString oque;
    // Counts the esvazia loops that have been started and have not yet ended; pede compares it
    // with paralelos before starting another.
    int rodando = 0;
    int paralelos = 1;
    std::deque<TPedido> pedidos;
    quint64 proximo = 0;
    // Requests numbered up to this value are stale. After three requests Descarta() sets it to 3,
    // and the next one, number 4, is valid again.
    quint64 descartadosAte = 0;
    std::map<QString, quint64> vivo; // o pedido mais novo de cada assunto
    std::set<quint64> cancelados;

    // Com a trava.
    bool velho(quint64 Numero, const QString& Assunto) const {
        // Without a target nobody can receive the result, so everything counts as stale.
        if (!alvo || Numero <= descartadosAte || cancelados.count(Numero))
            return true;
        if (Assunto.isEmpty())
            return false;
        // With requests 5 and 6 on one subject, vivo holds 6 and 5 is stale. A missing entry also
        // means stale, which is how Descarta(Assunto) works.
        const auto it = vivo.find(Assunto);
        return it == vivo.end() || it->second != Numero;
    }

    // Roda um trabalho e marca no resultado se a ligação caiu e se ele pode ser repetido.
    static TResultado* roda(TPedido& p, const QString& Oque) {
        // The connection must be back before the job is repeated. Returning null tells esvazia
        // that the job did not run.
        if (p.Reconecta) {
            bool ok = false;
            try {
                ok = ModuloDados().ConectaServidor();
            } catch (const std::exception& e) {
                Loga(Oque + QStringLiteral(": reconexão: ") + QString::fromUtf8(e.what()));
            }
            if (!ok) {
                Loga(Oque + QStringLiteral(": a reconexão falhou; a operação não foi repetida"));
                return nullptr;
            }
        }
        // The counters are read before the job so that the difference afterwards shows whether it
        // sent anything.
        const quint64 inseguros = orm::unsafeRequestsSent();
        const quint64 pedidos = orm::requestsSent();
        TResultado* r = p.Trabalho(Oque);
        if (!r)
            return r;
        // If no request was sent, the module's last error says nothing about this job, so it is
        // not consulted.
        if (!r->semConexao_ && orm::requestsSent() != pedidos) {
            // O último pedido do trabalho perdeu a ligação: o que o trabalho deu (também o
            // "sucesso" de uma leitura que não trouxe nada) não vale.
            QString erro;
            try {
                erro = ModuloDados().PegaUltimoErro();
            } catch (const std::exception&) {
            }
            if (LigacaoPerdida(erro)) {
                // A failure built by the job keeps its own text and only gains the connection
                // mark.
                if (r->Ok())
                    *r = FalhaDoServidor(Oque, erro);
                r->semConexao_ = true;
            }
        }
        // One request of the unsafe kind is enough to rule out repetition, since it may have been
        // carried out before the connection fell.
        r->repetivel_ = orm::unsafeRequestsSent() == inseguros;
        return r;
    }

    // Numa thread de trabalho: roda os pedidos da fila, um por vez.
    static void esvazia(const std::shared_ptr<TFila>& f) {
        for (;;) {
            TPedido p;
            bool roda = false;
            IAmbienteTrabalhos* ambiente = nullptr;
            QString oque;
            {
                // The empty test and the decrement of rodando share one lock. A concurrent pede
                // therefore either adds its request while this loop will still see it, or finds
                // the lower count and starts a new loop; otherwise a request could be left
                // waiting.
                std::scoped_lock lock(f->trava);
                if (f->pedidos.empty()) {
                    --f->rodando;
                    return;
                }
                p = std::move(f->pedidos.front());
                f->pedidos.pop_front();
                // A request that went stale while waiting is not run, but it still travels to
                // terminou so that pendentes_ goes down.
                roda = !f->velho(p.Numero, p.Assunto);
                f->cancelados.erase(p.Numero);
                ambiente = f->ambiente;
                oque = f->oque;
            }
            TResultado* resultado = nullptr;
            if (roda) {
                try {
                    // The scope lasts until the end of the try block, because roda itself calls
                    // ModuloDados() for the reconnection and the last error.
                    std::optional<TModuloDadosDaThread> escopo;
                    if (IModuloDados* m = ambiente ? ambiente->ModuloDosTrabalhos() : nullptr)
                        escopo.emplace(*m);
                    resultado = TFila::roda(p, oque);
                    if (!resultado && p.Reconecta)
                        roda = false; // sem reconexão: nada mais
                } catch (const ui::TerminateRequested&) {
                    // O fim do programa pedido pela ponte dos testes: o trabalho acaba aqui.
                    roda = false;
                } catch (const std::exception& e) {
                    Loga(oque + QStringLiteral(": ") + QString::fromUtf8(e.what()));
                    roda = false;
                } catch (...) {
                    Loga(oque + QStringLiteral(": erro inesperado"));
                    roda = false;
                }
            }
            // The destructor takes the same lock before clearing alvo, so the object exists while
            // the call is posted. Qt removes calls still queued for an object when that object is
            // destroyed.
            std::scoped_lock lock(f->trava);
            if (f->alvo) {
                TTrabalhos* alvo = f->alvo;
                QMetaObject::invokeMethod(
                    alvo,
                    [alvo, n = p.Numero, a = p.Assunto, roda, trabalho = std::move(p.Trabalho),
                     aplica = std::move(p.Aplica),
                     resultado] { alvo->terminou(n, a, roda, trabalho, aplica, resultado); },
                    Qt::QueuedConnection);
            }
        }
    }
};

bool TTrabalhos::ehFimDoPrograma(const std::exception& E) {
    return dynamic_cast<const ui::TerminateRequested*>(&E) != nullptr;
}

// Runs a task outside the queue: it has no number, is not counted in pendentes_ and never reaches
// terminou. The data module is looked up on the calling thread and installed in the worker, so it
// must outlive the task; if the lookup throws, the task runs without that setup.
void TTrabalhos::rodaAoLado(std::function<void()> Tarefa) {
    IModuloDados* modulo = nullptr;
    try {
        modulo = &ModuloDados();
    } catch (const std::exception&) {
    }
    PoolTrabalhos().start([modulo, Tarefa = std::move(Tarefa)] {
        std::optional<TModuloDadosDaThread> escopo;
        if (modulo)
            escopo.emplace(*modulo);
        Tarefa();
    });
}

TTrabalhos::TTrabalhos(QObject* Dono) : QObject(Dono), fila_(std::make_shared<TFila>()) {
    fila_->alvo = this;
}

// Only the address of Ambiente is kept, so it must outlive the jobs that use it.
TTrabalhos::TTrabalhos(IAmbienteTrabalhos& Ambiente, QObject* Dono) : TTrabalhos(Dono) {
    fila_->ambiente = &Ambiente;
}

// Waiting requests are dropped. A job already running is not interrupted, but with alvo null its
// result is not delivered.
TTrabalhos::~TTrabalhos() {
    std::scoped_lock lock(fila_->trava);
    fila_->alvo = nullptr;
    fila_->pedidos.clear();
}

// With a limit below 1, pede would never start a loop, hence the minimum. A new limit is applied
// at the next pede; loops already running are not stopped when it is lowered.
void TTrabalhos::DefineParalelos(int Quantos) {
    std::scoped_lock lock(fila_->trava);
    fila_->paralelos = std::max(1, Quantos);
}

int TTrabalhos::Paralelos() const {
    std::scoped_lock lock(fila_->trava);
    return fila_->paralelos;
}

quint64 TTrabalhos::pede(const QString& Assunto, TTrabalho Trabalho, std::function<void()> Aplica,
                         bool Reconecta) {
    quint64 numero = 0;
    bool inicia = false;
    {
        std::scoped_lock lock(fila_->trava);
        numero = ++fila_->proximo;
        // From here on, earlier requests on this subject are stale. Requests with an empty subject
        // do not replace one another.
        if (!Assunto.isEmpty())
            fila_->vivo[Assunto] = numero;
        // Workers read this copy under the lock instead of touching the object's own Oque. It is
        // shared by the whole queue, so the latest value also labels requests still waiting.
        fila_->oque = Oque;
        fila_->pedidos.push_back({numero, Assunto, std::move(Trabalho), std::move(Aplica), Reconecta});
        // At the limit no loop is started, because one already running will reach this request.
        if (fila_->rodando < fila_->paralelos) {
            ++fila_->rodando;
            inicia = true;
        }
    }
    if (inicia) {
        std::shared_ptr<TFila> f = fila_;
        PoolTrabalhos().start([f] { TFila::esvazia(f); });
    }
    // terminou arrives as a queued call on this object's thread, so when pede is called there it
    // cannot run before this increment. The signal goes out only on the step from 0 to 1.
    if (++pendentes_ == 1)
        Q_EMIT OcupadoMudou(true);
    return numero;
}

void TTrabalhos::terminou(quint64 Numero, const QString& Assunto, bool Rodou, const TTrabalho& Trabalho,
                          const std::function<void()>& Aplica, TResultado* Resultado) {
    bool aplica = false;
    {
        std::scoped_lock lock(fila_->trava);
        // Checked again because the request may have been replaced, discarded or cancelled while
        // it ran or while this call was queued.
        aplica = Rodou && !fila_->velho(Numero, Assunto);
        if (!Assunto.isEmpty()) {
            const auto it = fila_->vivo.find(Assunto);
            // The entry is removed only if it is still this request's. When 5 finishes after 6 was
            // asked, the entry holds 6 and must remain, or 6 would be taken for stale.
            if (it != fila_->vivo.end() && it->second == Numero)
                fila_->vivo.erase(it);
        }
        fila_->cancelados.erase(Numero);
    }
    // Counted down before Aplica, so a request made inside Aplica is included in the final test
    // and the idle signal is held back until that one ends too.
    --pendentes_;
    if (aplica && Resultado && Resultado->SemConexao()) {
        // O que um "Sim" à pergunta de reconexão faz (MostraResultado): o trabalho volta à fila,
        // que reconecta antes; só é repetido se não mandou nada que não possa ir duas vezes.
        QPointer<TTrabalhos> eu(this);
        // The repetition may be called after this object is gone; the guarded pointer then turns
        // it into a no-op.
        if (Resultado->repetivel_) {
            Resultado->repeticao_ =
                std::make_shared<const std::function<void()>>([eu, Assunto, Trabalho, Aplica] {
                    if (eu)
                        eu->pede(Assunto, Trabalho, Aplica, true);
                });
        } else {
            // Here the job itself is not repeated. The request queued instead only reconnects and
            // then tells the user that the operation was not redone; if the reconnection fails,
            // that message is not shown.
            const QString oque = Oque;
            Resultado->repeticao_ = std::make_shared<const std::function<void()>>([eu, oque] {
                if (!eu)
                    return;
                // The job returns a raw pointer, so the shared pointer captured in it keeps the
                // result alive as long as the job exists.
                auto nada = std::make_shared<TResultado>();
                eu->pede(
                    QString(), [nada](const QString&) { return nada.get(); },
                    [oque] {
                        MostraResultado(TResultado::Falha(oque + QStringLiteral(".\n\n") + kNaoRepetido));
                    },
                    true);
            });
        }
    }
    if (aplica) {
        // Exceptions stop here so that the idle signal below is still sent.
        try {
            Aplica();
        } catch (const ui::TerminateRequested&) {
            // O fim do programa pedido pela ponte dos testes.
        } catch (const std::exception& e) {
            Loga(Oque + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
    if (pendentes_ == 0)
        Q_EMIT OcupadoMudou(false);
}

// Jobs already running continue to their end; their results are ignored, yet they count as pending
// until terminou is called.
void TTrabalhos::Descarta() {
    std::scoped_lock lock(fila_->trava);
    fila_->descartadosAte = fila_->proximo;
}

// An empty subject has no entry in vivo, so this does nothing to requests made without one.
void TTrabalhos::Descarta(const QString& Assunto) {
    std::scoped_lock lock(fila_->trava);
    fila_->vivo.erase(Assunto);
}

void TTrabalhos::Cancela(quint64 Numero) {
    std::scoped_lock lock(fila_->trava);
    // Numbers not yet handed out are refused, since marking one would cancel a future request.
    if (Numero > 0 && Numero <= fila_->proximo)
        fila_->cancelados.insert(Numero);
}

bool TTrabalhos::Espera(int ms) {
    if (pendentes_ == 0)
        return true;
    // A local event loop is needed because terminou arrives as an event on this thread; simply
    // blocking would keep pendentes_ from ever reaching 0.
    QEventLoop laco;
    QTimer limite;
    limite.setSingleShot(true);
    connect(&limite, &QTimer::timeout, &laco, &QEventLoop::quit);
    const auto c = connect(this, &TTrabalhos::OcupadoMudou, &laco, [&laco](bool ocupado) {
        if (!ocupado)
            laco.quit();
    });
    limite.start(ms);
    laco.exec();
    disconnect(c);
    // The loop also ends on the time limit, so the count decides the answer.
    return pendentes_ == 0;
}

// Waits for the pool shared by all TTrabalhos objects without processing events, so calls to
// terminou may still be queued when it returns true.
bool TTrabalhos::EsperaTodos(int ms) {
    return PoolTrabalhos().waitForDone(ms);
}
