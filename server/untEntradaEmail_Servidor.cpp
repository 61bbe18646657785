/*
 * Stores a batch of received messages for one mailbox inside a single transaction. The handler
 * checks the request, opens the transaction and hands the messages in order to one TEntrada, whose
 * Grava settles ticket, client and attendant before it writes the item and its history. The turn
 * of the distribution, the attendants chosen and the blacklist category live in that object, so a
 * message continues from the state left by the one before it. Failed database calls are thrown as
 * a TFalha that already carries the HTTP response, and the handler returns it without reaching
 * Confirma.
 */
#include "server/untEntradaEmail_Servidor.h"
#include "server/untTransacaoServico.h"

#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCaixas.h"
#include "model/dbCategorias.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbListaNegra.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "model/untVezAtendentes.h"
#include "platform/orm/ResultTable.h"
#include "platform/rest/Wire.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <optional>

namespace {

const QString kServico = QStringLiteral("GravaEmailsRecebidos");
const QString kReconecta = QStringLiteral("_RECONECTA_");
const QString kAutomatico = QStringLiteral("(AUTOMÁTICO)");

// Uma falha no meio: a resposta do pedido (a transação desfaz tudo).
struct TFalha {
    // A complete response, so the place that throws picks the status: 400 for a bad Item, 503 for
    // a refused ticket insert, 500 for the other database failures.
    rest::Response Resposta;
};

TFalha FalhaDoBanco(orm::Database& Banco) {
    return TFalha{rest::Response::error(500, kServico + QStringLiteral(": ") + Banco.lastErrorText())};
}

// Goes through JSON text and back so that the record nests in the response as an object instead of
// as a quoted string.
QJsonObject ObjetoDe(const orm::Record& Registro) {
    return QJsonDocument::fromJson(rest::recordToJson(Registro)).object();
}

// A gravação de um pedido: as mensagens na ordem, a vez da distribuição andando entre elas.
class TEntrada {
public:
    // A field that is absent or of another JSON type becomes 0 or false, the default of the Qt
    // conversions; only IDCaixa and Mensagens are checked, by the caller.
    TEntrada(orm::Database& Banco, const QJsonObject& Pedido) : banco_(Banco) {
        caixa_ = Pedido.value(QStringLiteral("IDCaixa")).toInteger();
        chat_ = Pedido.value(QStringLiteral("EhRetornoDeChat")).toBool();
        distribuicao_ = Pedido.value(QStringLiteral("TipoDistribuicao")).toInt();
        pastaEntrada_ = Pedido.value(QStringLiteral("PastaEntrada")).toBool();
        ultimo_ = Pedido.value(QStringLiteral("UltimoAtendente")).toInteger();
        categoriaListaNegra_ = Pedido.value(QStringLiteral("IDCategoriaListaNegra")).toInteger();
    }

    QJsonObject Grava(const QJsonObject& Mensagem);

    qint64 UltimoAtendente() const { return ultimo_; }
    bool MudouVez() const { return mudouVez_; }
    const QJsonArray& Escolhidos() const { return escolhidos_; }

private:
    // A null table means the query failed and is thrown here, so callers can go straight to
    // rowCount(); a query without matches is a valid table with 0 rows.
    std::unique_ptr<orm::ResultTable> Consulta(const QString& Sql, const QVariantList& Valores) {
        auto linhas = banco_.query(Sql, Valores);
        if (!linhas)
            throw FalhaDoBanco(banco_);
        return linhas;
    }
    // Writes the new ID back into the record, because the callers use it right after to link the
    // row to its master.
    qint64 Insere(orm::Record& Registro) {
        const qint64 id = banco_.add(Registro, true, false);
        if (id <= 0)
            throw FalhaDoBanco(banco_);
        Registro.ID = id;
        return id;
    }
    void Salva(const orm::Record& Registro) {
        if (!banco_.update(Registro))
            throw FalhaDoBanco(banco_);
    }
    // Both IDs arrive as arguments, so the master may be an empty record of the right type, as
    // when Grava links a new address to a client it has not loaded.
    void Associa(const TSQLRecordBase& Mestre, const QString& Campo, qint64 IdMestre, qint64 IdDetalhe) {
        orm::Batch lote;
        Mestre.AssociaNoLote(lote, Campo, IdMestre, IdDetalhe);
        if (!banco_.sendBatch(lote, nullptr))
            throw FalhaDoBanco(banco_);
    }

