/*
 * Carries out the e-mail screen's actions for HTTP requests, each registered by name in
 * RegistraAcoesEmail. A handler parses the JSON body, lets AutorDoPedido settle who is acting,
 * refuses bad input, and only then opens a transaction. Inside it the user, the rights and each
 * item are read again, so decisions rest on the current rows and not on what the client last saw.
 * Helpers signal failure by throwing TFalha, which abandons the transaction and becomes the reply.
 * Items that no longer qualify are skipped, and the reply lists tell the client which ones were
 * handled.
 */
#include "server/untAcoesEmail_Servidor.h"
#include "server/untSessaoUsuario.h"
#include "server/untTransacaoServico.h"

#include "common/untFuncoesSQL.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbListaNegra.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"

#include <QJsonArray>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include <QSet>

#include <functional>
#include <optional>
#include <stdexcept>

namespace {

// Screen number that PodeNaTelaEmails passes to AcessosATela; with another value it would check
// the group's rights on a different screen.
constexpr int IDTelaEmails = 1;

// Uma falha dentro da transação: a resposta que o pedido recebe (nada fica gravado).
struct TFalha {
    // Carrying the whole reply lets the throwing code choose the status (404, 409 or 500). The
    // type does not derive from std::exception, so only a handler for TFalha itself catches it.
    rest::Response Resposta;
};

// O corpo de um serviço na sua transação: uma TFalha volta como a sua resposta (a transação
// desfaz tudo); o sucesso confirma e responde com o objeto que o corpo devolve.
rest::Response NaTransacao(orm::Database& Banco, const std::function<QJsonObject()>& Corpo) {
    // The optional lets construction fail inside its own try, answered with 503, while the
    // transaction object outlives that block and stays open for the body.
    std::optional<TTransacaoServico> tr;
    try {
        tr.emplace(Banco);
    } catch (const std::exception& e) {
        return rest::Response::error(503, QString::fromUtf8(e.what()));
    }
    QJsonObject resposta;
    try {
        resposta = Corpo();
        // The commit is checked before the success reply is built, so a client is not told that
        // rows were changed when the commit failed.
        if (!tr->Confirma())
            return rest::Response::error(500, Banco.lastErrorText());
    } catch (const TFalha& f) {
        return f.Resposta;
    }
    return rest::Response::json(QJsonDocument(resposta).toJson(QJsonDocument::Compact));
}

// O usuário do pedido, ativo; lança 409 quando não existe ou está inativo.
void UsuarioAtivo(orm::Database& Banco, qint64 ID, const QString& Servico, TSQLUsuarios& U) {
    // An ID of zero or less is refused without touching the database. On success U stays filled,
    // and the callers use it for the permission checks and for the author's name in the history.
    if (ID <= 0 || !Banco.retrieve(U, ID) || U.ID != ID || U.Inativo)
        throw TFalha{
            rest::Response::error(409, Servico + QStringLiteral(": usuário inativo ou inexistente."))};
}

bool PodeNaTelaEmails(orm::Database& Banco, const TSQLUsuarios& U, TAcesso Acesso) {
    // An administrator passes without a group being read. Anyone else needs an existing group; a
    // user with IDGrupo 0 has no rights here.
    if (U.Administrador)
        return true;
    TSQLGruposAcesso g;
    return U.IDGrupo > 0 && Banco.retrieve(g, U.IDGrupo) && g.ID == U.IDGrupo &&
           g.AcessosATela(IDTelaEmails).contains(Acesso);
}

// Administrador ou o campo do grupo.
bool PodePeloGrupo(orm::Database& Banco, const TSQLUsuarios& U, bool TSQLGruposAcesso::*Campo) {
    if (U.Administrador)
        return true;
    TSQLGruposAcesso g;
    // Campo is a pointer to a bool member, so one check serves different rights:
    // LimpaLixeiraNoBanco passes Emails_PodeLimparLixeira and ApagaSPAMsNoBanco passes
    // Emails_PodeLimparSPAM. A group that can't be read counts as no permission.
    return U.IDGrupo > 0 && Banco.retrieve(g, U.IDGrupo) && g.ID == U.IDGrupo && g.*Campo;
}

// A caixa do item está entre as que o grupo do usuário vê (o administrador vê todas): um item de
// outra caixa é tratado como se não existisse.
// Só nas sessões de usuário: a conta do serviço é a dos programas do próprio servidor.
bool VeCaixa(orm::Database& Banco, const rest::Request& Pedido, const TSQLUsuarios& U, qint64 IDCaixa) {
    if (!Pedido.hostAccount || U.Administrador)
        return true;
    TSQLGruposAcesso g;
    if (U.IDGrupo <= 0 || !Banco.retrieve(g, U.IDGrupo) || g.ID != U.IDGrupo)
        return false;
    // The match is on the exact mailbox ID, so a group with an empty list sees no mailbox at all.
    // The group is read again on each call, that is, once per item in the loops below.
    const TCaixas caixas = g.AcessaCaixasArray();
    return std::find(caixas.begin(), caixas.end(), IDCaixa) != caixas.end();
}

// Counts rows and keeps a failed query apart from a count of zero. ApagaSPAMsNoBanco deletes a
// ticket or client when the count is 0, so a failure read as zero would delete records still in
// use.
qint64 Conta(orm::Database& Banco, const orm::TableDef& Tabela, const QString& Onde,
             const QVariantList& Valores) {
    const std::optional<qint64> n = Banco.count(Tabela, Onde, Valores);
    if (!n)
        throw TFalha{rest::Response::error(500, Banco.lastErrorText())};
    return *n;
}

// Turns a failed write into a TFalha with the database's error text. Since the throw leaves the
// whole body, earlier writes of the same request are abandoned too, not just the one that failed.
void Grava(orm::Database& Banco, bool Ok) {
    if (!Ok)
        throw TFalha{rest::Response::error(500, Banco.lastErrorText())};
}

// Grava a linha de histórico do usuário e a liga ao seu ticket.
void Historico(orm::Database& Banco, const TSQLUsuarios& U, const TSQLTicketsItem& Item,
               TTicketHistoricoTipo Tipo) {
    TSQLTicketsHistorico h;
    h.ID_Ticket = Item.ID_Ticket;
    h.ID_TicketItem = int(Item.ID);
    h.ID_Usuario = int(U.ID);
    h.Tipo = Tipo;
    h.Texto = TextoHistoricoDoAutor(Tipo, U.Nome);
    h.Criado_EM = orm::nowDayCount();
    // The new row's ID is needed for the link below, so the row is added first and its ID checked.
    const qint64 id = Banco.add(h, true, false);
    Grava(Banco, id > 0);
    // An item without a ticket still gets its history row; there is just nothing to link it to.
    if (Item.ID_Ticket > 0) {
        orm::Batch ligacao;
        TSQLTickets().AssociaNoLote(ligacao, QStringLiteral("Historico"), Item.ID_Ticket, id);
        Grava(Banco, Banco.sendBatch(ligacao, nullptr));
    }
}

// Reads a JSON array of IDs, keeping order and repetitions but dropping whatever is not a positive
// integer: [5, "7", 0, -3, 5] gives [5, 5]. A value that is not an array gives an empty list.
// Callers that must not treat an ID twice check for that themselves.
QList<qint64> IDsDe(const QJsonValue& V) {
    QList<qint64> ids;
    for (const QJsonValue& v : V.toArray())
        if (v.toInteger() > 0)
            ids << v.toInteger();
    return ids;
}

QJsonArray ArrayDe(const QList<qint64>& IDs) {
    QJsonArray a;
    for (const qint64 id : IDs)
        a.append(id);
    return a;
}

} // namespace

