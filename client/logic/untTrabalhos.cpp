/*
 * Turns failures into results a person can read, and runs the screens' work away from the
 * interface thread. A request enters through pede, waits in the TFila of its TTrabalhos, is run by
 * esvazia on a pool thread and returns to terminou as a queued event, where its Aplica may be
 * called. Screen and worker meet in the TFila, under its lock, and the TFila can outlive the
 * screen. A request that was discarded, or overtaken by a newer one of the same subject, still
 * returns so that the pending count closes, but its Aplica is not called.
 */
#include "client/logic/untTrabalhos.h"

#include "common/untFuncoesGerais.h"
#include "model/dbModelo.h"
#include "platform/orm/Rest.h"
#include "platform/ui/scripted_bridge.h"

#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <mutex>

// ---------------------------------------------------------------------------------------------
// Resultado

TResultado TResultado::Falha(const QString& Texto, bool SemConexao) {
    TResultado r;
    r.erro_ = Texto.isEmpty() ? QStringLiteral("Erro desconhecido") : Texto;
    r.semConexao_ = SemConexao;
    return r;
}

namespace {

// A lost connection is recognised by this text inside the message, not by a type or a code, so
// whatever wraps an error must keep the text intact.
const QString kSemConexao = QString::fromLatin1(orm::kCannotConnectText);

bool SemConexao(const QString& Erro) {
    return Erro.contains(kSemConexao);
}

} // namespace

QString MotivoDoErro(const QString& Erro) {
    if (Erro.isEmpty())
        return QStringLiteral("erro desconhecido");
    if (SemConexao(Erro))
        return QStringLiteral("não foi possível se conectar ao servidor do Vexor Desk. Verifique se o mesmo "
                              "está online.");
    // Tested before the general "no answer" case, which has the same beginning and would otherwise
    // take the timeouts too; "imeout" matches both "Timeout" and "timeout".
    if (Erro.startsWith(QLatin1String("request sent, no answer")) &&
        (Erro.contains(QLatin1String("imeout")) || Erro.contains(QLatin1String("timed out"))))
        return QStringLiteral("o servidor do Vexor Desk não respondeu a tempo. Tente de novo em instantes.");
    // The beginning has 23 characters, so mid(24) also skips the separator after it and leaves
    // just the detail.
    if (Erro.startsWith(QLatin1String("request sent, no answer")))
        return QStringLiteral("a resposta do servidor do Vexor Desk não chegou (%1).").arg(Erro.mid(24));
    if (Erro.contains(QLatin1String(orm::kForbiddenText)))
        return QStringLiteral("o servidor do Vexor Desk recusou a sessão deste programa.");
    return QStringLiteral("o servidor respondeu: %1").arg(Erro);
}

TResultado FalhaDoServidor(const QString& Oque, const QString& ErroConexao) {
    QString erro = ErroConexao;
    // Without a given text the data module's last error is used; if reading it throws, erro stays
    // empty and MotivoDoErro answers "erro desconhecido".
    if (erro.isEmpty()) {
        try {
            erro = ModuloDados().PegaUltimoErro();
        } catch (const std::exception&) {
        }
    }
    // The flag is taken from the raw error, because the translated reason no longer contains the
    // text that SemConexao looks for.
    return TResultado::Falha(Oque + QStringLiteral(": ") + MotivoDoErro(erro), SemConexao(erro));
}

TResultado FalhaDaExcecao(const QString& Oque, const std::exception& E) {
    const QString texto = QString::fromUtf8(E.what());
    Loga(Oque + QStringLiteral(": ") + texto);
    if (SemConexao(texto))
        return FalhaDoServidor(Oque, texto);
    return TResultado::Falha(Oque + QStringLiteral(": ") + texto);
}

