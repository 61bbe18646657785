/*
 * Handles two service requests that must store several dependent rows as one unit: a case with its
 * item and history, and a client with its addresses and phone. Each handler parses the JSON before
 * opening a transaction, so bad input costs no database work. Rows then go in through TCriados,
 * parents first, because each child needs the ID its parent has just received. A refused write is
 * thrown as TRecusa carrying the finished reply, and leaving without Confirma undoes everything.
 */
#include "server/untCasosServidor.h"
#include "server/untSessaoUsuario.h"
#include "server/untTransacaoServico.h"

#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"
#include "model/dbTickets.h"
#include "platform/rest/Wire.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

// A recusa do banco no meio da gravação: a transação é desfeita pelo destrutor.
struct TRecusa {
    // Complete reply, built where the write failed while lastErrorText still describes that
    // failure; the handlers return it unchanged.
    rest::Response resposta;
};

// As linhas criadas, para a resposta.
class TCriados {
public:
    TCriados(orm::Database& Banco, const QString& Servico) : banco_(Banco), servico_(Servico) {}
    qint64 Insere(orm::Record& Registro) {
        // An ID of zero or less means the row was refused. Throwing here lets callers chain
        // inserts without testing each one, and the callers then read the new ID from the record
        // itself.
        const qint64 id = banco_.add(Registro, true, false);
        if (id <= 0)
            throw TRecusa{
                rest::Response::error(500, QStringLiteral("%1: %2").arg(servico_, banco_.lastErrorText()))};
        // Appended only after a successful insert, so the list keeps creation order and a parent
        // precedes the rows that point to it.
        criados_.append(QJsonObject{{QStringLiteral("Tabela"), Registro.tableDef().tableName},
                                    {QStringLiteral("ID"), id}});
        return id;
    }
    // Changes a row already inserted through Insere, so it adds nothing to the list; listing it
    // again would give the same ID twice.
    void Salva(const orm::Record& Registro) {
        if (!banco_.update(Registro))
            throw TRecusa{
                rest::Response::error(500, QStringLiteral("%1: %2").arg(servico_, banco_.lastErrorText()))};
    }
    void Associa(const TSQLRecordBase& Mestre, const QString& Campo, qint64 IdMestre, qint64 IdDetalhe) {
        // The batch serves only to let the master describe its link rows. They are inserted one by
        // one through Insere, so they join the current transaction, appear in the list and throw
        // on refusal like other rows.
        orm::Batch lote;
        Mestre.AssociaNoLote(lote, Campo, IdMestre, IdDetalhe);
        for (const orm::Batch::Op& op : lote.ops()) {
            std::unique_ptr<orm::Record> linha = orm::Batch::materialize(op);
            Insere(*linha);
        }
    }
    const QJsonArray& Lista() const { return criados_; }

private:
    orm::Database& banco_;
    QString servico_;
    QJsonArray criados_;
};

// Lê o objeto do campo num registro; falso quando falta ou é inválido.
bool LeRegistro(const QJsonObject& Pedido, const QString& Campo, orm::Record& Registro, QString* Erro) {
    // A missing field, a null and an array all fail the same isObject test, and Erro then names
    // the field.
    const QJsonValue v = Pedido.value(Campo);
    if (!v.isObject()) {
        *Erro = QStringLiteral("%1 é obrigatório").arg(Campo);
        return false;
    }
    if (!rest::recordFromJson(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact), Registro, Erro))
        return false;
    // Runs after the JSON is read, so an ID sent by the client, say 12, is dropped before the
    // insert.
    Registro.ID = 0; // as linhas são sempre novas
    return true;
}

} // namespace