rest::Response ApagaItensEmailNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    const QString servico = QStringLiteral("ApagaItensEmail");
    // A body that is not a valid JSON object yields an empty one, so its fields read as 0, empty
    // text or empty lists and meet the checks below instead of raising an error.
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    rest::Response recusaAutor;
    const std::optional<qint64> autor =
        AutorDoPedido(Banco, Pedido, o.value(QStringLiteral("IDUsuario")).toInteger(), servico, &recusaAutor);
    // With no author, recusaAutor already holds the reply to send. From here on the code acts as
    // the ID that AutorDoPedido returned, not as the IDUsuario read from the body.
    if (!autor)
        return recusaAutor;
    const qint64 quem = *autor;
    const QString pasta = o.value(QStringLiteral("Pasta")).toString();
    const QList<qint64> itens = IDsDe(o.value(QStringLiteral("Itens")));
    // The three folder names are compared exactly, so "saida" is refused. This happens before the
    // transaction opens, so a malformed request doesn't hold one.
    if (quem <= 0 || (pasta != QLatin1String("Saida") && pasta != QLatin1String("Lixeira") &&
                      pasta != QLatin1String("Caixa")))
        return rest::Response::error(400, servico + QStringLiteral(": IDUsuario e Pasta são obrigatórios"));
    // Capturing by reference works because NaTransacao runs the body before it returns.
    return NaTransacao(Banco, [&]() -> QJsonObject {
        QList<qint64> saem;
        QJsonArray movidos;
        bool feito = false;
        TSQLUsuarios u;
        UsuarioAtivo(Banco, quem, servico, u);
        if (!PodeNaTelaEmails(Banco, u, acApaga))
            throw TFalha{rest::Response::error(409, servico + QStringLiteral(": Você não possui permissão "
                                                                             "para apagar e-mails. Contate o "
                                                                             "Administrador do Sistema!"))};
        if (pasta == QLatin1String("Saida")) {
            // Só a primeira resposta; enviada (ou movida) no meio, ela fica e só a linha sai.
            TSQLTicketsItem i;
            if (!itens.isEmpty()) {
                // The ID goes into Saem before the row is examined, so the client drops the line
                // in any case. With Itens [12, 13] and 12 already sent, the reply has Saem [12]
                // and Feito false, and 13 is not looked at.
                saem << itens.first();
                if (Banco.retrieve(i, itens.first()) && i.Localizacao == tilSaida &&
                    VeCaixa(Banco, Pedido, u, i.ID_Caixa)) {
                    Grava(Banco, Banco.remove(TSQLTicketsItem::Def(), i.ID));
                    feito = true;
                    // Uma resposta sem item respondido (e-mail novo) não mexe em nenhum outro item.
                    TSQLTicketsItem respondido;
                    // The reply's row is already removed, but i still holds its data in memory,
                    // including the parent ID. The history is written on the answered item, since
                    // that is the one that survives.
                    if (i.TicketItem_Pai > 0 && Banco.retrieve(respondido, i.TicketItem_Pai)) {
                        respondido.Localizacao = tilEntrada;
                        Grava(Banco, Banco.update(respondido));
                        Historico(Banco, u, respondido, thtFechouComResposta);
                    }
                }
            }
        } else {
            const bool restaura = pasta == QLatin1String("Lixeira");
            for (const qint64 id : itens) {
                TSQLTicketsItem i;
                // An item that doesn't exist or sits in a mailbox the user can't see is left out
                // of Saem as well, so the reply doesn't tell the two cases apart.
                if (!Banco.retrieve(i, id) || !VeCaixa(Banco, Pedido, u, i.ID_Caixa))
                    continue;
                saem << id;
                // Restaurado (ou já mandado para a lixeira) por outro agente no meio: só a linha sai.
                if (restaura != (i.Localizacao == tilLixeira))
                    continue;
                // Um rascunho volta aos rascunhos; o resto, à entrada.
                i.Localizacao = !restaura                    ? tilLixeira
                                : i.Definicao == tidRascunho ? tilRascunho
                                                             : tilEntrada;
                // The item is written before its history, and both belong to the same transaction,
                // so neither can remain without the other.
                Grava(Banco, Banco.update(i));
                Historico(Banco, u, i, restaura ? thtRestaurouLixeira : thtMandouLixeira);
                feito = true;
                // Only items sent to the trash are reported with their mailbox; restored ones
                // appear in Saem alone.
                if (!restaura)
                    movidos.append(
                        QJsonObject{{QStringLiteral("ID"), i.ID}, {QStringLiteral("Caixa"), i.ID_Caixa}});
            }
        }
        return QJsonObject{{QStringLiteral("Saem"), ArrayDe(saem)},
                           {QStringLiteral("Movidos"), movidos},
                           {QStringLiteral("Feito"), feito}};
    });
}

