/*
 * Loads what the reading pane shows, from the message folder and the server, and sends the read
 * mark. The free functions do the work in the caller's thread and block until it is done.
 * TLeituraEmail wraps the comment and history reads in jobs and returns them as signals tagged
 * with the ID asked for. Failures travel inside the result, apart from the two simpler wrappers
 * that reduce it to a list or a bool.
 */
#include "client/email/logic/untLeituraEmailLogica.h"

#include "client/logic/untBaseLogica.h"
#include "client/logic/untTransacaoSessao.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCaixas.h"
#include "model/dbCaixasFavoritas.h"
#include "model/dbCategorias.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/rest/Client.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <type_traits>

// ---------------------------------------------------------------------------------------------
// Painel de leitura

TConteudoItem CarregaConteudo(TSessaoCliente& Sessao, const TLinhaEmail& Linha, bool ComComentarios) {
    TConteudoItem c;
    c.Assunto = Linha.Assunto;
    TSQLTicketsItem item;
    // PastaDoItem takes a ticket item, so the row is copied into a temporary one; nothing is saved
    // from it.
    Linha.PreencheItem(item);
    c.Pasta = PastaDoItem(item);
    if (!c.Pasta.isEmpty()) {
        const QString corpo = c.Pasta + QStringLiteral("email.txt");
        QFileInfo info(corpo);
        // A missing file or a symbolic link leaves both Corpo and Erro empty; Erro is filled just
        // when an existing file cannot be opened.
        if (info.exists() && !info.isSymLink()) {
            QFile f(corpo);
            if (f.open(QIODevice::ReadOnly))
                c.Corpo = LeTextoArquivo(f.readAll());
            else
                c.Erro = QStringLiteral("Erro ao tentar abrir o e-mail!") + pl(2) +
                         QStringLiteral("Msg. Original: ") + f.errorString();
        }
    }
    c.Anexos = ListaAnexos(c.Pasta, Linha.Anexos);
    // The comments need a server read in this same thread; pass false to show the message first
    // and fetch them through TLeituraEmail.
    if (ComComentarios)
        c.Comentarios = CarregaComentarios(Sessao, Linha.ID);
    return c;
}

// Drops the success flag and the error text, so the caller cannot tell a failed read from an item
// without comments. Use LeComentarios where that matters.
QStringList CarregaComentarios(TSessaoCliente& Sessao, qint64 IDItem) {
    return LeComentarios(Sessao, IDItem).Valor();
}

TResultadoDe<QStringList> LeComentarios(TSessaoCliente& Sessao, qint64 IDItem) {
    TEscopoSessao escopo(Sessao);
    auto h = TSQLTicketsHistorico::CriaEPopula(QStringLiteral("ID_TicketItem=? and Tipo=?"),
                                               QVariantList{IDItem, int(thtAdicionouComentario)});
    if (!h->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível ler os comentários do item"));
    // Os nomes de quem comentou numa consulta só, não um por linha.
    QList<qint64> usuarios;
    // First of two passes over the same rows: it collects the authors, so that their names are
    // loaded before MontaLinhaHistorico builds the lines.
    while (h->fillOne())
        usuarios << h->ID_Usuario;
    CarregaNomes(usuarios, {});
    // The first pass left the cursor at the end; without going back, the second loop would find no
    // rows and the list would come out empty.
    h->fillRewind();
    QStringList linhas;
    while (h->fillOne())
        linhas << MontaLinhaHistorico(*h) + QStringLiteral(" -> ") + h->Texto.trimmed();
    return linhas;
}

TResultadoDe<QStringList> LeHistoricoTicket(qint64 IDTicket) {
    auto h = TSQLTicketsHistorico::CriaEPopula(QStringLiteral("ID_Ticket=? order by criado_em"),
                                               QVariantList{IDTicket});
    if (!h->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível ler o histórico do ticket"));
    QStringList linhas;
    while (h->fillOne()) {
        linhas << MontaLinhaHistorico(*h);
        // A comment takes two lines, the entry and its text, so the list's size is not the number
        // of entries: three entries with one comment give four lines.
        if (h->Tipo == thtAdicionouComentario)
            linhas << QStringLiteral("   - ") + h->Texto;
    }
    return linhas;
}

TResultadoDe<QString> LeituraServidor(TSessaoCliente& Sessao, qint64 IDItem, bool Lido) {
    TEscopoSessao escopo(Sessao);
    const QString oque = QStringLiteral("Não foi possível marcar a leitura do item");
    // callMethod is reached through the REST client, so another kind of connection fails here,
    // before any request is made.
    auto* cliente = dynamic_cast<rest::Client*>(&ModuloDados().Dados());
    if (!cliente)
        return TResultado::Falha(oque + QStringLiteral(": sem conexão com o servidor"));
    // A leitura e a gravação numa transação do servidor: a marca de outro agente no meio não se
    // perde, e a marca repetida faz o mesmo que uma (o pedido pode ser repetido).
    const QByteArray corpo = QJsonDocument(QJsonObject{{QStringLiteral("ID"), IDItem},
                                                       {QStringLiteral("IDUsuario"), Sessao.IDUsuario()},
                                                       {QStringLiteral("Lido"), Lido}})
                                 .toJson(QJsonDocument::Compact);
    const std::optional<QByteArray> r = cliente->callMethod(QStringLiteral("MarcaLido"), corpo, true);
    // The failure is logged with the item's ID as well as returned, so it leaves a trace even when
    // the caller ignores the result.
    if (!r) {
        Loga(QStringLiteral("Leitura do item %1: %2").arg(IDItem).arg(cliente->lastErrorText()));
        return FalhaDoServidor(oque, cliente->lastErrorText());
    }
    // The answer carries the updated reader list. A reply that is not a JSON object, or has no
    // LidoPor, gives an empty text and still counts as success.
    return QJsonDocument::fromJson(*r).object().value(QStringLiteral("LidoPor")).toString();
}

bool MarcaLidoServidor(TSessaoCliente& Sessao, qint64 IDItem, bool Lido, QString* LidoPorNovo) {
    TResultadoDe<QString> r = LeituraServidor(Sessao, IDItem, Lido);
    // LidoPorNovo may be null, and on failure it keeps the value it had.
    if (r.Ok() && LidoPorNovo)
        *LidoPorNovo = r.Valor();
    return r.Ok();
}

// ---------------------------------------------------------------------------------------------
// TLeituraEmail

TLeituraEmail::TLeituraEmail(TSessaoCliente& Sessao, TTrabalhos& Trabalhos, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Trabalhos) {}

void TLeituraEmail::LeComentarios(qint64 IDItem) {
    TSessaoCliente* sessao = &sessao_;
    // The signal carries IDItem so the receiver can check that the answer belongs to the item now
    // on screen. The :: picks the free function, which the method of the same name would otherwise
    // hide.
    trabalhos_.Roda<QStringList>(
        QStringLiteral("comentarios"), [sessao, IDItem] { return ::LeComentarios(*sessao, IDItem); },
        [this, IDItem](TResultadoDe<QStringList> r) { Q_EMIT ComentariosLidos(IDItem, r); });
}

void TLeituraEmail::LeHistorico(qint64 IDTicket) {
    trabalhos_.Roda<QStringList>(
        QStringLiteral("historico"), [IDTicket] { return LeHistoricoTicket(IDTicket); },
        [this, IDTicket](TResultadoDe<QStringList> r) { Q_EMIT HistoricoLido(IDTicket, r); });
}

void TLeituraEmail::Descarta() {
    // Drops just the comment read; a history read in progress is not touched by this call.
    trabalhos_.Descarta(QStringLiteral("comentarios"));
}
