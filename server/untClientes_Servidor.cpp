/*
 * Merges two clients into one and saves edits to a client's address list, each inside a single
 * transaction. Both handlers check the shape of the request first, open the transaction, and only
 * then read the rows they depend on, so checks and writes belong to the same unit. Every early
 * return after that point leaves without Confirma, which abandons the work done so far. Both add
 * addresses through InsereEmail, which keeps an address and its link to the client together.
 */
#include "server/untClientes_Servidor.h"
#include "server/untSessaoUsuario.h"
#include "server/untTransacaoServico.h"

#include "model/dbClientes.h"
#include "model/dbTarefas.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <optional>

namespace {

// Puts the service name before the text, giving for example "MesclaClientes: ..." with the chosen
// status.
rest::Response Falha(const QString& Servico, int Status, const QString& Texto) {
    return rest::Response::error(Status, Servico + QStringLiteral(": ") + Texto);
}

// Um usuário que existe e está ativo: a mescla é de todo atendente que abre a tela de tickets ou o
// cadastro de clientes (nenhum direito a mais é pedido).
bool PodeMesclar(orm::Database& Banco, qint64 IDUsuario) {
    // The ID test comes first so that zero or a negative value never reaches the database; an
    // unknown user is refused just like an inactive one.
    TSQLUsuarios u;
    return IDUsuario > 0 && Banco.retrieve(u, IDUsuario) && !u.Inativo;
}

// Um endereço novo do cliente com a sua ligação; o ID novo, ou 0 na falha.
qint64 InsereEmail(orm::Database& Banco, qint64 IDCliente, const QString& Email) {
    // Writes two rows and opens no transaction of its own. If the link fails, the address row is
    // already in, so the caller must give up its transaction when it gets 0.
    TSQLClientesEmails e;
    e.ID_Cliente = int(IDCliente);
    e.Email = Email;
    if (Banco.add(e, true, false) <= 0)
        return 0;
    // The link runs from client (Source) to address (Dest), and can be built only after the first
    // add has filled e.ID.
    TSQLClientesEmailsPivot p;
    p.Source = IDCliente;
    p.Dest = e.ID;
    if (Banco.add(p, true, false) <= 0)
        return 0;
    return e.ID;
}

} // namespace

