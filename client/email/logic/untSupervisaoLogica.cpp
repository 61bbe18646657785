/*
 * Works out what the supervision panel shows for a row, sends a supervisor's decision to the
 * server, and finds the rejection text that reminds an agent. Server work in the panel and
 * decision paths goes through RodaAcao with trabalhos_, so having that pointer set or null
 * switches between background and immediate running. In immediate mode the callbacks leave their
 * outcome in painel_, resultado_ and situacao_, which the public methods read just before
 * returning. In background mode the return value is provisional and Aplica carries the real one.
 * RejeicaoPendente is static and queries directly, outside this scheme.
 */
#include "client/email/logic/untSupervisaoLogica.h"

#include "client/email/logic/untServicoAcao.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbUsuarios.h"

#include <QJsonObject>

#include <utility>

namespace {

const QString kJaSupervisionado = QStringLiteral("Este e-mail já foi supervisionado!");

} // namespace

TSupervisao::TSupervisao(TSessaoCliente& Sessao) : sessao_(Sessao) {}

TSupervisao::~TSupervisao() = default;

// A second call keeps the existing TTrabalhos, so work already queued there isn't destroyed by a
// replacement. Call it before the first action: each action looks at trabalhos_ when it starts and
// again when it picks its return value.
void TSupervisao::UsaTrabalhos() {
    if (trabalhos_)
        return;
    trabalhos_ = std::make_unique<TTrabalhos>(sessao_);
    trabalhos_->Oque = QStringLiteral("Não foi possível gravar a decisão");
}

// With no active user in the session the answer is false, so callers needn't test UsuarioAtivo
// themselves.
bool TSupervisao::EhAuditor() const {
    return sessao_.UsuarioAtivo && sessao_.UsuarioAtivo->Auditoria == uaAuditor;
}

bool TSupervisao::EmailEditadoPelaAuditoria(bool CaixaDeSaidaNaTela) const {
    return EhAuditor() && CaixaDeSaidaNaTela;
}

namespace {

// O cabeçalho e o motivo da última rejeição do item (na thread do trabalho).
TResultadoDe<std::pair<QString, QString>> LeRejeicao(qint64 IDItem) {
    // Rejections add up in the history, so the highest id is the latest one. With no row found,
    // the pair stays empty but still counts as a successful read, and the panel is then applied
    // with blank texts.
    auto h = TSQLTicketsHistorico::CriaEPopula(
        QStringLiteral("id_ticketitem=? and tipo=? order by id desc limit 1"),
        {IDItem, int(thtRejeitouEmail)});
    std::pair<QString, QString> r;
    if (h->fillOne())
        r = {QStringLiteral("E-mail rejeitado por ") + NomeUsuario(h->ID_Usuario) + QStringLiteral(" em ") +
                 fDataHora(h->Criado_EM) + QStringLiteral(":"),
             h->Texto};
    return r;
}

} // namespace

// Aplica can run twice: at once with the layout, then again with heading and reason if the item is
// rejected and the read succeeds. For example, a pending row seen by a supervisor gives
// AuditorVisivel and a height of 34, while a rejected row gives AuditadoVisivel and a height of
// 70. Visivel also needs the outbox on screen and status tisAuditado, yet the history read depends
// on just the rejected state and a positive IDItem.
TPainelAuditoria TSupervisao::MostraPainelAuditoria(qint64 IDItem, int GridStatus, int GridAuditar,
                                                    bool CaixaDeSaidaNaTela,
                                                    std::function<void(const TPainelAuditoria&)> Aplica) {
    TPainelAuditoria p;
    const bool revisao = CaixaDeSaidaNaTela && GridStatus == tisAuditado;
    p.AuditorVisivel = GridAuditar == tisaPendente && EhAuditor();
    p.AuditadoVisivel = GridAuditar == tisaRejeitado;
    p.Altura = p.AuditorVisivel ? 30 + 4 : 70;
    p.Visivel = revisao && (p.AuditorVisivel || p.AuditadoVisivel);
    if (Aplica)
        Aplica(p);
    if (GridAuditar != tisaRejeitado || IDItem <= 0)
        return p;
    // O motivo vem do histórico, lido num trabalho; um pedido mais novo do painel descarta este.
    painel_ = p;
    // The callback holds its own copy of p, so the reason never reaches the local p of this call.
    // That is why the result is also stored in painel_.
    RodaAcao<std::pair<QString, QString>>(
        trabalhos_.get(), sessao_, QStringLiteral("Não foi possível ler o motivo da rejeição"),
        [IDItem] { return LeRejeicao(IDItem); },
        [this, p, Aplica](TResultadoDe<std::pair<QString, QString>> r) mutable {
            // Uma falha de leitura deixa o painel sem o motivo; o próximo foco tenta de novo.
            if (!r.Ok())
                return;
            p.Cabecalho = r.Valor().first;
            p.Motivo = r.Valor().second;
            painel_ = p;
            if (Aplica)
                Aplica(p);
        },
        QStringLiteral("painel"));
    // Without trabalhos the callback has already run, and painel_ holds the reason, or the bare
    // layout if the read failed. With trabalhos the reason is still on its way, so the layout
    // alone is returned.
    return trabalhos_ ? p : painel_;
}

