// The report data module over a real database: placeholders bound by name (never spliced into
// the text), links between queries (master-detail with skip-when-empty), the colour styles and the
// two styles shipped with the server.
#include "model/dbRelatorios.h"
#include "model/dbTickets.h"
#include "reports/dmRelatorio.h"
#include "reports/untLayoutPadrao.h"
#include "support/banco_teste.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Joins the texts of all pages in page order, so a comparison does not depend on where a page
// breaks.
QStringList textos(const report::PageList& p) {
    QStringList t;
    for (int i = 0; i < p.pageCount(); ++i)
        t << p.pageTexts(i);
    return t;
}

// Searches the bands of the main report only and does not go down into subreports, which is why
// the title's text is reached through srTitulo. The pointer belongs to the layout passed in and
// lasts no longer than it; an unknown name gives nullptr.
const report::Component* componente(const report::Layout& l, const QString& nome) {
    for (const std::optional<report::Band>* b :
         {&l.report.title, &l.report.pageHeader, &l.report.detail, &l.report.pageFooter, &l.report.summary})
        if (*b)
            for (const report::Component& c : (*b)->components)
                if (c.name == nome)
                    return &c;
    return nullptr;
}

// Reads the style from the build tree, where the server's templates are placed, and gives its
// lines as TEstilo takes them. A file that cannot be opened gives an empty list.
QStringList linhasDoEstilo(const QString& nome) {
    QFile f(QStringLiteral(VD_BINARY_DIR "/server/Templates/") + nome + QStringLiteral(".rtm"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n');
}

} // namespace

// TraduzMarcadores keeps the parameter's own number, so :Param3 becomes ?3 even when no other
// parameter appears, and letter case is ignored.
TEST(DadosRelatorio, MarcadoresForaDeTextosEComentariosViramNumerados) {
    struct Caso {
        const char* sql;
        // Text in single or double quotes and both comment forms stay as they are, and a doubled
        // quote does not end a string. :Param1x is a longer name and a:Param2 follows a letter, so
        // neither is a placeholder.
        const char* esperado;
        // The highest number actually translated: with :Param2 in the SQL and :Param7 only inside
        // a comment, it is 2. :Param12 counts as 12, not as 1 followed by a 2.
        int maior;
    } casos[] = {
        {"select * from T where a=:Param1 and b=:param1", "select * from T where a=?1 and b=?1", 1},
        {"select ':Param1', \":Param2\" from T where x=:PARAM3",
         "select ':Param1', \":Param2\" from T where x=?3", 3},
        {"select 1 -- :Param4\nwhere y=:Param2 /* :Param7 */",
         "select 1 -- :Param4\nwhere y=?2 /* :Param7 */", 2},
        {"select :Param1x, a:Param2, :Param12", "select :Param1x, a:Param2, ?12", 12},
        {"select 'it''s :Param1' || :Param1", "select 'it''s :Param1' || ?1", 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.sql);
        // Starts at a value no case expects, so the check fails if the call does not write it.
        int maior = -1;
        EXPECT_EQ(TraduzMarcadores(QString::fromUtf8(c.sql), &maior), QString::fromUtf8(c.esperado));
        EXPECT_EQ(maior, c.maior);
    }
}

TEST(DadosRelatorio, ValoresDosParametros) {
    // The lines mix both line endings, names in different letter case, a gap at 2, a repeated name
    // and one that is no parameter.
    const QVariantList v = LeParametros(
        QStringLiteral("Param1=\"Silva%\"\r\nparam3=5\nPARAM4=12.50\nParam5=abc\nParam1=\"outro\"\n"
                       "Outro=1\nParam6=\"com \"aspas\" dentro\""));
    // The size comes from the highest number, and parameter N sits at index N-1. Outro adds
    // nothing.
    ASSERT_EQ(v.size(), 6);
    // The first value wins when a name is repeated, so "outro" is ignored.
    EXPECT_EQ(v[0], QVariant(QStringLiteral("Silva%")));
    EXPECT_TRUE(v[1].isNull()); // Param2 falta: nulo, e os seguintes valem assim mesmo
    EXPECT_EQ(v[2].toLongLong(), 5);
    // The type follows the way the value is written: unquoted digits become a 64-bit integer,
    // 12.50 a double, and other unquoted text stays text.
    EXPECT_EQ(v[2].typeId(), QMetaType::LongLong);
    EXPECT_DOUBLE_EQ(v[3].toDouble(), 12.5);
    EXPECT_EQ(v[4], QVariant(QStringLiteral("abc")));
    // Only the outer pair of quotes is removed; those inside belong to the value.
    EXPECT_EQ(v[5], QVariant(QStringLiteral("com \"aspas\" dentro")));
    EXPECT_TRUE(LeParametros(QString()).isEmpty());
}

TEST(DadosRelatorio, LigacoesComNomesComBrancosEConsultasAusentes) {
    const auto l =
        LeLigacoes(QStringLiteral("Os Tickets.ID=Itens.ID_Ticket;T\r\nmal formada\n"
                                  "Sumida.ID=Itens.ID_Ticket;F\nOs Tickets.ID_Cliente=Itens.ID_Cliente;x"));
    // Four lines give three links, because the malformed one is skipped without stopping the rest.
    // The link to a missing query is still read here and falls away only in ColocaLigacoes.
    ASSERT_EQ(l.size(), 3u);
    // Blanks in a query name become underscores, to match the name its data set carries.
    EXPECT_EQ(l[0].Mestre, QStringLiteral("Os_Tickets"));
    EXPECT_EQ(l[0].CampoMestre, QStringLiteral("ID"));
    EXPECT_EQ(l[0].Detalhe, QStringLiteral("Itens"));
    EXPECT_EQ(l[0].CampoDetalhe, QStringLiteral("ID_Ticket"));
    EXPECT_TRUE(l[0].PulaSemDetalhe);
    // Only T asks for the skip; another letter, x in this case, reads as no.
    EXPECT_FALSE(l[2].PulaSemDetalhe);

    report::DataSet d;
    // A data set is stored under "db" plus the query name with its underscores, and ColocaLigacoes
    // has to build the same name to find it.
    d.add(QStringLiteral("dbOs_Tickets"), std::make_shared<orm::ResultTable>());
    d.add(QStringLiteral("dbItens"), std::make_shared<orm::ResultTable>());
    ColocaLigacoes(QStringLiteral("Os Tickets.ID=Itens.ID_Ticket;T\nSumida.ID=Itens.ID_Ticket;F"), d);
    ASSERT_EQ(d.links.size(), 1u); // a ligação com a consulta que falta é ignorada, a outra vale
    EXPECT_EQ(d.links[0].master, QStringLiteral("dbOs_Tickets"));
    EXPECT_EQ(d.links[0].detail, QStringLiteral("dbItens"));
    EXPECT_TRUE(d.links[0].skipWhenEmpty);
}

// A number holds blue in the high byte and red in the low one: $F4EEE8 is blue F4, green EE, red
// E8, and 255 is pure red.
TEST(DadosRelatorio, CoresPorNomeOuNumeroBgr) {
    EXPECT_EQ(*TextoParaCor(QStringLiteral("clNavy")), QColor(0, 0, 0x80));
    EXPECT_EQ(*TextoParaCor(QStringLiteral("clred")), QColor(0xFF, 0, 0));
    EXPECT_EQ(*TextoParaCor(QStringLiteral("$F4EEE8")), QColor(0xE8, 0xEE, 0xF4));
    EXPECT_EQ(*TextoParaCor(QStringLiteral("255")), QColor(0xFF, 0, 0));
    // An empty text, an unknown name and a negative number all give no colour, which lets the
    // caller tell them from black.
    EXPECT_FALSE(TextoParaCor(QString()));
    EXPECT_FALSE(TextoParaCor(QStringLiteral("clVerdeClaro")));
    EXPECT_FALSE(TextoParaCor(QStringLiteral("-1")));
}

// AplicaEstilo changes the layout in place, so each block works on its own copy and the original
// stays as the reference for what a style leaves alone.
TEST(DadosRelatorio, EstiloPintaOsComponentesNomeados) {
    const report::Layout original = LayoutPadrao(QStringLiteral("dbT"));
    {
        SCOPED_TRACE("Padrao");
        report::Layout l = original;
        AplicaEstilo(l, TEstilo{QStringLiteral("Padrao"), linhasDoEstilo(QStringLiteral("Padrao"))});
        // The expected colours come from the shipped style file, so a change to that file has to
        // be repeated here.
        EXPECT_EQ(componente(l, "lbCampo1")->font.color, QColor(0, 0, 0x80));
        EXPECT_EQ(componente(l, "lbDescricao")->font.color, QColor(0x80, 0x80, 0x80));
        EXPECT_EQ(componente(l, "lbVexor")->font.color, QColor(0, 0, 0x80));
        EXPECT_EQ(componente(l, "lnRodape")->penColor, QColor(0, 0, 0x80));
        // This style swaps the header line for a filled shape: the line is hidden and the shape,
        // checked next, is shown.
        EXPECT_FALSE(componente(l, "lnCabecalho1")->visible);
        const report::Component* shp = componente(l, "shpCabecalho");
        EXPECT_TRUE(shp->visible);
        EXPECT_EQ(shp->brushColor, QColor(0xE8, 0xEE, 0xF4));
        EXPECT_EQ(shp->shape, report::ShapeKind::RoundRect);
        // O título vem do estilo.
        const report::Component* sr = componente(l, "srTitulo");
        // The title is a subreport with its own detail band, and both are checked before the first
        // component is read.
        ASSERT_TRUE(sr->subReport && sr->subReport->detail);
        EXPECT_EQ(sr->subReport->detail->components.at(0).font.color, QColor(0, 0, 0x80));
    }
    {
        SCOPED_TRACE("Empresarial");
        report::Layout l = original;
        AplicaEstilo(l,
                     TEstilo{QStringLiteral("Empresarial"), linhasDoEstilo(QStringLiteral("Empresarial"))});
        EXPECT_TRUE(componente(l, "lnCabecalho1")->visible);
        const report::Component* shp = componente(l, "shpCabecalho");
        // The same shape in the untouched layout. Comparing against it shows that this style
        // leaves the shape as drawn, whatever the drawing holds.
        const report::Component* desenho = componente(original, "shpCabecalho");
        EXPECT_EQ(shp->visible, desenho->visible);
        EXPECT_EQ(shp->brushColor, desenho->brushColor);
        EXPECT_EQ(componente(l, "lbCampo1")->font.color, QColor(Qt::black));
        const report::Component* sr = componente(l, "srTitulo");
        ASSERT_TRUE(sr->subReport && sr->subReport->detail);
        EXPECT_EQ(sr->subReport->detail->components.size(), 2u); // título sublinhado
    }
    {
        SCOPED_TRACE("sem COR_SUBTITULOS: tudo preto");
        report::Layout l = original;
        // COR_SUBTITULOS works as the switch for the colours: without it even the valid
        // COR_VEXOR=clRed is ignored and everything turns black.
        AplicaEstilo(l, TEstilo{QStringLiteral("X"), {QStringLiteral("COR_VEXOR=clRed")}});
        EXPECT_EQ(componente(l, "lbVexor")->font.color, QColor(Qt::black));
        EXPECT_EQ(componente(l, "lbDataHora")->font.color, QColor(Qt::black));
        EXPECT_EQ(componente(l, "lnRodape")->penColor, QColor(Qt::black));
    }
    {
        SCOPED_TRACE("chave ausente mantém a cor do desenho");
        report::Layout l = original;
        // With the switch present, each component stands alone: lbPagina has an unreadable colour
        // and lbVexor no key at all, and both keep the colour of the drawing.
        AplicaEstilo(
            l, TEstilo{QStringLiteral("X"),
                       {QStringLiteral("COR_SUBTITULOS=clRed"), QStringLiteral("COR_PAGINA=ilegível")}});
        EXPECT_EQ(componente(l, "lbCampo1")->font.color, QColor(Qt::red));
        EXPECT_EQ(componente(l, "lbPagina")->font.color, componente(original, "lbPagina")->font.color);
        EXPECT_EQ(componente(l, "lbVexor")->font.color, componente(original, "lbVexor")->font.color);
    }
}

class DadosRelatorioBanco : public BancoTeste {
protected:
    // Stores a report and its queries the way the server reads them. The report goes first because
    // each query points to its ID, which is also what the caller needs to run it.
    qint64 relatorio(const QString& nome, const QString& template_, const QString& ligacoes,
                     const std::vector<std::pair<QString, QString>>& consultas) {
        TSQLRelatorios r;
        r.Nome = nome;
        r.Template = template_;
        r.Ligacoes = ligacoes;
        const qint64 id = db->add(r, true, false);
        for (const auto& [n, sql] : consultas) {
            TSQLConsultas q;
            q.ID_Relatorio = int(id);
            q.Nome = n;
            q.SQL_Texto = sql;
            db->add(q, true, false);
        }
        return id;
    }
};

// Runs a whole report from stored rows: template, queries and link all come from the database, not
// from objects in memory.
TEST_F(DadosRelatorioBanco, MestreEDetalheComPulaSemItens) {
    for (int i = 1; i <= 3; ++i) {
        TSQLTickets t;
        t.Assunto = QStringLiteral("Chamado %1").arg(i);
        const qint64 id = db->add(t, true, false);
        // Ticket 2 gets no items and the other two get two each, so exactly one master has an
        // empty detail.
        for (int k = 1; k <= (i == 2 ? 0 : 2); ++k) {
            TSQLTicketsItem it;
            it.ID_Ticket = int(id);
            it.Assunto = QStringLiteral("Item %1.%2").arg(i).arg(k);
            db->add(it, true, false);
        }
    }
    report::Layout l;
    // The query is stored as "Os Tickets"; its data set takes the prefix and an underscore in
    // place of the blank.
    l.report.pipeline = QStringLiteral("dbOs_Tickets");
    report::Band det;
    report::Component assunto;
    assunto.type = report::ComponentType::DataText;
    assunto.name = QStringLiteral("dbAssunto");
    assunto.field = QStringLiteral("Assunto");
    det.components.push_back(assunto);
    auto sub = std::make_shared<report::ReportDef>();
    sub->pipeline = QStringLiteral("dbItens");
    report::Band subDet;
    // The copy keeps the field name Assunto, but inside the subreport it is read from dbItens, so
    // it prints the item's subject and not the ticket's.
    report::Component item = assunto;
    item.name = QStringLiteral("dbItem");
    subDet.components.push_back(item);
    // The band is copied here, so a component added to subDet afterwards would not reach the
    // subreport. The same holds for det and the report's detail further down.
    sub->detail = subDet;
    report::Component sr;
    sr.type = report::ComponentType::SubReport;
    sr.name = QStringLiteral("srItens");
    sr.top = 6;
    sr.subReport = sub;
    det.components.push_back(sr);
    l.report.detail = det;

    const qint64 id = relatorio(
        QStringLiteral("Tickets"), QString::fromUtf8(l.toJson()),
        QStringLiteral("Os Tickets.ID=Itens.ID_Ticket;T"),
        {{QStringLiteral("Os Tickets"), QStringLiteral("select ID, Assunto from Tickets order by ID")},
         {QStringLiteral("Itens"), QStringLiteral("select ID_Ticket, Assunto from TicketsItem")}});
    TdmRel dm(*db, tmp.filePath(QStringLiteral("Templates")));
    TValoresRelatorio v;
    v.sIdRel = QString::number(id);
    const QStringList t = textos(dm.GeraRelatorio(v));
    // Chamado 2 is missing altogether, its own subject included, because the link ends in T and
    // its detail is empty.
    EXPECT_EQ(t, (QStringList{"Chamado 1", "Item 1.1", "Item 1.2", "Chamado 3", "Item 3.1", "Item 3.2"}));
}

TEST_F(DadosRelatorioBanco, ParametrosPorNomeSemTocarNoTexto) {
    // The insertion order gives the IDs that Param2 is compared with: Ana is 1 and the last name,
    // made of quotes and an OR, is 5.
    for (const char* nome : {"Ana", "Alberto", "Bruno", "Alice", "x' or '1'='1"}) {
        TSQLTickets t;
        t.Assunto = QString::fromUtf8(nome);
        db->add(t, true, false);
    }
    // AND binds before OR, so a row passes when it matches the pattern and the ID limit, or when
    // it equals Param3. The line comment ends at its line break, so the OR after it still counts.
    const QString sql =
        QStringLiteral("select Assunto from Tickets where Assunto like :Param1 and ID > :Param2\n"
                       "-- comentário que não engole o resto\n or Assunto = :Param3 order by ID");
    struct Caso {
        const char* nome;
        const char* parametros;
        // With "A%" and 1, Ana falls out by her ID and leaves Alberto and Alice. Without Param2
        // the comparison with null is not true for any row, so only Param3 can bring Bruno. The
        // quoted values match only as literal text, which finds row 5 in one case and nothing in
        // the other.
        QStringList esperado;
    } casos[] = {
        {"texto com % e número", "Param1=\"A%\"\nParam2=1", {"Alberto", "Alice"}},
        {"Param2 falta: fica nulo", "Param1=\"A%\"\nParam3=\"Bruno\"", {"Bruno"}},
        {"aspas inertes", "Param1=\"x' or '1'='1\"\nParam2=0", {"x' or '1'='1"}},
        {"aspa dupla dentro", "Param1=\"\" or 1=1 or \"\"\nParam2=0", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto r = GeraDados(*db, QString::fromUtf8(c.parametros), sql);
        QStringList obtido;
        for (int i = 0; i < r->rowCount(); ++i)
            obtido << r->value(i, 0).toString();
        EXPECT_EQ(obtido, c.esperado);
    }
    // Só leitura: um comando que escreve é recusado.
    EXPECT_THROW(GeraDados(*db, QString(), QStringLiteral("delete from Tickets")), ErroRelatorio);
    // All five rows are still there, so the refused command did not run before the exception was
    // thrown.
    EXPECT_EQ(Linhas(TSQLTickets::Def()), 5);
}
