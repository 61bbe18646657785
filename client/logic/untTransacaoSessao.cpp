/*
 * Groups writes that only hold together, by two routes. TTransacaoSessao opens a transaction on
 * the session's connection, and the NaTransacao functions write through that connection at once
 * and throw on failure, so that the stack unwinds to the destructor, which undoes the work.
 * TLoteHistorico instead gathers the writes in memory and sends them in one request, with no
 * transaction opened here.
 */
#include "client/logic/untTransacaoSessao.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"

#include <stdexcept>

TTransacaoSessao::TTransacaoSessao(TSessaoCliente& Sessao) : sessao_(Sessao) {
    // A refused start does not throw: the caller has to look at Iniciada before writing, since
    // Confirma and Desfaz then do nothing.
    iniciada_ = Dados().transactionBegin();
}

TTransacaoSessao::~TTransacaoSessao() {
    if (iniciada_ && !terminada_)
        Desfaz();
}

orm::Rest& TTransacaoSessao::Dados() {
    return sessao_.dm ? sessao_.dm->Dados() : ModuloDados().Dados();
}

// Works once: after a commit or a rollback it answers false, even if the first commit succeeded.
bool TTransacaoSessao::Confirma() {
    if (!iniciada_ || terminada_)
        return false;
    // Marked before the commit so that, after a refusal undone below, the destructor does not roll
    // back a second time.
    terminada_ = true;
    if (Dados().commit())
        return true;
    // Um commit recusado deixa a transação aberta no servidor: desfaz, guardando o motivo (o
    // rollback limpa o erro da conexão).
    erro_ = Dados().lastErrorText();
    Dados().rollback();
    return false;
}

void TTransacaoSessao::ConfirmaOuLanca() {
    if (Confirma())
        return;
    throw std::runtime_error(
        (QStringLiteral("commit: ") + (erro_.isEmpty() ? QStringLiteral("transação não iniciada") : erro_))
            .toStdString());
}

void TTransacaoSessao::Desfaz() {
    // Já confirmada ou desfeita (um commit recusado já desfez): nada a fazer.
    if (!iniciada_ || terminada_)
        return;
    terminada_ = true;
    // Read before the rollback, which clears the connection's error.
    if (erro_.isEmpty())
        erro_ = Dados().lastErrorText();
    // A rollback that throws is logged and goes no further, because the destructor also comes
    // through here and an exception leaving it would end the program.
    try {
        if (!Dados().rollback())
            Loga(QStringLiteral("Falha ao desfazer a transação: %1").arg(Dados().lastErrorText()));
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Falha ao desfazer a transação: %1").arg(QString::fromUtf8(e.what())));
    }
}

qint64 InsereNaTransacao(orm::Rest& Dados, orm::Record& Registro, const QString& Passo) {
    const qint64 id = Dados.add(Registro, true, false);
    if (id < 1)
        throw orm::Error(QStringLiteral("%1: %2").arg(Passo, Dados.lastErrorText()));
    return id;
}

void SalvaNaTransacao(orm::Rest& Dados, const orm::Record& Registro, const QString& Passo) {
    if (!Dados.update(Registro))
        throw orm::Error(QStringLiteral("%1: %2").arg(Passo, Dados.lastErrorText()));
}

void AssociaNaTransacao(orm::Rest& Dados, const TSQLRecordBase& Mestre, const QString& Campo, qint64 IdMestre,
                        qint64 IdDetalhe) {
    // The batch is never sent: it only yields the link rows, which are then inserted one by one on
    // the connection, inside the open transaction.
    orm::Batch lote;
    Mestre.AssociaNoLote(lote, Campo, IdMestre, IdDetalhe);
    for (const orm::Batch::Op& op : lote.ops()) {
        std::unique_ptr<orm::Record> linha = orm::Batch::materialize(op);
        InsereNaTransacao(Dados, *linha, Campo);
    }
}

void AdicionaHistoricoNoLote(orm::Batch& Lote, const TSQLTicketsHistorico& Historico) {
    // Taken before the add, so it is the index of the history row: with 3 operations already in
    // the batch, posicao is 3. The link is created with detail 0, and setIdOf points its Dest to
    // that row.
    const size_t posicao = Lote.ops().size();
    Lote.add(Historico);
    // A ligação com o ticket vai no mesmo lote e recebe o ID da linha quando ela é gravada.
    if (Historico.ID_Ticket > 0) {
        const TSQLTickets t;
        t.AssociaNoLote(Lote, QStringLiteral("Historico"), Historico.ID_Ticket, 0);
        Lote.setIdOf(QStringLiteral("Dest"), posicao);
    }
}

void TLoteHistorico::AdicionaHistorico(const TSQLTicketsHistorico& Historico) {
    AdicionaHistoricoNoLote(Lote, Historico);
}

orm::Batch TLoteHistorico::Completo() const {
    return Lote;
}

void TLoteHistorico::Envia(orm::Rest& Dados) {
    // An empty batch is a success with no request made.
    if (Lote.empty())
        return;
    if (!Dados.sendBatch(Lote, nullptr))
        throw orm::Error(QStringLiteral("TicketsItem: %1").arg(Dados.lastErrorText()));
}