// ---------------------------------------------------------------------------------------------
// Limpar Lixeira

rest::Response LimpaLixeiraNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    const QString servico = QStringLiteral("LimpaLixeira");
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    rest::Response recusaAutor;
    const std::optional<qint64> autor =
        AutorDoPedido(Banco, Pedido, o.value(QStringLiteral("IDUsuario")).toInteger(), servico, &recusaAutor);
    if (!autor)
        return recusaAutor;
    const qint64 quem = *autor;
    const QList<qint64> itens = IDsDe(o.value(QStringLiteral("Itens")));
    if (quem <= 0)
        return rest::Response::error(400, servico + QStringLiteral(": IDUsuario é obrigatório"));
    // The permission is checked inside the transaction, after the user is read again, so a right
    // withdrawn since the screen was opened is already in force.
    return NaTransacao(Banco, [&]() -> QJsonObject {
        QList<qint64> apagados;
        TSQLUsuarios u;
        UsuarioAtivo(Banco, quem, servico, u);
        if (!PodePeloGrupo(Banco, u, &TSQLGruposAcesso::Emails_PodeLimparLixeira))
            throw TFalha{rest::Response::error(
                409, servico + QStringLiteral(": Seu usuário não tem permissão para limpar a Lixeira!"))};
        // Só o que ainda está na lixeira agora: um item restaurado por outro agente fica.
        for (const qint64 id : itens) {
            TSQLTicketsItem i;
            // The order of the tests matters: a repeated ID is skipped before any read, and
            // Localizacao and ID_Caixa are looked at only once the row has been loaded.
            if (apagados.contains(id) || !Banco.retrieve(i, id) || i.Localizacao != tilLixeira ||
                !VeCaixa(Banco, Pedido, u, i.ID_Caixa))
                continue;
            Grava(Banco, Banco.remove(TSQLTicketsItem::Def(), id));
            apagados << id;
        }
        // Items that were restored, missing or out of reach are simply absent from the list; they
        // don't turn the request into an error.
        return QJsonObject{{QStringLiteral("Apagados"), ArrayDe(apagados)}};
    });
}