rest::Response GravaNovoCasoNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    const QString servico = QStringLiteral("GravaNovoCaso");
    // A body that is not valid JSON becomes an empty object, so it ends in the 400 below as
    // missing fields.
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    // Zero, which is also the result for a missing or non-numeric value, selects a new case. Above
    // zero, "Ticket" is not even read, because the stored row fills the record instead.
    const qint64 idTicket = o.value(QStringLiteral("IDTicket")).toInteger();
    TSQLTickets ticket;
    TSQLTicketsItem item;
    TSQLTicketsHistorico historico;
    QString erro;
    if ((idTicket <= 0 && !LeRegistro(o, QStringLiteral("Ticket"), ticket, &erro)) ||
        !LeRegistro(o, QStringLiteral("Item"), item, &erro) ||
        !LeRegistro(o, QStringLiteral("Historico"), historico, &erro))
        return rest::Response::error(400, QStringLiteral("%1: %2").arg(servico, erro));
    std::optional<TTransacaoServico> tr;
    try {
        // The constructor reports failure by exception; nothing has been written yet, hence 503
        // rather than 500.
        tr.emplace(Banco);
    } catch (const std::exception& e) {
        return rest::Response::error(503, QString::fromUtf8(e.what()));
    }
    TCriados criados(Banco, servico);
    try {
        if (idTicket > 0) {
            // Desdobramento: o caso fica como está (Atualizado_EM incluído).
            if (!Banco.retrieve(ticket, idTicket))
                return rest::Response::error(
                    404, QStringLiteral("%1: o caso %2 não foi encontrado.").arg(servico).arg(idTicket));
        } else {
            TSQLClientes cliente;
            // A ticket whose ID_Cliente is zero skips this check and is accepted without a client;
            // only a given client must exist.
            if (ticket.ID_Cliente > 0 && !Banco.retrieve(cliente, ticket.ID_Cliente))
                return rest::Response::error(
                    409, QStringLiteral("%1: o cliente %2 não existe.").arg(servico).arg(ticket.ID_Cliente));
            // O protocolo definitivo sai do ID: antes dele, um temporário que nunca fica gravado.
            ticket.Protocolo = QStringLiteral("TMP_%1").arg(QDateTime::currentMSecsSinceEpoch());
            // The insert has to come first because it fills ticket.ID, from which GeraProtocolo
            // works; Salva then replaces the temporary value inside the same transaction.
            criados.Insere(ticket);
            ticket.Protocolo = GeraProtocolo(ticket.ID);
            criados.Salva(ticket);
        }
        // O item é do cliente do caso (como o banco o tem), e só responde a um item do mesmo caso.
        item.ID_Cliente = ticket.ID_Cliente;
        // Zero or less means the item answers no other. On a new case the ticket is already
        // inserted here, so a parent from another case returns 409 and the unconfirmed transaction
        // takes the ticket back.
        if (item.TicketItem_Pai > 0) {
            TSQLTicketsItem pai;
            if (!Banco.retrieve(pai, item.TicketItem_Pai) || pai.ID_Ticket != ticket.ID)
                return rest::Response::error(
                    409,
                    QStringLiteral("%1: o item %2 não é deste caso.").arg(servico).arg(item.TicketItem_Pai));
        }
        // These fields overwrite whatever the request carried, so the item cannot disagree with
        // its case. The protocol is copied only now, once the ticket holds the final one.
        item.ID_Ticket = int(ticket.ID);
        item.ID_Atendente = ticket.ID_Atendente;
        item.ID_Caixa = ticket.ID_Caixa;
        item.SetProtocolo(ticket.Protocolo);
        // The item goes in before its link and before the history, since both need item.ID.
        criados.Insere(item);
        criados.Associa(ticket, QStringLiteral("Itens"), ticket.ID, item.ID);
        historico.ID_Ticket = int(ticket.ID);
        historico.ID_TicketItem = int(item.ID);
        // Without a host account, the ID_Usuario sent in "Historico" is kept as it came.
        if (Pedido.hostAccount) // o autor é o usuário da sessão
            historico.ID_Usuario = int(IDUsuarioDaSessao(Banco, Pedido));
        criados.Insere(historico);
        criados.Associa(ticket, QStringLiteral("Historico"), ticket.ID, historico.ID);
        // Until this succeeds no row is final; a false result is answered as an error and the IDs
        // already collected are not sent.
        if (!tr->Confirma())
            return rest::Response::error(500, QStringLiteral("%1: %2").arg(servico, Banco.lastErrorText()));
    } catch (const TRecusa& r) {
        return r.resposta;
    } catch (const std::exception& e) {
        return rest::Response::error(500, QStringLiteral("%1: %2").arg(servico, QString::fromUtf8(e.what())));
    }
    return rest::Response::json(QJsonDocument(QJsonObject{{QStringLiteral("IDTicket"), ticket.ID},
                                                          {QStringLiteral("IDItem"), item.ID},
                                                          {QStringLiteral("Protocolo"), ticket.Protocolo},
                                                          {QStringLiteral("Criados"), criados.Lista()}})
                                    .toJson(QJsonDocument::Compact));
}

rest::Response GravaNovoClienteNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    const QString servico = QStringLiteral("GravaNovoCliente");
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    TSQLClientes cliente;
    QString erro;
    if (!LeRegistro(o, QStringLiteral("Cliente"), cliente, &erro))
        return rest::Response::error(400, QStringLiteral("%1: %2").arg(servico, erro));
    // Entries are trimmed and blank or non-text ones dropped: of " a ", "" and "b", the list keeps
    // "a" and "b". Repeated addresses are not merged, so each gets its own row.
    QStringList emails;
    for (const QJsonValue v : o.value(QStringLiteral("Emails")).toArray())
        if (!v.toString().trimmed().isEmpty())
            emails << v.toString().trimmed();
    if (cliente.Nome.trimmed().isEmpty() || emails.isEmpty())
        return rest::Response::error(400, QStringLiteral("%1: Nome e E-mails são obrigatórios").arg(servico));
    const QString telefone = o.value(QStringLiteral("Telefone")).toString().trimmed();
    std::optional<TTransacaoServico> tr;
    try {
        tr.emplace(Banco);
    } catch (const std::exception& e) {
        return rest::Response::error(503, QString::fromUtf8(e.what()));
    }
    TCriados criados(Banco, servico);
    try {
        // The client goes first because addresses, links and phone all carry its new ID.
        criados.Insere(cliente);
        for (const QString& e : emails) {
            TSQLClientesEmails email;
            email.ID_Cliente = int(cliente.ID);
            email.Email = e;
            criados.Insere(email);
            criados.Associa(cliente, QStringLiteral("Emails"), cliente.ID, email.ID);
        }
        // The phone belongs to the client through IDCliente alone; unlike the addresses, no link
        // row is made for it.
        if (!telefone.isEmpty()) {
            TSQLClientesFones fone;
            fone.IDCliente = int(cliente.ID);
            fone.Numero = telefone;
            criados.Insere(fone);
        }
        if (!tr->Confirma())
            return rest::Response::error(500, QStringLiteral("%1: %2").arg(servico, Banco.lastErrorText()));
    } catch (const TRecusa& r) {
        return r.resposta;
    }
    return rest::Response::json(
        QJsonDocument(QJsonObject{{QStringLiteral("ID"), cliente.ID}}).toJson(QJsonDocument::Compact));
}
