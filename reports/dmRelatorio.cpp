/*
 * Turns a report id and one request's values into rendered pages. PreparaRelatorio reads the
 * report row, runs each of its queries into a pipeline named "db" plus the query name, links the
 * pipelines, narrows the main one by company, applies the style and fills the engine options;
 * Renderiza then hands the bundle to the engine. Parameter lines are read in one place and SQL
 * markers are scanned in one place, so the positional and the numbered forms follow the same
 * rules. The order matters: links are kept only for pipelines already loaded, and the sort field
 * is checked against the main pipeline's columns. TdmRel holds just the database reference and the
 * styles folder, so a request's values travel in arguments and results.
 */
#include "reports/dmRelatorio.h"

#include "platform/orm/Rest.h"
#include "platform/orm/ResultTable.h"
#include "reports/untLayoutPadrao.h"
#include "reports/untRapFunc001.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <map>

namespace {

// Sets where a name ends for TrocaMarcadores: with it, ":Param1x" and "a:Param1" stay plain text,
// and the "in" at the end of "min" is not read as IN.
bool CaractereDeNome(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// A tabela de um pipeline (nomes sem diferenciar maiúsculas).
std::shared_ptr<const orm::ResultTable> TabelaDe(const report::DataSet& Dados, const QString& Nome) {
    // The first match wins. Callers read a null result as "no such pipeline".
    for (const auto& [nome, tabela] : Dados.tables)
        if (nome.compare(Nome, Qt::CaseInsensitive) == 0)
            return tabela;
    return nullptr;
}

// The first line with the key wins, and a missing key looks the same as an empty value. The trim
// also drops the "\r" that is left when a CRLF file is split at "\n".
QString ValorEstilo(const QStringList& Linhas, const QString& Chave) {
    for (const QString& linha : Linhas) {
        // Only the first "=" splits the line, so a value such as the JSON of LAYOUT_TITULO may
        // contain more of them.
        const qsizetype igual = linha.indexOf(u'=');
        if (igual > 0 && linha.left(igual).trimmed().compare(Chave, Qt::CaseInsensitive) == 0)
            return linha.mid(igual + 1).trimmed();
    }
    return QString();
}

// The match is exact, case included. An unknown or empty name gives nullopt, and AplicaEstilo then
// keeps the brush of the drawing.
std::optional<report::BrushStyle> EstiloPincel(const QString& s) {
    static const std::map<QString, report::BrushStyle> t{
        {QStringLiteral("bsSolid"), report::BrushStyle::Solid},
        {QStringLiteral("bsClear"), report::BrushStyle::Clear},
        {QStringLiteral("bsHorizontal"), report::BrushStyle::Horizontal},
        {QStringLiteral("bsVertical"), report::BrushStyle::Vertical},
        {QStringLiteral("bsFDiagonal"), report::BrushStyle::FDiagonal},
        {QStringLiteral("bsBDiagonal"), report::BrushStyle::BDiagonal},
        {QStringLiteral("bsCross"), report::BrushStyle::Cross},
        {QStringLiteral("bsDiagCross"), report::BrushStyle::DiagCross}};
    const auto it = t.find(s);
    return it == t.end() ? std::nullopt : std::optional(it->second);
}

// Follows the same rule as EstiloPincel: an unknown name leaves the drawn shape in place.
std::optional<report::ShapeKind> FormaDe(const QString& s) {
    static const std::map<QString, report::ShapeKind> t{
        {QStringLiteral("stRectangle"), report::ShapeKind::Rectangle},
        {QStringLiteral("stSquare"), report::ShapeKind::Square},
        {QStringLiteral("stRoundRect"), report::ShapeKind::RoundRect},
        {QStringLiteral("stRoundSquare"), report::ShapeKind::RoundSquare},
        {QStringLiteral("stEllipse"), report::ShapeKind::Ellipse},
        {QStringLiteral("stCircle"), report::ShapeKind::Circle}};
    const auto it = t.find(s);
    return it == t.end() ? std::nullopt : std::optional(it->second);
}

// Gathers the bands for the second pass of AplicaEstilo. The pointers go into r itself, so they
// hold only while no band or group is added to or removed from it.
std::vector<report::Band*> OutrasBandas(report::ReportDef& r) {
    std::vector<report::Band*> bandas;
    // A lambda cannot call itself by name, so it receives itself as self. A band comes before its
    // children.
    auto poe = [&bandas](auto& self, report::Band& b) -> void {
        bandas.push_back(&b);
        for (report::Band& filha : b.children)
            self(self, filha);
    };
    // A title band named ppHeaderBand is left out because the first pass of AplicaEstilo already
    // handles it. The page header is not gathered at all.
    for (std::optional<report::Band>* b : {&r.title, &r.detail, &r.pageFooter, &r.summary})
        if (*b && (*b)->name != QLatin1String("ppHeaderBand"))
            poe(poe, **b);
    for (report::Group& g : r.groups) {
        if (g.header)
            poe(poe, *g.header);
        if (g.footer)
            poe(poe, *g.footer);
    }
    return bandas;
}

} // namespace

// Pipelines and links both pass through here, so "Itens do Pedido" becomes "Itens_do_Pedido" on
// both sides and the names meet. Two blanks in a row give two underscores.
QString NomeConsulta(const QString& Nome) {
    QString s = Nome;
    s.replace(u' ', u'_');
    return s;
}

namespace {

// O valor de ParamN como veio na lista: o texto entre as aspas duplas, ou o texto como está.
struct ValorBruto {
    QString Texto;
    // The quotes are already cut from Texto, so this flag is the only sign that "007" must stay
    // text instead of becoming the number 7.
    bool Aspas = false;
};

// The map is sorted by N, which LeParametros relies on to size its list. When a ParamN is
// repeated, the first one counts.
std::map<int, ValorBruto> LeValoresBrutos(const QString& Parametros) {
    // Um por thread: a expressão compartilhada trava a cada uso, e o serviço lê parâmetros em
    // várias threads ao mesmo tempo.
    thread_local const QRegularExpression nome(QStringLiteral("^param(\\d+)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    std::map<int, ValorBruto> valores;
    for (QString linha : Parametros.split(u'\n')) {
        // Without this, a CRLF line would end in "\r" and its closing quote would not be
        // recognised.
        if (linha.endsWith(u'\r'))
            linha.chop(1);
        const qsizetype igual = linha.indexOf(u'=');
        if (igual <= 0)
            continue;
        const QRegularExpressionMatch m = nome.match(linha.left(igual).trimmed());
        bool ok = false;
        const int n = m.hasMatch() ? m.captured(1).toInt(&ok) : 0;
        // N starts at 1 because LeParametros writes to index N-1, and the limit of 999 also bounds
        // the size of that list. TrocaMarcadores accepts the same range.
        if (!ok || n < 1 || n > 999 || valores.count(n))
            continue;
        const QString valor = linha.mid(igual + 1);
        // The length test keeps a lone quote character, which both starts and ends the value, as
        // plain text. Blanks around the value are not trimmed, so a blank after the closing quote
        // makes it an unquoted value.
        if (valor.size() >= 2 && valor.startsWith(u'"') && valor.endsWith(u'"'))
            valores[n] = {valor.mid(1, valor.size() - 2), true};
        else
            valores[n] = {valor, false};
    }
    return valores;
}

// Um valor sem aspas vale como número quando se lê como um.
QVariant ValorTipado(const QString& Texto) {
    bool ok = false;
    // Integers are tried first so that long whole numbers keep every digit, which a double could
    // not hold. "10" gives the integer 10, "1.5" gives a double, and "1,5" stays text because the
    // conversion expects a decimal point.
    const qint64 inteiro = Texto.trimmed().toLongLong(&ok);
    if (ok)
        return inteiro;
    const double real = Texto.trimmed().toDouble(&ok);
    return ok ? QVariant(real) : QVariant(Texto);
}

// Percorre os marcadores :ParamN do texto (fora de textos, nomes entre aspas e comentários) e
// troca cada um pelo que Troca devolve; EmLista diz se o marcador está sozinho entre os
// parênteses de um IN ("IN (:Param1)").
QString TrocaMarcadores(const QString& SQL, const std::function<QString(int N, bool EmLista)>& Troca) {
    // A single pass from left to right copies SQL into saida. Troca is called once per marker, in
    // text order, which PreparaConsulta needs to keep its values aligned. What Troca returns is
    // not scanned again.
    QString saida;
    saida.reserve(SQL.size());
    const qsizetype n = SQL.size();
    qsizetype i = 0;
    // Looks backwards in saida, where the text before the marker has already been copied, and
    // forwards in SQL from fim, the position just after the marker.
    auto emLista = [&](qsizetype fim) {
        qsizetype a = saida.size() - 1;
        while (a >= 0 && saida[a].isSpace())
            --a;
        if (a < 0 || saida[a] != u'(')
            return false;
        --a;
        while (a >= 0 && saida[a].isSpace())
            --a;
        // The two characters before the parenthesis must be "in", with no name character before
        // them. "min(:Param1)" fails here because of the "m".
        if (a < 1 || saida.mid(a - 1, 2).compare(QStringLiteral("in"), Qt::CaseInsensitive) != 0 ||
            (a >= 2 && CaractereDeNome(saida[a - 2])))
            return false;
        qsizetype d = fim;
        while (d < n && SQL[d].isSpace())
            ++d;
        // Another item after the marker, as in "IN (:Param1, 5)", makes it an ordinary single
        // value.
        return d < n && SQL[d] == u')';
    };
    while (i < n) {
        const QChar c = SQL[i];
        // Textos, nomes entre aspas e comentários passam intactos.
        QChar fim;
        if (c == u'\'' || c == u'"' || c == u'`')
            fim = c;
        else if (c == u'[')
            fim = u']';
        // A null fim means that no quoted stretch starts at this character.
        if (!fim.isNull()) {
            qsizetype j = i + 1;
            while (j < n) {
                if (SQL[j] == fim) {
                    // A doubled quote is part of the text: 'it''s' is one stretch, not two.
                    // Brackets have no such form here, so the first "]" closes the name.
                    if (fim != u']' && j + 1 < n && SQL[j + 1] == fim) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Steps past the closing quote. In an unclosed text j is already n, and the limit
            // keeps i from passing the end.
            j = std::min(j + 1, n);
            saida += SQL.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u'-' && i + 1 < n && SQL[i + 1] == u'-') {
            // The line break is not part of the stretch; the next turn of the loop copies it.
            qsizetype j = SQL.indexOf(u'\n', i);
            j = j < 0 ? n : j;
            saida += SQL.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u'/' && i + 1 < n && SQL[i + 1] == u'*') {
            qsizetype j = SQL.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            saida += SQL.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u':' && (i == 0 || !CaractereDeNome(SQL[i - 1])) &&
            SQL.mid(i + 1, 5).compare(QStringLiteral("param"), Qt::CaseInsensitive) == 0) {
            // Skips the six characters of ":Param" and takes every digit that follows. In
            // ":Param12)" at position 0, j goes from 6 to 8 and the number is 12, so Param1 is
            // never found inside Param12.
            qsizetype j = i + 6;
            while (j < n && SQL[j].isDigit())
                ++j;
            bool ok = false;
            const int num = SQL.mid(i + 6, j - i - 6).toInt(&ok);
            // ":Param", ":Param0", ":Param1000" and ":Param1x" fail here. Only their ":" is then
            // copied, and the scan goes on from the next character.
            if (ok && num >= 1 && num <= 999 && (j == n || !CaractereDeNome(SQL[j]))) {
                saida += Troca(num, emLista(j));
                i = j;
                continue;
            }
        }
        saida += c;
        ++i;
    }
    return saida;
}

} // namespace

QVariantList LeParametros(const QString& Parametros) {
    const std::map<int, ValorBruto> brutos = LeValoresBrutos(Parametros);
    QVariantList lista;
    // The last key is the highest N. With only Param1 and Param3 the list has three items, and the
    // middle one stays null.
    if (!brutos.empty())
        lista.resize(brutos.rbegin()->first);
    for (const auto& [n, v] : brutos)
        lista[n - 1] = v.Aspas ? QVariant(v.Texto) : ValorTipado(v.Texto);
    return lista;
}

// A repeated marker keeps its number, so ":Param2 or :Param2" becomes "?2 or ?2" and MaiorN is 2.
// Lists inside IN are not expanded in this form. MaiorN is 0 without markers and may be passed as
// null.
QString TraduzMarcadores(const QString& SQL, int* MaiorN) {
    int maior = 0;
    const QString saida = TrocaMarcadores(SQL, [&maior](int N, bool) {
        maior = std::max(maior, N);
        return u'?' + QString::number(N);
    });
    if (MaiorN)
        *MaiorN = maior;
    return saida;
}

// The markers are positional, so a ParamN used twice adds its value twice. With "Param1=1,2,3",
// the text "IN (:Param1)" becomes "IN (?, ?, ?)" with three integers, while "= :Param1" becomes
// one "?" with the text "1,2,3".
TConsultaPreparada PreparaConsulta(const QString& SQL, const QString& Parametros) {
    const std::map<int, ValorBruto> brutos = LeValoresBrutos(Parametros);
    TConsultaPreparada p;
    // The callback adds to Valores in the same step that it returns the "?" for it. Every path
    // must keep the two counts equal, or later values would be bound to the wrong markers.
    p.Texto = TrocaMarcadores(SQL, [&](int N, bool EmLista) {
        const auto it = brutos.find(N);
        if (it == brutos.end()) {
            p.Valores << QVariant(); // marcador sem valor: nulo
            return QStringLiteral("?");
        }
        const ValorBruto& v = it->second;
        if (!EmLista) {
            p.Valores << (v.Aspas ? QVariant(v.Texto) : ValorTipado(v.Texto));
            return QStringLiteral("?");
        }
        // Uma lista: cada item é um valor ligado à parte.
        QStringList marcadores;
        // Blank items bind nothing: "1, ,3" gives two markers.
        for (const QString& item : v.Texto.split(u',')) {
            if (item.trimmed().isEmpty())
                continue;
            // Quotes around the whole list apply to each item: "01,02" in quotes binds the texts
            // 01 and 02, and without quotes the numbers 1 and 2.
            p.Valores << (v.Aspas ? QVariant(item.trimmed()) : ValorTipado(item));
            marcadores << QStringLiteral("?");
        }
        return marcadores.join(QStringLiteral(", "));
    });
    return p;
}

std::shared_ptr<orm::ResultTable> GeraDados(orm::Rest& Dados, const QString& Parametros, const QString& SQL) {
    const TConsultaPreparada p = PreparaConsulta(SQL, Parametros);
    // A null result means the query failed, and the reason is read from the same Dados. A query
    // without rows still returns a table.
    std::unique_ptr<orm::ResultTable> r = Dados.readOnlyQuery(p.Texto, p.Valores);
    if (!r)
        throw ErroRelatorio(QStringLiteral("Erro na consulta: %1").arg(Dados.lastErrorText()).toStdString());
    return std::shared_ptr<orm::ResultTable>(std::move(r));
}

// "Pedidos.ID=Itens do Pedido.IdPedido;T" gives master Pedidos with field ID, detail
// Itens_do_Pedido with field IdPedido, and PulaSemDetalhe true.
std::vector<TLigacao> LeLigacoes(const QString& Ligacoes) {
    std::vector<TLigacao> lista;
    for (QString linha : Ligacoes.split(u'\n')) {
        linha = linha.trimmed();
        const qsizetype pv = linha.lastIndexOf(u';');
        const qsizetype igual = linha.indexOf(u'=');
        if (pv < 0 || igual < 0 || igual > pv)
            continue;
        const QString mestre = linha.left(igual).trimmed();
        const QString detalhe = linha.mid(igual + 1, pv - igual - 1).trimmed();
        // The last dot separates the field, so the query name itself may contain dots. A side with
        // no dot, or with nothing before it, drops the line.
        const qsizetype pm = mestre.lastIndexOf(u'.');
        const qsizetype pd = detalhe.lastIndexOf(u'.');
        if (pm <= 0 || pd <= 0)
            continue;
        TLigacao l;
        l.Mestre = NomeConsulta(mestre.left(pm).trimmed());
        l.CampoMestre = mestre.mid(pm + 1).trimmed();
        l.Detalhe = NomeConsulta(detalhe.left(pd).trimmed());
        l.CampoDetalhe = detalhe.mid(pd + 1).trimmed();
        // Anything other than T, including nothing after the ";", counts as false.
        l.PulaSemDetalhe = linha.mid(pv + 1).trimmed().compare(QStringLiteral("T"), Qt::CaseInsensitive) == 0;
        if (!l.CampoMestre.isEmpty() && !l.CampoDetalhe.isEmpty())
            lista.push_back(l);
    }
    return lista;
}

// Call it after the pipelines have been added to Dados, since a link to a table that is not there
// yet is dropped. The field names are not checked here.
void ColocaLigacoes(const QString& Ligacoes, report::DataSet& Dados) {
    for (const TLigacao& l : LeLigacoes(Ligacoes)) {
        const QString mestre = QStringLiteral("db") + l.Mestre;
        const QString detalhe = QStringLiteral("db") + l.Detalhe;
        if (!TabelaDe(Dados, mestre) || !TabelaDe(Dados, detalhe))
            continue;
        Dados.links.push_back(report::Link{mestre, l.CampoMestre, detalhe, l.CampoDetalhe, l.PulaSemDetalhe});
    }
}

// "clNavy" is 0x800000, which gives red 0, green 0 and blue 128. "$0000FF" and "255" both give
// pure red, because the lowest byte is red.
std::optional<QColor> TextoParaCor(const QString& Texto) {
    // Nomes e valores (BGR) das cores da plataforma.
    static const std::map<QString, quint32> nomes{
        {QStringLiteral("clblack"), 0x000000},      {QStringLiteral("clmaroon"), 0x000080},
        {QStringLiteral("clgreen"), 0x008000},      {QStringLiteral("clolive"), 0x008080},
        {QStringLiteral("clnavy"), 0x800000},       {QStringLiteral("clpurple"), 0x800080},
        {QStringLiteral("clteal"), 0x808000},       {QStringLiteral("clgray"), 0x808080},
        {QStringLiteral("clsilver"), 0xC0C0C0},     {QStringLiteral("clred"), 0x0000FF},
        {QStringLiteral("cllime"), 0x00FF00},       {QStringLiteral("clyellow"), 0x00FFFF},
        {QStringLiteral("clblue"), 0xFF0000},       {QStringLiteral("clfuchsia"), 0xFF00FF},
        {QStringLiteral("claqua"), 0xFFFF00},       {QStringLiteral("clwhite"), 0xFFFFFF},
        {QStringLiteral("clltgray"), 0xC0C0C0},     {QStringLiteral("cldkgray"), 0x808080},
        {QStringLiteral("clmoneygreen"), 0xC0DCC0}, {QStringLiteral("clskyblue"), 0xF0CAA6},
        {QStringLiteral("clcream"), 0xF0FBFF},      {QStringLiteral("clmedgray"), 0xA4A0A0}};
    const QString t = Texto.trimmed();
    quint32 bgr = 0;
    // The keys of the map are in lower case, so the text is lowered before the lookup.
    const auto it = nomes.find(t.toLower());
    if (it != nomes.end()) {
        bgr = it->second;
    } else {
        bool ok = false;
        const qint64 v = t.startsWith(u'$') ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok, 10);
        // Only values that fit in three bytes are colours. Negative and larger numbers count as
        // unreadable, like any other text that is not a number.
        if (!ok || v < 0 || v > 0xFFFFFF)
            return std::nullopt;
        bgr = quint32(v);
    }
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Changes Layout in place, in two passes: first the band named ppHeaderBand, then the bands from
// OutrasBandas. Components are found by name, so renaming one in a drawing takes it out of the
// style.
void AplicaEstilo(report::Layout& Layout, const TEstilo& Estilo) {
    // This key works as a switch for the whole style: when it is empty, pinta paints black without
    // looking at the other colour keys.
    const bool semCores = ValorEstilo(Estilo.Linhas, QStringLiteral("COR_SUBTITULOS")).isEmpty();
    auto pinta = [&](QColor& cor, const QString& chave) {
        if (semCores) {
            cor = Qt::black;
            return;
        }
        if (const std::optional<QColor> c = TextoParaCor(ValorEstilo(Estilo.Linhas, chave)))
            cor = *c;
    };
    // The Empresarial style keeps the header lines and leaves shpCabecalho as drawn. The other
    // styles hide the lines and show the shape instead.
    const bool empresarial = Estilo.Empresarial();
    report::ReportDef& r = Layout.report;
    // The header can be either the page header or the title, so both are tried and the band name
    // decides.
    for (std::optional<report::Band>* b : {&r.pageHeader, &r.title}) {
        if (!*b || (*b)->name != QLatin1String("ppHeaderBand"))
            continue;
        for (report::Component& c : (*b)->components) {
            // The order of the tests matters. This one takes every Label except lbDescricao, so
            // lbData and lbPgCabecalho get their own colours only when they are of another
            // component type.
            if (c.type == report::ComponentType::Label && c.name != QLatin1String("lbDescricao"))
                pinta(c.font.color, QStringLiteral("COR_SUBTITULOS"));
            else if (c.name == QLatin1String("lbDescricao"))
                pinta(c.font.color, QStringLiteral("COR_DESCRICAO"));
            else if (c.name == QLatin1String("lbData"))
                pinta(c.font.color, QStringLiteral("COR_DATA"));
            else if (c.name == QLatin1String("lbPgCabecalho"))
                pinta(c.font.color, QStringLiteral("COR_PAGINA_CABECALHO"));
            else if (c.type == report::ComponentType::Line && c.name.contains(QLatin1String("lnCabecalho"))) {
                if (!empresarial)
                    c.visible = false;
            } else if (c.name == QLatin1String("shpCabecalho") && !empresarial) {
                c.visible = true;
                pinta(c.brushColor, QStringLiteral("COR_BRUSH_SHAPE"));
                if (const auto e = EstiloPincel(ValorEstilo(Estilo.Linhas, QStringLiteral("ESTILO_SHAPE"))))
                    c.brushStyle = *e;
                pinta(c.penColor, QStringLiteral("COR_BORDA_SHAPE"));
                if (const auto f = FormaDe(ValorEstilo(Estilo.Linhas, QStringLiteral("ESTILO_BORDA_SHAPE"))))
                    c.shape = *f;
            }
        }
    }
    // The style is split into lines, so the whole JSON has to sit on one line of the file.
    const QString titulo = ValorEstilo(Estilo.Linhas, QStringLiteral("LAYOUT_TITULO"));
    for (report::Band* b : OutrasBandas(r)) {
        for (report::Component& c : b->components) {
            if (c.name == QLatin1String("srTitulo")) {
                if (!titulo.isEmpty()) {
                    try {
                        // The sub-report gets a new object instead of a change to the old one, so
                        // other holders of the drawn title do not see it. Only the report part of
                        // the parsed layout is used.
                        c.subReport = std::make_shared<report::ReportDef>(
                            report::Layout::fromJson(titulo.toUtf8()).report);
                    } catch (const report::LayoutError&) {
                        // Um título ilegível no estilo: fica o do desenho.
                    }
                }
            } else if (c.name == QLatin1String("lnRodape")) {
                pinta(c.penColor, QStringLiteral("COR_LINHA_RODAPE"));
            } else if (c.name == QLatin1String("lbVexor")) {
                pinta(c.font.color, QStringLiteral("COR_VEXOR"));
            } else if (c.name == QLatin1String("lbPagina")) {
                pinta(c.font.color, QStringLiteral("COR_PAGINA"));
            } else if (c.name == QLatin1String("lbDataHora")) {
                pinta(c.font.color, QStringLiteral("COR_DATA_HORA"));
            }
        }
    }
}

// Keeps a reference to the database, which must outlive this object.
TdmRel::TdmRel(orm::Rest& Dados, QString PastaTemplates)
    : FDados(Dados), FPastaTemplates(std::move(PastaTemplates)) {}

QStringList TdmRel::Estilos() const {
    QStringList nomes;
    // The folder is read on each call, so a new style file shows up without a restart. A folder
    // that does not exist gives an empty list.
    const QFileInfoList arquivos =
        QDir(FPastaTemplates).entryInfoList({QStringLiteral("*.rtm")}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : arquivos)
        nomes << f.completeBaseName();
    return nomes;
}

report::PageList TdmRel::GeraRelatorio(const TValoresRelatorio& V) const {
    return Renderiza(PreparaRelatorio(V));
}

// Works on a copy of the options, so the sink does not stay in P and the same prepared report can
// be rendered again. Layout and render errors of the engine leave as ErroRelatorio.
report::PageList TdmRel::Renderiza(const TRelatorioPronto& P, report::PageSink* Paginas) {
    report::RenderOptions opcoes = P.Opcoes;
    opcoes.sink = Paginas;
    try {
        return report::render(P.Layout, P.Dados, opcoes);
    } catch (const report::LayoutError& e) {
        throw ErroRelatorio(e.what());
    } catch (const report::RenderError& e) {
        throw ErroRelatorio(e.what());
    }
}

namespace {

// O desenho padrão de um relatório sem desenho: os seis primeiros campos do primeiro pipeline; com
// menos de seis campos, as colunas que sobram saem do desenho.
report::Layout LayoutDosCampos(const report::DataSet& Dados, const QString& Primeiro) {
    // Without a table for Primeiro the list stays empty, and all six columns are then removed
    // below.
    QStringList campos;
    if (const auto t = TabelaDe(Dados, Primeiro))
        for (const orm::Column& c : t->columns())
            if (campos.size() < 6)
                campos << c.name;
    report::Layout layout = LayoutPadrao(Primeiro, campos);
    // With four fields, i takes 4 and 5, so dbCampo5, dbCampo6, lbCampo5 and lbCampo6 are the ones
    // that go.
    auto sobra = [&campos](const report::Component& c) {
        for (int i = int(campos.size()); i < 6; ++i)
            if (c.name == QStringLiteral("dbCampo%1").arg(i + 1) ||
                c.name == QStringLiteral("lbCampo%1").arg(i + 1))
                return true;
        return false;
    };
    for (std::optional<report::Band>* b : {&layout.report.pageHeader, &layout.report.detail})
        if (*b)
            std::erase_if((*b)->components, sobra);
    return layout;
}

} // namespace

TRelatorioPronto TdmRel::PreparaRelatorio(const TValoresRelatorio& V) const {
    bool ok = false;
    const qint64 id = V.sIdRel.trimmed().toLongLong(&ok);
    // Text that is not entirely a number, as well as zero and negative ids, stops here before any
    // query runs.
    if (!ok || id <= 0)
        throw ErroRelatorio(QStringLiteral("Relatório inválido: \"%1\"").arg(V.sIdRel).toStdString());
    const auto rel = FDados.readOnlyQuery(
        QStringLiteral("select Nome, Template, Ligacoes from Relatorios where ID=?"), {id});
    // Null means the query failed; a table with no rows, tested next, means the report does not
    // exist.
    if (!rel)
        throw ErroRelatorio(FDados.lastErrorText().toStdString());
    if (rel->rowCount() == 0)
        throw ErroRelatorio(QStringLiteral("Relatório %1 não encontrado").arg(id).toStdString());
    const QString template_ = rel->value(0, 1).toString();
    const QString ligacoes = rel->value(0, 2).toString();

    // The order by ID fixes the order of the pipelines, and with it which one feeds the default
    // layout.
    const auto consultas = FDados.readOnlyQuery(
        QStringLiteral("select Nome, SQL_Texto from Consultas where ID_Relatorio=? order by ID"), {id});
    if (!consultas)
        throw ErroRelatorio(FDados.lastErrorText().toStdString());
    report::DataSet dados;
    QString primeiro;
    QStringList pipelines;
    for (int i = 0; i < consultas->rowCount(); ++i) {
        const QString nome = NomeConsulta(consultas->value(i, 0).toString());
        // After the first query this always starts with "db", so later queries do not replace it.
        if (primeiro.isEmpty())
            primeiro = QStringLiteral("db") + nome;
        pipelines << QStringLiteral("db") + nome;
        dados.add(QStringLiteral("db") + nome,
                  GeraDados(FDados, V.sParametros, consultas->value(i, 1).toString()));
    }
    // Has to come after the loop, because ColocaLigacoes keeps only links between pipelines
    // already in dados.
    ColocaLigacoes(ligacoes, dados);

    // A template with only blanks counts as none. An unreadable one throws the engine's
    // LayoutError from here, without the conversion that Renderiza makes.
    report::Layout layout = template_.trimmed().isEmpty() ? LayoutDosCampos(dados, primeiro)
                                                          : report::Layout::fromJson(template_.toUtf8());
    const QString principal = layout.report.pipeline;
    // May be null when the layout names no loaded pipeline. The company filter is then skipped,
    // and any sort field is refused.
    std::shared_ptr<const orm::ResultTable> tabelaPrincipal = TabelaDe(dados, principal);

    auto contexto = std::make_shared<TContextoRelatorio>();
    contexto->Dados = &FDados;
    // With the styles in "/app/Templates" this gives "/app/".
    contexto->sPastaPrograma = QFileInfo(FPastaTemplates).absolutePath() + u'/';
    contexto->sNomeEmpresa = QStringLiteral("Relatório de todas as empresas");
    // Empresas: só as linhas do pipeline principal com esses códigos.
    const QString empresas = V.sEmpresas.trimmed();
    if (!empresas.isEmpty() && tabelaPrincipal) {
        const int coluna = tabelaPrincipal->columnIndex(u"Empresa");
        if (coluna < 0)
            throw ErroRelatorio(QStringLiteral("O pipeline principal não tem o campo Empresa").toStdString());
        QStringList codigos;
        // Codes are compared as text, so "1, 2" matches 1 and 2 after the trim, but "01" does not
        // match a numeric 1.
        for (const QString& c : empresas.split(u','))
            codigos << c.trimmed();
        // The loaded table is const, so the chosen rows are copied in order into a new one with
        // the same columns.
        auto filtrada = std::make_shared<orm::ResultTable>(tabelaPrincipal->columns());
        for (int i = 0; i < tabelaPrincipal->rowCount(); ++i)
            if (codigos.contains(tabelaPrincipal->value(i, coluna).toString()))
                filtrada->appendRow() = tabelaPrincipal->row(i);
        // tabelaPrincipal is a separate pointer, so the new table must be put into dados itself
        // for the engine to see it. The links refer to pipelines by name and go on working.
        for (auto& [nome, tabela] : dados.tables)
            if (nome.compare(principal, Qt::CaseInsensitive) == 0)
                tabela = filtrada;
        // One code clears the "all companies" text. With "1,2" the name says several companies and
        // sRazaoEmpresa becomes "Códigos: 1,2".
        if (codigos.size() == 1) {
            contexto->sNomeEmpresa.clear();
        } else {
            contexto->sNomeEmpresa = QStringLiteral("Relatório de várias empresas");
            contexto->sRazaoEmpresa = QStringLiteral("Códigos: ") + empresas;
        }
    }
    contexto->sParametros_Descricao = V.sParametros_Descricao;
    contexto->sTitulo = V.sTitulo;

    report::RenderOptions opcoes;
    const QString ordem = V.sOrdem.trimmed();
    if (!ordem.isEmpty()) {
        // tabelaPrincipal still points to the table from before the filter, which is enough here
        // because both have the same columns.
        if (!tabelaPrincipal || tabelaPrincipal->columnIndex(ordem) < 0)
            throw ErroRelatorio(
                QStringLiteral("Ordem inválida: \"%1\" não é campo do relatório").arg(ordem).toStdString());
        opcoes.sortField = ordem;
    }

    if (!V.sTemplate.isEmpty()) {
        // The name has to be in the list before it becomes part of a path, so something like
        // "../x" is refused here.
        if (!Estilos().contains(V.sTemplate))
            throw ErroRelatorio(QStringLiteral("Estilo desconhecido: \"%1\"").arg(V.sTemplate).toStdString());
        QFile f(FPastaTemplates + u'/' + V.sTemplate + QStringLiteral(".rtm"));
        if (f.open(QIODevice::ReadOnly)) {
            TEstilo estilo;
            estilo.Nome = V.sTemplate;
            estilo.Linhas = QString::fromUtf8(f.readAll()).split(u'\n');
            AplicaEstilo(layout, estilo);
        }
    }

    // The page title falls back to the report's name, while the Titulo parameter below keeps the
    // request's text even when it is empty.
    opcoes.title = V.sTitulo.isEmpty() ? rel->value(0, 0).toString() : V.sTitulo;
    opcoes.context = contexto;
    opcoes.parameters = {{QStringLiteral("Titulo"), V.sTitulo},
                         {QStringLiteral("Descricao"), V.sDescricao},
                         {QStringLiteral("Parametros_Descricao"), V.sParametros_Descricao},
                         {QStringLiteral("Empresas"), V.sEmpresas},
                         {QStringLiteral("Ordem"), V.sOrdem},
                         {QStringLiteral("IdRel"), V.sIdRel},
                         {QStringLiteral("Template"), V.sTemplate}};
    opcoes.maxPages = 500000;
    // The context inside the options holds a plain pointer to the database, so the prepared report
    // must not be rendered after the database is gone.
    return {std::move(layout), std::move(dados), std::move(opcoes), std::move(pipelines)};
}