// ---------------------------------------------------------------------------------------------
// Apagar SPAMs

rest::Response ApagaSPAMsNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    const QString servico = QStringLiteral("ApagaSPAMs");
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    rest::Response recusaAutor;
    const std::optional<qint64> autor =
        AutorDoPedido(Banco, Pedido, o.value(QStringLiteral("IDUsuario")).toInteger(), servico, &recusaAutor);
    if (!autor)
        return recusaAutor;
    const qint64 quem = *autor;
    if (quem <= 0)
        return rest::Response::error(400, servico + QStringLiteral(": IDUsuario é obrigatório"));
    return NaTransacao(Banco, [&]() -> QJsonObject {
        QList<qint64> apagados;
        TSQLUsuarios u;
        UsuarioAtivo(Banco, quem, servico, u);
        if (!PodePeloGrupo(Banco, u, &TSQLGruposAcesso::Emails_PodeLimparSPAM))
            throw TFalha{rest::Response::error(
                409,
                servico + QStringLiteral(": Seu usuário não tem permissão para limpar a Caixa de SPAMs!!"))};
        // Tickets and addresses are gathered without repetition while items are deleted and
        // handled afterwards. If items 1 and 2 of ticket 7 both go, the ticket is examined once,
        // when its final count is known.
        QList<qint64> tickets;
        QStringList enderecos;
        for (const QJsonValue& v : o.value(QStringLiteral("Itens")).toArray()) {
            // Each entry must be an object here. A bare number converts to an empty object, gives
            // ID 0 and is skipped by the next test.
            const qint64 id = v.toObject().value(QStringLiteral("ID")).toInteger();
            TSQLTicketsItem i;
            // Só o que ainda é SPAM agora: um item restaurado por outro agente fica.
            if (id <= 0 || apagados.contains(id) || !Banco.retrieve(i, id) || i.Definicao != tidSPAM ||
                i.Localizacao != tilSPAM || !VeCaixa(Banco, Pedido, u, i.ID_Caixa))
                continue;
            // As before, i keeps the deleted row's data in memory, and the ticket and sender below
            // are taken from it.
            Grava(Banco, Banco.remove(TSQLTicketsItem::Def(), id));
            apagados << id;
            // Items without a ticket add nothing to the clean-up list.
            if (i.ID_Ticket > 0 && !tickets.contains(i.ID_Ticket))
                tickets << i.ID_Ticket;
            // Numa sessão de usuário, o endereço vem do item, nunca do pedido.
            const QString e = Pedido.hostAccount ? EnderecoListaNegra(i.Cliente)
                                                 : v.toObject().value(QStringLiteral("Endereco")).toString();
            // An item without a usable address is still deleted; it just adds nothing to the
            // blacklist.
            if (!e.isEmpty() && !enderecos.contains(e))
                enderecos << e;
        }
        // Os remetentes na lista negra (uma vez cada).
        const double agora = orm::nowDayCount();
        for (const QString& e : std::as_const(enderecos)) {
            // The list above removes repetitions within the request; this query removes those
            // against addresses already stored, so sending the same sender again doesn't add a
            // second row.
            if (Conta(Banco, TSQLListaNegra::Def(), QStringLiteral("Email=?"), {e}) > 0)
                continue;
            TSQLListaNegra n;
            n.Email = e;
            n.IncluidoEm = agora;
            Grava(Banco, Banco.add(n, true, false) > 0);
        }
        // Os tickets que ficaram sem itens e, deles, os clientes que ficaram sem tickets.
        QList<qint64> clientes;
        for (const qint64 t : std::as_const(tickets)) {
            // Any remaining item keeps the ticket, whatever its folder or classification. The
            // count runs after the deletions in the same transaction and therefore no longer
            // includes them.
            if (Conta(Banco, TSQLTicketsItem::Def(), QStringLiteral("ID_Ticket=?"), {t}) > 0)
                continue;
            TSQLTickets ticket;
            if (!Banco.retrieve(ticket, t))
                continue;
            Grava(Banco, Banco.remove(TSQLTickets::Def(), t));
            // The client is noted only after its ticket is really removed, so a client whose
            // tickets were untouched is never considered for deletion.
            if (ticket.ID_Cliente > 0 && !clientes.contains(ticket.ID_Cliente))
                clientes << ticket.ID_Cliente;
        }
        // This must follow the ticket loop. If client 3 had tickets 7 and 8 and only 7 was
        // emptied, the count is 1 and the client stays; with both gone it is 0 and the client is
        // removed.
        for (const qint64 c : std::as_const(clientes))
            if (Conta(Banco, TSQLTickets::Def(), QStringLiteral("ID_Cliente=?"), {c}) == 0)
                Grava(Banco, Banco.remove(TSQLClientes::Def(), c));
        return QJsonObject{{QStringLiteral("Apagados"), ArrayDe(apagados)}};
    });
}