rest::Response MesclaClientesNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    const QString servico = QStringLiteral("MesclaClientes");
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    const qint64 c1 = o.value(QStringLiteral("Cliente1")).toInteger();
    const qint64 c2 = o.value(QStringLiteral("Cliente2")).toInteger();
    rest::Response recusaAutor;
    // When no author can be settled, the reply to send has been placed in recusaAutor, so it is
    // returned as it stands.
    const std::optional<qint64> autor =
        AutorDoPedido(Banco, Pedido, o.value(QStringLiteral("IDUsuario")).toInteger(), servico, &recusaAutor);
    if (!autor)
        return recusaAutor;
    const qint64 quem = *autor;
    // An absent name keeps the one client 1 has, a string replaces it, and another type such as
    // null or a number is refused with 400. RazaoSocial follows the same rule.
    const QJsonValue nome = o.value(QStringLiteral("Nome"));
    const QJsonValue razao = o.value(QStringLiteral("RazaoSocial"));
    if (c1 <= 0 || c2 <= 0 || quem <= 0 || (!nome.isUndefined() && !nome.isString()) ||
        (!razao.isUndefined() && !razao.isString()))
        return Falha(servico, 400, QStringLiteral("Cliente1, Cliente2 e IDUsuario são obrigatórios"));
    // With equal IDs the last step would delete the very client that is meant to remain.
    if (c1 == c2)
        return Falha(servico, 400, QStringLiteral("É necessário selecionar dois clientes diferentes!"));

    std::optional<TTransacaoServico> tr;
    try {
        tr.emplace(Banco);
    } catch (const std::exception& e) {
        return rest::Response::error(503, QString::fromUtf8(e.what()));
    }
    // Checked inside the transaction, before the first write.
    if (!PodeMesclar(Banco, quem))
        return Falha(servico, 409, QStringLiteral("Seu usuário não tem permissão para mesclar clientes!"));
    TSQLClientes cliente1, cliente2;
    if (!Banco.retrieve(cliente1, c1))
        return Falha(servico, 404, QStringLiteral("o cliente %1 não existe mais").arg(c1));
    if (!Banco.retrieve(cliente2, c2))
        return Falha(servico, 404, QStringLiteral("o cliente %1 não existe mais").arg(c2));
    // Reads the error text when called, not here, so it has to be called right after the operation
    // that failed.
    const auto recusa = [&] { return Falha(servico, 500, Banco.lastErrorText()); };

    // 1. Os itens dos tickets do cliente 2 (antes que os tickets mudem), os tickets, os telefones e
    // as tarefas passam ao cliente 1.
    const QVariantList ids{c1, c2};
    // The same pair serves all four updates: the first mark is the new owner, the second the old
    // one. With clients 7 and 9, rows of 9 become rows of 7. Items are found through their
    // tickets, so if tickets moved first the subquery for 9 would find none. The || chain stops at
    // the first failure. Phones and tasks name the column IDCliente, without the underscore.
    if (!Banco.execute(QStringLiteral("update %1 set ID_Cliente=? where ID_Ticket in "
                                      "(select ID from %2 where ID_Cliente=?)")
                           .arg(TSQLTicketsItem::Def().tableName, TSQLTickets::Def().tableName),
                       ids) ||
        !Banco.execute(
            QStringLiteral("update %1 set ID_Cliente=? where ID_Cliente=?").arg(TSQLTickets::Def().tableName),
            ids) ||
        !Banco.execute(QStringLiteral("update %1 set IDCliente=? where IDCliente=?")
                           .arg(TSQLClientesFones::Def().tableName),
                       ids) ||
        !Banco.execute(
            QStringLiteral("update %1 set IDCliente=? where IDCliente=?").arg(TSQLTarefas::Def().tableName),
            ids))
        return recusa();

    // 2. Os endereços do cliente 2 que o 1 não tem.
    auto e1 = Banco.select(TSQLClientesEmails::Def(), {QStringLiteral("Email")},
                           QStringLiteral("ID_Cliente=?"), {c1});
    // Ordering by ID makes the oldest spelling win when client 2 holds the same address twice.
    auto e2 = Banco.select(TSQLClientesEmails::Def(), {QStringLiteral("Email")},
                           QStringLiteral("ID_Cliente=? order by ID"), {c2});
    if (!e1 || !e2)
        return recusa();
    // Holds addresses trimmed and in lower case, for comparison only. Column 0 of each result is
    // the ID, so the address is in column 1.
    QSet<QString> tem;
    for (int r = 0; r < e1->rowCount(); ++r)
        tem.insert(e1->value(r, 1).toString().trimmed().toLower());
    for (int r = 0; r < e2->rowCount(); ++r) {
        // If client 1 has "A" and client 2 has " a ", "B" and "b", only "B" is copied: " a "
        // matches the existing key, and "b" matches the key added for "B". The copy keeps its
        // original case.
        const QString email = e2->value(r, 1).toString().trimmed();
        if (email.isEmpty() || tem.contains(email.toLower()))
            continue;
        tem.insert(email.toLower());
        if (InsereEmail(Banco, c1, email) <= 0)
            return recusa();
    }

    // 3. O nome e a razão social escolhidos.
    if (nome.isString())
        cliente1.Nome = nome.toString();
    if (razao.isString())
        cliente1.RazaoSocial = razao.toString();
    // Skipped when neither name was chosen, as client 1's own row then has nothing to change.
    if ((nome.isString() || razao.isString()) && !Banco.update(cliente1))
        return recusa();

    // 4. O cliente 2 sai (o gatilho apaga os endereços dele e as ligações).
    if (!Banco.remove(TSQLClientes::Def(), c2))
        return recusa();
    if (!tr->Confirma())
        return recusa();
    return rest::Response::json(
        QJsonDocument(QJsonObject{{QStringLiteral("Cliente"), c1}}).toJson(QJsonDocument::Compact));
}

