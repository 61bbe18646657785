/*
 * Runs the blocking server connection on a worker thread and hands its outcome back to the owner's
 * thread, where the signal is emitted.
 */
#include "client/logic/untConexaoInicial.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "platform/ui/scripted_bridge.h"

#include <QThread>

TConexaoInicial::TConexaoInicial(Tdm& Dm, QObject* Dono) : QObject(Dono), dm_(Dm) {}

TConexaoInicial::~TConexaoInicial() {
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

void TConexaoInicial::Inicia() {
    // The pointer is not cleared after the run, so one object makes one attempt and later calls do
    // nothing.
    if (thread_)
        return;
    thread_ = QThread::create([this] {
        try {
            resultado_ = dm_.ConectaServidorComPerguntas();
        } catch (const ui::TerminateRequested&) {
            // O fim do programa pedido pela ponte dos testes.
            resultado_ = false;
        } catch (const std::exception& e) {
            Loga(QStringLiteral("Conexão do início: ") + QString::fromUtf8(e.what()));
            resultado_ = false;
        }
    });
    // With this object as context the lambda runs in its thread, so only resultado_ crosses
    // threads.
    connect(thread_, &QThread::finished, this, [this] {
        terminou_ = true;
        conectou_ = resultado_;
        Q_EMIT Terminada(conectou_);
    });
    thread_->start();
}
