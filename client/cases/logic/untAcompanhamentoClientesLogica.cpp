/*
 * Finds the clients being followed and their e-mail addresses, then counts the ticket items sent
 * from those addresses by day, box and protocol, and turns the counts into chart series. The
 * reading functions return either the data or the reason for the failure;
 * CarregaClientesAcompanhados and MontaQuadro wrap them for callers that want plain data and send
 * the failure to the log. TAcompanhamentoClientes runs the same reads as jobs and keeps the last
 * good result of each. Its LeQuadro uses the period stored by a successful LeClientes, so the
 * clients have to be read first.
 */
#include "client/cases/logic/untAcompanhamentoClientesLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbTickets.h"

#include <QHash>

namespace {

// The backslash is escaped too, or one inside an address would change the meaning of the character
// after it. "a_b%" becomes "a\_b\%", which only works together with the escape clause written by
// FiltroEmails.
QString EscapaLike(const QString& Texto) {
    QString r;
    r.reserve(Texto.size() + 4);
    for (const QChar c : Texto) {
        if (c == u'\\' || c == u'%' || c == u'_')
            r += u'\\';
        r += c;
    }
    return r;
}

} // namespace

// A positive IDCliente picks that client whether or not it is marked to be followed; zero or a
// negative value picks the marked ones, by name.
TResultadoDe<QList<TClienteAcompanhado>> LeClientesAcompanhados(TSessaoCliente& Sessao, qint64 IDCliente) {
    const QString oque = QStringLiteral("Não foi possível ler os clientes acompanhados");
    QList<TClienteAcompanhado> lista;
    TEscopoSessao escopo(Sessao);
    orm::Rest& dados = ModuloDados().Dados();
    auto c = IDCliente > 0 ? dados.select(TSQLClientes::Def(), {QStringLiteral("Nome")},
                                          QStringLiteral("ID=?"), {IDCliente})
                           : dados.select(TSQLClientes::Def(), {QStringLiteral("Nome")},
                                          QStringLiteral("Acompanhar=? order by Nome"), {true});
    if (!c)
        return FalhaDoServidor(oque, dados.lastErrorText());
    // Only Nome is asked for, yet column 0 is read as the ID: the loop counts on select putting
    // the ID first.
    const int cNome = c->columnIndex(u"Nome");
    for (int r = 0; r < c->rowCount(); ++r)
        lista << TClienteAcompanhado{c->value(r, 0).toLongLong(), c->value(r, cNome).toString(), {}};
    // Without this return the second query would be built with an empty list of IDs.
    if (lista.isEmpty())
        return lista;
    // Os endereços de todos numa consulta só.
    QVariantList ids;
    // Maps each client ID to its index in lista. The address rows come in the order of their own
    // IDs, with the clients mixed, and this finds the owner without a search.
    QHash<qint64, int> posicao;
    for (int i = 0; i < lista.size(); ++i) {
        ids << lista.at(i).ID;
        posicao.insert(lista.at(i).ID, i);
    }
    auto e =
        dados.select(TSQLClientesEmails::Def(), {QStringLiteral("ID_Cliente"), QStringLiteral("Email")},
                     QStringLiteral("ID_Cliente in (%1) order by ID").arg(Marcadores(int(ids.size()))), ids);
    if (!e)
        return FalhaDoServidor(oque, dados.lastErrorText());
    const int cCliente = e->columnIndex(u"ID_Cliente"), cEmail = e->columnIndex(u"Email");
    for (int r = 0; r < e->rowCount(); ++r) {
        const QString email = e->value(r, cEmail).toString().trimmed();
        const auto p = posicao.constFind(e->value(r, cCliente).toLongLong());
        // Blank addresses are dropped here, and a row whose client is not in the list is ignored.
        if (!email.isEmpty() && p != posicao.constEnd())
            lista[p.value()].Emails << email;
    }
    return lista;
}

// A failure goes only to the log: nothing in the returned list tells the caller that the read did
// not work.
QList<TClienteAcompanhado> CarregaClientesAcompanhados(TSessaoCliente& Sessao, qint64 IDCliente) {
    TAmpulheta ampulheta;
    TResultadoDe<QList<TClienteAcompanhado>> r = LeClientesAcompanhados(Sessao, IDCliente);
    if (!r.Ok())
        Loga(r.Erro());
    return r.Valor();
}

