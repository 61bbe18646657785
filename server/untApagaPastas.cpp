/*
 * Deletes an e-mail item's folder from disk once the deletion of its TicketsItem row is committed.
 * UpdateDados works out the folder while the row can still be read and leaves a callback that
 * queues it after the commit. A timer hands the queue to a single worker thread, which empties it
 * and then has the timer restarted. The queue is shared between threads under FTrava. The mailbox
 * list must be loaded with VerificaCaixasQueDeixamEmailNoServidor before deletions arrive, and
 * Inicia starts the timer.
 */
#include "server/untApagaPastas.h"

#include "common/untFuncoesGerais.h"
#include "model/dbApagaEmailsHost.h"
#include "model/dbCaixas.h"
#include "model/dbTickets.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <stdexcept>

namespace {

// A raiz do armazenamento na forma canônica (sem "/" no fim).
QString RaizArmazenamento() {
    QString raiz = LocalizacaoArquivosAtual();
    if (raiz.trimmed().isEmpty())
        raiz = PathExe() + QStringLiteral("Arquivo");
    // canonicalFilePath returns empty text for a path that doesn't exist, so the cleaned path is
    // used until the root has been created.
    const QString canonica = QFileInfo(raiz).canonicalFilePath();
    return canonica.isEmpty() ? QDir::cleanPath(raiz) : canonica;
}

// A pasta do item, canônica, quando é uma pasta própria sob a raiz (nem a raiz, nem de erros).
QString PastaPropriaDoItem(const QString& Pasta) {
    if (Pasta.isEmpty() || EhPastaDeErros(Pasta))
        return QString();
    const QString canonica = QFileInfo(Pasta).canonicalFilePath();
    const QString raiz = RaizArmazenamento();
    // Both paths are canonical, so links and ".." are already resolved. The added slash matters:
    // with root /dados, /dados/5 passes but /dados2/5 does not.
    if (canonica.isEmpty() || canonica == raiz || !canonica.startsWith(raiz + QLatin1Char('/')) ||
        EhPastaDeErros(canonica))
        return QString();
    return canonica;
}

} // namespace

TApagaPastas::TApagaPastas(orm::Database& Dados, QObject* Dono) : QObject(Dono), FDados(Dados) {
    FTarefa.setMaxThreadCount(1);
    tmrApagaItens = new QTimer(this);
    tmrApagaItens->setInterval(IntervaloTimer);
    connect(tmrApagaItens, &QTimer::timeout, this, &TApagaPastas::tmrApagaItensTimer);
}

TApagaPastas::~TApagaPastas() {
    // The order counts: with the timer stopped no new task starts, and after the wait the worker
    // no longer uses this object. Folders still queued are then deleted here, so they are not lost
    // at shutdown.
    tmrApagaItens->stop();
    FTarefa.waitForDone();
    QString pasta;
    while (Tira(&pasta)) {
        try {
            ApagaPastaNoHD(pasta);
        } catch (const std::exception& E) {
            Loga(QString::fromUtf8(E.what()), ArquivoLog);
        }
    }
}

void TApagaPastas::VerificaCaixasQueDeixamEmailNoServidor() {
    // Cleared first, so calling it again rebuilds the list instead of adding to it.
    CaixasQueDeixamEmailNoServidor.clear();
    const auto caixas = TSQLCaixas::CriaEPopula(QStringLiteral("POP3_DeixaCopiaEmailServidor=?"),
                                                QVariantList{1}, QStringLiteral("ID"));
    // The dots on both sides keep the later text search exact: mailboxes 1 and 12 give ".1..12.",
    // where ".2." is not found.
    while (caixas->fillOne())
        CaixasQueDeixamEmailNoServidor += QLatin1Char('.') + QString::number(caixas->ID) + QLatin1Char('.');
}

void TApagaPastas::Inicia() {
    tmrApagaItens->start();
}