rest::Response GravaEmailsClienteNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    const QString servico = QStringLiteral("GravaEmailsCliente");
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    const qint64 cliente = o.value(QStringLiteral("IDCliente")).toInteger();
    const QJsonValue linhas = o.value(QStringLiteral("Linhas"));
    const QJsonValue excluidos = o.value(QStringLiteral("Excluidos"));
    // "Excluidos" may be left out, but if present it must be an array; "Linhas" may be empty,
    // which allows a request that only deletes.
    if (cliente <= 0 || !linhas.isArray() || (!excluidos.isUndefined() && !excluidos.isArray()))
        return Falha(servico, 400, QStringLiteral("IDCliente e Linhas são obrigatórios"));
    // All lines are checked before the transaction opens. Only Email is tested: a line without a
    // usable ID is read as 0 and treated as new.
    for (const QJsonValue& l : linhas.toArray())
        if (!l.isObject() || !l.toObject().value(QStringLiteral("Email")).isString())
            return Falha(servico, 400, QStringLiteral("cada linha tem ID e Email"));

    std::optional<TTransacaoServico> tr;
    try {
        tr.emplace(Banco);
    } catch (const std::exception& e) {
        return rest::Response::error(503, QString::fromUtf8(e.what()));
    }
    const auto recusa = [&] { return Falha(servico, 500, Banco.lastErrorText()); };
    TSQLClientes c;
    if (!Banco.retrieve(c, cliente))
        return Falha(servico, 404, QStringLiteral("o cliente %1 não existe mais").arg(cliente));

    // Receives one ID per line in the order of "Linhas", so the client can match them by position:
    // lines with IDs 0 and 12 return, say, 40 and 12.
    QJsonArray novos;
    for (const QJsonValue& v : linhas.toArray()) {
        const QJsonObject l = v.toObject();
        const qint64 id = l.value(QStringLiteral("ID")).toInteger();
        const QString email = l.value(QStringLiteral("Email")).toString();
        if (id <= 0) {
            const qint64 novo = InsereEmail(Banco, cliente, email);
            if (novo <= 0)
                return recusa();
            novos.append(novo);
            continue;
        }
        TSQLClientesEmails e;
        if (!Banco.retrieve(e, id))
            return Falha(servico, 404, QStringLiteral("o endereço %1 não existe mais").arg(id));
        // Ownership is checked against the stored row, not the request; a mismatch also abandons
        // the lines already saved in this loop.
        if (e.ID_Cliente != cliente)
            return Falha(servico, 409, QStringLiteral("o endereço %1 não é deste cliente").arg(id));
        e.Email = email;
        if (!Banco.update(e))
            return recusa();
        novos.append(id);
    }
    // Deletions run after the lines, so an address named in both lists is updated and then
    // removed. When "Excluidos" is absent the array is empty and nothing happens.
    for (const QJsonValue& v : excluidos.toArray()) {
        const qint64 id = v.toInteger();
        if (id <= 0)
            continue;
        TSQLClientesEmails e;
        // A row already gone counts as deleted, so repeating an ID in the list does no harm.
        if (!Banco.retrieve(e, id))
            continue; // já saiu
        if (e.ID_Cliente != cliente)
            return Falha(servico, 409, QStringLiteral("o endereço %1 não é deste cliente").arg(id));
        // O endereço sai com a sua ligação ao cliente.
        auto ligacoes = Banco.select(TSQLClientesEmailsPivot::Def(), {}, QStringLiteral("Dest=?"), {id});
        if (!ligacoes)
            return recusa();
        // Column 0 is the link's own ID, which remove needs; several links to the same address are
        // all removed before the address itself.
        for (int r = 0; r < ligacoes->rowCount(); ++r)
            if (!Banco.remove(TSQLClientesEmailsPivot::Def(), ligacoes->value(r, 0).toLongLong()))
                return recusa();
        if (!Banco.remove(TSQLClientesEmails::Def(), id))
            return recusa();
    }
    if (!tr->Confirma())
        return recusa();
    return rest::Response::json(
        QJsonDocument(QJsonObject{{QStringLiteral("IDs"), novos}}).toJson(QJsonDocument::Compact));
}