rest::Response MarcaSPAMNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    const QString servico = QStringLiteral("MarcaSPAM");
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    rest::Response recusaAutor;
    const std::optional<qint64> autor =
        AutorDoPedido(Banco, Pedido, o.value(QStringLiteral("IDUsuario")).toInteger(), servico, &recusaAutor);
    if (!autor)
        return recusaAutor;
    const qint64 quem = *autor;
    const QJsonValue desmarca = o.value(QStringLiteral("Desmarcar"));
    // Desmarcar has to be a JSON boolean. A missing field or the text "true" is refused, because
    // reading it as false would mark the items instead of unmarking them.
    if (quem <= 0 || !desmarca.isBool())
        return rest::Response::error(400,
                                     servico + QStringLiteral(": IDUsuario e Desmarcar são obrigatórios"));
    const bool desmarcar = desmarca.toBool();
    return NaTransacao(Banco, [&]() -> QJsonObject {
        // An ID ends up in at most one of these lists, and both are consulted so that a repeated
        // entry is not processed again.
        QList<qint64> feitos, recusados;
        TSQLUsuarios u;
        UsuarioAtivo(Banco, quem, servico, u);
        for (const QJsonValue& v : o.value(QStringLiteral("Itens")).toArray()) {
            const qint64 id = v.toObject().value(QStringLiteral("ID")).toInteger();
            TSQLTicketsItem i;
            // O verbo vale para todos: um item que já está no estado pedido fica como está.
            if (id <= 0 || feitos.contains(id) || recusados.contains(id) || !Banco.retrieve(i, id) ||
                (i.Definicao == tidSPAM) == !desmarcar || !VeCaixa(Banco, Pedido, u, i.ID_Caixa))
                continue;
            if (desmarcar) {
                i.Definicao = tidNormal;
                // Only an item in the SPAM folder moves to the inbox. One that was marked but lies
                // elsewhere, such as in the trash, loses the mark and keeps its place.
                if (i.Localizacao == tilSPAM)
                    i.Localizacao = tilEntrada;
                const QString e = Pedido.hostAccount
                                      ? EnderecoListaNegra(i.Cliente)
                                      : v.toObject().value(QStringLiteral("Endereco")).toString();
                if (!e.isEmpty()) {
                    // Rows are looked up by address and deleted by ID, so repeated entries for the
                    // same address all go. Finding none is not an error.
                    std::unique_ptr<orm::ResultTable> negra = Banco.select(
                        TSQLListaNegra::Def(), {QStringLiteral("ID")}, QStringLiteral("Email=?"), {e});
                    // A null result means the query failed. Grava throws in that case, so the loop
                    // below doesn't dereference a null pointer.
                    Grava(Banco, negra != nullptr);
                    for (int r = 0; r < negra->rowCount(); ++r)
                        Grava(Banco, Banco.remove(TSQLListaNegra::Def(), negra->value(r, 0).toLongLong()));
                }
            } else {
                // Um cliente que já recebeu respostas não vira SPAM.
                TSQLTickets t;
                // The client is taken from the ticket; it stays 0 when the item has no ticket or
                // the ticket can't be read.
                const qint64 cliente = i.ID_Ticket > 0 && Banco.retrieve(t, i.ID_Ticket) ? t.ID_Cliente : 0;
                // A single internal item with normal status and normal classification for this
                // client is enough to refuse. Only this item is refused: the loop goes on with the
                // others, and the ID is reported in Recusados.
                if (Conta(Banco, TSQLTicketsItem::Def(),
                          QStringLiteral("ID_Cliente=? and Criado_Por=? and Status=? and Definicao=?"),
                          {cliente, int(tioInterno), int(tisNormal), int(tidNormal)}) > 0) {
                    recusados << id;
                    continue;
                }
                // Marking changes only the classification. The item keeps its folder until
                // MoveSPAMsNoBanco puts it in the SPAM folder.
                i.Definicao = tidSPAM;
            }
            orm::Batch lote;
            // Naming the columns limits the write to these two, so other fields of the row are not
            // overwritten with the copy read above.
            lote.update(i, {QStringLiteral("Definicao"), QStringLiteral("Localizacao")});
            Grava(Banco, Banco.sendBatch(lote, nullptr));
            Historico(Banco, u, i, desmarcar ? thtDesmarcouSPAM : thtMarcouSPAM);
            feitos << id;
        }
        return QJsonObject{{QStringLiteral("Feitos"), ArrayDe(feitos)},
                           {QStringLiteral("Recusados"), ArrayDe(recusados)}};
    });
}