// Accepting takes one server request; rejecting takes a read of the current state, then the
// question for the reason, then the same request. The early refusals below return directly,
// without calling Aplica or touching NovaSituacao, so a caller must look at the return value as
// well. In background mode that value is Cancelado even though the decision is under way.
TResultadoAuditoria TSupervisao::AuditaEmail(qint64 IDItem, TDecisaoAuditoria Decisao, bool PainelVisivel,
                                             int* NovaSituacao, TAplica Aplica) {
    // O atalho só age com o painel do supervisor à vista.
    if (!PainelVisivel || IDItem <= 0)
        return TResultadoAuditoria::Cancelado;
    if (!EhAuditor())
        return TResultadoAuditoria::SemDireito;
    // Cleared first so that an immediate call can't return the outcome of the previous decision.
    resultado_ = TResultadoAuditoria::Cancelado;
    situacao_ = -1;
    const QString oque = QStringLiteral("Não foi possível gravar a decisão");
    // A decisão vai ao serviço AuditaEmail (um pedido): o direito e a situação pendente conferidos
    // dentro de uma transação curta do servidor.
    auto decide = [this, IDItem, Decisao, oque, Aplica](const QString& Motivo) {
        // Read here, before the job starts, so that the job works on copied values and doesn't
        // reach into sessao_ from another thread.
        const qint64 usuario = sessao_.IDUsuario();
        struct TDecisao {
            QString Resultado;
            int Situacao = -1;
            qint64 Caixa = 0, Atendente = 0;
        };
        RodaAcao<TDecisao>(
            trabalhos_.get(), sessao_, oque,
            [usuario, IDItem, Decisao, Motivo, oque]() -> TResultadoDe<TDecisao> {
                const auto o = ChamaServico(
                    QStringLiteral("AuditaEmail"),
                    QJsonObject{{QStringLiteral("IDUsuario"), usuario},
                                {QStringLiteral("ID"), IDItem},
                                {QStringLiteral("Decisao"), Decisao == TDecisaoAuditoria::Rejeitar
                                                                ? QStringLiteral("Rejeitar")
                                                                : QStringLiteral("Aceitar")},
                                {QStringLiteral("Motivo"), Motivo}},
                    oque);
                // Rewraps the failure without its value, since the JSON result and TDecisao are
                // different result types; MostraResultado then receives the error in the callback.
                if (!o.Ok())
                    return TResultado(o);
                TDecisao d;
                d.Resultado = o.Valor().value(QStringLiteral("Resultado")).toString();
                d.Situacao = o.Valor().value(QStringLiteral("Situacao")).toInt();
                d.Caixa = o.Valor().value(QStringLiteral("Caixa")).toInteger();
                d.Atendente = o.Valor().value(QStringLiteral("Atendente")).toInteger();
                return d;
            },
            [this, Decisao, Motivo, usuario, Aplica](TResultadoDe<TDecisao> r) {
                if (!MostraResultado(r)) {
                    termina(TResultadoAuditoria::Falhou, -1, Aplica);
                    return;
                }
                const TDecisao& d = r.Valor();
                if (d.Resultado == QLatin1String("SemDireito")) {
                    termina(TResultadoAuditoria::SemDireito, -1, Aplica);
                    return;
                }
                // Any answer other than "SemDireito" or "Feito" lands here. The situation the
                // server returned is passed on, so the row can be updated to what the other
                // decision left.
                if (d.Resultado != QLatin1String("Feito")) {
                    Mensagem(kJaSupervisionado, QStringLiteral("Informação"), MB_ICONINFORMATION);
                    termina(TResultadoAuditoria::JaSupervisionado, d.Situacao, Aplica);
                    return;
                }
                // Só depois de gravado: o agente lê o item como ficou.
                if (Decisao == TDecisaoAuditoria::Rejeitar)
                    EnviaMensagemInterna(QStringLiteral("EMAIL_REJEITADO"), Motivo, d.Caixa, usuario,
                                         d.Atendente);
                termina(TResultadoAuditoria::Feito, d.Situacao, Aplica);
            });
    };
    if (Decisao == TDecisaoAuditoria::Aceitar) {
        decide(QString());
    } else {
        // Antes de pedir o motivo: um item já decidido é recusado sem pergunta (um pedido).
        RodaAcao<int>(
            trabalhos_.get(), sessao_, oque,
            [IDItem]() -> TResultadoDe<int> {
                TSQLTicketsItem i;
                if (!ModuloDados().Dados().retrieve(i, IDItem))
                    return FalhaDoServidor(QStringLiteral("Não foi possível ler o item"));
                return int(i.SituacaoAuditoria);
            },
            [this, IDItem, decide, Aplica](TResultadoDe<int> r) {
                if (!MostraResultado(r)) {
                    termina(TResultadoAuditoria::Falhou, -1, Aplica);
                    return;
                }
                if (r.Valor() != tisaPendente) {
                    Mensagem(kJaSupervisionado, QStringLiteral("Informação"), MB_ICONINFORMATION);
                    termina(TResultadoAuditoria::JaSupervisionado, r.Valor(), Aplica);
                    return;
                }
                // An unset PedeMotivo counts as a cancelled dialog. An empty text confirmed with
                // OK is not a cancellation and goes on to decide as the reason.
                const auto texto = PedeMotivo ? PedeMotivo(IDItem, thtRejeitouEmail) : std::nullopt;
                if (!texto) {
                    termina(TResultadoAuditoria::Cancelado, -1, Aplica);
                    return;
                }
                decide(*texto);
            });
    }
    // Written in immediate mode alone, where the nested callbacks have finished by now. In
    // background mode the pointer may be long gone when the answer comes, so it is never kept;
    // Aplica brings the situation instead.
    if (NovaSituacao && !trabalhos_)
        *NovaSituacao = situacao_;
    return trabalhos_ ? TResultadoAuditoria::Cancelado : resultado_;
}