bool MostraResultado(const TResultado& Resultado, const std::function<void()>& TentaDeNovo) {
    if (Resultado.Ok())
        return true;
    if (Resultado.SemConexao()) {
        const int r =
            Mensagem(QStringLiteral("Não foi possível se conectar ao servidor do Vexor Desk!! Verifique se o "
                                    "mesmo esta online. Deseja tentar novamente?"),
                     QStringLiteral("Erro"), MB_YESNO | MB_ICONQUESTION);
        if (r != IDYES) {
            KillApplication(false);
            return false;
        }
        // False is returned even after a retry: this result did fail, and the caller must not go
        // on as if it had worked.
        if (TentaDeNovo)
            TentaDeNovo();
        return false;
    }
    Mensagem(Resultado.Erro(), QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Trabalhos

namespace {

// As threads dos trabalhos de todas as telas. Ficam vivas (cada uma guarda a sua ligação com o
// servidor entre um pedido e outro).
QThreadPool& PoolTrabalhos() {
    // The pool is never deleted: its destructor would wait for the running jobs when the process
    // ends.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

} // namespace

// Held by shared_ptr both by the TTrabalhos and by the pool task, so a job still running when the
// screen closes has a valid queue to come back to.
struct TTrabalhos::TFila {
    struct TPedido {
        quint64 Numero = 0;
        QString Assunto;
        std::function<void(const QString&)> Trabalho;
        std::function<void()> Aplica;
    };

    std::mutex trava;
    TTrabalhos* alvo = nullptr; // nulo depois que a tela fechou
    TSessaoCliente* sessao = nullptr;
    QString oque;
    // True while a worker owns the queue; it keeps the requests of one TTrabalhos in order, one at
    // a time.
    bool rodando = false;
    std::deque<TPedido> pedidos;
    quint64 proximo = 0;
    quint64 descartadosAte = 0;
    std::map<QString, quint64> vivo; // o pedido mais novo de cada assunto

    // Com a trava.
    bool velho(quint64 Numero, const QString& Assunto) const {
        // An absent subject counts as old, which is how Descarta(Assunto) works. With requests 3
        // and 4 of one subject, vivo holds 4, so 3 is old; a request without subject only ages
        // through descartadosAte or a closed screen.
        if (!alvo || Numero <= descartadosAte)
            return true;
        if (Assunto.isEmpty())
            return false;
        const auto it = vivo.find(Assunto);
        return it == vivo.end() || it->second != Numero;
    }

    // Na thread de trabalho: roda os pedidos da fila, um por vez.
    static void esvazia(const std::shared_ptr<TFila>& f) {
        for (;;) {
            TPedido p;
            bool roda = false;
            TSessaoCliente* sessao = nullptr;
            QString oque;
            {
                std::scoped_lock lock(f->trava);
                if (f->pedidos.empty()) {
                    // Cleared under the same lock as the empty test: otherwise pede could add a
                    // request in between, see a worker still running and start none.
                    f->rodando = false;
                    return;
                }
                p = std::move(f->pedidos.front());
                f->pedidos.pop_front();
                roda = !f->velho(p.Numero, p.Assunto);
                sessao = f->sessao;
                oque = f->oque;
            }
            if (roda) {
                try {
                    // The lock is already released here, so the interface can ask or discard while
                    // the job runs. The session must outlive the job, since ~TTrabalhos does not
                    // wait for it.
                    TEscopoSessao escopo(*sessao);
                    p.Trabalho(oque);
                } catch (const ui::TerminateRequested&) {
                    // O fim do programa pedido pela ponte dos testes: o trabalho acaba aqui.
                } catch (const std::exception& e) {
                    Loga(oque + QStringLiteral(": ") + QString::fromUtf8(e.what()));
                } catch (...) {
                    Loga(oque + QStringLiteral(": erro inesperado"));
                }
            }
            // Held while the event is posted: ~TTrabalhos needs this lock to clear alvo, so the
            // object cannot vanish in the middle. Events still queued when it dies are dropped by
            // Qt.
            std::scoped_lock lock(f->trava);
            if (f->alvo) {
                TTrabalhos* alvo = f->alvo;
                QMetaObject::invokeMethod(
                    alvo,
                    [alvo, n = p.Numero, a = p.Assunto, roda, aplica = std::move(p.Aplica)] {
                        alvo->terminou(n, a, roda, aplica);
                    },
                    Qt::QueuedConnection);
            }
        }
    }
};

TTrabalhos::TTrabalhos(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), fila_(std::make_shared<TFila>()) {
    fila_->alvo = this;
    fila_->sessao = &sessao_;
}

TTrabalhos::~TTrabalhos() {
    std::scoped_lock lock(fila_->trava);
    fila_->alvo = nullptr;
    fila_->pedidos.clear();
}

// To be called on the interface thread, since pendentes_ is changed outside the lock.
quint64 TTrabalhos::pede(const QString& Assunto, std::function<void(const QString&)> Trabalho,
                         std::function<void()> Aplica) {
    quint64 numero = 0;
    bool inicia = false;
    {
        std::scoped_lock lock(fila_->trava);
        numero = ++fila_->proximo;
        if (!Assunto.isEmpty())
            fila_->vivo[Assunto] = numero;
        fila_->oque = Oque;
        fila_->pedidos.push_back({numero, Assunto, std::move(Trabalho), std::move(Aplica)});
        if (!fila_->rodando) {
            fila_->rodando = true;
            inicia = true;
        }
    }
    if (inicia) {
        std::shared_ptr<TFila> f = fila_;
        PoolTrabalhos().start([f] { TFila::esvazia(f); });
    }
    // The signal goes out only on the change from 0 to 1; the end of the job comes by the event
    // loop, so it cannot be counted before this line.
    if (++pendentes_ == 1)
        Q_EMIT OcupadoMudou(true);
    return numero;
}

void TTrabalhos::terminou(quint64 Numero, const QString& Assunto, bool Rodou,
                          const std::function<void()>& Aplica) {
    bool aplica = false;
    {
        std::scoped_lock lock(fila_->trava);
        // Asked again because a newer request or a Descarta may have come while the job ran.
        aplica = Rodou && !fila_->velho(Numero, Assunto);
        if (!Assunto.isEmpty()) {
            const auto it = fila_->vivo.find(Assunto);
            // Only its own entry is removed; erasing a newer request's number would make that one
            // look old.
            if (it != fila_->vivo.end() && it->second == Numero)
                fila_->vivo.erase(it);
        }
    }
    // Lowered before Aplica, which may ask for more work: the count then goes from 0 to 1 again
    // and the final test does not announce a false rest. Aplica runs without the lock because pede
    // takes it.
    --pendentes_;
    if (aplica) {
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

void TTrabalhos::Descarta() {
    std::scoped_lock lock(fila_->trava);
    // If 5 was the last number given, requests up to 5 are dropped and 6 is valid again.
    fila_->descartadosAte = fila_->proximo;
}

void TTrabalhos::Descarta(const QString& Assunto) {
    std::scoped_lock lock(fila_->trava);
    fila_->vivo.erase(Assunto);
}

bool TTrabalhos::Espera(int ms) {
    if (pendentes_ == 0)
        return true;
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
    // The count decides, not the reason the loop ended: a time limit reached with work pending
    // gives false.
    return pendentes_ == 0;
}

bool TTrabalhos::EsperaTodos(int ms) {
    // Blocks without running events, so results already posted to the screens are still to be
    // applied afterwards.
    return PoolTrabalhos().waitForDone(ms);
}