// Each address that is not blank adds one condition and one value, in the same order, so markers
// and values stay paired. When all are blank Texto stays empty, which LeQuadro takes as nothing to
// look for.
TFiltroItens FiltroEmails(const QStringList& Emails) {
    TFiltroItens f;
    QStringList partes;
    for (const QString& e : Emails) {
        const QString email = e.trimmed();
        if (email.isEmpty())
            continue;
        partes << QStringLiteral("Cliente like ? escape '\\'");
        // The "<" makes the whole address count: "%<ana>" matches a text ending in "<ana>" but not
        // one ending in "<mariana>".
        f.Valores << QStringLiteral("%<") + EscapaLike(email) + QStringLiteral(">");
    }
    // "and" binds tighter than "or": without the parentheses, "period and A or B" would bring in
    // the items of B from any date.
    if (!partes.isEmpty())
        f.Texto = QStringLiteral("(") + partes.join(QStringLiteral(" or ")) + QStringLiteral(")");
    return f;
}

// The columns are built before the first return, so a board without addresses still has its days.
// MontaQuadro relies on this after a failure.
TResultadoDe<TQuadroAcompanhamento> LeQuadro(TSessaoCliente& Sessao, const QStringList& Emails,
                                             const QDate& DataI, const QDate& DataF) {
    TQuadroAcompanhamento q;
    // Both ends are included: from the 1st to the 3rd gives three columns. An invalid date gives
    // none.
    if (DataI.isValid() && DataF.isValid())
        for (QDate d = DataI; d <= DataF; d = d.addDays(1)) {
            q.Dias << d;
            q.NomesColunas << QStringLiteral("col") + d.toString(QStringLiteral("ddMMyyyy"));
            q.Titulos << NomeDiaSemanaData(d, true) + QStringLiteral(", ") +
                             d.toString(QStringLiteral("dd/MM/yyyy"));
        }
    const TFiltroItens filtro = FiltroEmails(Emails);
    if (filtro.Texto.isEmpty() || q.Dias.isEmpty())
        return q;
    TEscopoSessao escopo(Sessao);
    orm::Rest& dados = ModuloDados().Dados();
    // The two limits come first because their markers come first in the condition; the address
    // values follow. The end time lets in the items of the whole last day.
    QVariantList valores{DataI.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00"),
                         DataF.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59")};
    valores << filtro.Valores;
    // The order by ID_Caixa brings the items of a box together; the loop below opens a new line
    // whenever the box changes and would repeat boxes without it.
    std::unique_ptr<orm::ResultTable> itens =
        dados.select(TSQLTicketsItem::Def(),
                     {QStringLiteral("ID_Caixa"), QStringLiteral("Criado_EM"), QStringLiteral("Protocolo")},
                     QStringLiteral("Criado_EM>=? and Criado_EM<=? and ") + filtro.Texto +
                         QStringLiteral(" order by ID_Caixa, Criado_EM"),
                     valores);
    if (!itens)
        return FalhaDoServidor(QStringLiteral("Não foi possível montar o quadro do cliente"),
                               dados.lastErrorText());
    const int cCaixa = itens->columnIndex(u"ID_Caixa");
    const int cCriado = itens->columnIndex(u"Criado_EM");
    const int cProt = itens->columnIndex(u"Protocolo");
    // Holds one entry per item, so a box with several items is repeated. The names are requested
    // before NomeCaixaComGrupo asks for them one by one.
    QList<qint64> caixas;
    for (int r = 0; r < itens->rowCount(); ++r)
        caixas << itens->value(r, cCaixa).toLongLong();
    CarregaNomes({}, caixas); // os nomes que faltam numa consulta só
    qint64 caixaAnterior = -1;
    for (int r = 0; r < itens->rowCount(); ++r) {
        const qint64 caixa = itens->value(r, cCaixa).toLongLong();
        // The test for an empty list makes the first item open a line whatever its box ID, so
        // Linhas.last() below has a line to return.
        if (q.Linhas.isEmpty() || caixa != caixaAnterior) {
            TLinhaQuadro l;
            l.IDCaixa = caixa;
            l.Caixa = NomeCaixaComGrupo(caixa);
            // One zero per day keeps Contagens the same length as Dias, which makes the index
            // computed below valid.
            for (int i = 0; i < q.Dias.size(); ++i)
                l.Contagens << 0;
            q.Linhas << l;
            caixaAnterior = caixa;
        }
        const QDate dia = orm::fromDayCount(itens->value(r, cCriado).toDouble()).date();
        // The index is the distance from the first day: with DataI on the 1st, an item of the 3rd
        // adds to position 2. An item outside the range adds to no day but still counts in
        // Protocolos and Itens.
        const qint64 pos = DataI.daysTo(dia);
        if (pos >= 0 && pos < q.Dias.size())
            ++q.Linhas.last().Contagens[int(pos)];
        q.Protocolos[itens->value(r, cProt).toString()] += 1;
        ++q.Itens;
    }
    return q;
}

TQuadroAcompanhamento MontaQuadro(TSessaoCliente& Sessao, const QStringList& Emails, const QDate& DataI,
                                  const QDate& DataF) {
    TAmpulheta ampulheta;
    TResultadoDe<TQuadroAcompanhamento> r = LeQuadro(Sessao, Emails, DataI, DataF);
    if (r.Ok())
        return r.Valor();
    // A leitura falhou: as colunas, sem linhas.
    Loga(QStringLiteral("MontaQuadro: %1").arg(r.Erro()));
    // With no addresses LeQuadro returns right after building the columns, without asking the
    // server again, so the failure cannot repeat here.
    return LeQuadro(Sessao, {}, DataI, DataF).Valor();
}

// Position i of each series is the day at Dias[i]; days without items stay in as zeros, so all
// series line up with the titles.
QList<TSerieGrafico> SeriesPorDia(const TQuadroAcompanhamento& Quadro) {
    QList<TSerieGrafico> series;
    for (const TLinhaQuadro& l : Quadro.Linhas) {
        TSerieGrafico s;
        s.Nome = l.Caixa;
        for (int n : l.Contagens)
            s.Valores << double(n);
        series << s;
    }
    return series;
}

QList<TSerieGrafico> SeriesPorCasos(const TQuadroAcompanhamento& Quadro) {
    QList<TSerieGrafico> series;
    for (auto it = Quadro.Protocolos.cbegin(); it != Quadro.Protocolos.cend(); ++it)
        series << TSerieGrafico{it.key(), {double(it.value())}};
    return series;
}

// ---------------------------------------------------------------------------------------------
// TAcompanhamentoClientes

TAcompanhamentoClientes::TAcompanhamentoClientes(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível ler o acompanhamento");
}

// TNome separates a client that does not exist (a good read with Achou false) from a read that
// failed, which arrives in the same signal through Resultado.
void TAcompanhamentoClientes::LeCliente(qint64 ID) {
    struct TNome {
        bool Achou = false;
        QString Nome;
    };
    trabalhos_.Roda<TNome>(
        QStringLiteral("cliente"),
        [ID]() -> TResultadoDe<TNome> {
            orm::Rest& dados = ModuloDados().Dados();
            auto c =
                dados.select(TSQLClientes::Def(), {QStringLiteral("Nome")}, QStringLiteral("ID=?"), {ID});
            if (!c)
                return FalhaDoServidor(QStringLiteral("Não foi possível ler o cliente"),
                                       dados.lastErrorText());
            TNome n;
            if (c->rowCount() > 0) {
                n.Achou = true;
                n.Nome = c->value(0, c->columnIndex(u"Nome")).toString();
            }
            return n;
        },
        [this, ID](TResultadoDe<TNome> r) { Q_EMIT ClienteLido(ID, r.Valor().Achou, r.Valor().Nome, r); });
}

void TAcompanhamentoClientes::LeClientes(qint64 IDCliente, const QDate& DataI, const QDate& DataF) {
    // A board still on its way belongs to the earlier clients and period, so it is dropped before
    // the new read starts.
    trabalhos_.Descarta(QStringLiteral("quadro"));
    // The reading function captures this pointer and plain values instead of the object; the
    // members change only in the closing function.
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<QList<TClienteAcompanhado>>(
        QStringLiteral("clientes"),
        [sessao, IDCliente] { return LeClientesAcompanhados(*sessao, IDCliente); },
        [this, DataI, DataF](TResultadoDe<QList<TClienteAcompanhado>> r) {
            // List and period are replaced together, so they come from the same read; after a
            // failure all three stay as they were.
            if (r.Ok()) {
                clientes_ = std::move(r.Valor());
                dataI_ = DataI;
                dataF_ = DataF;
            }
            Q_EMIT ClientesLidos(r);
        });
}

void TAcompanhamentoClientes::LeQuadro(const QStringList& Emails) {
    TSessaoCliente* sessao = &sessao_;
    // The period is copied when the board is requested, so a later LeClientes cannot change it
    // under a running read.
    const QDate i = dataI_, f = dataF_;
    // The "::" selects the free function; inside the class the bare name would find this method.
    trabalhos_.Roda<TQuadroAcompanhamento>(
        QStringLiteral("quadro"), [sessao, Emails, i, f] { return ::LeQuadro(*sessao, Emails, i, f); },
        [this](TResultadoDe<TQuadroAcompanhamento> r) {
            if (r.Ok())
                quadro_ = std::move(r.Valor());
            Q_EMIT QuadroLido(r);
        });
}
