#include "client/email/logic/untSupervisaoLogica.h"

#include "client/logic/untTransacaoSessao.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbUsuarios.h"

#include <stdexcept>

namespace {

const QString kJaSupervisionado = QStringLiteral("Este e-mail já foi supervisionado!");

// A recusa vista dentro da transação (o item já decidido ou o direito perdido).
struct TRecusa {
    TResultadoAuditoria Resultado;
};

} // namespace

TSupervisao::TSupervisao(TSessaoCliente& Sessao) : sessao_(Sessao) {}

bool TSupervisao::EhAuditor() const {
    return sessao_.UsuarioAtivo && sessao_.UsuarioAtivo->Auditoria == uaAuditor;
}

bool TSupervisao::EmailEditadoPelaAuditoria(bool CaixaDeSaidaNaTela) const {
    return EhAuditor() && CaixaDeSaidaNaTela;
}

TPainelAuditoria TSupervisao::MostraPainelAuditoria(qint64 IDItem, int GridStatus, int GridAuditar,
                                                    bool CaixaDeSaidaNaTela) const {
    TPainelAuditoria p;
    const bool revisao = CaixaDeSaidaNaTela && GridStatus == tisAuditado;
    if (GridAuditar == tisaRejeitado && IDItem > 0) {
        TEscopoSessao escopo(sessao_);
        auto h = TSQLTicketsHistorico::CriaEPopula(
            QStringLiteral("id_ticketitem=? and tipo=? order by id desc limit 1"),
            {IDItem, int(thtRejeitouEmail)});
        if (h->fillOne()) {
            p.Cabecalho = QStringLiteral("E-mail rejeitado por ") + NomeUsuario(h->ID_Usuario) +
                          QStringLiteral(" em ") + fDataHora(h->Criado_EM) + QStringLiteral(":");
            p.Motivo = h->Texto;
        }
    }
    p.AuditorVisivel = GridAuditar == tisaPendente && EhAuditor();
    p.AuditadoVisivel = GridAuditar == tisaRejeitado;
    p.Altura = p.AuditorVisivel ? 30 + 4 : 70;
    p.Visivel = revisao && (p.AuditorVisivel || p.AuditadoVisivel);
    return p;
}

TResultadoAuditoria TSupervisao::AuditaEmail(qint64 IDItem, TDecisaoAuditoria Decisao, bool PainelVisivel,
                                             int* NovaSituacao) {
    // O atalho só age com o painel do supervisor à vista.
    if (!PainelVisivel || IDItem <= 0)
        return TResultadoAuditoria::Cancelado;
    TEscopoSessao escopo(sessao_);
    if (!EhAuditor())
        return TResultadoAuditoria::SemDireito;

    auto item = TSQLTicketsItem::CriaEPopula(IDItem);
    if (item->ID != IDItem)
        return TResultadoAuditoria::Falhou;
    if (item->SituacaoAuditoria != tisaPendente) {
        Mensagem(kJaSupervisionado, QStringLiteral("Informação"), MB_ICONINFORMATION);
        if (NovaSituacao)
            *NovaSituacao = item->SituacaoAuditoria;
        return TResultadoAuditoria::JaSupervisionado;
    }

    QString motivo;
    if (Decisao == TDecisaoAuditoria::Rejeitar) {
        const auto texto = PedeMotivo ? PedeMotivo(IDItem, thtRejeitouEmail) : std::nullopt;
        if (!texto)
            return TResultadoAuditoria::Cancelado;
        motivo = *texto;
    }

    // O direito e a situação conferidos de novo dentro da transação: de duas decisões, a
    // segunda espera a primeira terminar e já encontra o item decidido. Sem Confirma, a
    // transação é desfeita ao sair.
    TTransacaoSessao tr(sessao_);
    orm::Rest& dados = tr.Dados();
    if (!tr.Iniciada()) {
        Mensagem(QStringLiteral("Não foi possível gravar a decisão: ") + dados.lastErrorText(),
                 QStringLiteral("Erro"), MB_ICONERROR);
        return TResultadoAuditoria::Falhou;
    }
    TSQLTicketsItem i;
    try {
        TSQLUsuarios u;
        ConfereDados(dados.retrieve(u, sessao_.IDUsuario()), QStringLiteral("Usuarios"));
        if (u.Auditoria != uaAuditor)
            throw TRecusa{TResultadoAuditoria::SemDireito};
        ConfereDados(dados.retrieve(i, IDItem), QStringLiteral("TicketsItem"));
        if (i.SituacaoAuditoria != tisaPendente || i.Localizacao != tilSaida)
            throw TRecusa{TResultadoAuditoria::JaSupervisionado};

        TLoteHistorico lote;
        if (Decisao == TDecisaoAuditoria::Rejeitar) {
            i.SituacaoAuditoria = tisaRejeitado;
            lote.Lote.update(i);
            TSQLTicketsHistorico h;
            MontaHistorico(h, i.ID_Ticket, int(IDItem), thtRejeitouEmail, motivo, 0, 0, 0, 0);
            h.ID_Usuario = int(sessao_.IDUsuario());
            lote.AdicionaHistorico(h);
        } else {
            i.SituacaoAuditoria = tisaLiberado;
            i.Status = tisNormal;
            lote.Lote.update(i);
        }
        lote.Envia(dados);
        tr.ConfirmaOuLanca();
    } catch (const TRecusa& r) {
        tr.Desfaz();
        if (r.Resultado == TResultadoAuditoria::JaSupervisionado) {
            Mensagem(kJaSupervisionado, QStringLiteral("Informação"), MB_ICONINFORMATION);
            if (NovaSituacao)
                *NovaSituacao = i.SituacaoAuditoria;
        }
        return r.Resultado;
    } catch (const std::exception& e) {
        tr.Desfaz();
        Mensagem(QStringLiteral("Não foi possível gravar a decisão: ") + QString::fromUtf8(e.what()),
                 QStringLiteral("Erro"), MB_ICONERROR);
        return TResultadoAuditoria::Falhou;
    }

    if (Decisao == TDecisaoAuditoria::Rejeitar)
        EnviaMensagemInterna(QStringLiteral("EMAIL_REJEITADO"), motivo, i.ID_Caixa, sessao_.IDUsuario(),
                             i.ID_Atendente);
    if (NovaSituacao)
        *NovaSituacao = i.SituacaoAuditoria;
    return TResultadoAuditoria::Feito;
}

std::optional<QString> TSupervisao::RejeicaoPendente(qint64 IDUsuario) {
    auto item = TSQLTicketsItem::CriaEPopula(
        QStringLiteral(
            "ID_Atendente=? and Localizacao=? and SituacaoAuditoria=? order by Enviado_Em limit 1"),
        {IDUsuario, int(tilSaida), int(tisaRejeitado)}, QStringLiteral("ID,ID_Ticket"));
    if (!item->fillOne())
        return std::nullopt;
    auto h = TSQLTicketsHistorico::CriaEPopula(
        QStringLiteral("ID_Ticket=? and ID_TicketItem=? and Tipo=? order by criado_em desc, id desc limit 1"),
        {item->ID_Ticket, item->ID, int(thtRejeitouEmail)});
    if (!h->fillOne())
        return QString();
    return h->Texto;
}
