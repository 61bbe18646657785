/*
 * Marks and unmarks e-mails as SPAM, deletes or moves SPAM items and empties the trash, asking the
 * person first and leaving the writing to server services. Each action turns the selection into
 * JSON and hands RodaAcao two functions: one calls the service, the other shows failures, sends
 * the internal messages, stores the outcome and calls Aplica. Without jobs both run before the
 * action returns, so it can return the list kept in marcadas_ or apagados_. After UsaTrabalhos the
 * same actions return an empty list and the outcome arrives through Aplica. Those two lists are
 * shared between calls, so every action clears its own before doing anything else.
 */
#include "client/email/logic/untSpamLixeiraLogica.h"

#include "client/email/logic/untServicoAcao.h"
#include "client/logic/untTransacaoSessao.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbListaNegra.h"
#include "model/dbUsuarios.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <functional>
#include <stdexcept>

namespace {

// O direito lido do servidor na hora da ação (administrador ou o campo do grupo).
bool TemDireito(TSessaoCliente& Sessao, bool TSQLGruposAcesso::*Campo) {
    // An inactive session user is refused before anything is read.
    if (!Sessao.UsuarioAtivo)
        return false;
    auto u = TSQLUsuarios::CriaEPopula(Sessao.IDUsuario());
    // The ID is compared with the one asked for, so a user that was not loaded counts as having no
    // right, just like an inactive one.
    if (u->ID != Sessao.IDUsuario() || u->Inativo)
        return false;
    if (u->Administrador)
        return true;
    // A non-administrator without a group has no right at all, and no group is looked up.
    if (u->IDGrupo <= 0)
        return false;
    auto g = TSQLGruposAcesso::CriaEPopula(u->IDGrupo);
    // Campo points to the right to test, which lets one function serve every group flag; the ID is
    // tested first so that a group that was not loaded never grants it.
    return g->ID == u->IDGrupo && (*g).*Campo;
}

bool EhSpam(const TSQLTicketsItem& i) {
    return i.Definicao == tidSPAM;
}

const QString kGravar = QStringLiteral("Não foi possível gravar");

// A missing key or a value that is not an array gives an empty list, because toArray then returns
// an empty array. An element that is not an integer becomes 0.
QList<qint64> IDsDe(const QJsonValue& V) {
    QList<qint64> ids;
    for (const QJsonValue& v : V.toArray())
        ids << v.toInteger();
    return ids;
}

void ErroGravacao(const QString& Texto) {
    Mensagem(QStringLiteral("Não foi possível gravar: ") + Texto, QStringLiteral("Erro"), MB_ICONERROR);
}

} // namespace

TSpamLixeira::TSpamLixeira(TSessaoCliente& Sessao) : sessao_(Sessao) {}

TSpamLixeira::~TSpamLixeira() = default;

void TSpamLixeira::UsaTrabalhos() {
    // A second call keeps the existing job runner; replacing it would destroy the one that may
    // still hold running work.
    if (trabalhos_)
        return;
    trabalhos_ = std::make_unique<TTrabalhos>(sessao_);
    trabalhos_->Oque = kGravar;
}

QString TSpamLixeira::EnderecoListaNegra(const QString& Texto) {
    // The leading :: picks the free function; without it the method would call itself forever.
    return ::EnderecoListaNegra(Texto);
}

bool TSpamLixeira::PodeLimparSPAM() const {
    // This read does not go through RodaAcao, which opens the session scope by itself, so the
    // scope is opened here and lasts until the answer is returned.
    TEscopoSessao escopo(sessao_);
    return TemDireito(sessao_, &TSQLGruposAcesso::Emails_PodeLimparSPAM);
}

bool TSpamLixeira::PodeLimparLixeira() const {
    TEscopoSessao escopo(sessao_);
    return TemDireito(sessao_, &TSQLGruposAcesso::Emails_PodeLimparLixeira);
}

// ---------------------------------------------------------------------------------------------
// Marcar e desmarcar