rest::Response MoveSPAMsNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    const QString servico = QStringLiteral("MoveSPAMs");
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    rest::Response recusaAutor;
    const std::optional<qint64> autor =
        AutorDoPedido(Banco, Pedido, o.value(QStringLiteral("IDUsuario")).toInteger(), servico, &recusaAutor);
    if (!autor)
        return recusaAutor;
    const qint64 quem = *autor;
    if (quem <= 0)
        return rest::Response::error(400, servico + QStringLiteral(": IDUsuario é obrigatório"));
    return NaTransacao(Banco, [&]() -> QJsonObject {
        QList<qint64> saem;
        QJsonArray movidos;
        TSQLUsuarios u;
        UsuarioAtivo(Banco, quem, servico, u);
        // The IDs come as plain numbers here, not as the objects that marking and deleting SPAM
        // expect.
        for (const qint64 id : IDsDe(o.value(QStringLiteral("Itens")))) {
            if (saem.contains(id))
                continue;
            TSQLTicketsItem i;
            if (!Banco.retrieve(i, id)) {
                saem << id; // já não existe: só sai da lista
                continue;
            }
            // Unlike a missing row, an item in a mailbox the user can't see is not reported, so
            // its line stays on the client's list.
            if (!VeCaixa(Banco, Pedido, u, i.ID_Caixa))
                continue;
            // Desmarcado por outro agente no meio: fica onde está.
            if (i.Definicao != tidSPAM)
                continue;
            // The current folder is not compared first: an item already in the SPAM folder is
            // written with the same value and reported like the others.
            i.Localizacao = tilSPAM;
            orm::Batch lote;
            lote.update(i, {QStringLiteral("Localizacao")});
            Grava(Banco, Banco.sendBatch(lote, nullptr));
            saem << id;
            // Movidos is a subset of Saem: if 5 was moved and 6 no longer exists, Saem is [5, 6]
            // and Movidos has only 5, with its mailbox.
            movidos.append(
                QJsonObject{{QStringLiteral("ID"), id}, {QStringLiteral("Caixa"), qint64(i.ID_Caixa)}});
        }
        return QJsonObject{{QStringLiteral("Saem"), ArrayDe(saem)}, {QStringLiteral("Movidos"), movidos}};
    });
}