// Common exit for the callbacks of AuditaEmail. The fields are stored before Aplica runs, so an
// immediate call returns the same outcome that Aplica received.
void TSupervisao::termina(TResultadoAuditoria R, int Situacao, const TAplica& Aplica) {
    resultado_ = R;
    situacao_ = Situacao;
    if (Aplica)
        Aplica(R, Situacao);
}

// Three outcomes: std::nullopt when no rejected item waits in the outbox, an empty string when
// there is one but its history has no rejection entry, otherwise the reason. Callers must test the
// optional and not the text, or the middle case is lost.
std::optional<QString> TSupervisao::RejeicaoPendente(qint64 IDUsuario) {
    // Loads just ID and ID_Ticket, the two fields the history query needs; the item's other fields
    // can't be relied on here.
    auto item = TSQLTicketsItem::CriaEPopula(
        QStringLiteral(
            "ID_Atendente=? and Localizacao=? and SituacaoAuditoria=? order by Enviado_Em limit 1"),
        {IDUsuario, int(tilSaida), int(tisaRejeitado)}, QStringLiteral("ID,ID_Ticket"));
    if (!item->fillOne())
        return std::nullopt;
    // The id breaks ties between rejections with the same creation time, so the later entry wins.
    auto h = TSQLTicketsHistorico::CriaEPopula(
        QStringLiteral("ID_Ticket=? and ID_TicketItem=? and Tipo=? order by criado_em desc, id desc limit 1"),
        {item->ID_Ticket, item->ID, int(thtRejeitouEmail)});
    if (!h->fillOne())
        return QString();
    return h->Texto;
}
