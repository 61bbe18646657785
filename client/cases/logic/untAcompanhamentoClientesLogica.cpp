#include "client/cases/logic/untAcompanhamentoClientesLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbTickets.h"

namespace {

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

QList<TClienteAcompanhado> CarregaClientesAcompanhados(TSessaoCliente& Sessao, qint64 IDCliente) {
    QList<TClienteAcompanhado> lista;
    TAmpulheta ampulheta;
    TEscopoSessao escopo(Sessao);
    auto c = IDCliente > 0
                 ? TSQLClientes::CriaEPopula(QStringLiteral("ID=?"), {IDCliente}, QStringLiteral("Nome"))
                 : TSQLClientes::CriaEPopula(QStringLiteral("Acompanhar=? order by Nome"), {true},
                                             QStringLiteral("Nome"));
    while (c->fillOne())
        lista << TClienteAcompanhado{c->ID, c->Nome, {}};
    if (lista.isEmpty())
        return lista;
    // Os endereços de todos numa consulta só.
    QStringList marcas;
    QVariantList ids;
    QHash<qint64, int> posicao;
    for (int i = 0; i < lista.size(); ++i) {
        marcas << QStringLiteral("?");
        ids << lista.at(i).ID;
        posicao.insert(lista.at(i).ID, i);
    }
    auto e = TSQLClientesEmails::CriaEPopula(
        QStringLiteral("ID_Cliente in (%1) order by ID").arg(marcas.join(QLatin1Char(','))), ids);
    while (e->fillOne()) {
        const QString email = e->Email.trimmed();
        const auto p = posicao.constFind(e->ID_Cliente);
        if (!email.isEmpty() && p != posicao.constEnd())
            lista[p.value()].Emails << email;
    }
    return lista;
}

TFiltroItens FiltroEmails(const QStringList& Emails) {
    TFiltroItens f;
    QStringList partes;
    for (const QString& e : Emails) {
        const QString email = e.trimmed();
        if (email.isEmpty())
            continue;
        partes << QStringLiteral("Cliente like ? escape '\\'");
        f.Valores << QStringLiteral("%<") + EscapaLike(email) + QStringLiteral(">");
    }
    if (!partes.isEmpty())
        f.Texto = QStringLiteral("(") + partes.join(QStringLiteral(" or ")) + QStringLiteral(")");
    return f;
}

TQuadroAcompanhamento MontaQuadro(TSessaoCliente& Sessao, const QStringList& Emails, const QDate& DataI,
                                  const QDate& DataF) {
    TQuadroAcompanhamento q;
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
    TAmpulheta ampulheta;
    TEscopoSessao escopo(Sessao);
    QVariantList valores{DataI.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00"),
                         DataF.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59")};
    valores << filtro.Valores;
    std::unique_ptr<orm::ResultTable> itens;
    try {
        itens = ModuloDados().Dados().select(
            TSQLTicketsItem::Def(),
            {QStringLiteral("ID_Caixa"), QStringLiteral("Criado_EM"), QStringLiteral("Protocolo")},
            QStringLiteral("Criado_EM>=? and Criado_EM<=? and ") + filtro.Texto +
                QStringLiteral(" order by ID_Caixa, Criado_EM"),
            valores);
    } catch (const std::exception& e) {
        Loga(QStringLiteral("MontaQuadro: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!itens)
        return q;
    const int cCaixa = itens->columnIndex(u"ID_Caixa");
    const int cCriado = itens->columnIndex(u"Criado_EM");
    const int cProt = itens->columnIndex(u"Protocolo");
    QList<qint64> caixas;
    for (int r = 0; r < itens->rowCount(); ++r)
        caixas << itens->value(r, cCaixa).toLongLong();
    CarregaNomes({}, caixas); // os nomes que faltam numa consulta só
    qint64 caixaAnterior = -1;
    for (int r = 0; r < itens->rowCount(); ++r) {
        const qint64 caixa = itens->value(r, cCaixa).toLongLong();
        if (q.Linhas.isEmpty() || caixa != caixaAnterior) {
            TLinhaQuadro l;
            l.IDCaixa = caixa;
            l.Caixa = NomeCaixaComGrupo(caixa);
            for (int i = 0; i < q.Dias.size(); ++i)
                l.Contagens << 0;
            q.Linhas << l;
            caixaAnterior = caixa;
        }
        const QDate dia = orm::fromDayCount(itens->value(r, cCriado).toDouble()).date();
        const qint64 pos = DataI.daysTo(dia);
        if (pos >= 0 && pos < q.Dias.size())
            ++q.Linhas.last().Contagens[int(pos)];
        q.Protocolos[itens->value(r, cProt).toString()] += 1;
        ++q.Itens;
    }
    return q;
}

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