// ---------------------------------------------------------------------------------------------
// Supervisão

rest::Response AuditaEmailNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    const QString servico = QStringLiteral("AuditaEmail");
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    rest::Response recusaAutor;
    const std::optional<qint64> autor =
        AutorDoPedido(Banco, Pedido, o.value(QStringLiteral("IDUsuario")).toInteger(), servico, &recusaAutor);
    if (!autor)
        return recusaAutor;
    const qint64 quem = *autor;
    const qint64 id = o.value(QStringLiteral("ID")).toInteger();
    const QString decisao = o.value(QStringLiteral("Decisao")).toString();
    const QString motivo = o.value(QStringLiteral("Motivo")).toString();
    // Only the two exact decision words pass, so the else branch further down can stand for
    // "Aceitar" without testing it again.
    if (quem <= 0 || id <= 0 || (decisao != QLatin1String("Rejeitar") && decisao != QLatin1String("Aceitar")))
        return rest::Response::error(400,
                                     servico + QStringLiteral(": IDUsuario, ID e Decisao são obrigatórios"));
    // The transaction is handled here and not through NaTransacao: the early answers below return
    // a normal reply without confirming, and nothing has been written by then.
    std::optional<TTransacaoServico> tr;
    try {
        tr.emplace(Banco);
    } catch (const std::exception& e) {
        return rest::Response::error(503, QString::fromUtf8(e.what()));
    }
    // Builds the reply for the three outcomes from the item's present state. For "SemDireito" the
    // item has not been loaded yet, so the other fields carry the values of a newly created
    // record.
    auto resposta = [](const QString& Resultado, const TSQLTicketsItem& I) {
        return rest::Response::json(
            QJsonDocument(QJsonObject{{QStringLiteral("Resultado"), Resultado},
                                      {QStringLiteral("Situacao"), int(I.SituacaoAuditoria)},
                                      {QStringLiteral("Caixa"), I.ID_Caixa},
                                      {QStringLiteral("Atendente"), I.ID_Atendente}})
                .toJson(QJsonDocument::Compact));
    };
    // Declared outside the try because the final reply, after the commit, still reads it.
    TSQLTicketsItem i;
    try {
        // O direito e a situação conferidos dentro da transação: de duas decisões ao mesmo tempo,
        // a segunda encontra o item já decidido.
        TSQLUsuarios u;
        // A missing right is answered as a result and not as a 409, so UsuarioAtivo is not used.
        // Only uaAuditor counts: being an administrator is not enough.
        if (!Banco.retrieve(u, quem) || u.ID != quem || u.Inativo || u.Auditoria != uaAuditor)
            return resposta(QStringLiteral("SemDireito"), i);
        if (!Banco.retrieve(i, id))
            throw TFalha{
                rest::Response::error(404, servico + QStringLiteral(": o item %1 não existe").arg(id))};
        // An item that left the outbox gets the same answer as one already decided, together with
        // its current state, so the client can refresh its line.
        if (i.SituacaoAuditoria != tisaPendente || i.Localizacao != tilSaida)
            return resposta(QStringLiteral("JaSupervisionado"), i);
        if (decisao == QLatin1String("Rejeitar")) {
            // Rejecting changes only the audit state; the item stays in the outbox with its Status
            // untouched.
            i.SituacaoAuditoria = tisaRejeitado;
            Grava(Banco, Banco.update(i));
            TSQLTicketsHistorico h;
            h.ID_Ticket = i.ID_Ticket;
            h.ID_TicketItem = int(i.ID);
            h.ID_Usuario = int(u.ID);
            h.Tipo = thtRejeitouEmail;
            // A given reason replaces the standard text entirely, so the author's name is not in
            // it; the author is still identified by ID_Usuario. With no reason, the standard text
            // with the name is used.
            h.Texto = motivo.isEmpty() ? TextoHistoricoDoAutor(thtRejeitouEmail, u.Nome) : motivo;
            h.Criado_EM = orm::nowDayCount();
            const qint64 hid = Banco.add(h, true, false);
            Grava(Banco, hid > 0);
            if (i.ID_Ticket > 0) {
                orm::Batch ligacao;
                TSQLTickets().AssociaNoLote(ligacao, QStringLiteral("Historico"), i.ID_Ticket, hid);
                Grava(Banco, Banco.sendBatch(ligacao, nullptr));
            }
        } else {
            i.SituacaoAuditoria = tisaLiberado;
            // Accepting also sets Status back to normal and, unlike rejecting, writes no history
            // row.
            i.Status = tisNormal;
            Grava(Banco, Banco.update(i));
        }
        // "Feito" is answered only after this commit succeeds; if it fails, the client gets the
        // error and not the decision held in memory.
        if (!tr->Confirma())
            return rest::Response::error(500, Banco.lastErrorText());
    } catch (const TFalha& f) {
        return f.Resposta;
    }
    return resposta(QStringLiteral("Feito"), i);
}