// Returns true on every path, including after an exception, which is only logged: a problem with
// the folder doesn't veto the row's deletion.
bool TApagaPastas::UpdateDados(orm::Change Alteracao, const orm::TableDef& Tabela, qint64 ID) {
    if (Alteracao != orm::Change::Delete || Tabela.tableName != QLatin1String("TicketsItem"))
        return true;
    try {
        const auto item = TSQLTicketsItem::CriaEPopula(ID);
        if (item->ID == 0)
            return true;
        // A request to delete the message on the mail server is recorded only for listed mailboxes
        // and only when the item has a UIDL to identify it there.
        if (CaixasQueDeixamEmailNoServidor.contains(QLatin1Char('.') + QString::number(item->ID_Caixa) +
                                                    QLatin1Char('.')) &&
            !item->UIDL.isEmpty()) {
            TSQLApagaEmailsHost pedido;
            pedido.ID_Caixa = item->ID_Caixa;
            pedido.UIDL = item->UIDL;
            pedido.Insere(true, false);
        }
        // The path is computed now and captured by value, because the row it derives from will be
        // gone when the callback runs.
        const QString pasta = PastaPropriaDoItem(MontaDestino(*item));
        if (pasta.isEmpty())
            return true;
        // A pasta só sai depois que a exclusão da linha foi confirmada.
        FDados.afterCommit([this, pasta] {
            Enfileira(pasta);
            Loga(QStringLiteral("Apagou pasta: ") + pasta, ArquivoLog);
        });
    } catch (const std::exception& E) {
        Loga(QStringLiteral("UpdateDados: ") + QString::fromUtf8(E.what()), ArquivoLog);
    }
    return true;
}

void TApagaPastas::Enfileira(const QString& Pasta) {
    std::lock_guard<std::mutex> trava(FTrava);
    PastasParaApagar.enqueue(Pasta);
}

// The empty test and the removal happen under the same lock, so no other thread can take the last
// entry between them.
bool TApagaPastas::Tira(QString* Pasta) {
    std::lock_guard<std::mutex> trava(FTrava);
    if (PastasParaApagar.isEmpty())
        return false;
    *Pasta = PastasParaApagar.dequeue();
    return true;
}

int TApagaPastas::PastasNaFila() const {
    std::lock_guard<std::mutex> trava(FTrava);
    return PastasParaApagar.size();
}

bool TApagaPastas::TarefaRodando() const {
    return FTarefa.activeThreadCount() > 0;
}

void TApagaPastas::tmrApagaItensTimer() {
    if (PastasNaFila() == 0)
        return;
    // Stopped while the task runs, so further ticks don't pile up tasks on the pool.
    tmrApagaItens->stop();
    FTarefa.start([this] {
        QString pasta;
        while (Tira(&pasta)) {
            // The try sits inside the loop, so one folder that fails is logged and the rest are
            // still deleted. The failed one is not put back in the queue.
            try {
                ApagaPastaNoHD(pasta);
            } catch (const std::exception& E) {
                Loga(QString::fromUtf8(E.what()), ArquivoLog);
            }
        }
        // A QTimer must be started from the thread it belongs to, so the worker posts the restart
        // to this object's event loop.
        QMetaObject::invokeMethod(
            this, [this] { tmrApagaItens->start(); }, Qt::QueuedConnection);
    });
}

void TApagaPastas::ApagaPastaNoHD(const QString& Pasta) {
    // A folder that no longer exists counts as done, not as an error.
    if (Pasta.isEmpty() || !QDir(Pasta).exists())
        return;
    if (EhPastaDeErros(Pasta))
        throw std::runtime_error(("Não é possível apagar esta pasta: " + Pasta).toStdString());
    // Compared in canonical form, so the root is recognised even when reached through a link or a
    // different spelling of the path.
    const QString canonica = QFileInfo(Pasta).canonicalFilePath();
    if (canonica == RaizArmazenamento())
        throw std::runtime_error(("Não é possível apagar esta pasta: " + canonica).toStdString());
    ApagaPasta(Pasta);
}