bool TSpamLixeira::MarcaSPAM(TLinhaSpam& Linha, TAplicaMarca Aplica) {
    // The caption is more than text: MarcaSelecionados reads the direction from its first letter,
    // so the unmarking caption must keep starting with "D" and the marking one must not.
    const QString legenda =
        Linha.Spam ? QStringLiteral("Desmarcar como SPAM") : QStringLiteral("Marcar como SPAM");
    // Uma linha só: sem a pergunta do lote.
    const auto feitas = MarcaSelecionados({Linha}, legenda, false, std::move(Aplica));
    // With jobs the list is still empty here, so Linha keeps its old mark and the method returns
    // that; the new state then comes through Aplica.
    if (!feitas.isEmpty())
        Linha.Spam = feitas.first().Spam;
    return Linha.Spam;
}

QList<TLinhaSpam> TSpamLixeira::MarcaSelecionados(QList<TLinhaSpam> Selecionadas, const QString& Legenda,
                                                  bool PastaSpamNaTela, TAplicaMarca Aplica) {
    // Cleared first so that a refusal, a "no" or a failure returns an empty list and not the
    // result of the previous call.
    marcadas_.clear();
    if (Selecionadas.isEmpty())
        return {};
    // In the SPAM folder the action is to unmark whatever the caption says. Elsewhere "Desmarcar
    // como SPAM" gives true and "Marcar como SPAM" gives false.
    const bool desmarcar = Legenda.startsWith(u'D') || PastaSpamNaTela;
    const QString verbo = desmarcar ? QStringLiteral("desmarcar") : QStringLiteral("marcar");
    if (Selecionadas.size() > 1 && Mensagem(QStringLiteral("Deseja ") + verbo +
                                                QStringLiteral(" todos os itens selecionados como SPAM ?"),
                                            QStringLiteral("Atenção"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return {};
    QJsonArray itens;
    // Lines without a positive ID are not sent to the server.
    for (const TLinhaSpam& l : std::as_const(Selecionadas))
        if (l.ID > 0)
            itens.append(QJsonObject{{QStringLiteral("ID"), l.ID},
                                     {QStringLiteral("Endereco"), EnderecoListaNegra(l.EmailParaResposta)}});
    // Read here and captured by value, like itens and desmarcar, so the function that may run on a
    // job thread touches neither this object nor the selection.
    const qint64 usuario = sessao_.IDUsuario();
    struct TMarcados {
        QList<qint64> Feitos, Recusados;
    };
    // Ler cada item, conferir as respostas do cliente, a lista negra e o histórico: tudo no
    // servidor, num pedido.
    RodaAcao<TMarcados>(
        trabalhos_.get(), sessao_, kGravar,
        [usuario, itens, desmarcar]() -> TResultadoDe<TMarcados> {
            const auto o = ChamaServico(QStringLiteral("MarcaSPAM"),
                                        QJsonObject{{QStringLiteral("IDUsuario"), usuario},
                                                    {QStringLiteral("Desmarcar"), desmarcar},
                                                    {QStringLiteral("Itens"), itens}},
                                        kGravar);
            // The failure is rewrapped because the service result and this function's result hold
            // different value types.
            if (!o.Ok())
                return TResultado(o);
            return TMarcados{IDsDe(o.Valor().value(QStringLiteral("Feitos"))),
                             IDsDe(o.Valor().value(QStringLiteral("Recusados")))};
        },
        [this, Selecionadas, desmarcar, usuario, Aplica](TResultadoDe<TMarcados> r) {
            // On failure marcadas_ stays empty and Aplica is not called, so the caller's lines are
            // left as they were.
            if (!MostraResultado(r))
                return;
            QList<TLinhaSpam> alteradas;
            QStringList recusadas;
            for (TLinhaSpam l : Selecionadas) {
                // Refusals are gathered by address, not by item: three refused items from two
                // addresses give two messages.
                if (r.Valor().Recusados.contains(l.ID) && !recusadas.contains(l.EmailParaResposta))
                    recusadas << l.EmailParaResposta;
                if (!r.Valor().Feitos.contains(l.ID))
                    continue;
                // Each l is a copy, so the new mark goes into the list passed on, not into the
                // captured selection.
                l.Spam = !desmarcar;
                alteradas << l;
            }
            for (const QString& e : std::as_const(recusadas))
                Mensagem(QStringLiteral("Existem respostas de e-mail para o endereço \"") + e +
                             QStringLiteral("\", não é possível marcá-lo como SPAM!"),
                         QStringLiteral("Informação"), MB_ICONINFORMATION);
            // One message per changed item, carrying the item and its new state: item 15 gives
            // "15=1" when marked and "15=0" when unmarked.
            for (const TLinhaSpam& l : std::as_const(alteradas))
                EnviaMensagemInterna(QStringLiteral("MARCOU_SPAM"),
                                     QString::number(l.ID) + (l.Spam ? "=1" : "=0"), l.Caixa, usuario, 0);
            marcadas_ = alteradas;
            if (Aplica)
                Aplica(alteradas);
        });
    // Without jobs the second function has already run at this point and filled marcadas_; with
    // jobs the answer is still to come.
    return trabalhos_ ? QList<TLinhaSpam>{} : marcadas_;
}

// ---------------------------------------------------------------------------------------------
// Apagar SPAMs

QList<qint64> TSpamLixeira::ApagaSPAMs(const QList<TLinhaSpam>& Selecionadas, TAplica Aplica) {
    apagados_.clear();
    if (Selecionadas.isEmpty() || Mensagem(QStringLiteral("Deseja realmente apagar os SPAMs selecionados?"),
                                           QStringLiteral("Aviso"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return {};
    // O endereço de cada linha, pelo item (a última seleção primeiro, como na lista).
    QJsonArray itens;
    QSet<qint64> vistos;
    // Walking backwards and skipping IDs already seen keeps the last line of a repeated item, with
    // its address: a selection of 5, 7, 5 sends 5 and then 7.
    for (auto l = Selecionadas.crbegin(); l != Selecionadas.crend(); ++l)
        if (l->ID > 0 && !vistos.contains(l->ID)) {
            vistos.insert(l->ID);
            itens.append(QJsonObject{{QStringLiteral("ID"), l->ID},
                                     {QStringLiteral("Endereco"), EnderecoListaNegra(l->EmailParaResposta)}});
        }
    // "Aguarde..." até a resposta, também numa falha.
    if (Aguarde)
        Aguarde(true);
    const qint64 usuario = sessao_.IDUsuario();
    // Só o que ainda é SPAM, a lista negra e os órfãos, com o direito conferido: tudo no servidor,
    // num pedido.
    RodaAcao<QList<qint64>>(
        trabalhos_.get(), sessao_, kGravar,
        [usuario, itens]() -> TResultadoDe<QList<qint64>> {
            const auto o = ChamaServico(
                QStringLiteral("ApagaSPAMs"),
                QJsonObject{{QStringLiteral("IDUsuario"), usuario}, {QStringLiteral("Itens"), itens}},
                kGravar);
            if (!o.Ok())
                return TResultado(o);
            return IDsDe(o.Valor().value(QStringLiteral("Apagados")));
        },
        [this, usuario, Aplica](TResultadoDe<QList<qint64>> r) {
            if (Aguarde)
                Aguarde(false);
            if (!MostraResultado(r))
                return;
            // Sent after any successful answer, even if the server deleted nothing; it names no
            // item and uses box 0.
            EnviaMensagemInterna(QStringLiteral("LIMPOU_PASTA_SPAM"), QString(), 0, usuario, 0);
            apagados_ = r.Valor();
            if (Aplica)
                Aplica(r.Valor());
        });
    return trabalhos_ ? QList<qint64>{} : apagados_;
}

QList<qint64> TSpamLixeira::MoveSPAMs(const QList<TLinhaSpam>& Todas, TAplica Aplica) {
    apagados_.clear();
    if (Todas.isEmpty() || Mensagem(QStringLiteral("Deseja realmente apagar os SPAMs selecionados?"),
                                    QStringLiteral("Aviso"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return {};
    // As linhas já apagadas só saem da lista; as outras marcadas vão ao servidor (a última primeiro).
    QList<qint64> jaApagadas;
    QJsonArray itens;
    for (auto l = Todas.crbegin(); l != Todas.crend(); ++l) {
        if (!l->Spam)
            continue;
        if (l->Apagado || l->ID <= 0)
            jaApagadas << l->ID;
        else
            itens.append(l->ID);
    }
    // The two lists serve different ends: Saem says which lines leave the screen's list, Movidos
    // says which box to notify about which item.
    struct TMovidos {
        QList<qint64> Saem;
        QList<QPair<qint64, qint64>> Movidos; // item e caixa
    };
    const qint64 usuario = sessao_.IDUsuario();
    // Só os que ainda são SPAM mudam de pasta: conferido e gravado no servidor, num pedido.
    RodaAcao<TMovidos>(
        trabalhos_.get(), sessao_, kGravar,
        [usuario, itens]() -> TResultadoDe<TMovidos> {
            // With nothing to move the server is not called, but an empty success still has to
            // reach the second function, which takes the already deleted lines off the list.
            if (itens.isEmpty())
                return TMovidos{};
            const auto o = ChamaServico(
                QStringLiteral("MoveSPAMs"),
                QJsonObject{{QStringLiteral("IDUsuario"), usuario}, {QStringLiteral("Itens"), itens}},
                kGravar);
            if (!o.Ok())
                return TResultado(o);
            TMovidos m;
            m.Saem = IDsDe(o.Valor().value(QStringLiteral("Saem")));
            for (const QJsonValue& v : o.Valor().value(QStringLiteral("Movidos")).toArray())
                m.Movidos << qMakePair(v.toObject().value(QStringLiteral("ID")).toInteger(),
                                       v.toObject().value(QStringLiteral("Caixa")).toInteger());
            return m;
        },
        [this, usuario, jaApagadas, Aplica](TResultadoDe<TMovidos> r) {
            if (!MostraResultado(r))
                return;
            for (const auto& [id, caixa] : std::as_const(r.Valor().Movidos))
                EnviaMensagemInterna(QStringLiteral("APAGOU_SPAM"), QString::number(id), caixa, usuario, 0);
            // The already deleted lines are joined only after a success, so when the service fails
            // they stay on the list as well.
            apagados_ = jaApagadas + r.Valor().Saem;
            // Unlike the other actions, an empty outcome does not call Aplica.
            if (Aplica && !apagados_.isEmpty())
                Aplica(apagados_);
        });
    return trabalhos_ ? QList<qint64>{} : apagados_;
}

// ---------------------------------------------------------------------------------------------
// Limpar Lixeira

QList<qint64> TSpamLixeira::LimpaLixeira(const QList<qint64>& Itens, TAplica Aplica) {
    apagados_.clear();
    if (Itens.isEmpty())
        return {};
    const qint64 usuario = sessao_.IDUsuario();
    // The pointer is captured instead of this, so the session has to outlive the job that reads
    // the right.
    TSessaoCliente* sessao = &sessao_;
    // O direito antes da pergunta (sem ele, nada é perguntado); o servidor o confere de novo.
    RodaAcao<bool>(
        trabalhos_.get(), sessao_, kGravar,
        [sessao] {
            return TResultadoDe<bool>(TemDireito(*sessao, &TSQLGruposAcesso::Emails_PodeLimparLixeira));
        },
        [this, usuario, Itens, Aplica](TResultadoDe<bool> pode) {
            // A missing right ends the action without a message; a failed read goes through
            // MostraResultado first.
            if (!MostraResultado(pode) || !pode.Valor())
                return;
            if (Mensagem(QStringLiteral("Deseja apagar todos os itens da Lixeira ?"),
                         QStringLiteral("Atenção"), MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
            QJsonArray itens;
            for (const qint64 id : Itens)
                itens.append(id);
            // The second request starts from the first one's result function because the question
            // has to be answered in between, on the thread of whoever asked. Without jobs this
            // nested call also finishes before the outer RodaAcao returns.
            RodaAcao<QList<qint64>>(
                trabalhos_.get(), sessao_, kGravar,
                [usuario, itens]() -> TResultadoDe<QList<qint64>> {
                    const auto o = ChamaServico(
                        QStringLiteral("LimpaLixeira"),
                        QJsonObject{{QStringLiteral("IDUsuario"), usuario}, {QStringLiteral("Itens"), itens}},
                        kGravar);
                    if (!o.Ok())
                        return TResultado(o);
                    return IDsDe(o.Valor().value(QStringLiteral("Apagados")));
                },
                [this, usuario, Aplica](TResultadoDe<QList<qint64>> r) {
                    if (!MostraResultado(r))
                        return;
                    EnviaMensagemInterna(QStringLiteral("LIMPOU_LIXEIRA"), QString(), 0, usuario, 0);
                    apagados_ = r.Valor();
                    if (Aplica)
                        Aplica(r.Valor());
                });
        });
    // Also empty when the right is missing or the answer was "no", since apagados_ was cleared at
    // the start.
    return trabalhos_ ? QList<qint64>{} : apagados_;
}