// The handlers keep a pointer to Banco, not a copy, so the database must outlive the server's use
// of them. The names registered are the ones clients call, so renaming one breaks its callers.
void RegistraAcoesEmail(rest::Server& Servidor, orm::Database& Banco) {
    orm::Database* banco = &Banco;
    Servidor.registerMethod(QStringLiteral("ApagaItensEmail"),
                            [banco](const rest::Request& r) { return ApagaItensEmailNoBanco(*banco, r); });
    Servidor.registerMethod(QStringLiteral("LimpaLixeira"),
                            [banco](const rest::Request& r) { return LimpaLixeiraNoBanco(*banco, r); });
    Servidor.registerMethod(QStringLiteral("ApagaSPAMs"),
                            [banco](const rest::Request& r) { return ApagaSPAMsNoBanco(*banco, r); });
    Servidor.registerMethod(QStringLiteral("MarcaSPAM"),
                            [banco](const rest::Request& r) { return MarcaSPAMNoBanco(*banco, r); });
    Servidor.registerMethod(QStringLiteral("MoveSPAMs"),
                            [banco](const rest::Request& r) { return MoveSPAMsNoBanco(*banco, r); });
    Servidor.registerMethod(QStringLiteral("AuditaEmail"),
                            [banco](const rest::Request& r) { return AuditaEmailNoBanco(*banco, r); });
}
