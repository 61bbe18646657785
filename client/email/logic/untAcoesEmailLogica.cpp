/*
 * Carries each e-mail action through a chain: checks and questions, a job handed to roda, and a
 * continuation that stores and delivers the outcome. comDireito and gravaLote are both built on
 * roda, so the same chain runs straight through without trabalhos_ and in separate pieces with it.
 * ultimo_ and feito_ hold the outcome between the continuation and the return statement, so an
 * action resets the one it uses before it does anything else. The job lambdas don't capture this:
 * they work on copied rows and IDs, or on a pointer to the session, and reach the server through
 * Dados(). Dialogs and internal messages belong to the steps outside the jobs.
 */
#include "client/email/logic/untAcoesEmailLogica.h"

#include "client/email/logic/untServicoAcao.h"
#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untTransacaoSessao.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbUsuarios.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>
#include <utility>

// The defaults mean no right at all, and the three Direito functions refuse whatever has Valido
// false. For an administrator LeDireitos leaves Designa, Emails and Categorias at their defaults,
// so those fields mean nothing unless Administrador is tested first.
struct TDireitosEmail {
    bool Valido = false;
    bool Administrador = false;
    bool Designa = false;
    TAcessos Emails, Categorias;
};

namespace {

const QString kGravar = QStringLiteral("Não foi possível gravar");

// A conexão da thread (a da sessão, dentro de um trabalho ou de um TEscopoSessao).
orm::Rest& Dados() {
    // Code that calls this outside roda must open a TEscopoSessao first, as the Pode functions and
    // ClienteDoItem do.
    return ModuloDados().Dados();
}

// A falha de uma gravação: "Não foi possível gravar: " com o motivo da conexão.
TResultado FalhaGravacao(const QString& Texto) {
    return TResultado::Falha(kGravar + QStringLiteral(": ") + Texto);
}

// Os direitos do usuário como o servidor os tem agora (usuário inativo ou ausente: nenhum), numa
// só consulta.

TResultadoDe<TDireitosEmail> LeDireitos(TSessaoCliente& Sessao) {
    // Two outcomes must stay apart: a query that fails returns a failure, while an inactive or
    // absent user returns a successful result whose Valido is false. comDireito shows the error
    // for the first and its own Aviso for the second.
    TDireitosEmail d;
    if (!Sessao.UsuarioAtivo)
        return d;
    // The left join keeps the row of a user who has no group; an inner join would make that user,
    // even an administrator, look absent. The values below are read by position, so the order of
    // the selected columns has to match the indexes 0 to 4.
    const auto r = Dados().readOnlyQuery(
        QStringLiteral("select u.Inativo, u.Administrador, g.ID, g.Emails_PodeDesignar, g.AcessaTelas from "
                       "%1 u left join %2 g on g.ID = u.IDGrupo where u.ID = ?")
            .arg(TSQLUsuarios::Def().tableName, TSQLGruposAcesso::Def().tableName),
        {Sessao.IDUsuario()});
    if (!r)
        return FalhaDoServidor(QStringLiteral("Não foi possível ler os direitos do usuário"),
                               Dados().lastErrorText());
    // The row count is tested first, so column 0 (Inativo) is read only when there is exactly one
    // row.
    if (r->rowCount() != 1 || r->value(0, 0).toBool())
        return d;
    d.Valido = true;
    d.Administrador = r->value(0, 1).toBool();
    // Without a group the joined g.ID is null and converts to 0, so the group columns aren't read
    // and the user keeps Valido with no specific right.
    if (!d.Administrador && r->value(0, 2).toLongLong() > 0) {
        d.Designa = r->value(0, 3).toBool();
        // Column 4 holds the access text of the whole group; it is parsed twice, once for each
        // screen these actions depend on.
        d.Emails = AcessosATelaDoTexto(r->value(0, 4).toString(), IDTelaEmails);
        d.Categorias = AcessosATelaDoTexto(r->value(0, 4).toString(), IDTelaCategorias);
    }
    return d;
}

bool DireitoApagar(const TDireitosEmail& d) {
    return d.Valido && (d.Administrador || d.Emails.contains(acApaga));
}
bool DireitoDesignar(const TDireitosEmail& d) {
    return d.Valido && (d.Administrador || d.Designa);
}
bool DireitoCategorias(const TDireitosEmail& d) {
    return d.Valido && (d.Administrador || d.Categorias.contains(acAcessa));
}

bool Pergunta(const QString& Texto, const QString& Titulo) {
    return Mensagem(Texto, Titulo, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void Informa(const QString& Texto) {
    Mensagem(Texto, QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
}

// Uma linha de histórico do usuário da sessão, com a sua ligação ao ticket, no lote.
void Historico(orm::Batch& Lote, qint64 IDUsuario, int Ticket, int Item, TTicketHistoricoTipo Tipo,
               const QString& Texto = QString(), int CaixaAnterior = 0, int CaixaNovo = 0,
               int UsuarioAnterior = 0, int UsuarioNovo = 0) {
    TSQLTicketsHistorico h;
    // IDUsuario comes in as a parameter because this runs inside jobs, with the ID captured before
    // the job started. The two pairs at the end default to 0 and are filled only by the changes
    // that have an old and a new value.
    MontaHistorico(h, Ticket, Item, Tipo, Texto, CaixaAnterior, CaixaNovo, UsuarioAnterior, UsuarioNovo);
    h.ID_Usuario = int(IDUsuario);
    AdicionaHistoricoNoLote(Lote, h);
}

} // namespace

// The position in this list is cast to TTicketItemPrioridade by DefinePrioridade. Changing the
// order here would therefore store another priority under the same caption.
QStringList LegendasPrioridade() {
    return {QStringLiteral("Normal"), QStringLiteral("Urgente"), QStringLiteral("Crítico")};
}

TAcoesEmail::TAcoesEmail(TSessaoCliente& Sessao) : sessao_(Sessao) {}

TAcoesEmail::~TAcoesEmail() = default;

void TAcoesEmail::UsaTrabalhos() {
    // A second call keeps the existing object; replacing it would destroy the one that may still
    // have jobs running.
    if (trabalhos_)
        return;
    trabalhos_ = std::make_unique<TTrabalhos>(sessao_);
    trabalhos_->Oque = kGravar;
}

template <class T>
void TAcoesEmail::roda(std::function<TResultadoDe<T>()> Trabalho,
                       std::function<void(TResultadoDe<T>)> Depois) {
    // A null trabalhos_ is what selects immediate execution, so by the time roda returns Depois
    // has already run. With trabalhos_ set, callers must not count on that, which is why the
    // lambdas hold copies instead of references to locals.
    RodaAcao<T>(trabalhos_.get(), sessao_, kGravar, std::move(Trabalho), std::move(Depois));
}

void TAcoesEmail::termina(const TResultadoAcaoEmail& R, const TAplica& Aplica) {
    // The result is stored before Aplica is called, and an empty Aplica is accepted, so a caller
    // who only wants the return value still gets it.
    ultimo_ = R;
    if (Aplica)
        Aplica(R);
}

void TAcoesEmail::comDireito(bool (*Direito)(const TDireitosEmail&), const QString& Aviso,
                             std::function<void()> Segue) {
    // The job captures a pointer to the session, not this. The session must outlive the jobs
    // started here.
    TSessaoCliente* sessao = &sessao_;
    roda<TDireitosEmail>([sessao] { return LeDireitos(*sessao); },
                         [Direito, Aviso, Segue = std::move(Segue)](TResultadoDe<TDireitosEmail> r) {
                             // On a failed read or a refused right the chain just ends: Segue
                             // isn't called, Aplica gets nothing, and ultimo_ keeps the empty
                             // value set when the action started.
                             if (!MostraResultado(r))
                                 return;
                             if (!Direito(r.Valor())) {
                                 Informa(Aviso);
                                 return;
                             }
                             // Segue runs in the continuation, not in the job, so it may open
                             // dialogs and start another roda.
                             Segue();
                         });
}

void TAcoesEmail::gravaLote(std::function<TResultadoAcaoEmail(orm::Batch&)> Monta,
                            std::function<void(const TResultadoAcaoEmail&)> Depois) {
    // Monta is called inside the job, possibly off the window's thread, so it must not touch
    // widgets or members. Depois runs back in the continuation and may do both.
    roda<TResultadoAcaoEmail>(
        [Monta = std::move(Monta)]() -> TResultadoDe<TResultadoAcaoEmail> {
            orm::Batch lote;
            TResultadoAcaoEmail r = Monta(lote);
            // An empty batch costs no request and still counts as success, so Depois is called. If
            // FechaCasos gets only rows with ID 0, for instance, nothing is added to the batch and
            // Aplica receives a result with Feito false.
            if (lote.empty())
                return r;
            // Um pedido, uma transação curta do servidor: tudo ou nada.
            if (!Dados().sendBatch(lote, nullptr))
                return FalhaGravacao(Dados().lastErrorText());
            return r;
        },
        [Depois = std::move(Depois)](TResultadoDe<TResultadoAcaoEmail> r) {
            if (MostraResultado(r))
                Depois(r.Valor());
        });
}

// ---------------------------------------------------------------------------------------------
// Direitos

bool TAcoesEmail::PodeApagar() {
    // This reads on the calling thread and waits for the answer, even after UsaTrabalhos. A failed
    // query counts as no right and shows no message; PodeDesignar and PodeCategorias behave the
    // same way.
    TEscopoSessao escopo(sessao_);
    const auto d = LeDireitos(sessao_);
    return d.Ok() && DireitoApagar(d.Valor());
}

bool TAcoesEmail::PodeDesignar() {
    TEscopoSessao escopo(sessao_);
    const auto d = LeDireitos(sessao_);
    return d.Ok() && DireitoDesignar(d.Valor());
}

bool TAcoesEmail::PodeCategorias() {
    TEscopoSessao escopo(sessao_);
    const auto d = LeDireitos(sessao_);
    return d.Ok() && DireitoCategorias(d.Valor());
}

// ---------------------------------------------------------------------------------------------
// Fechar Caso

TResultadoAcaoEmail TAcoesEmail::FechaCasos(const QList<TLinhaEmail>& Selecionadas, TAplica Aplica) {
    ultimo_ = {};
    // The empty selection is tested first, so the question isn't asked when there is nothing to
    // close.
    if (Selecionadas.isEmpty() ||
        !Pergunta(QStringLiteral("Deseja realmente dar este(s) caso(s) como encerrado(s)?"),
                  QStringLiteral("Atenção")))
        return {};
    const qint64 usuario = sessao_.IDUsuario();
    gravaLote(
        [Selecionadas, usuario](orm::Batch& lote) {
            TResultadoAcaoEmail r;
            // The rows go into the batch from last to first, and Saem doubles as the record of
            // those already handled. A selection of 5, 7, 5 adds item 5, then 7, and skips the
            // second 5, so each gets one update and one history entry and Saem is 5, 7.
            for (auto l = Selecionadas.crbegin(); l != Selecionadas.crend(); ++l) {
                if (l->ID <= 0 || r.Saem.contains(l->ID))
                    continue;
                TSQLTicketsItem i; // só o ID e os campos que a ação muda
                i.ID = l->ID;
                i.Localizacao = tilArquivo;
                i.FechadoManualmente = true;
                lote.update(i, {QStringLiteral("Localizacao"), QStringLiteral("FechadoManualmente")});
                Historico(lote, usuario, l->IDTicket, int(l->ID), thtFechouCaso);
                r.Saem << l->ID;
            }
            r.Feito = !r.Saem.isEmpty();
            return r;
        },
        [this, Aplica](const TResultadoAcaoEmail& r) { termina(r, Aplica); });
    // With trabalhos_ the write may still be under way here, so the return is empty and Aplica
    // carries the result. Without it termina has already filled ultimo_, or left it empty after a
    // failure. The other actions that return a TResultadoAcaoEmail end the same way.
    return trabalhos_ ? TResultadoAcaoEmail{} : ultimo_;
}

// ---------------------------------------------------------------------------------------------
// Apagar / Restaurar

TResultadoAcaoEmail TAcoesEmail::Apaga(TTipoPasta Pasta, const QList<TLinhaEmail>& Selecionadas,
                                       TAplica Aplica) {
    ultimo_ = {};
    // Spam has no delete action, so it leaves here and never reaches the default case of the
    // switch below.
    if (Selecionadas.isEmpty() || Pasta == TTipoPasta::Spam)
        return {};
    QList<qint64> itens;
    // Only the IDs are kept, because the service reads the current rows by itself.
    for (const TLinhaEmail& l : Selecionadas)
        if (l.ID > 0)
            itens << l.ID;
    // The right is checked before the folder is looked at, so restoring from Lixeira needs the
    // same right as deleting.
    comDireito(
        &DireitoApagar,
        QStringLiteral("Você não possui permissão para apagar e-mails. Contate o Administrador do Sistema!"),
        [this, Pasta, itens, Aplica] {
            QString nome;
            // The folder decides both the question and nome, the word that tells the service which
            // operation to perform. A folder without its own case is sent as "Caixa".
            switch (Pasta) {
            case TTipoPasta::Saida:
                if (!Pergunta(QStringLiteral("Deseja realmente apagar esta resposta ?"),
                              QStringLiteral("Atenção")))
                    return;
                nome = QStringLiteral("Saida");
                break;
            case TTipoPasta::Lixeira:
                if (!Pergunta(QStringLiteral("Deseja realmente restaurar este(s) e-mail(s)?"),
                              QStringLiteral("Confirme")))
                    return;
                nome = QStringLiteral("Lixeira");
                break;
            default:
                if (!Pergunta(QStringLiteral("Deseja realmente apagar este(s) caso(s) ?"),
                              QStringLiteral("Atenção")))
                    return;
                nome = QStringLiteral("Caixa");
                break;
            }
            // O resultado depende da linha como o servidor a tem agora: o serviço lê, confere o
            // direito e grava numa transação curta dele (um pedido).
            const qint64 usuario = sessao_.IDUsuario();
            using TMovidos = QList<std::pair<qint64, qint64>>;
            // Movidos travels beside the result because only the continuation needs it, to send
            // the messages; it isn't part of what Aplica receives.
            struct TApagados {
                TResultadoAcaoEmail R;
                TMovidos Movidos; // item, caixa
            };
            roda<TApagados>(
                [usuario, nome, itens]() -> TResultadoDe<TApagados> {
                    QJsonArray ids;
                    for (const qint64 id : itens)
                        ids.append(id);
                    const auto o = ChamaServico(QStringLiteral("ApagaItensEmail"),
                                                QJsonObject{{QStringLiteral("IDUsuario"), usuario},
                                                            {QStringLiteral("Pasta"), nome},
                                                            {QStringLiteral("Itens"), ids}},
                                                kGravar);
                    if (!o.Ok())
                        return TResultado(o);
                    TApagados a;
                    // A key absent from the answer reads as false or as an empty array, so it
                    // leaves Feito false or the list empty and raises no error.
                    a.R.Feito = o.Valor().value(QStringLiteral("Feito")).toBool();
                    // Saem is taken from the answer and not from itens, so a row the service
                    // doesn't report stays on the list.
                    for (const QJsonValue& v : o.Valor().value(QStringLiteral("Saem")).toArray())
                        a.R.Saem << v.toInteger();
                    for (const QJsonValue& v : o.Valor().value(QStringLiteral("Movidos")).toArray())
                        a.Movidos << std::make_pair(v.toObject().value(QStringLiteral("ID")).toInteger(),
                                                    v.toObject().value(QStringLiteral("Caixa")).toInteger());
                    return a;
                },
                [this, usuario, Aplica](TResultadoDe<TApagados> r) {
                    if (!MostraResultado(r))
                        return;
                    // Só depois de gravado: quem recebe lê o item como ficou.
                    for (const auto& [id, caixa] : std::as_const(r.Valor().Movidos))
                        EnviaMensagemInterna(QStringLiteral("ENVIOU_EMAIL_LIXEIRA"), QString::number(id),
                                             caixa, usuario, 0);
                    // This comes after the messages, so Aplica runs once they have been handed
                    // over. A pair of item 15 and box 3 has by then produced one
                    // ENVIOU_EMAIL_LIXEIRA with the text "15" and box 3.
                    termina(r.Valor().R, Aplica);
                });
        });
    return trabalhos_ ? TResultadoAcaoEmail{} : ultimo_;
}

// ---------------------------------------------------------------------------------------------
// Designar

TResultadoAcaoEmail TAcoesEmail::Designa(const TLinhaEmail& Focada, int IDPastaNaTela, TAplica Aplica) {
    ultimo_ = {};
    if (Focada.ID <= 0)
        return {};
    comDireito(
        &DireitoDesignar,
        QStringLiteral("Seu usuário não tem permissão para designar e-mails! Contate o Administrador do "
                       "Sistema!"),
        [this, Focada, IDPastaNaTela, Aplica] {
            // Without the hook there is no way to choose, so the action ends silently, just as it
            // does when the dialog is cancelled.
            if (!PedeDesignacao)
                return;
            const std::optional<TResultadoDesignacao> d = PedeDesignacao(Focada.IDCaixa, Focada.IDAtendente);
            if (!d)
                return;
            // Both comparisons use the current values returned by the dialog, not those of Focada.
            // The same pair goes into the history, so the test and the record agree.
            const bool mudaCaixa = d->CaixaNovo != d->CaixaAtual;
            const bool mudaUsuario = d->UsuarioNovo != d->UsuarioAtual;
            // A comment by itself is enough to go on; with no change and no comment there is
            // nothing to write.
            if (!mudaCaixa && !mudaUsuario && d->Comentario.isEmpty())
                return;
            const qint64 usuario = sessao_.IDUsuario();
            // The job needs its own copy, since d ends with this lambda and the job may run later.
            const TResultadoDesignacao escolha = *d;
            gravaLote(
                [Focada, IDPastaNaTela, escolha, usuario, mudaCaixa, mudaUsuario](orm::Batch& lote) {
                    // Só a caixa e o atendente do item e do ticket: o resto fica como o servidor tem.
                    QStringList campos;
                    // One list of field names serves both updates, so the item and the ticket must
                    // receive the same values under the same names. A field left out of campos
                    // keeps its default in these objects and isn't written.
                    TSQLTicketsItem i; // só o ID e os campos que a ação muda
                    i.ID = Focada.ID;
                    TSQLTickets t;
                    t.ID = Focada.IDTicket;
                    if (mudaCaixa) {
                        i.ID_Caixa = t.ID_Caixa = int(escolha.CaixaNovo);
                        campos << QStringLiteral("ID_Caixa");
                    }
                    if (mudaUsuario) {
                        i.ID_Atendente = t.ID_Atendente = int(escolha.UsuarioNovo);
                        campos << QStringLiteral("ID_Atendente");
                    }
                    if (!campos.isEmpty()) {
                        lote.update(i, campos);
                        // An item without a ticket still gets its own update.
                        if (t.ID > 0)
                            lote.update(t, campos);
                    }
                    // Each change gets its own history entry, so one confirmation can add up to
                    // three: box, attendant and comment. The zeros in the attendant entry fill the
                    // box pair, which comes first in the parameters.
                    if (mudaCaixa)
                        Historico(lote, usuario, Focada.IDTicket, int(Focada.ID), thtAlterouCaixa, QString(),
                                  int(escolha.CaixaAtual), int(escolha.CaixaNovo));
                    if (mudaUsuario)
                        Historico(lote, usuario, Focada.IDTicket, int(Focada.ID), thtDesignouPara, QString(),
                                  0, 0, int(escolha.UsuarioAtual), int(escolha.UsuarioNovo));
                    if (!escolha.Comentario.isEmpty())
                        Historico(lote, usuario, Focada.IDTicket, int(Focada.ID), thtAdicionouComentario,
                                  escolha.Comentario);
                    TResultadoAcaoEmail r;
                    r.Feito = true;
                    // A new box takes the row off the list. A new attendant alone does so only
                    // when the folder on screen is below DeslocamentoEntrada; from that value up
                    // the row stays and is returned updated. Going from attendant 4 to 9 in the
                    // same box thus gives either Saem with the item, or Mudaram and a row with
                    // IDAtendente 9. A comment alone fills neither list, though Feito is true.
                    if (mudaCaixa || (mudaUsuario && IDPastaNaTela < DeslocamentoEntrada)) {
                        r.Saem << Focada.ID;
                    } else if (mudaUsuario) {
                        TLinhaEmail l = Focada;
                        l.IDAtendente = int(escolha.UsuarioNovo);
                        // An attendant of 0 means nobody, so the name is cleared without a lookup.
                        // The lookup happens here, inside the job.
                        l.NomeAtendente = l.IDAtendente > 0 ? NomeUsuario(l.IDAtendente) : QString();
                        r.Mudaram << l.ID;
                        r.Linhas << l;
                    }
                    return r;
                },
                [this, Focada, escolha, usuario, mudaCaixa, mudaUsuario,
                 Aplica](const TResultadoAcaoEmail& r) {
                    // Só depois de gravado: quem recebe lê o item como ficou.
                    if (mudaCaixa || mudaUsuario)
                        EnviaMensagemInterna(
                            QStringLiteral("DESIGNOU_EMAIL"),
                            QStringLiteral("ID=%1;CaixaAtual=%2;CaixaNova=%3;UsuarioAtual=%4;UsuarioNovo=%5;")
                                .arg(Focada.ID)
                                .arg(escolha.CaixaAtual)
                                .arg(escolha.CaixaNovo)
                                .arg(escolha.UsuarioAtual)
                                .arg(escolha.UsuarioNovo),
                            0, usuario, 0);
                    // A comment alone gets here without a DESIGNOU_EMAIL message, because no box
                    // or attendant changed.
                    termina(r, Aplica);
                });
        });
    return trabalhos_ ? TResultadoAcaoEmail{} : ultimo_;
}

// ---------------------------------------------------------------------------------------------
// Comentários, prioridade, categorias

bool TAcoesEmail::Comenta(const TLinhaEmail& Focada, std::function<void(const QStringList&)> Comentarios) {
    feito_ = false;
    if (Focada.ID <= 0)
        return false;
    // The question comes before the job, and a cancelled or empty comment ends the action with
    // nothing sent.
    const std::optional<QString> texto = PerguntaComentario(Focada.ID, thtAdicionouComentario);
    if (!texto || texto->isEmpty())
        return false;
    const qint64 usuario = sessao_.IDUsuario();
    TSessaoCliente* sessao = &sessao_;
    // Saving and reading back share one job, so the list handed to Comentarios already includes
    // the new entry.
    roda<QStringList>(
        [sessao, Focada, usuario, texto]() -> TResultadoDe<QStringList> {
            orm::Batch lote;
            Historico(lote, usuario, Focada.IDTicket, int(Focada.ID), thtAdicionouComentario, *texto);
            if (!Dados().sendBatch(lote, nullptr))
                return FalhaGravacao(Dados().lastErrorText());
            // O painel mostra o novo comentário na hora.
            return CarregaComentarios(*sessao, Focada.ID);
        },
        [this, Comentarios](TResultadoDe<QStringList> r) {
            if (!MostraResultado(r))
                return;
            feito_ = true;
            if (Comentarios)
                Comentarios(r.Valor());
        });
    // With trabalhos_ this is false even if the write succeeds later; Comentarios is then the sign
    // that it was saved.
    return !trabalhos_ && feito_;
}

TResultadoAcaoEmail TAcoesEmail::DefinePrioridade(const QList<TLinhaEmail>& Selecionadas,
                                                  const QString& Legenda, TAplica Aplica) {
    ultimo_ = {};
    // A caption that isn't found gives a negative index, which must be refused before the cast to
    // the enumeration below.
    const int indice = IndiceNoArray(LegendasPrioridade(), 2, Legenda);
    if (indice < 0 || Selecionadas.isEmpty())
        return {};
    const auto prioridade = TTicketItemPrioridade(indice);
    gravaLote(
        [Selecionadas, prioridade](orm::Batch& lote) {
            TResultadoAcaoEmail r;
            for (const TLinhaEmail& l : Selecionadas) {
                if (l.ID <= 0)
                    continue;
                TSQLTicketsItem i; // só o ID e os campos que a ação muda
                i.ID = l.ID;
                i.Prioridade = prioridade;
                lote.update(i, {QStringLiteral("Prioridade")});
                // The returned row is a copy of the selected one with the new priority, so the
                // list can be refreshed without reading the item again. Its other values are those
                // the screen had.
                TLinhaEmail nova = l;
                nova.Prioridade = int(prioridade);
                r.Mudaram << l.ID;
                r.Linhas << nova;
            }
            r.Feito = !r.Linhas.isEmpty();
            return r;
        },
        [this, Aplica](const TResultadoAcaoEmail& r) { termina(r, Aplica); });
    return trabalhos_ ? TResultadoAcaoEmail{} : ultimo_;
}

TResultadoAcaoEmail TAcoesEmail::Categoriza(const TLinhaEmail* Focada, TAplica Aplica) {
    ultimo_ = {};
    // The row is copied because Focada is the caller's pointer and may no longer be valid when the
    // rights come back. An empty optional keeps the meaning of a null Focada.
    const std::optional<TLinhaEmail> linha = Focada ? std::optional<TLinhaEmail>(*Focada) : std::nullopt;
    comDireito(
        &DireitoCategorias,
        QStringLiteral("Seu usuário não tem permissão para acessar as categorias! Contate o Administrador do "
                       "Sistema!"),
        [this, linha, Aplica] {
            if (!PedeCategoria)
                return;
            const std::optional<qint64> categoria = PedeCategoria(linha ? linha->ID : 0);
            if (!categoria)
                return;
            TResultadoAcaoEmail r;
            r.Feito = true;
            // Nothing is written to the item here, as PedeCategoria has already done it; this only
            // prepares the row for the list. With no row the result carries just Feito and the
            // colours.
            if (linha && linha->ID > 0) {
                TLinhaEmail l = *linha;
                l.IDCategoria = int(*categoria);
                r.Mudaram << l.ID;
                r.Linhas << l;
            }
            // As cores podem ter mudado na janela: lidas de novo num trabalho.
            TSessaoCliente* sessao = &sessao_;
            // The continuation is mutable because it moves the colours into its own copy of r.
            roda<std::map<int, QColor>>([sessao] { return LeCategorias(*sessao); },
                                        [this, r, Aplica](TResultadoDe<std::map<int, QColor>> c) mutable {
                                            // Unlike the other actions, a failed read here doesn't
                                            // stop delivery: the error is shown and Aplica still
                                            // gets the result, with Categorias empty, since the
                                            // category was already stored.
                                            if (c.Ok())
                                                r.Categorias = std::move(c.Valor());
                                            else
                                                MostraResultado(c);
                                            termina(r, Aplica);
                                        });
        });
    return trabalhos_ ? TResultadoAcaoEmail{} : ultimo_;
}

// ---------------------------------------------------------------------------------------------
// Enviar Agora

bool TAcoesEmail::EnviaAgora(const TLinhaEmail& Focada, TFeito Feito) {
    feito_ = false;
    if (Focada.ID <= 0)
        return false;
    const qint64 id = Focada.ID, caixa = Focada.IDCaixa;
    // This runs after a successful job whether or not the status had to change, so an item already
    // in its normal state also triggers ENVIAR_EMAILS_AGORA.
    auto avisa = [this, id, caixa, Feito] {
        EnviaMensagemInterna(QStringLiteral("ENVIAR_EMAILS_AGORA"), QString::number(id), caixa, 0, 0);
        feito_ = true;
        if (Feito)
            Feito(true);
    };
    // Só um item com erro de SMTP (como o servidor o tem agora) volta ao normal: só o campo Status
    // é gravado, sem transação entre a leitura e a gravação.
    roda<bool>(
        [id]() -> TResultadoDe<bool> {
            TSQLTicketsItem i;
            // If the item can't be read the job fails, and no sending message goes out.
            if (!Dados().retrieve(i, id))
                return FalhaGravacao(Dados().lastErrorText());
            // Returning true here means there is nothing to repair, not that something was
            // written.
            if (i.Status != tisErroSMTP)
                return true;
            i.Status = tisNormal;
            orm::Batch lote;
            lote.update(i, {QStringLiteral("Status")});
            if (!Dados().sendBatch(lote, nullptr))
                return FalhaGravacao(Dados().lastErrorText());
            return true;
        },
        [avisa](TResultadoDe<bool> r) {
            if (MostraResultado(r))
                avisa();
        });
    return !trabalhos_ && feito_;
}

// ---------------------------------------------------------------------------------------------
// Cliente e tickets

namespace {

// O cliente do ticket (o do item quando o ticket não vem): 0 quando não há.
qint64 LeClienteDoItem(qint64 IDItem, qint64 IDTicket) {
    // A known ticket saves one read: with item 42 and ticket 7 the search starts at 7, while with
    // ticket 0 item 42 is read first to find its ID_Ticket. An item that can't be read gives 0,
    // the same as having no client.
    if (IDTicket <= 0) {
        TSQLTicketsItem i;
        if (IDItem <= 0 || !Dados().retrieve(i, IDItem))
            return 0;
        IDTicket = i.ID_Ticket;
    }
    if (IDTicket <= 0)
        return 0;
    const auto cliente = ClienteDoTicket(IDTicket);
    return cliente && cliente->ID > 0 ? cliente->ID : 0;
}

} // namespace

qint64 TAcoesEmail::ClienteDoItem(qint64 IDItem) {
    if (IDItem <= 0)
        return 0;
    TEscopoSessao escopo(sessao_);
    // Passing 0 as the ticket forces the item to be read, because only its ID is known here.
    return LeClienteDoItem(IDItem, 0);
}

void TAcoesEmail::ClienteDaLinha(const TLinhaEmail& Linha, std::function<void(qint64)> Aplica) {
    if (Linha.ID <= 0)
        return;
    const qint64 id = Linha.ID, ticket = Linha.IDTicket;
    roda<qint64>([id, ticket] { return TResultadoDe<qint64>(LeClienteDoItem(id, ticket)); },
                 [Aplica](TResultadoDe<qint64> r) {
                     // A result of 0 ends silently, so Aplica can rely on receiving an existing
                     // client's ID.
                     if (MostraResultado(r) && r.Valor() > 0 && Aplica)
                         Aplica(r.Valor());
                 });
}

bool TAcoesEmail::AcompanhaCliente(const TLinhaEmail& Focada, TFeito Feito) {
    feito_ = false;
    if (Focada.IDTicket <= 0)
        return false;
    // An ID of 0 stands for no client, which lets the job succeed and leaves the decision to the
    // continuation.
    struct TCliente {
        qint64 ID = 0;
        bool Acompanhar = false;
    };
    const qint64 ticket = Focada.IDTicket;
    roda<TCliente>(
        [ticket] {
            const auto c = ClienteDoTicket(ticket);
            TCliente r;
            if (c && c->ID > 0)
                r = TCliente{c->ID, c->Acompanhar};
            return TResultadoDe<TCliente>(r);
        },
        [this, Feito](TResultadoDe<TCliente> c) {
            // A ticket without a client ends the action with no message.
            if (!MostraResultado(c) || c.Valor().ID <= 0)
                return;
            // A client already being followed is only reported; feito_ stays false and Feito isn't
            // called, as when the user answers no.
            if (c.Valor().Acompanhar) {
                Informa(QStringLiteral("Esse cliente já está sendo acompanhado!"));
                return;
            }
            if (!Pergunta(QStringLiteral("Deseja acompanhar esse cliente?"), QStringLiteral("Confirme")))
                return;
            const qint64 id = c.Valor().ID;
            // The question sits between the read and the write, so this starts a second job from
            // the continuation of the first. Only the ID goes along, and the update is limited to
            // Acompanhar so the client's other fields aren't touched.
            gravaLote(
                [id](orm::Batch& lote) {
                    TSQLClientes cliente;
                    cliente.ID = id;
                    cliente.Acompanhar = true;
                    lote.update(cliente, {QStringLiteral("Acompanhar")});
                    TResultadoAcaoEmail r;
                    r.Feito = true;
                    return r;
                },
                [this, Feito](const TResultadoAcaoEmail&) {
                    feito_ = true;
                    if (Feito)
                        Feito(true);
                });
        });
    // Without trabalhos_ both jobs have finished by now and feito_ tells whether the client was
    // marked; with it, the news comes through Feito.
    return !trabalhos_ && feito_;
}
