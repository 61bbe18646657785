/*
 * Loads and holds the data behind a set of case reports: e-mails per case, counts per day,
 * rejections per agent and manually closed items. Free functions build the SQL with its bound
 * values, run it and shape the rows into plain structures; the TResumosLogica methods hand those
 * functions to trabalhos_ and store each result when it comes back. The table models keep no rows
 * of their own: they read the stored members through callbacks, so each new result must be
 * followed by Recarregou. Focus indexes are -1 or a valid row, and are reset whenever their list
 * is replaced.
 */
#include "client/cases/logic/untResumosLogica.h"

#include "client/cases/logic/untCasosComum.h"
#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untNavegacao.h"
#include "client/logic/untTransacaoSessao.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "common/untTextosUsuario.h"
#include "model/dbCaixas.h"
#include "model/dbGruposAcesso.h"
#include "model/dbModelo.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/orm/DateTime.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

// In Qt, hh without an AM/PM marker is the 24-hour clock, so 3 in the afternoon comes out as 15.
const QString kFormatoDataHora = QStringLiteral("dd/MM/yyyy hh:mm:ss");

// A day count of zero or less is taken as no date and becomes an invalid QDateTime, which
// TextoDataHora then shows as blank.
QDateTime DataHoraDaCelula(const QVariant& Valor) {
    const double d = DiaDaCelula(Valor);
    return d > 0 ? orm::fromDayCount(d) : QDateTime();
}

QString TextoDataHora(const QDateTime& Data) {
    return Data.isValid() ? Data.toString(kFormatoDataHora) : QString();
}

// " and <Coluna> in (?,?)" com os IDs ligados; sem IDs, SemIDs (que pode ser vazio).
QString FiltroIDs(const QString& Coluna, const QList<qint64>& IDs, QVariantList& Valores,
                  const QString& SemIDs = QString()) {
    // An empty list does not mean "match nothing": the filter is left out or replaced by SemIDs.
    // Callers that need a real restriction must check the list first.
    if (IDs.isEmpty())
        return SemIDs;
    // Values go in at the moment the marker text is made, so calls must follow the order of the
    // markers in the final SQL. With IDs 4 and 9, two values are added and the text holds two
    // markers.
    for (qint64 id : IDs)
        Valores << id;
    return QStringLiteral(" and ") + Coluna + QStringLiteral(" in (") + Marcadores(int(IDs.size())) +
           QStringLiteral(") ");
}

// A consulta de leitura pela conexão da thread; falha com o texto da pessoa.
TResultadoDe<std::unique_ptr<orm::ResultTable>> Consulta(const QString& Oque, const QString& SQL,
                                                         const QVariantList& Valores) {
    // The error text is read right after the query, from the same connection object, so that it
    // belongs to this query.
    orm::Rest& dados = ModuloDados().Dados();
    std::unique_ptr<orm::ResultTable> t = dados.readOnlyQuery(SQL, Valores);
    if (!t)
        return FalhaDoServidor(Oque, dados.lastErrorText());
    return TResultadoDe<std::unique_ptr<orm::ResultTable>>(std::move(t));
}

// O nome de cada usuário numa consulta só (os que ainda não estão no cache).
QHash<qint64, QString> NomesUsuarios(const QList<qint64>& IDs) {
    // Fills the cache in one go before the loop; asking NomeUsuario first would look up the names
    // one by one.
    CarregaNomes(IDs, {});
    QHash<qint64, QString> nomes;
    // Callers pass one ID per row, so repeats are common and are skipped here. IDs of zero or less
    // get an empty name without a lookup.
    for (qint64 id : IDs)
        if (!nomes.contains(id))
            nomes.insert(id, id > 0 ? NomeUsuario(id) : QString());
    return nomes;
}