    qint64 BuscaCliente(const QString& Endereco, const QString& Nome, bool Chat);
    qint64 DefineAtendente(qint64 Cliente, bool ContaDia);
    qint64 ProximoAtendenteFila(bool ContaDia);
    bool EhListaNegra(const QString& Endereco);
    qint64 CategoriaListaNegra();
    QString NomeUsuario(qint64 ID);

    orm::Database& banco_;
    qint64 caixa_ = 0;
    bool chat_ = false;
    int distribuicao_ = tdNenhuma;
    bool pastaEntrada_ = false;
    // Where the turn stands: starts with the value of the request, moves with each pick and goes
    // back in the response.
    qint64 ultimo_ = 0;
    bool mudouVez_ = false;
    // Attendants picked by turn for messages that count for the day; one ID appears again for each
    // pick.
    QJsonArray escolhidos_;
    // A value below 1 means not known yet; CategoriaListaNegra then looks it up.
    qint64 categoriaListaNegra_ = 0;
    // Keeps apart temporary protocols made in the same millisecond, such as TMP_5000_1 and
    // TMP_5000_2.
    int temporarios_ = 0;
};

// Returns the client that owns the address or, when there is none, creates the client, its address
// row and the link between them. The link comes last because it needs the IDs of both rows.
qint64 TEntrada::BuscaCliente(const QString& Endereco, const QString& Nome, bool Chat) {
    const auto achado = Consulta(QStringLiteral("select ID_Cliente from %1 where Email=? limit 1")
                                     .arg(TSQLClientesEmails::Def().tableName),
                                 {Endereco});
    if (achado->rowCount() > 0)
        return achado->value(0, 0).toLongLong();
    TSQLClientes cliente;
    // A chat contact is named by its address even when a name came along; other senders are only
    // when the name is empty.
    cliente.Nome = (Nome.isEmpty() || Chat) ? Endereco : Nome;
    // Midnight of the current day, so the registration date carries no time of day.
    cliente.DataCadastro = orm::toDayCount(QDateTime(QDate::currentDate(), QTime(0, 0)));
    Insere(cliente);
    TSQLClientesEmails email;
    email.ID_Cliente = int(cliente.ID);
    email.Email = Endereco;
    Insere(email);
    Associa(cliente, QStringLiteral("Emails"), cliente.ID, email.ID);
    return cliente.ID;
}

// The client's default attendant wins and leaves the turn untouched. Without one, the balanced and
// queue modes both take the next in turn, and any other mode returns 0, meaning nobody.
qint64 TEntrada::DefineAtendente(qint64 Cliente, bool ContaDia) {
    const auto padrao = Consulta(
        QStringLiteral("select ID_AtendentePadrao from %1 where ID=?").arg(TSQLClientes::Def().tableName),
        {Cliente});
    if (padrao->rowCount() > 0 && padrao->value(0, 0).toLongLong() >= 1)
        return padrao->value(0, 0).toLongLong();
    if (distribuicao_ == tdBalanceada || distribuicao_ == tdFila)
        return ProximoAtendenteFila(ContaDia);
    return 0;
}

// Lends Consulta to the shared turn routine, so a query that fails inside it is thrown as a TFalha
// like the others.
qint64 TEntrada::ProximoAtendenteFila(bool ContaDia) {
    const TVezAtendente vez = ProximoAtendenteDaVez(
        [this](const QString& Sql, const QVariantList& Valores) { return Consulta(Sql, Valores); }, caixa_,
        ultimo_);
    // Kept for the next message: if this one moves the turn from 7 to 9, the next pick in the same
    // request starts from 9.
    ultimo_ = vez.Ultimo;
    // Once true it stays true, even if later messages leave the turn where it was.
    mudouVez_ = mudouVez_ || vez.Mudou;
    if (vez.Atendente != 0 && ContaDia)
        escolhidos_.append(vez.Atendente);
    return vez.Atendente;
}

bool TEntrada::EhListaNegra(const QString& Endereco) {
    const auto linha = Consulta(
        QStringLiteral("select ID from %1 where Email=? limit 1").arg(TSQLListaNegra::Def().tableName),
        {Endereco});
    return linha->rowCount() > 0 && linha->value(0, 0).toLongLong() > 0;
}

// Looks the category up once and keeps it for the following messages. If no category has that
// description the value stays below 1, and the next blacklisted message queries again.
qint64 TEntrada::CategoriaListaNegra() {
    if (categoriaListaNegra_ < 1) {
        const auto linha = Consulta(QStringLiteral("select ID from %1 where Descricao=? limit 1")
                                        .arg(TSQLCategorias::Def().tableName),
                                    {QStringLiteral("Lista Negra")});
        if (linha->rowCount() > 0)
            categoriaListaNegra_ = linha->value(0, 0).toLongLong();
    }
    return categoriaListaNegra_;
}

// Gives an empty name when the user does not exist, which leaves the history text without a name
// but does not stop the message.
QString TEntrada::NomeUsuario(qint64 ID) {
    const auto linha =
        Consulta(QStringLiteral("select Nome from %1 where ID=?").arg(TSQLUsuarios::Def().tableName), {ID});
    return linha->rowCount() > 0 ? linha->value(0, 0).toString() : QString();
}

// Writes one message and returns its ticket and item as stored. The steps depend on each other:
// the client is needed to choose the attendant, the ticket ID to fill the item, and the item ID
// for the link and the history.
QJsonObject TEntrada::Grava(const QJsonObject& Mensagem) {
    const QString remetente = Mensagem.value(QStringLiteral("Remetente")).toString();
    const QString nomeRemetente = Mensagem.value(QStringLiteral("NomeRemetente")).toString();
    const QString assunto = Mensagem.value(QStringLiteral("Assunto")).toString();
    const QString etiqueta = Mensagem.value(QStringLiteral("Etiqueta")).toString();
    const double data = Mensagem.value(QStringLiteral("Data")).toDouble();
    TSQLTicketsItem item;
    QString erro;
    // If Item is not an object the parser is never called, so the 400 response carries no detail
    // after "Item: ".
    if (!Mensagem.value(QStringLiteral("Item")).isObject() ||
        !rest::recordFromJson(QJsonDocument(Mensagem.value(QStringLiteral("Item")).toObject()).toJson(), item,
                              &erro))
        throw TFalha{rest::Response::error(400, kServico + QStringLiteral(": Item: ") + erro)};
    // The item is always inserted as a new row, so an ID that came in the JSON must not survive.
    item.ID = 0;

    // O ticket da etiqueta, quando existe e é desta caixa (da pasta de entrada, de qualquer caixa).
    auto achado = std::make_unique<TSQLTickets>();
    bool existente = false;
    if (!etiqueta.isEmpty()) {
        const auto linha = Consulta(
            QStringLiteral("select ID from %1 where Protocolo=? limit 1").arg(TSQLTickets::Def().tableName),
            {etiqueta});
        if (linha->rowCount() > 0 && banco_.retrieve(*achado, linha->value(0, 0).toLongLong()) &&
            achado->ID > 0 && (pastaEntrada_ || achado->ID_Caixa == caixa_))
            existente = true;
    }
    // The search may already have loaded a ticket that was then refused for belonging to another
    // mailbox. A fresh record keeps its fields out of the new ticket.
    if (!existente)
        achado = std::make_unique<TSQLTickets>();
    // Taken only after the possible replacement above; an earlier reference would point to a
    // destroyed record.
    TSQLTickets& ticket = *achado;

    if (existente) {
        if (ticket.ID_Cliente < 1) {
            ticket.ID_Cliente = int(BuscaCliente(remetente, nomeRemetente, ticket.Tipo == ttChat));
            Salva(ticket);
        } else {
            // The ticket keeps its client whoever writes. An address that no client has yet is
            // added to that client, while one already registered stays with its owner.
            const auto emails = Consulta(QStringLiteral("select ID from %1 where Email=? limit 1")
                                             .arg(TSQLClientesEmails::Def().tableName),
                                         {remetente});
            if (emails->rowCount() == 0) {
                TSQLClientesEmails novo;
                novo.Email = remetente;
                novo.ID_Cliente = ticket.ID_Cliente;
                Insere(novo);
                Associa(TSQLClientes(), QStringLiteral("Emails"), ticket.ID_Cliente, novo.ID);
            }
        }
        // A reply goes back to the same attendant unless there is none, the user is gone or is
        // inactive. Messages of the inbox folder leave the attendant as it is.
        if (!pastaEntrada_) {
            TSQLUsuarios usuario;
            // Evaluated from left to right, so ID and Inativo are read only after the user was
            // loaded.
            if (ticket.ID_Atendente < 1 || !banco_.retrieve(usuario, ticket.ID_Atendente) || usuario.ID < 1 ||
                usuario.Inativo)
                ticket.ID_Atendente = int(DefineAtendente(ticket.ID_Cliente, true));
        }
    } else {
        // Must come before the client search below, which uses the type to decide how a new client
        // is named.
        if (chat_ && !pastaEntrada_)
            ticket.Tipo = ttChat;
        // O protocolo definitivo sai do ID: antes dele, um temporário que nunca fica gravado.
        ticket.Protocolo =
            QStringLiteral("TMP_%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++temporarios_);
        // Does not go through Insere because a refusal here has to answer 503 with the reconnect
        // text, not 500.
        const qint64 id = banco_.add(ticket, true, false);
        if (id <= 0)
            throw TFalha{rest::Response::error(503, kReconecta)};
        ticket.ID = id;
        // From here on the fields are set only in memory; the Salva further down replaces the
        // temporary protocol in the row.
        ticket.Protocolo = GeraProtocolo(ticket.ID);
        ticket.ID_Caixa = int(caixa_);
        ticket.Criado_EM = data;
        ticket.Assunto = assunto;
        ticket.Status = tsAberto;
        ticket.ID_Cliente = int(BuscaCliente(remetente, nomeRemetente, ticket.Tipo == ttChat));
        // For the inbox folder the turn still moves, but the attendant is not added to the chosen
        // ones.
        ticket.ID_Atendente = int(DefineAtendente(ticket.ID_Cliente, !pastaEntrada_));
    }

    item.ID_Cliente = ticket.ID_Cliente;
    item.ID_Caixa = int(caixa_);
    // The sender is checked even on an existing ticket, which then loses its attendant too. With
    // the attendant at 0, no designation entry is written below.
    if (EhListaNegra(remetente)) {
        item.Definicao = tidSPAM;
        item.ID_Categoria = int(CategoriaListaNegra());
        item.Localizacao = tilSPAM;
        item.ID_Atendente = 0;
        ticket.ID_Atendente = 0;
    } else {
        item.Definicao = tidNormal;
        item.Localizacao = tilEntrada;
        item.ID_Atendente = ticket.ID_Atendente;
    }
    // Copied only now, when a new ticket already has its final ID and protocol.
    item.ID_Ticket = int(ticket.ID);
    item.SetProtocolo(ticket.Protocolo);

    ticket.Atualizado_EM = orm::nowDayCount();
    Salva(ticket);
    Insere(item);
    Associa(ticket, QStringLiteral("Itens"), ticket.ID, item.ID);
    // Reads ticket and item by reference, so it can be called only after both have their IDs. User
    // 0 marks an entry that no person made.
    auto historico = [&](TTicketHistoricoTipo Tipo, int UsuarioNovo, const QString& Texto) {
        TSQLTicketsHistorico h;
        h.ID_Ticket = int(ticket.ID);
        h.ID_TicketItem = int(item.ID);
        h.ID_Usuario = 0;
        h.Tipo = Tipo;
        h.UsuarioNovo = UsuarioNovo;
        h.Texto = Texto;
        h.Criado_EM = orm::nowDayCount();
        Insere(h);
        Associa(ticket, QStringLiteral("Historico"), ticket.ID, h.ID);
    };
    // Written for each message, including those that join an existing ticket.
    historico(thtCriou, 0, TextoHistoricoDoAutor(thtCriou, kAutomatico));
    if (ticket.ID_Atendente > 0)
        historico(thtDesignouPara, ticket.ID_Atendente,
                  kAutomatico + QStringLiteral(" designou o Ticket para ") +
                      NomeUsuario(ticket.ID_Atendente));
    return QJsonObject{{QStringLiteral("Ticket"), ObjetoDe(ticket)},
                       {QStringLiteral("Item"), ObjetoDe(item)}};
}

} // namespace

rest::Response GravaEmailsRecebidosNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    // A entrada é do monitor, que entra com a conta do serviço; um agente não grava mensagens
    // como se tivessem chegado.
    if (Pedido.hostAccount)
        return rest::Response::error(
            409, kServico + QStringLiteral(": só o monitor de caixas grava as mensagens recebidas."));
    // A body that is not valid JSON becomes an empty object and ends in the 400 below.
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    const QJsonArray mensagens = o.value(QStringLiteral("Mensagens")).toArray();
    if (o.value(QStringLiteral("IDCaixa")).toInteger() <= 0 || mensagens.isEmpty())
        return rest::Response::error(400,
                                     kServico + QStringLiteral(": IDCaixa e Mensagens são obrigatórios"));
    // Held in an optional so that a failure to open gets its own 503, while the transaction
    // outlives that try block and covers the whole recording.
    std::optional<TTransacaoServico> tr;
    try {
        tr.emplace(Banco);
    } catch (const std::exception& e) {
        return rest::Response::error(503, QString::fromUtf8(e.what()));
    }
    TEntrada entrada(Banco, o);
    QJsonArray gravadas;
    try {
        // The first message that throws ends the loop. An element that is not an object becomes an
        // empty one and is refused by the Item check.
        for (const QJsonValue m : mensagens)
            gravadas.append(entrada.Grava(m.toObject()));
        if (!tr->Confirma())
            return rest::Response::error(500, kServico + QStringLiteral(": ") + Banco.lastErrorText());
    } catch (const TFalha& f) {
        // TFalha does not derive from std::exception, so it needs this handler of its own.
        return f.Resposta;
    } catch (const std::exception& e) {
        return rest::Response::error(500, kServico + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    return rest::Response::json(
        QJsonDocument(QJsonObject{{QStringLiteral("UltimoAtendente"), entrada.UltimoAtendente()},
                                  {QStringLiteral("MudouVez"), entrada.MudouVez()},
                                  {QStringLiteral("Escolhidos"), entrada.Escolhidos()},
                                  {QStringLiteral("Mensagens"), gravadas}})
            .toJson(QJsonDocument::Compact));
}

void RegistraEntradaEmail(rest::Server& Servidor, orm::Database& Banco) {
    orm::Database* banco = &Banco;
    // The lambda keeps only a pointer, so the database must live as long as the server can call
    // the method.
    Servidor.registerMethod(QStringLiteral("GravaEmailsRecebidos"), [banco](const rest::Request& r) {
        return GravaEmailsRecebidosNoBanco(*banco, r);
    });
}
