/*
 * Decides whether a reply may start on a row that belongs to another agent, and hands the item
 * over when the agent accepts. The question uses just the session and message boxes, and the write
 * uses just the data layer, so they can be called apart: the e-mail screen queues the write as a
 * job. The combined function runs them one after the other and waits for the write.
 */
#include "client/email/logic/untAssumirEmailLogica.h"

#include "client/logic/untBaseLogica.h"
#include "client/logic/untTransacaoSessao.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/ui/message_box.h"

using namespace ui;

bool AssumeEmailParaResponder(TSessaoCliente& Sessao, qint64 IDItem, const QString& UsuarioDaLinha,
                              bool EditadoPelaAuditoria) {
    switch (PerguntaAssumirEmail(Sessao, UsuarioDaLinha, EditadoPelaAuditoria)) {
    case TAssumirEmail::Abre:
        return true;
    case TAssumirEmail::Recusa:
        return false;
    case TAssumirEmail::Assume:
        break;
    }
    const TResultado r = GravaAssumirEmail(Sessao, IDItem, UsuarioDaLinha);
    if (!r.Ok())
        Loga(r.Erro());
    return true;
}

TAssumirEmail PerguntaAssumirEmail(TSessaoCliente& Sessao, const QString& UsuarioDaLinha,
                                   bool EditadoPelaAuditoria) {
    // The row's user is text and is compared with the decimal form of the session's ID, so an
    // empty string counts as another agent.
    if (UsuarioDaLinha == QString::number(Sessao.IDUsuario()) || EditadoPelaAuditoria)
        return TAssumirEmail::Abre;
    // Without an active access group there is no right to assign, except for an administrator.
    if (!Sessao.Administrador() &&
        !(Sessao.GrupoAcessoAtivo && Sessao.GrupoAcessoAtivo->Emails_PodeDesignar)) {
        Mensagem(
            QStringLiteral("Seu usuário não tem permissão para designar e-mails! Contate o Administrador do "
                           "Sistema!"),
            QStringLiteral("Informação"), MB_ICONINFORMATION);
        return TAssumirEmail::Recusa;
    }
    if (Mensagem(QStringLiteral("Deseja designar este email para você ?"), QStringLiteral("Aviso"),
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
        return TAssumirEmail::Recusa;
    return TAssumirEmail::Assume;
}

TResultado GravaAssumirEmail(TSessaoCliente& Sessao, qint64 IDItem, const QString& UsuarioDaLinha) {
    TEscopoSessao escopo(Sessao);
    const qint64 eu = Sessao.IDUsuario();
    orm::Rest& dados = ModuloDados().Dados();
    TSQLTicketsItem item;
    // A failed read that leaves no error text counts as success: there is no item to change and
    // nothing to report.
    if (!dados.retrieve(item, IDItem) || item.ID != IDItem) {
        const QString erro = dados.lastErrorText();
        return erro.isEmpty() ? TResultado()
                              : FalhaDoServidor(QStringLiteral("Não foi possível designar o e-mail"), erro);
    }
    // Só o atendente muda (o resto da linha fica como o servidor tem), com o histórico.
    TLoteHistorico lote;
    item.ID_Atendente = static_cast<int>(eu);
    lote.Lote.update(item, {QStringLiteral("ID_Atendente")});
    if (item.ID_Ticket > 0) {
        TSQLTickets ticket;
        // The ticket is not read first: the update names one field, so the blank rest of this
        // record stays out of it.
        ticket.ID = item.ID_Ticket;
        ticket.ID_Atendente = static_cast<int>(eu);
        lote.Lote.update(ticket, {QStringLiteral("ID_Atendente")});
        bool ok = false;
        // "17" records 17 as the previous agent, while an empty or non-numeric text records 0.
        const int anterior = UsuarioDaLinha.toInt(&ok);
        TSQLTicketsHistorico h;
        MontaHistorico(h, item.ID_Ticket, static_cast<int>(IDItem), thtDesignouPara, QString(), 0, 0,
                       ok ? anterior : 0, static_cast<int>(eu));
        h.ID_Usuario = static_cast<int>(eu);
        lote.AdicionaHistorico(h);
    }
    if (!dados.sendBatch(lote.Completo(), nullptr))
        return FalhaDoServidor(QStringLiteral("Não foi possível designar o e-mail"));
    return {};
}