// Binds the start of the first day and the end of the last day, so both dates count in full. It
// changes Valores while returning text, so it must not share an expression with another call that
// also adds values.
QString Periodo(const TFiltroResumo& F, QVariantList& Valores) {
    Valores << InicioDoDia(F.DataI) << FimDoDia(F.DataF);
    return QStringLiteral("? and ?");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Filtros

TResultadoDe<TListasResumos> LeListasResumos(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    TListasResumos l;
    const QString oque = QStringLiteral("Não foi possível carregar os filtros");
    // The columns are read by position below: 0 ID, 1 name, 2 group, 3 audit setting. A change to
    // the select list has to be matched in the loop.
    auto u = Consulta(oque,
                      QStringLiteral("select ID, Nome, IDGrupo, Auditoria from Usuarios where Inativo=? "
                                     "order by Nome"),
                      {0});
    if (!u)
        return TResultado(u);
    // A reference into the table owned by u, so u has to stay alive until the loop ends.
    const orm::ResultTable& tu = *u.Valor();
    for (int r = 0; r < tu.rowCount(); ++r) {
        TItemFiltro i{tu.value(r, 0).toLongLong(), tu.value(r, 1).toString(), tu.value(r, 2).toLongLong()};
        l.Usuarios << i;
        // Auditados is a subset of Usuarios and keeps the same name order; an audited user is in
        // both lists.
        if (tu.value(r, 3).toInt() == uaEhAuditado)
            l.Auditados << i;
    }
    auto c = Consulta(oque, QStringLiteral("select ID, Grupo, Nome from Caixas order by Grupo, Nome"), {});
    if (!c)
        return TResultado(c);
    const orm::ResultTable& tc = *c.Valor();
    for (int r = 0; r < tc.rowCount(); ++r) {
        // The record is never saved or loaded; it is filled only so that NomeComGrupo can build
        // the label from the group and the name.
        TSQLCaixas cx;
        cx.Grupo = tc.value(r, 1).toString();
        cx.Nome = tc.value(r, 2).toString();
        l.Caixas << TItemFiltro{tc.value(r, 0).toLongLong(), cx.NomeComGrupo(), 0};
    }
    // A failure here, or in the query before, discards what was already read: the caller gets
    // either the three lists or an error.
    auto g = Consulta(oque, QStringLiteral("select ID, Nome from GruposAcesso order by Nome"), {});
    if (!g)
        return TResultado(g);
    const orm::ResultTable& tg = *g.Valor();
    for (int r = 0; r < tg.rowCount(); ++r)
        l.Grupos << TGrupoFiltro{tg.value(r, 0).toLongLong(), tg.value(r, 1).toString()};
    return l;
}

// Marks add up: choosing group 3 and then group 5 leaves the users of both marked, along with any
// marked by hand. A negative ID clears every mark.
void AplicaGrupo(QList<TItemFiltro>& Itens, qint64 IDGrupo) {
    for (TItemFiltro& i : Itens) {
        if (IDGrupo < 0)
            i.Marcado = false;
        else if (i.IDGrupo == IDGrupo)
            i.Marcado = true;
    }
}

// An empty result means that nothing is marked, which FiltroIDs turns into no restriction by these
// IDs. Leaving the list untouched is therefore the same as asking for everyone.
QList<qint64> Marcados(const QList<TItemFiltro>& Itens) {
    QList<qint64> ids;
    for (const TItemFiltro& i : Itens)
        if (i.Marcado)
            ids << i.ID;
    return ids;
}

QString TextoMarcados(const QList<TItemFiltro>& Itens, const QString& Todos) {
    QStringList nomes;
    for (const TItemFiltro& i : Itens)
        if (i.Marcado)
            nomes << i.Nome;
    return nomes.isEmpty() ? Todos : nomes.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------------------------------------
// Colunas de dias

QList<TColunaDia> ColunasDias(const QString& Prefixo, const QDate& DataI, const QDate& DataF) {
    // Both ends are included: 01/02/2024 to 03/02/2024 gives three columns, the first with the
    // name Prefixo followed by 01022024. An end before the start gives an empty list, which the
    // callers treat as nothing to load.
    QList<TColunaDia> colunas;
    if (!DataI.isValid() || !DataF.isValid())
        return colunas;
    for (QDate d = DataI; d <= DataF; d = d.addDays(1))
        colunas << TColunaDia{d, Prefixo + d.toString(QStringLiteral("ddMMyyyy")),
                              NomeDiaSemanaData(d, true) + QStringLiteral(", ") +
                                  d.toString(QStringLiteral("dd/MM/yyyy"))};
    return colunas;
}

TResultado ConferePeriodo(const QDate& DataI, const QDate& DataF) {
    if (!DataI.isValid() || !DataF.isValid())
        return TResultado::Falha(QStringLiteral("Informe a Data Inicial e a Data Final."));
    // daysTo leaves out one end, hence the + 1: from the 1st to the 31st is 30 + 1 = 31 days. An
    // inverted period gives zero or less and passes; it is ColunasDias that then returns no
    // columns.
    if (DataI.daysTo(DataF) + 1 > MaxDiasResumo)
        return TResultado::Falha(
            QStringLiteral("O período pode ter no máximo %1 dias. Escolha um período menor.")
                .arg(MaxDiasResumo));
    return {};
}

// ---------------------------------------------------------------------------------------------
// Consultas

TConsultaResumo ConsultaEmailsRecebidos(const TFiltroResumo& F) {
    // Um caso por linha, contado no servidor: "De" é o remetente do primeiro item do caso.
    QVariantList v{int(tioExterno)};
    QString sql =
        QStringLiteral("select Tickets.ID, Tickets.ID_Atendente, Tickets.Assunto, Tickets.Criado_EM, "
                       "TicketsItem.Cliente, min(TicketsItem.ID) as Primeiro, "
                       "sum(case when TicketsItem.Criado_Por=? then 1 else 0 end) as Recebidos, "
                       "count(TicketsItem.ID) as Itens "
                       "from Tickets inner join TicketsItem on (Tickets.ID=TicketsItem.ID_Ticket) "
                       "where Tickets.Criado_EM between ") +
        Periodo(F, v) + QStringLiteral(" and Tickets.Status=? and TicketsItem.Definicao=?");
    // These two belong to the Status and Definicao markers at the end of the text above and must
    // be added before the ID filters, whose markers come after them.
    v << int(tsAberto) << int(tidNormal);
    // With no users chosen the query still leaves out cases that have no agent, through the
    // ID_Atendente>0 condition.
    sql += FiltroIDs(QStringLiteral("Tickets.ID_Atendente"), F.Usuarios, v,
                     QStringLiteral(" and Tickets.ID_Atendente>0 "));
    sql += FiltroIDs(QStringLiteral("Tickets.ID_Caixa"), F.Caixas, v);
    sql += QStringLiteral(" group by Tickets.ID order by Tickets.ID");
    return {sql, v};
}

// Gives one row per agent and day, in the three-column shape that SomaDias reads: agent ID, day,
// count. The day is the first ten characters of Criado_EM, which SomaDias parses as yyyy-MM-dd.
TConsultaResumo ConsultaEnviados(const TFiltroResumo& F) {
    QVariantList v;
    QString sql = QStringLiteral("select ID_Atendente, substr(Criado_EM,1,10) as Dia, count(ID) as N "
                                 "from TicketsItem where Criado_EM between ") +
                  Periodo(F, v);
    // Tipo 1 counts external items and 2 internal ones; another value, such as 0, adds no
    // condition and counts both.
    if (F.Tipo == 1 || F.Tipo == 2) {
        sql += QStringLiteral(" and Criado_Por=?");
        v << int(F.Tipo == 1 ? tioExterno : tioInterno);
    }
    sql += FiltroIDs(QStringLiteral("ID_Atendente"), F.Usuarios, v, QStringLiteral(" and ID_Atendente>0 "));
    sql += FiltroIDs(QStringLiteral("ID_Caixa"), F.Caixas, v);
    sql += QStringLiteral(" and Definicao=? group by ID_Atendente, Dia order by ID_Atendente, Dia");
    // Added last because the Definicao marker comes after both ID filters. Moving it up would
    // shift each value to the wrong marker.
    v << int(tidNormal);
    return {sql, v};
}

// The day and the period come from the history entry, not from the item, so a rejection counts on
// the day it was made even if the item is older. F.Caixas is not used here.
TConsultaResumo ConsultaRejeicoes(const TFiltroResumo& F) {
    QVariantList v{int(thtRejeitouEmail)};
    QString sql =
        QStringLiteral("select TicketsItem.ID_Atendente, substr(TicketsHistorico.Criado_EM,1,10) as Dia, "
                       "count(TicketsHistorico.ID) as N from TicketsItem inner join TicketsHistorico "
                       "on (TicketsItem.ID=TicketsHistorico.ID_TicketItem) where "
                       "TicketsHistorico.Tipo=? and TicketsHistorico.Criado_EM between ") +
        Periodo(F, v);
    sql += FiltroIDs(QStringLiteral("TicketsItem.ID_Atendente"), F.Usuarios, v);
    sql += QStringLiteral(" group by TicketsItem.ID_Atendente, Dia");
    return {sql, v};
}

// The list must not be empty: FiltroIDs would then add no condition and the query would count the
// sent items of all agents. LeRejeicoes returns early to prevent this.
TConsultaResumo ConsultaEnviadosDosAuditados(const TFiltroResumo& F, const QList<qint64>& ids) {
    QVariantList ve;
    // Os valores na ordem dos marcadores: um passo por vez.
    QString se = QStringLiteral("select ID_Atendente, count(ID) as N from TicketsItem where 1=1");
    se += FiltroIDs(QStringLiteral("ID_Atendente"), ids, ve);
    se += QStringLiteral(" and Criado_EM between ") + Periodo(F, ve);
    se += QStringLiteral(" and Criado_Por=? and Definicao=? group by ID_Atendente");
    ve << int(tioInterno) << int(tidNormal);
    return {se, ve};
}

// The four values follow the markers from left to right: closed by hand, location, start and end
// of the period. Sorting by ID after the date keeps items with the same time in a fixed order.
TConsultaResumo ConsultaFechados(const QDate& DataI, const QDate& DataF) {
    return {QStringLiteral("select ID, ID_Atendente, Assunto, Criado_EM from TicketsItem where "
                           "FechadoManualmente=? and Localizacao=? and Criado_EM between ? and ? "
                           "order by Criado_EM, ID"),
            {1, int(tilArquivo), InicioDoDia(DataI), FimDoDia(DataF)}};
}

// ---------------------------------------------------------------------------------------------
// "E-mails Recebidos e Enviados"

TResultadoDe<TEmailsRecebidos> LeEmailsRecebidos(TSessaoCliente& Sessao, const TFiltroResumo& F) {
    TEscopoSessao escopo(Sessao);
    const TConsultaResumo consulta = ConsultaEmailsRecebidos(F);
    auto r = Consulta(QStringLiteral("Não foi possível carregar os e-mails"), consulta.SQL, consulta.Valores);
    if (!r)
        return TResultado(r);
    const orm::ResultTable& t = *r.Valor();
    QList<qint64> ids;
    // Collects the agent IDs first so that the names are fetched together and not once per row.
    for (int i = 0; i < t.rowCount(); ++i)
        ids << t.value(i, 1).toLongLong();
    const QHash<qint64, QString> nomes = NomesUsuarios(ids);
    TEmailsRecebidos e;
    e.Casos.reserve(t.rowCount());
    // Maps the user name to its position in Totais. Totals are thus grouped by the name shown and
    // stay in the order in which each name first appears.
    QHash<QString, int> posTotal;
    for (int i = 0; i < t.rowCount(); ++i) {
        TCasoResumo c;
        c.IDTicket = t.value(i, 0).toLongLong();
        c.Usuario = nomes.value(t.value(i, 1).toLongLong());
        c.Assunto = t.value(i, 2).toString();
        c.IniciadoEm = DiaDaCelula(t.value(i, 3));
        c.De = t.value(i, 4).toString();
        // Positions follow the select list: 4 is the sender, 5 the lowest item ID (not read here),
        // 6 the received count and 7 all items.
        c.Recebidos = t.value(i, 6).toInt();
        // Items that are not external count as replies: 5 items with 3 received give 2 replies.
        c.Respostas = t.value(i, 7).toInt() - c.Recebidos;
        auto p = posTotal.constFind(c.Usuario);
        if (p == posTotal.constEnd()) {
            // Stores an index, not a pointer, because later push_back calls may move the elements
            // of Totais.
            p = posTotal.insert(c.Usuario, int(e.Totais.size()));
            e.Totais.push_back(TTotalUsuario{c.Usuario, 0, 0});
        }
        e.Totais[*p].Recebidos += c.Recebidos;
        e.Totais[*p].Respostas += c.Respostas;
        // The move must come last, since the totals above still read c.
        e.Casos.push_back(std::move(c));
    }
    return e;
}

// Reads the body of every item up front, so moving between items later in TextoEmail needs no
// further loading.
TResultadoDe<QVector<TItemCasoResumo>> LeItensCasoResumo(TSessaoCliente& Sessao, qint64 IDTicket) {
    auto i = TSQLTicketsItem::CriaEPopula(
        QStringLiteral("ID_Ticket=? and Definicao=? order by Criado_EM, ID"), {IDTicket, int(tidNormal)},
        QStringLiteral("ID,ID_Ticket,Criado_EM,Criado_Por,Protocolo,Path_Ano,"
                       "Path_Mes,Path_Completo"));
    if (!i->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível carregar os desdobramentos do caso"));
    QVector<TItemCasoResumo> itens;
    while (i->fillOne()) {
        TItemCasoResumo l;
        l.ID = i->ID;
        l.Tipo = i->Criado_Por == tioExterno ? QStringLiteral("E-mail recebido") : QStringLiteral("Resposta");
        l.Data = i->Criado_EM.value > 0 ? orm::fromDayCount(i->Criado_EM.value) : QDateTime();
        const QString pasta = PastaDoItem(*i);
        // An item with no folder, or whose text cannot be read, is still listed with an empty
        // body; one missing text does not fail the whole case.
        if (!pasta.isEmpty())
            l.Corpo = LeTextoItem(pasta + QStringLiteral("email.txt")).value_or(QString());
        itens.push_back(std::move(l));
    }
    return itens;
}

// ---------------------------------------------------------------------------------------------
// Grades por dia

namespace {

// Soma as linhas (ID do agente, "aaaa-mm-dd", contagem) da consulta no quadro; um agente sem
// linha ganha uma.
void SomaDias(TQuadroDias& Q, const orm::ResultTable& T, QHash<qint64, int>& Posicao) {
    QList<qint64> novos;
    for (int r = 0; r < T.rowCount(); ++r) {
        const qint64 id = T.value(r, 0).toLongLong();
        if (!Posicao.contains(id)) {
            Posicao.insert(id, int(Q.Linhas.size()));
            TLinhaDias l;
            l.IDUsuario = id;
            // Dias must have one entry per column, since the day's position is used directly as an
            // index below.
            l.Dias.fill(0, Q.Colunas.size());
            Q.Linhas.push_back(l);
            novos << id;
        }
        // Taken again on each pass, after a possible push_back, because adding a row may move the
        // others and leave an old reference dangling.
        TLinhaDias& l = Q.Linhas[Posicao.value(id)];
        const QDate dia = QDate::fromString(T.value(r, 1).toString(), QStringLiteral("yyyy-MM-dd"));
        const int n = T.value(r, 2).toInt();
        // Columns are consecutive days, so the distance from the first one is the index: with a
        // first column of 01/03, the date 03/03 gives 2.
        const qint64 pos = Q.Colunas.isEmpty() ? -1 : Q.Colunas.first().Dia.daysTo(dia);
        if (pos >= 0 && pos < Q.Colunas.size())
            l.Dias[int(pos)] += n;
        // The total takes every row of the query, including a date that falls outside the columns.
        l.Total += n;
    }
    // Only rows created here get a name; those the caller prepared keep theirs.
    const QHash<qint64, QString> nomes = NomesUsuarios(novos);
    for (qint64 id : novos)
        Q.Linhas[Posicao.value(id)].Usuario = nomes.value(id);
}

} // namespace

TResultadoDe<TQuadroDias> LeEnviados(TSessaoCliente& Sessao, const TFiltroResumo& F) {
    // The limit on days is checked before the columns are built, as each day becomes a column in
    // the grid.
    if (TResultado p = ConferePeriodo(F.DataI, F.DataF); !p)
        return p;
    TQuadroDias q;
    q.Colunas = ColunasDias(QStringLiteral("GridResumo_"), F.DataI, F.DataF);
    // An inverted period ends here with an empty grid and no query.
    if (q.Colunas.isEmpty())
        return q;
    TEscopoSessao escopo(Sessao);
    const TConsultaResumo c = ConsultaEnviados(F);
    auto r = Consulta(QStringLiteral("Não foi possível carregar o resumo"), c.SQL, c.Valores);
    if (!r)
        return TResultado(r);
    QHash<qint64, int> posicao;
    SomaDias(q, *r.Valor(), posicao);
    // Names are known only after SomaDias, so the sort cannot be left to the SQL. It makes the
    // positions in posicao out of date, so that map must not be used after this point.
    std::stable_sort(q.Linhas.begin(), q.Linhas.end(), [](const TLinhaDias& a, const TLinhaDias& b) {
        return QString::localeAwareCompare(a.Usuario, b.Usuario) < 0;
    });
    return q;
}

// With nothing sent, or no count known, there is no percentage, which avoids a division by zero
// and leaves the cell blank. For 3 rejected out of 40 sent the result is 7.5.
std::optional<double> PercentualRejeicoes(int Rejeitados, std::optional<int> Enviados) {
    if (!Enviados || *Enviados <= 0)
        return std::nullopt;
    return double(Rejeitados) * 100.0 / double(*Enviados);
}

QString TextoPercentual(std::optional<double> Valor) {
    if (!Valor)
        return {};
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    QString t = br.toString(*Valor, 'f', 2);
    const QString decimal = br.decimalPoint();
    // Zeros are trimmed only when there is a decimal part, and trimming stops at the separator, so
    // whole zeros survive: 7.5 goes from "7,50" to "7,5 %", and 100 from "100,00" to "100," and
    // then to "100 %".
    if (t.contains(decimal)) {
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(decimal))
            t.chop(decimal.size());
    }
    return t + QStringLiteral(" %");
}

TResultadoDe<TQuadroDias> LeRejeicoes(TSessaoCliente& Sessao, const TFiltroResumo& F,
                                      const QList<TItemFiltro>& Auditados) {
    if (TResultado p = ConferePeriodo(F.DataI, F.DataF); !p)
        return p;
    TQuadroDias q;
    q.Colunas = ColunasDias(QStringLiteral("GridRejeicoesTotais_"), F.DataI, F.DataF);
    QHash<qint64, int> posicao;
    // Each agent in the list gets a row before the query, so those without rejections still appear
    // with zeros. The rows stay in the order of the list.
    for (const TItemFiltro& a : Auditados) {
        posicao.insert(a.ID, int(q.Linhas.size()));
        TLinhaDias l;
        l.IDUsuario = a.ID;
        l.Usuario = a.Nome;
        l.Dias.fill(0, q.Colunas.size());
        q.Linhas.push_back(l);
    }
    if (q.Colunas.isEmpty())
        return q;
    TEscopoSessao escopo(Sessao);
    const QString oque = QStringLiteral("Não foi possível carregar as rejeições");
    const TConsultaResumo c = ConsultaRejeicoes(F);
    auto r = Consulta(oque, c.SQL, c.Valores);
    if (!r)
        return TResultado(r);
    // Agents found by the query but not in Auditados are added after the prepared rows.
    SomaDias(q, *r.Valor(), posicao);
    // With no rows the ID list below would be empty, and the next query would lose its agent
    // filter.
    if (q.Linhas.isEmpty())
        return q;

    // Os enviados de cada agente do quadro, numa consulta.
    QList<qint64> ids;
    for (const TLinhaDias& l : std::as_const(q.Linhas))
        ids << l.IDUsuario;
    const TConsultaResumo ce = ConsultaEnviadosDosAuditados(F, ids);
    auto e = Consulta(oque, ce.SQL, ce.Valores);
    if (!e)
        return TResultado(e);
    const orm::ResultTable& te = *e.Valor();
    // Uses the positions from SomaDias, so the rows must not be sorted before this loop.
    for (int i = 0; i < te.rowCount(); ++i) {
        const auto p = posicao.constFind(te.value(i, 0).toLongLong());
        // An agent with no sent items keeps Enviados unset, which leaves both the count and the
        // percentage blank in the grid.
        if (p != posicao.constEnd() && te.value(i, 1).toInt() > 0)
            q.Linhas[*p].Enviados = te.value(i, 1).toInt();
    }
    // Runs after both queries because it needs the rejection total and the sent count of the same
    // row.
    for (TLinhaDias& l : q.Linhas)
        l.Percentual = PercentualRejeicoes(l.Total, l.Enviados);
    return q;
}

// Lists the single rejections behind one cell of the grid, with the same type and agent conditions
// as the count. The period starts and ends on the same day.
TResultadoDe<QVector<TRejeicaoDia>> LeRejeicoesDoDia(TSessaoCliente& Sessao, qint64 IDUsuario,
                                                     const QDate& Dia) {
    auto r = Consulta(
        QStringLiteral("Não foi possível carregar as rejeições do dia"),
        QStringLiteral("select TicketsHistorico.Texto, TicketsHistorico.Criado_EM, "
                       "TicketsHistorico.ID_Usuario, TicketsItem.Protocolo, TicketsItem.ID_Cliente "
                       "from TicketsItem inner join TicketsHistorico on "
                       "(TicketsItem.ID=TicketsHistorico.ID_TicketItem) where TicketsHistorico.Tipo=? "
                       "and TicketsHistorico.Criado_EM between ? and ? and TicketsItem.ID_Atendente=? "
                       "order by TicketsHistorico.Criado_EM"),
        {int(thtRejeitouEmail), InicioDoDia(Dia), FimDoDia(Dia), IDUsuario});
    if (!r)
        return TResultado(r);
    const orm::ResultTable& t = *r.Valor();
    QList<qint64> ids;
    for (int i = 0; i < t.rowCount(); ++i)
        ids << t.value(i, 2).toLongLong();
    // These are the users who made the rejections, from the history entry; the agent whose item
    // was rejected is the one in the filter.
    const QHash<qint64, QString> nomes = NomesUsuarios(ids);
    QVector<TRejeicaoDia> lista;
    for (int i = 0; i < t.rowCount(); ++i)
        lista.push_back(TRejeicaoDia{nomes.value(t.value(i, 2).toLongLong()), DataHoraDaCelula(t.value(i, 1)),
                                     t.value(i, 0).toString(), t.value(i, 3).toString(),
                                     t.value(i, 4).toLongLong()});
    return lista;
}

QList<QColor> CoresGraficos(const TCoresPermitidas& C) {
    return {C.Vermelho, C.Azul, C.Verde, C.Amarelo, C.VerdeClaro, C.AzulEscuro, C.Preto};
}

QColor CorDaSerie(const TCoresPermitidas& Cores, int Serie) {
    const QList<QColor> cores = CoresGraficos(Cores);
    // The second modulo brings negative numbers back into range. With 7 colours, series 7 returns
    // to index 0, and -1 gives (-1 + 7) % 7 = 6, the last one.
    return cores.at(((Serie % cores.size()) + cores.size()) % cores.size());
}

QList<TSerieResumo> SeriesEnviados(const TCoresPermitidas& Cores, const TQuadroDias& Q,
                                   const QList<int>& Linhas) {
    // Works on a sorted copy, so colours follow the order of the rows in the grid and not the
    // order in which they were selected.
    QList<int> ordem = Linhas;
    std::sort(ordem.begin(), ordem.end());
    QList<TSerieResumo> series;
    for (int linha : std::as_const(ordem)) {
        if (linha < 0 || linha >= Q.Linhas.size())
            continue;
        const TLinhaDias& l = Q.Linhas.at(linha);
        // The colour comes from the number of series already made, so skipped rows use none up.
        // For the selection 5, 2, -1 in a grid of six rows, row 2 gets the first colour and row 5
        // the second.
        TSerieResumo s{l.Usuario, CorDaSerie(Cores, int(series.size())), {}};
        for (int n : l.Dias)
            s.Valores << double(n);
        series << s;
    }
    return series;
}

// The second slice is what was sent and not rejected, so the two add up to the total sent: 3
// rejected out of 40 gives 3 and 37. With no sent count, or more rejected than sent, it stays at 0
// rather than going negative.
QList<TFatiaPizza> PizzaRejeicoes(const TCoresPermitidas& Cores, const TLinhaDias& L) {
    const int enviados = L.Enviados.value_or(0);
    return {TFatiaPizza{QStringLiteral("Rejeitados"), double(L.Total), Cores.VerdeClaro},
            TFatiaPizza{QStringLiteral("Enviados"), double(std::max(0, enviados - L.Total)), Cores.Verde}};
}

// ---------------------------------------------------------------------------------------------
// "E-mails Fechados Manualmente"

TResultadoDe<QVector<TCasoFechado>> LeFechados(TSessaoCliente& Sessao, const QDate& DataI,
                                               const QDate& DataF) {
    // Only the dates are checked here; the limit on days does not apply, because this list has no
    // column per day.
    if (!DataI.isValid() || !DataF.isValid())
        return TResultado::Falha(QStringLiteral("Informe a Data Inicial e a Data Final."));
    TEscopoSessao escopo(Sessao);
    const TConsultaResumo c = ConsultaFechados(DataI, DataF);
    auto r = Consulta(QStringLiteral("Não foi possível carregar os casos fechados"), c.SQL, c.Valores);
    if (!r)
        return TResultado(r);
    const orm::ResultTable& t = *r.Valor();
    QList<qint64> ids;
    for (int i = 0; i < t.rowCount(); ++i)
        ids << t.value(i, 1).toLongLong();
    const QHash<qint64, QString> nomes = NomesUsuarios(ids);
    QVector<TCasoFechado> lista;
    for (int i = 0; i < t.rowCount(); ++i)
        lista.push_back(TCasoFechado{t.value(i, 0).toLongLong(), nomes.value(t.value(i, 1).toLongLong()),
                                     t.value(i, 2).toString(), DataHoraDaCelula(t.value(i, 3))});
    return lista;
}

TResultadoDe<QString> LeCorpoItem(TSessaoCliente& Sessao, qint64 IDItem) {
    auto i = TSQLTicketsItem::CriaEPopula(
        QStringLiteral("ID=?"), {IDItem},
        QStringLiteral("ID,ID_Ticket,Protocolo,Path_Ano,Path_Mes,Path_Completo"));
    if (!i->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível carregar o e-mail"));
    // An item that no longer exists gives an empty text and not an error; only a failed read is
    // reported as one.
    if (!i->fillOne())
        return QString();
    const QString pasta = PastaDoItem(*i);
    return pasta.isEmpty() ? QString() : LeTextoItem(pasta + QStringLiteral("email.txt")).value_or(QString());
}

// Reopens the items and writes one history entry for each. AntesDoPasso is called ahead of each
// step and may be empty. All of its calls come before Envia, so a standard exception thrown from
// it becomes a failure with nothing sent.
TResultado ReabreCasos(TSessaoCliente& Sessao, const QList<qint64>& IDsItens,
                       const std::function<void(const QString&)>& AntesDoPasso) {
    if (IDsItens.isEmpty())
        return {};
    const QString erro = QStringLiteral("Erro ao reabrir casos!\n\n");
    const auto passo = [&](const char* Nome) {
        if (AntesDoPasso)
            AntesDoPasso(QString::fromLatin1(Nome));
    };
    // Os itens e os seus históricos num lote só: o servidor grava tudo ou nada, e nenhuma
    // transação fica aberta entre idas ao servidor. Os itens são lidos antes (só o ID_Ticket de
    // cada um); o lote grava só os dois campos da reabertura, de modo que outra mudança do item
    // feita no meio não se perde.
    try {
        QHash<qint64, qint64> tickets;
        // Reads in blocks to limit the number of markers in one query: 1200 IDs are read as 500,
        // 500 and 200.
        for (qsizetype i = 0; i < IDsItens.size(); i += 500) {
            const QList<qint64> bloco = IDsItens.mid(i, 500);
            QVariantList valores;
            for (qint64 id : bloco)
                valores << id;
            auto itens =
                TSQLTicketsItem::CriaEPopula(QStringLiteral("ID in (%1)").arg(Marcadores(int(bloco.size()))),
                                             valores, QStringLiteral("ID,ID_Ticket"));
            ConfereDados(itens->fillTable() != nullptr, QStringLiteral("TicketsItem"));
            while (itens->fillOne())
                tickets.insert(itens->ID, itens->ID_Ticket);
        }
        TLoteHistorico lote;
        for (auto it = IDsItens.crbegin(); it != IDsItens.crend(); ++it) {
            passo("TicketsItem");
            const auto achado = tickets.constFind(*it);
            // An item missing from the read above stops the whole reopening. The next lines
            // dereference achado, so they depend on ConfereDados not returning when the condition
            // is false.
            ConfereDados(achado != tickets.constEnd(), QStringLiteral("TicketsItem"));
            TSQLTicketsItem i;
            i.ID = *it;
            i.FechadoManualmente = false;
            i.Localizacao = tilEntrada;
            // The record holds only the ID and the two changed fields. The field list is what
            // keeps its other, unfilled fields from being written over the stored ones.
            lote.Lote.update(i, {QStringLiteral("FechadoManualmente"), QStringLiteral("Localizacao")});
            TSQLTicketsHistorico h;
            MontaHistorico(h, int(*achado), int(*it), thtReabriuCaso, QString(), 0, 0, 0, 0);
            // The session's user replaces the one set by MontaHistorico only when there is a valid
            // ID.
            if (Sessao.IDUsuario() > 0)
                h.ID_Usuario = int(Sessao.IDUsuario());
            lote.AdicionaHistorico(h);
        }
        passo("lote");
        // O lote é a confirmação: o servidor o grava numa transação só dele.
        passo("commit");
        lote.Envia(ModuloDados().Dados());
    } catch (const std::exception& e) {
        // The second argument is worked out from the same error text, so the caller can tell a
        // lost connection from other failures.
        return TResultado::Falha(erro + QString::fromUtf8(e.what()),
                                 LigacaoPerdida(QString::fromUtf8(e.what())));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Modelo

TModeloResumo::TModeloResumo(QStringList Cabecalhos, std::function<int()> Linhas, TCelula Celula,
                             QObject* Dono)
    : QAbstractTableModel(Dono), cabecalhos_(std::move(Cabecalhos)), linhas_(std::move(Linhas)),
      celula_(std::move(Celula)) {}

// The table is flat: Qt asks for the children of each cell too, and answering with rows there
// would make it look like a tree.
int TModeloResumo::rowCount(const QModelIndex& Pai) const {
    return Pai.isValid() ? 0 : linhas_();
}

int TModeloResumo::columnCount(const QModelIndex& Pai) const {
    return Pai.isValid() ? 0 : int(cabecalhos_.size());
}

QVariant TModeloResumo::data(const QModelIndex& Indice, int Papel) const {
    // The callbacks use the row to index their lists without checking it, so stale indexes have to
    // stop here. isValid already rules out negative rows and columns.
    if (!Indice.isValid() || Indice.row() >= linhas_() || Indice.column() >= cabecalhos_.size())
        return {};
    return celula_(Indice.row(), Indice.column(), Papel);
}

QVariant TModeloResumo::headerData(int Secao, Qt::Orientation Orientacao, int Papel) const {
    if (Orientacao == Qt::Horizontal && Papel == Qt::DisplayRole && Secao >= 0 && Secao < cabecalhos_.size())
        return cabecalhos_.at(Secao);
    // Other roles and the vertical header keep Qt's defaults, which number the rows from 1.
    return QAbstractTableModel::headerData(Secao, Orientacao, Papel);
}

// For grids whose columns depend on the period: the headers change inside the reset, so views see
// the new column count and the new rows together.
void TModeloResumo::Recarregou(const QStringList& Cabecalhos) {
    beginResetModel();
    cabecalhos_ = Cabecalhos;
    endResetModel();
}

// Has to be called after the data read by the callbacks changes and before control returns to the
// event loop; otherwise views keep using the old row count.
void TModeloResumo::Recarregou() {
    beginResetModel();
    endResetModel();
}

// ---------------------------------------------------------------------------------------------
// A tela

namespace {

// Returns the number itself and not text, and aligns it to the right. Other roles get an empty
// value.
QVariant Numero(int N, int Papel) {
    if (Papel == Qt::DisplayRole)
        return N;
    if (Papel == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

bool EhTexto(int P) {
    return P == Qt::DisplayRole;
}

QVariant Texto(const QString& T, int Papel) {
    return Papel == Qt::DisplayRole ? QVariant(T) : QVariant();
}

} // namespace

// Each model receives callbacks that capture this and read the members directly, and has this
// object as its owner. The lists are empty at this point, so the day grids start with only their
// fixed columns.
TResumosLogica::TResumosLogica(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível carregar o resumo");
    modeloCasos_ = new TModeloResumo(
        {QStringLiteral("Usuário"), QStringLiteral("De"), QStringLiteral("Assunto"),
         QStringLiteral("Iniciado Em"), QStringLiteral("Recebidos"), QStringLiteral("Respostas")},
        [this] { return int(emails_.Casos.size()); },
        [this](int r, int c, int p) -> QVariant {
            const TCasoResumo& l = emails_.Casos.at(r);
            switch (c) {
            case 0:
                return Texto(l.Usuario, p);
            case 1:
                return Texto(EnderecoLegivel(l.De), p);
            case 2:
                return Texto(l.Assunto, p);
            case 3:
                // The date is stored as a day count and converted only for the display role, so
                // requests for other roles skip the formatting.
                return EhTexto(p) ? QVariant(TextoDataHora(l.IniciadoEm > 0 ? orm::fromDayCount(l.IniciadoEm)
                                                                            : QDateTime()))
                                  : QVariant();
            case 4:
                return Numero(l.Recebidos, p);
            default:
                return Numero(l.Respostas, p);
            }
        },
        this);
    modeloItens_ = new TModeloResumo(
        {QStringLiteral("Tipo"), QStringLiteral("Data")}, [this] { return int(itensCaso_.size()); },
        [this](int r, int c, int p) -> QVariant {
            const TItemCasoResumo& l = itensCaso_.at(r);
            return Texto(c == 0 ? l.Tipo : TextoDataHora(l.Data), p);
        },
        this);
    modeloTotais_ = new TModeloResumo(
        {QStringLiteral("Usuário"), QStringLiteral("Recebidos"), QStringLiteral("Respostas")},
        [this] { return int(emails_.Totais.size()); },
        [this](int r, int c, int p) -> QVariant {
            const TTotalUsuario& l = emails_.Totais.at(r);
            return c == 0 ? Texto(l.Usuario, p) : Numero(c == 1 ? l.Recebidos : l.Respostas, p);
        },
        this);
    modeloResumo_ = new TModeloResumo(
        cabecalhosDias(resumo_, false), [this] { return int(resumo_.Linhas.size()); },
        [this](int r, int c, int p) { return celulaDias(resumo_, false, r, c, p); }, this);
    modeloRejTotais_ = new TModeloResumo(
        cabecalhosDias(rejeicoes_, true), [this] { return int(rejeicoes_.Linhas.size()); },
        [this](int r, int c, int p) { return celulaDias(rejeicoes_, true, r, c, p); }, this);
    modeloRejeicoes_ = new TModeloResumo(
        {QStringLiteral("Rejeitado por"), QStringLiteral("Data"), QStringLiteral("Rejeição"),
         QStringLiteral("Protocolo")},
        [this] { return int(rejeicoesDia_.size()); },
        [this](int r, int c, int p) -> QVariant {
            const TRejeicaoDia& l = rejeicoesDia_.at(r);
            switch (c) {
            case 0:
                return Texto(l.RejeitadoPor, p);
            case 1:
                return Texto(TextoDataHora(l.Data), p);
            case 2:
                return Texto(l.Rejeicao, p);
            default:
                return Texto(l.Protocolo, p);
            }
        },
        this);
    modeloFechados_ = new TModeloResumo(
        {QStringLiteral("Usuário"), QStringLiteral("Assunto"), QStringLiteral("Criado Em")},
        [this] { return int(fechados_.size()); },
        [this](int r, int c, int p) -> QVariant {
            const TCasoFechado& l = fechados_.at(r);
            return Texto(c == 0 ? l.Usuario : c == 1 ? l.Assunto : TextoDataHora(l.CriadoEm), p);
        },
        this);
}

// The order of the titles must match the column arithmetic in celulaDias: user, days, then the
// totals.
QStringList TResumosLogica::cabecalhosDias(const TQuadroDias& Q, bool Rejeicoes) const {
    QStringList c{QStringLiteral("Usuário")};
    for (const TColunaDia& d : Q.Colunas)
        c << d.Titulo;
    if (Rejeicoes)
        c << QStringLiteral("Rejeitados") << QStringLiteral("Total Enviados")
          << QStringLiteral("% Rejeições");
    else
        c << QStringLiteral("Total");
    return c;
}

// Columns are counted from the period. With 7 days, 0 is the user, 1 to 7 the days and 8 the
// total; the rejections grid also has 9 for the sent count and 10 for the percentage.
QVariant TResumosLogica::celulaDias(const TQuadroDias& Q, bool Rejeicoes, int Linha, int Coluna,
                                    int Papel) const {
    const TLinhaDias& l = Q.Linhas.at(Linha);
    const int dias = int(Q.Colunas.size());
    if (Coluna == 0)
        return Texto(l.Usuario, Papel);
    if (Coluna <= dias)
        return Numero(l.Dias.value(Coluna - 1), Papel);
    // Position after the last day: with 7 days, column 8 gives 0, column 9 gives 1 and column 10
    // gives 2.
    const int resto = Coluna - dias - 1;
    if (resto == 0)
        return Numero(l.Total, Papel);
    if (!Rejeicoes)
        return {};
    if (resto == 1)
        return l.Enviados ? Numero(*l.Enviados, Papel) : QVariant();
    // The percentage is text, so it needs its own alignment to line up with the numbers beside it.
    if (Papel == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return Texto(TextoPercentual(l.Percentual), Papel);
}

// The first lambda captures only the session pointer, not this, so the loading does not touch
// members the screen may be using. The second one stores the result and emits the signal, on
// failure too; in that case the earlier lists stay as they were.
void TResumosLogica::CarregaListasAsync() {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<TListasResumos>(
        QStringLiteral("listas"), [sessao] { return LeListasResumos(*sessao); },
        [this](TResultadoDe<TListasResumos> r) {
            if (r.Ok()) {
                Listas = std::move(r.Valor());
                // Each report gets its own copy of the list, so marking a user in one does not
                // change the filter of the other.
                UsuariosEmails = UsuariosResumo = Listas.Usuarios;
                UsuariosRejeicoes = Listas.Auditados;
                CaixasEmails = CaixasResumo = Listas.Caixas;
            }
            Q_EMIT ListasCarregadas(r);
        });
}

void TResumosLogica::VisualizaEmailsAsync(const QDate& DataI, const QDate& DataF) {
    TSessaoCliente* sessao = &sessao_;
    // The marks are copied into the filter now; changes made on the screen while the query runs do
    // not affect it.
    const TFiltroResumo f{Marcados(UsuariosEmails), Marcados(CaixasEmails), DataI, DataF, 0};
    // Items still loading belong to a case of the earlier list and must not arrive over the new
    // one.
    trabalhos_.Descarta(QStringLiteral("itensCaso"));
    trabalhos_.Roda<TEmailsRecebidos>(
        QStringLiteral("emails"), [sessao, f] { return LeEmailsRecebidos(*sessao, f); },
        [this](TResultadoDe<TEmailsRecebidos> r) {
            if (r.Ok()) {
                emails_ = std::move(r.Valor());
                modeloCasos_->Recarregou();
                modeloTotais_->Recarregou();
                // The items shown belonged to a case in the replaced list, so they and their focus
                // go together.
                itensCaso_.clear();
                focoItemCaso_ = -1;
                modeloItens_->Recarregou();
            }
            Q_EMIT EmailsVisualizados(r);
        });
}

// Clears the items of the previous case before loading, so the screen never shows them beside the
// newly focused one. A row out of range only clears, but still emits the signal so that the screen
// can update.
void TResumosLogica::FocaCaso(int Linha) {
    trabalhos_.Descarta(QStringLiteral("itensCaso"));
    itensCaso_.clear();
    focoItemCaso_ = -1;
    modeloItens_->Recarregou();
    if (Linha < 0 || Linha >= emails_.Casos.size()) {
        Q_EMIT ItensCasoCarregados(TResultado());
        return;
    }
    TSessaoCliente* sessao = &sessao_;
    // The ID is taken before the work starts, as the list of cases may be replaced while it runs.
    const qint64 id = emails_.Casos.at(Linha).IDTicket;
    trabalhos_.Roda<QVector<TItemCasoResumo>>(
        QStringLiteral("itensCaso"), [sessao, id] { return LeItensCasoResumo(*sessao, id); },
        [this](TResultadoDe<QVector<TItemCasoResumo>> r) {
            if (r.Ok()) {
                itensCaso_ = std::move(r.Valor());
                // The first item gets the focus, so TextoEmail has a body to return right after
                // loading.
                focoItemCaso_ = itensCaso_.isEmpty() ? -1 : 0;
                modeloItens_->Recarregou();
            }
            Q_EMIT ItensCasoCarregados(r);
        });
}

void TResumosLogica::FocaItemCaso(int Linha) {
    focoItemCaso_ = Linha >= 0 && Linha < itensCaso_.size() ? Linha : -1;
}

// Needs no upper check because focoItemCaso_ is reset each time itensCaso_ is cleared or replaced.
QString TResumosLogica::TextoEmail() const {
    return focoItemCaso_ >= 0 ? itensCaso_.at(focoItemCaso_).Corpo : QString();
}

void TResumosLogica::VisualizaResumoAsync(const QDate& DataI, const QDate& DataF, int Tipo) {
    TSessaoCliente* sessao = &sessao_;
    const TFiltroResumo f{Marcados(UsuariosResumo), Marcados(CaixasResumo), DataI, DataF, Tipo};
    trabalhos_.Roda<TQuadroDias>(
        QStringLiteral("resumo"), [sessao, f] { return LeEnviados(*sessao, f); },
        [this](TResultadoDe<TQuadroDias> r) {
            if (r.Ok()) {
                resumo_ = std::move(r.Valor());
                // The headers are built from the new grid, as a different period changes the
                // number of columns.
                modeloResumo_->Recarregou(cabecalhosDias(resumo_, false));
            }
            Q_EMIT ResumoVisualizado(r);
        });
}

// The row numbers refer to resumo_ as last loaded; rows out of range are skipped by
// SeriesEnviados.
QList<TSerieResumo> TResumosLogica::SeriesSelecionadas(const QList<int>& Linhas) const {
    return SeriesEnviados(sessao_.Cores, resumo_, Linhas);
}

void TResumosLogica::VisualizaRejeicoesAsync(const QDate& DataI, const QDate& DataF) {
    TSessaoCliente* sessao = &sessao_;
    // The list of mailboxes is left empty because the rejection queries do not filter by it.
    const TFiltroResumo f{Marcados(UsuariosRejeicoes), {}, DataI, DataF, 0};
    const QList<TItemFiltro> auditados = UsuariosRejeicoes;
    trabalhos_.Descarta(QStringLiteral("rejeicoesDia"));
    trabalhos_.Roda<TQuadroDias>(
        QStringLiteral("rejeicoes"), [sessao, f, auditados] { return LeRejeicoes(*sessao, f, auditados); },
        [this](TResultadoDe<TQuadroDias> r) {
            if (r.Ok()) {
                rejeicoes_ = std::move(r.Valor());
                modeloRejTotais_->Recarregou(cabecalhosDias(rejeicoes_, true));
                // The row and the day's list referred to the replaced grid; keeping them would
                // make Pizza index the new rows with an old position.
                linhaRejeicao_ = -1;
                focoRejeicao_ = -1;
                rejeicoesDia_.clear();
                modeloRejeicoes_->Recarregou();
            }
            Q_EMIT RejeicoesVisualizadas(r);
        });
}

void TResumosLogica::FocaCelulaRejeicao(int Linha, int Coluna) {
    trabalhos_.Descarta(QStringLiteral("rejeicoesDia"));
    // The row is kept even when the column is not a day, so Pizza still works for a click on the
    // name or on a total.
    linhaRejeicao_ = Linha >= 0 && Linha < rejeicoes_.Linhas.size() ? Linha : -1;
    rejeicoesDia_.clear();
    focoRejeicao_ = -1;
    modeloRejeicoes_->Recarregou();
    // Turns the grid column into an index of Colunas. The constant has to agree with the user
    // column that cabecalhosDias puts ahead of the days.
    const int dia = Coluna - ColunasAntesDosDias;
    if (linhaRejeicao_ < 0 || dia < 0 || dia >= rejeicoes_.Colunas.size()) {
        Q_EMIT RejeicoesDoDiaCarregadas(TResultado());
        return;
    }
    TSessaoCliente* sessao = &sessao_;
    const qint64 usuario = rejeicoes_.Linhas.at(linhaRejeicao_).IDUsuario;
    const QDate data = rejeicoes_.Colunas.at(dia).Dia;
    trabalhos_.Roda<QVector<TRejeicaoDia>>(
        QStringLiteral("rejeicoesDia"),
        [sessao, usuario, data] { return LeRejeicoesDoDia(*sessao, usuario, data); },
        [this](TResultadoDe<QVector<TRejeicaoDia>> r) {
            if (r.Ok()) {
                rejeicoesDia_ = std::move(r.Valor());
                focoRejeicao_ = rejeicoesDia_.isEmpty() ? -1 : 0;
                modeloRejeicoes_->Recarregou();
            }
            Q_EMIT RejeicoesDoDiaCarregadas(r);
        });
}

void TResumosLogica::FocaRejeicao(int Linha) {
    focoRejeicao_ = Linha >= 0 && Linha < rejeicoesDia_.size() ? Linha : -1;
}

// A rejection without a protocol cannot be opened, since AbreCaso looks the case up by it.
bool TResumosLogica::PodeAbrirCaso() const {
    return focoRejeicao_ >= 0 && !rejeicoesDia_.at(focoRejeicao_).Protocolo.isEmpty();
}

void TResumosLogica::AbreCaso() {
    if (PodeAbrirCaso())
        sessao_.Navega().AbreTicketsProtocolo(rejeicoesDia_.at(focoRejeicao_).Protocolo);
}

// Empty until a row is focused. It uses the totals of the whole period, not those of the focused
// day.
QList<TFatiaPizza> TResumosLogica::Pizza() const {
    if (linhaRejeicao_ < 0)
        return {};
    return PizzaRejeicoes(sessao_.Cores, rejeicoes_.Linhas.at(linhaRejeicao_));
}

void TResumosLogica::VisualizaFechadosAsync(const QDate& DataI, const QDate& DataF) {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Descarta(QStringLiteral("corpoFechado"));
    trabalhos_.Roda<QVector<TCasoFechado>>(
        QStringLiteral("fechados"), [sessao, DataI, DataF] { return LeFechados(*sessao, DataI, DataF); },
        [this](TResultadoDe<QVector<TCasoFechado>> r) {
            if (r.Ok()) {
                fechados_ = std::move(r.Valor());
                // The text belonged to an item of the old list. On failure both the list and the
                // text stay.
                corpoFechado_.clear();
                modeloFechados_->Recarregou();
            }
            Q_EMIT FechadosVisualizados(r);
        });
}

void TResumosLogica::FocaFechado(int Linha) {
    trabalhos_.Descarta(QStringLiteral("corpoFechado"));
    // Cleared before the request, so a failed load leaves an empty text and not that of the
    // previous item.
    corpoFechado_.clear();
    if (Linha < 0 || Linha >= fechados_.size()) {
        Q_EMIT CorpoFechadoCarregado(TResultado());
        return;
    }
    TSessaoCliente* sessao = &sessao_;
    const qint64 id = fechados_.at(Linha).IDItem;
    trabalhos_.Roda<QString>(
        QStringLiteral("corpoFechado"), [sessao, id] { return LeCorpoItem(*sessao, id); },
        [this](TResultadoDe<QString> r) {
            if (r.Ok())
                corpoFechado_ = r.Valor();
            Q_EMIT CorpoFechadoCarregado(r);
        });
}

// Asks for confirmation and then calls ReabreAsync, which itself asks nothing; call this one when
// the person has to confirm.
void TResumosLogica::ReabrirSelecionados(const QList<int>& Linhas) {
    if (Linhas.isEmpty()) {
        Mensagem(QStringLiteral("Nenhum e-mail selecionado!"), QStringLiteral("Informação"),
                 MB_ICONINFORMATION);
        return;
    }
    if (Mensagem(QStringLiteral("Confirma a reabertura dos casos selecionados?"), QStringLiteral("Confirme"),
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    ReabreAsync(Linhas);
}

// Turns rows into item IDs before the work starts, because rows may shift while it runs. Rows out
// of range are dropped, and if none is left nothing runs and Reaberto is not emitted.
void TResumosLogica::ReabreAsync(const QList<int>& Linhas) {
    QList<qint64> ids;
    QList<int> ordem = Linhas;
    std::sort(ordem.begin(), ordem.end());
    for (int l : std::as_const(ordem))
        if (l >= 0 && l < fechados_.size())
            ids << fechados_.at(l).IDItem;
    if (ids.isEmpty())
        return;
    TSessaoCliente* sessao = &sessao_;
    // Copied so that the work does not read the member, which could change in the meantime.
    const auto antes = AntesDoPasso;
    trabalhos_.Roda<bool>(
        QStringLiteral("reabre"),
        [sessao, ids, antes]() -> TResultadoDe<bool> {
            TResultado r = ReabreCasos(*sessao, ids, antes);
            if (!r)
                return r;
            return true;
        },
        [this, ids](TResultadoDe<bool> r) {
            // As linhas só saem depois da confirmação do servidor.
            if (r.Ok()) {
                const QSet<qint64> reabertos(ids.cbegin(), ids.cend());
                // Removes by ID and not by row, as the list may have been reloaded since the
                // request. The order of the remaining rows is kept.
                fechados_.erase(
                    std::remove_if(fechados_.begin(), fechados_.end(),
                                   [&](const TCasoFechado& c) { return reabertos.contains(c.IDItem); }),
                    fechados_.end());
                // The text shown may be that of an item just removed, so it is cleared with the
                // rows.
                corpoFechado_.clear();
                modeloFechados_->Recarregou();
            }
            Q_EMIT Reaberto(r);
        });
}
