// The query model: SQL generation by operator and field type run on a real database (as fixed
// values and as parameters that travel through the parameter dialog's value list and the report
// service's binding), groups, joins, aggregates, the Query_Texto round trip, the parameter blocks
// kept by RowID and the data model built from the database's tables.
#include "model/dbCaixas.h"
#include "model/dbTickets.h"
#include "platform/orm/DateTime.h"
#include "reports/dmRelatorio.h"
#include "reports/logic/untConsulta.h"
#include "reports/untParametrosRelatorio.h"
#include "support/banco_teste.h"

#include <QDate>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// These names are handed to DoBanco and Padrao as the tables to leave out, so nothing built on the
// resulting model can reach them.
const QStringList Protegidas{QStringLiteral("AuthUser"), QStringLiteral("AuthGroup"),
                             QStringLiteral("Usuarios"), QStringLiteral("GruposAcesso")};

// The expected row lists in the tests below are IDs of the five TicketsItem rows inserted here, so
// their order is part of the contract: 1 Ana Silva, 2 O'Brien, 3 Silvana, 4 the empty subject, 5
// Bruno. A new row belongs at the end, and every expected list then has to be checked against it.
class ConsultaBanco : public BancoTeste {
protected:
    // The base SetUp has to run first, because the model is read through modelo and the rows go in
    // through db right after it.
    void SetUp() override {
        BancoTeste::SetUp();
        modeloDados = TModeloDados::DoBanco(*modelo, Protegidas);
        struct Item {
            const char* assunto;
            int caixa;
            const char* criado;
            double tamanho;
            bool fechado;
        } itens[] = {
            {"Ana Silva", 1, "2026-01-05T10:00:00", 1.5, true},
            {"O'Brien", 2, "2026-01-31T23:00:00", 3.5, false},
            {"Silvana", 3, "2026-02-01T00:30:00", 10, false},
            {"", 1, "2025-12-31T08:00:00", 0, true},
            {"Bruno", 2, "2026-01-15T12:00:00", 7.25, false},
        };
        // A failed insert stops the setup here, and GoogleTest then skips the test body, so no
        // test compares against a half-filled table.
        for (const Item& i : itens) {
            TSQLTicketsItem t;
            t.Assunto = QString::fromUtf8(i.assunto);
            t.ID_Caixa = i.caixa;
            // Two of the times sit close to midnight, 31 January at 23:00 and 1 February at 00:30,
            // so a filter that compared whole timestamps instead of days would give other rows.
            t.Criado_EM = orm::isoToDayCount(QString::fromLatin1(i.criado));
            t.Tamanho = i.tamanho;
            t.FechadoManualmente = i.fechado;
            ASSERT_GT(db->add(t, true, false), 0);
        }
    }

    // Reads the first column of each row, so the query must select ID first. A null result gives
    // an empty list instead of a crash.
    QList<qint64> ids(const std::shared_ptr<orm::ResultTable>& r) {
        QList<qint64> l;
        for (int i = 0; r && i < r->rowCount(); ++i)
            l << r->value(i, 0).toLongLong();
        return l;
    }

    TModeloDados modeloDados;
};

// Builds a query that selects only the ID of TicketsItem, in ascending order so that row lists can
// be compared directly, with one condition under the root group, whose RowID is "0".
TConsulta consultaDeItens(const QString& campo, TOperador op, const QString& v1, const QString& v2,
                          bool param) {
    TConsulta c;
    c.Campos.push_back(
        {QStringLiteral("TicketsItem"), QStringLiteral("ID"), TAgregado::Nenhum, {}, TOrdem::Ascendente});
    const QString id = c.NovaCondicao(QStringLiteral("0"), QStringLiteral("TicketsItem"), campo, op);
    TCondicao* k = c.Acha(id);
    // With param true the typed text is deliberately dropped: the value can then reach the
    // database only through the parameter list, and a fixed value left behind cannot make the test
    // pass.
    k->Valor1 = {param, param ? QString() : v1};
    k->Valor2 = {param, param ? QString() : v2};
    return c;
}

} // namespace

// Every operator with each field type: the WHERE text with a fixed value, the values bound when
// the value is a parameter typed in the dialog, and the rows both give on the real database.
TEST_F(ConsultaBanco, TabelaDoGerador) {
    // Each case is typed text plus what should come out of it. On Tamanho, "3,5" becomes the
    // literal 3.5 and binds the number 3.5; on Criado_EM, "05/01/2026" becomes '2026-01-05'; on
    // ID_Caixa, "1, 3" becomes IN (1, 3), with the blank dropped.
    struct Caso {
        const char* campo;
        TOperador op;
        const char* v1;
        const char* v2;
        // Only a fragment of the statement, searched for with contains, so a case can name just
        // the part its operator decides. Quotes inside text are doubled here, as in 'O''Brien'.
        const char* where;       // with fixed values
        // Bound values carry no SQL quoting, so O'Brien keeps its single quote. The wildcards of
        // the LIKE operators belong to the value: Contem with "silva" binds "%silva%". List
        // operators bind one value per item, and Entre binds two.
        QVariantList vinculados; // with parameters
        // The same rows are expected from both forms. "silva" finds rows 1 and 3 because the match
        // ignores letter case. Row 4 appears under Diferente and NaoContem because its subject is
        // an empty string; with NULL, both comparisons would leave it out.
        QList<qint64> linhas;
    } casos[] = {
        {"Assunto",
         TOperador::Igual,
         "O'Brien",
         "",
         "\"TicketsItem\".\"Assunto\" = 'O''Brien'",
         {"O'Brien"},
         {2}},
        {"Assunto", TOperador::Diferente, "Bruno", "", "\"Assunto\" <> 'Bruno'", {"Bruno"}, {1, 2, 3, 4}},
        {"Assunto",
         TOperador::Vazio,
         "",
         "",
         "(\"TicketsItem\".\"Assunto\" IS NULL OR \"TicketsItem\".\"Assunto\" = '')",
         {},
         {4}},
        {"Assunto", TOperador::ComecaCom, "Sil", "", "LIKE 'Sil%'", {"Sil%"}, {3}},
        {"Assunto", TOperador::NaoComecaCom, "Sil", "", "NOT LIKE 'Sil%'", {"Sil%"}, {1, 2, 4, 5}},
        {"Assunto", TOperador::Contem, "silva", "", "LIKE '%silva%'", {"%silva%"}, {1, 3}},
        {"Assunto", TOperador::NaoContem, "silva", "", "NOT LIKE '%silva%'", {"%silva%"}, {2, 4, 5}},
        {"Assunto",
         TOperador::NaLista,
         "Bruno,O'Brien",
         "",
         "IN ('Bruno', 'O''Brien')",
         {"Bruno", "O'Brien"},
         {2, 5}},
        {"Assunto", TOperador::Entre, "A", "Bz", "BETWEEN 'A' AND 'Bz'", {"A", "Bz"}, {1, 5}},
        {"ID_Caixa", TOperador::Igual, "2", "", "\"ID_Caixa\" = 2", {2}, {2, 5}},
        {"ID_Caixa", TOperador::Menor, "2", "", "< 2", {2}, {1, 4}},
        {"ID_Caixa", TOperador::MenorIgual, "2", "", "<= 2", {2}, {1, 2, 4, 5}},
        {"ID_Caixa", TOperador::Maior, "2", "", "> 2", {2}, {3}},
        {"ID_Caixa", TOperador::MaiorIgual, "2", "", ">= 2", {2}, {2, 3, 5}},
        {"ID_Caixa", TOperador::NaLista, "1, 3", "", "IN (1, 3)", {1, 3}, {1, 3, 4}},
        {"ID_Caixa", TOperador::ForaDaLista, "1,3", "", "NOT IN (1, 3)", {1, 3}, {2, 5}},
        {"ID_Caixa", TOperador::NaoEntre, "2", "3", "NOT BETWEEN 2 AND 3", {2, 3}, {1, 4}},
        {"Tamanho", TOperador::Maior, "3,5", "", "> 3.5", {3.5}, {3, 5}},
        {"Tamanho", TOperador::Entre, "1.5", "7.25", "BETWEEN 1.5 AND 7.25", {1.5, 7.25}, {1, 2, 5}},
        {"FechadoManualmente", TOperador::Igual, "Verdadeiro", "", "= 1", {1}, {1, 4}},
        // Dates compare by day, written as yyyy-mm-dd whatever the way they were typed.
        {"Criado_EM",
         TOperador::Entre,
         "05/01/2026",
         "2026-01-31",
         "date(\"TicketsItem\".\"Criado_EM\") BETWEEN '2026-01-05' AND '2026-01-31'",
         {"2026-01-05", "2026-01-31"},
         {1, 2, 5}},
        {"Criado_EM", TOperador::Igual, "2026-01-31", "", "= '2026-01-31'", {"2026-01-31"}, {2}},
        {"Criado_EM", TOperador::Menor, "2026-01-01", "", "< '2026-01-01'", {"2026-01-01"}, {4}},
    };
    // Each case runs twice, first with the values written into the SQL and then with the same
    // values as parameters.
    for (const Caso& c : casos) {
        const QString campo = QString::fromUtf8(c.campo);
        const QString v1 = QString::fromUtf8(c.v1), v2 = QString::fromUtf8(c.v2);
        SCOPED_TRACE((campo + u' ' + TextoOperador(c.op)).toStdString());

        // Fixed values: literals checked by type.
        const QString sqlFixo = consultaDeItens(campo, c.op, v1, v2, false).GeraSQL(modeloDados);
        EXPECT_TRUE(sqlFixo.contains(QString::fromUtf8(c.where))) << sqlFixo.toStdString();
        // The list of parameters is empty because the fixed form has no placeholder to fill.
        EXPECT_EQ(ids(GeraDados(*db, QString(), sqlFixo)), c.linhas);
        // Vazio compares with nothing the person types, so it has no parameter and the second half
        // does not apply.
        if (c.op == TOperador::Vazio)
            continue;

        // Parameters: the dialog's value list, bound by the service one value per list item.
        const TConsulta consulta = consultaDeItens(campo, c.op, v1, v2, true);
        const QString sql = consulta.GeraSQL(modeloDados);
        const auto params = consulta.ParametrosDaConsulta(modeloDados);
        // One entry per condition, not per name: Entre also gives a single entry, which holds both
        // of its names in Nome1 and Nome2.
        ASSERT_EQ(params.size(), 1u);
        EXPECT_EQ(params[0].Nome1, QStringLiteral("Param1"));
        // List operators must leave the placeholder alone inside the parentheses of IN, since that
        // is the form PreparaConsulta expands into one mark per item.
        EXPECT_TRUE(
            sql.contains(OperadorDeLista(c.op) ? QStringLiteral("IN (:Param1)") : QStringLiteral(":Param1")))
            << sql.toStdString();
        TEntradaParametro e;
        // The kind of input depends on the field type and on the operator together, so both are
        // passed, the operator as its display text.
        e.Tipo = TipoEntrada(params[0].Tipo, TextoOperador(c.op));
        e.Operador = TextoOperador(c.op);
        e.Nome1 = params[0].Nome1;
        e.Nome2 = params[0].Nome2;
        // Texts and dates are both filled in for every case, so one block of code serves all the
        // kinds of input.
        e.Texto1 = v1;
        e.Texto2 = v2;
        // Takes the first quoted literal from the fixed SQL, so "05/01/2026" arrives here already
        // as 2026-01-05 and needs no second parser. For numbers and plain text the conversion
        // simply gives an invalid QDate.
        e.Data1 = QDate::fromString(sqlFixo.section(u'\'', 1, 1), QStringLiteral("yyyy-MM-dd"));
        // The only date case with a second value already writes it as yyyy-MM-dd, so it can be
        // read directly; an empty text gives an invalid date.
        e.Data2 = QDate::fromString(v2, QStringLiteral("yyyy-MM-dd"));
        if (c.op == TOperador::Igual && params[0].Tipo == tcBooleano)
            e.Texto1 = QStringLiteral("Verdadeiro");
        // From here on the path is the one a real report takes: the entries become a text of name
        // and value lines, and PreparaConsulta reads it back.
        const QString lista = SetaParametros({e});
        const TConsultaPreparada p = PreparaConsulta(sql, lista);
        // QVariant compares numbers by value across integer types, so the int 2 in the table
        // equals a 64-bit 2 read from the list.
        EXPECT_EQ(p.Valores, c.vinculados) << lista.toStdString();
        // A parameter name still in the text would mean a placeholder that was not turned into a
        // positional mark.
        EXPECT_FALSE(p.Texto.contains(QStringLiteral("Param")));
        // This call starts again from the unprepared SQL and the list, so it also covers the
        // preparation and binding done inside GeraDados.
        EXPECT_EQ(ids(GeraDados(*db, lista, sql)), c.linhas) << p.Texto.toStdString();
    }
}

// Everything refused here is refused while the SQL is being generated, before any database is
// involved, and with the same exception type.
TEST_F(ConsultaBanco, ValorFixoIlegivelECampoForaDoModelo) {
    // One unreadable text for each non-text type. 31/02/2026 has the right shape but is no day of
    // the calendar, so checking the pattern alone would not be enough.
    for (const auto& [campo, valor] : {std::pair{"ID_Caixa", "dois"},
                                       {"Tamanho", "x"},
                                       {"Criado_EM", "31/02/2026"},
                                       {"FechadoManualmente", "talvez"}}) {
        SCOPED_TRACE(campo);
        EXPECT_THROW(
            consultaDeItens(QString::fromUtf8(campo), TOperador::Igual, QString::fromUtf8(valor), {}, false)
                .GeraSQL(modeloDados),
            TErroConsulta);
    }
    // The value is a plain "1", so the unknown field name is what has to cause the error.
    EXPECT_THROW(
        consultaDeItens(QStringLiteral("Inexistente"), TOperador::Igual, QStringLiteral("1"), {}, false)
            .GeraSQL(modeloDados),
        TErroConsulta);
    // A protected table is not in the model, so it cannot be queried through it.
    TConsulta c;
    c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Usuarios"), QStringLiteral("ID"));
    EXPECT_THROW(c.GeraSQL(modeloDados), TErroConsulta);
}

// The group sits beside an outer condition, so this checks both how the group joins its own
// conditions and how its result combines with the rest of the WHERE.
TEST_F(ConsultaBanco, GruposTodosQualquerNenhumNemTodos) {
    struct Caso {
        TLigacaoGrupo ligacao;
        // The rows among all five that satisfy the group alone; the outer condition is applied to
        // this list further down.
        QList<qint64> linhas;
    } casos[] = {{TLigacaoGrupo::Todos, {1}},
                 {TLigacaoGrupo::Qualquer, {1, 3, 4}},
                 {TLigacaoGrupo::Nenhum, {2, 5}},
                 {TLigacaoGrupo::NemTodos, {2, 3, 4, 5}}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(TextoLigacao(k.ligacao).toStdString());
        TConsulta c =
            consultaDeItens(QStringLiteral("ID_Caixa"), TOperador::Igual, QStringLiteral("2"), {}, false);
        // The helper created this condition with Igual, and it is the first item of the root
        // because the group is added after it.
        c.Raiz.Itens[0].Operador = TOperador::Diferente; // caixa <> 2 e, dentro do grupo:
        // The RowID returned here is the parent for the next two conditions, which puts them
        // inside the group and not beside it.
        const QString g = c.NovoGrupo(QStringLiteral("0"), k.ligacao);
        c.Acha(c.NovaCondicao(g, QStringLiteral("TicketsItem"), QStringLiteral("Assunto"), TOperador::Contem))
            ->Valor1.Texto = QStringLiteral("Silva");
        // No operator is given, so the default one applies. A Boolean field takes "1" here, while
        // the operator table uses "Verdadeiro".
        c.Acha(c.NovaCondicao(g, QStringLiteral("TicketsItem"), QStringLiteral("FechadoManualmente")))
            ->Valor1.Texto = QStringLiteral("1");
        // Rows 1, 3, 4 have box <> 2; 1 contains Silva and is closed, 3 contains only, 4 is closed only.
        const QList<qint64> caixaNao2{1, 3, 4};
        QList<qint64> esperado;
        for (qint64 id : k.linhas)
            if (caixaNao2.contains(id))
                esperado << id;
        EXPECT_EQ(ids(GeraDados(*db, QString(), c.GeraSQL(modeloDados))), esperado);
    }
    // An inactive condition and an empty group leave no trace in the SQL.
    TConsulta c;
    // No field is selected and the only condition gets switched off, so the main table has to be
    // named for the query to have a FROM.
    c.TabelaPrincipal = QStringLiteral("TicketsItem");
    c.NovaCondicao(QStringLiteral("0"), QStringLiteral("TicketsItem"), QStringLiteral("ID"));
    c.Raiz.Itens[0].Ativa = false;
    c.NovoGrupo(QStringLiteral("0"), TLigacaoGrupo::Nenhum);
    // The whole text is compared, so a leftover WHERE, a NOT or an empty pair of parentheses would
    // fail. With no field chosen, the query selects every column of the main table.
    EXPECT_EQ(c.GeraSQL(modeloDados), QStringLiteral("SELECT \"TicketsItem\".* FROM \"TicketsItem\""));
}

// Tickets of one mailbox opened between two dates, counted per agent: the query the builder makes
// with the mouse, joined through ID_Caixa.
TEST_F(ConsultaBanco, ContagemPorAtendenteComJuncaoEParametros) {
    TSQLCaixas suporte, vendas;
    suporte.Nome = QStringLiteral("Suporte");
    vendas.Nome = QStringLiteral("Vendas");
    // Both mailboxes have to be stored before the ticket list below is built, because it copies
    // the IDs that add puts into these objects.
    db->add(suporte, true, false);
    db->add(vendas, true, false);
    // Two tickets must drop out: the one of 1 April at 01:00, past the last day, and the one in
    // Vendas. The one of 31 March at 22:00 stays, since dates compare by day. That leaves two
    // tickets for agent 7 and one for agent 8.
    struct T {
        qint64 caixa;
        int atendente;
        const char* criado;
    } tickets[] = {{suporte.ID, 7, "2026-03-01T09:00:00"},
                   {suporte.ID, 7, "2026-03-10T09:00:00"},
                   {suporte.ID, 8, "2026-03-31T22:00:00"},
                   {suporte.ID, 8, "2026-04-01T01:00:00"},
                   {vendas.ID, 7, "2026-03-05T09:00:00"}};
    for (const T& t : tickets) {
        TSQLTickets k;
        k.ID_Caixa = int(t.caixa);
        k.ID_Atendente = t.atendente;
        k.Criado_EM = orm::isoToDayCount(QString::fromLatin1(t.criado));
        db->add(k, true, false);
    }
    // The join is not declared by the test: DoBanco must have derived it from the database model,
    // and GeraSQL relies on it below.
    const auto juncao = std::find(modeloDados.Juncoes.begin(), modeloDados.Juncoes.end(),
                                  TJuncao{QStringLiteral("Tickets"), QStringLiteral("ID_Caixa"),
                                          QStringLiteral("Caixas"), QStringLiteral("ID")});
    EXPECT_NE(juncao, modeloDados.Juncoes.end());

    TConsulta c;
    c.TabelaPrincipal = QStringLiteral("Tickets");
    // A field without an aggregate, next to one that has it, becomes the GROUP BY column. Its
    // ascending order puts agent 7 in the first row.
    c.Campos.push_back({QStringLiteral("Tickets"),
                        QStringLiteral("ID_Atendente"),
                        TAgregado::Nenhum,
                        {},
                        TOrdem::Ascendente});
    c.Campos.push_back(
        {QStringLiteral("Tickets"), QStringLiteral("ID"), TAgregado::Conta, QStringLiteral("Quantidade")});
    // No field of Caixas is selected; the condition alone has to bring the table into the FROM
    // through the join.
    c.Acha(c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Caixas"), QStringLiteral("Nome")))->Valor1 = {
        true, {}};
    // Parameters are numbered in the order of the conditions: the mailbox name is Param1 and the
    // two ends of this range are Param2 and Param3, which the value list below depends on.
    const QString entre = c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"),
                                         QStringLiteral("Criado_EM"), TOperador::Entre);
    c.Acha(entre)->Valor1 = {true, {}};
    c.Acha(entre)->Valor2 = {true, {}};
    const QString sql = c.GeraSQL(modeloDados);
    EXPECT_TRUE(
        sql.contains(QStringLiteral("LEFT JOIN \"Caixas\" ON \"Tickets\".\"ID_Caixa\" = \"Caixas\".\"ID\"")))
        << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral("GROUP BY \"Tickets\".\"ID_Atendente\""))) << sql.toStdString();
    const auto r = GeraDados(
        *db, QStringLiteral("Param1=\"Suporte\"\r\nParam2=\"2026-03-01\"\r\nParam3=\"2026-03-31\""), sql);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rowCount(), 2);
    // The alias given to the count becomes the column name, which is how a caller can find it.
    EXPECT_EQ(r->columns()[1].name, QStringLiteral("Quantidade"));
    EXPECT_EQ(r->value(0, 0).toInt(), 7);
    EXPECT_EQ(r->value(0, 1).toInt(), 2);
    EXPECT_EQ(r->value(1, 0).toInt(), 8);
    EXPECT_EQ(r->value(1, 1).toInt(), 1);

    // A table no join reaches is refused with the names.
    TConsulta semJuncao = c;
    // A join list of its own takes the place of the model's for this query. It leads only to
    // Clientes, so Caixas, still used by a condition, can no longer be reached.
    semJuncao.Juncoes = {TJuncao{QStringLiteral("Tickets"), QStringLiteral("ID_Cliente"),
                                 QStringLiteral("Clientes"), QStringLiteral("ID")}};
    try {
        semJuncao.GeraSQL(modeloDados);
        // Reached only when GeraSQL returns normally, which must count as a failure.
        ADD_FAILURE() << "gerado sem junção";
    } catch (const TErroConsulta& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Caixas")));
    }
}

TEST(Consulta, IdaEVoltaDoQueryTextoMantemNomesTiposERowIds) {
    TModeloDados m;
    // A small model written by hand is enough, because saving, loading and SQL generation need no
    // database.
    m.Tabelas = {{QStringLiteral("Tickets"),
                  {{QStringLiteral("ID"), tcInteiro},
                   {QStringLiteral("Criado_EM"), tcDataHora},
                   {QStringLiteral("Assunto"), tcTexto}}}};
    TConsulta c;
    c.TabelaPrincipal = QStringLiteral("Tickets");
    // The three RowIDs a, g and b are kept because the rest of the test finds conditions and
    // blocks by them, not by position.
    const QString a = c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"),
                                     QStringLiteral("Assunto"), TOperador::Contem);
    const QString g = c.NovoGrupo(QStringLiteral("0"), TLigacaoGrupo::NemTodos);
    const QString b =
        c.NovaCondicao(g, QStringLiteral("Tickets"), QStringLiteral("Criado_EM"), TOperador::Entre);
    c.Acha(a)->Valor1 = {true, {}};
    c.Acha(b)->Valor1 = {true, {}};
    // One end of the range is a parameter and the other a fixed text, so each value has to keep
    // its own kind through saving and loading.
    c.Acha(b)->Valor2 = {false, QStringLiteral("2026-12-31")};
    c.Campos.push_back({QStringLiteral("Tickets"), QStringLiteral("Assunto"), TAgregado::Lista,
                        QStringLiteral("Assuntos"), TOrdem::Descendente});
    // The person names the parameters and gives the date one the type "Data".
    QString blocos = c.BlocosParametros(m, QString());
    // PegaRowByID cuts one condition's block out of the text and LeBloco parses it; EscreveBloco
    // does the reverse further down.
    TCondicaoAux pa = LeBloco(PegaRowByID(a, blocos)), pb = LeBloco(PegaRowByID(b, blocos));
    // Without earlier settings, the type comes from the field in the model.
    EXPECT_EQ(pb.Param1_TipoCampo, tcDataHora);
    pa.NomeAmigavel = QStringLiteral("Assunto contém");
    pb.NomeAmigavel = QStringLiteral("Aberto depois de");
    // This type differs from the model's on purpose, so the checks at the end can tell a kept
    // setting from one derived again.
    pb.Param1_TipoCampo = tcData;
    pb.Procura_Tabela = QStringLiteral("Caixas");
    // Blocks are simply written one after the other, as each carries the RowID it belongs to.
    c.Parametros = EscreveBloco(pa) + EscreveBloco(pb);

    const TConsulta lida = TConsulta::Le(c.Grava());
    // Comparing the saved bytes covers everything Grava writes without naming each member; the SQL
    // comparison adds what the generator makes of it.
    EXPECT_EQ(lida.Grava(), c.Grava());
    EXPECT_EQ(lida.GeraSQL(m), c.GeraSQL(m));
    ASSERT_TRUE(lida.Acha(b));
    EXPECT_EQ(lida.Acha(b)->Operador, TOperador::Entre);
    EXPECT_EQ(lida.Acha(g)->Ligacao, TLigacaoGrupo::NemTodos);
    // New rows never reuse a RowID, also after loading.
    TConsulta outra = lida;
    // A RowID used twice would attach one condition's saved settings to another, so a loaded query
    // has to go on from the numbers already taken.
    const QString nova =
        outra.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"), QStringLiteral("ID"));
    EXPECT_NE(nova, a);
    EXPECT_NE(nova, b);
    EXPECT_NE(nova, g);

    // Rebuilt after an edit that removes the first condition: the other keeps its name, type and
    // lookup settings by RowID although its parameter names changed.
    outra.Remove(nova);
    outra.Remove(a);
    // The old blocks are passed in as the source of the person's settings, while the conditions
    // still in the query decide which blocks come out.
    blocos = outra.BlocosParametros(m, outra.Parametros);
    EXPECT_TRUE(PegaRowByID(a, blocos).isEmpty());
    const TCondicaoAux depois = LeBloco(PegaRowByID(b, blocos));
    // The range used Param2 while the first condition held Param1. With that one gone the numbers
    // move up, so names cannot serve as the key for settings.
    EXPECT_EQ(depois.Param1_Nome, QStringLiteral("Param1"));
    EXPECT_EQ(depois.NomeAmigavel, QStringLiteral("Aberto depois de"));
    // Still the person's choice; deriving it again from the model would give tcDataHora.
    EXPECT_EQ(depois.Param1_TipoCampo, tcData);
    EXPECT_EQ(depois.Procura_Tabela, QStringLiteral("Caixas"));
    EXPECT_TRUE(outra.GeraSQL(m).contains(QStringLiteral("BETWEEN :Param1 AND '2026-12-31'")));

    // Unknown format, newer version, repeated RowIDs: refused with a text.
    QByteArray nova2 = c.Grava();
    // The search text must match the spacing of the saved JSON exactly. If it did not, the bytes
    // would stay valid and the check below would fail.
    nova2.replace("\"Versao\": 1", "\"Versao\": 2");
    for (const QByteArray& ruim : {QByteArray("{}"), QByteArray("não é json"), nova2})
        EXPECT_THROW(TConsulta::Le(ruim), TErroConsulta);
}

// Follows the model through its three sources: the database, a saved file, and the choice between
// the two that Padrao makes.
TEST(Consulta, ModeloDoBancoSemTabelasProtegidasEIdaEVolta) {
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    const TModeloDados m = TModeloDados::DoBanco(*modelo, Protegidas);
    for (const QString& t : Protegidas)
        EXPECT_FALSE(m.Tabela(t)) << t.toStdString();
    // The tables that only link two others are left out too, recognised here by "pivot" in the
    // name in any letter case.
    for (const TTabelaModelo& t : m.Tabelas)
        EXPECT_FALSE(t.Nome.contains(QLatin1String("pivot"), Qt::CaseInsensitive)) << t.Nome.toStdString();
    // Campo gives a null pointer for an unknown field, so this stops the test before the next line
    // dereferences it.
    ASSERT_TRUE(m.Campo(QStringLiteral("Tickets"), QStringLiteral("Criado_EM")));
    EXPECT_EQ(m.Campo(QStringLiteral("Tickets"), QStringLiteral("Criado_EM"))->Tipo, tcDataHora);
    EXPECT_EQ(m.Campo(QStringLiteral("Tickets"), QStringLiteral("ID_Caixa"))->Tipo, tcInteiro);
    EXPECT_EQ(m.Campo(QStringLiteral("TicketsItem"), QStringLiteral("Tamanho"))->Tipo, tcReal);
    EXPECT_EQ(m.Campo(QStringLiteral("Tickets"), QStringLiteral("Assunto"))->Tipo, tcTexto);
    // A join never leads to a table left out (ID_Usuario: Usuarios is protected).
    for (const TJuncao& j : m.Juncoes)
        EXPECT_TRUE(m.Tabela(j.Tabela2)) << j.Tabela2.toStdString();

    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("Modelo Padrao.dbs"));
    // Nothing has been saved yet, so a missing file must give an empty result and not an
    // exception.
    EXPECT_FALSE(TModeloDados::CarregaArquivo(arquivo));
    ASSERT_TRUE(m.SalvaArquivo(arquivo));
    const auto lido = TModeloDados::CarregaArquivo(arquivo);
    ASSERT_TRUE(lido);
    EXPECT_EQ(lido->Grava(), m.Grava());

    // The default model: the file when it is there (protected tables dropped even when it lists
    // them), else the database's tables; an unreadable file counts as absent.
    TModeloDados comProtegida = m;
    comProtegida.Tabelas.push_back({QStringLiteral("AuthUser"), {{QStringLiteral("ID"), tcInteiro}}});
    comProtegida.Tabelas.erase(comProtegida.Tabelas.begin()); // one table less than the database
    comProtegida.Juncoes.push_back(
        {QStringLiteral("Tickets"), QStringLiteral("ID"), QStringLiteral("AuthUser"), QStringLiteral("ID")});
    ASSERT_TRUE(comProtegida.SalvaArquivo(arquivo));
    const TModeloDados padrao = TModeloDados::Padrao(arquivo, *modelo, Protegidas);
    EXPECT_FALSE(padrao.Tabela(QStringLiteral("AuthUser")));
    // The file lists as many tables as the database model, one added and one erased. Dropping
    // AuthUser leaves one less, which also shows that the file was used and not the database.
    EXPECT_EQ(padrao.Tabelas.size(), m.Tabelas.size() - 1);
    // Both ends are checked: the added join leads to the dropped AuthUser, and others may touch
    // the erased first table.
    for (const TJuncao& j : padrao.Juncoes)
        EXPECT_TRUE(padrao.Tabela(j.Tabela1) && padrao.Tabela(j.Tabela2)) << j.Tabela2.toStdString();
    // Opening for writing truncates the saved model, and closing flushes the broken text before
    // Padrao reads the file.
    QFile ruim(arquivo);
    ASSERT_TRUE(ruim.open(QIODevice::WriteOnly));
    ruim.write("{ruim");
    ruim.close();
    EXPECT_EQ(TModeloDados::Padrao(arquivo, *modelo, Protegidas).Grava(), m.Grava());
    EXPECT_EQ(TModeloDados::Padrao(dir.filePath(QStringLiteral("nada.dbs")), *modelo, Protegidas).Grava(),
              m.Grava());
}

// PreparaConsulta alone, without a database: when a placeholder grows into several marks and when
// it stays a single one.
TEST(Consulta, ListaDeParametroLigadaItemPorItem) {
    struct Caso {
        const char* sql;
        // An unquoted 1,2,3 and a quoted "a,b" both split after IN, the first into numbers. The
        // same "a,b" compared with = stays one text, so the place in the SQL decides, not the
        // value.
        const char* lista;
        // Being alone in parentheses is not enough, as coalesce(:Param1) shows, and IN has to be a
        // whole word: join( ends in the same letters but is no list.
        const char* texto;
        // One value per question mark, in order of appearance, so a parameter used twice is listed
        // twice. A parameter missing from the list binds a null and keeps its mark.
        QVariantList valores;
    } casos[] = {
        {"select 1 where x in (:Param1)", "Param1=1,2,3", "select 1 where x in (?, ?, ?)", {1, 2, 3}},
        {"select 1 where x NOT IN ( :Param1 ) and y=:Param2",
         "Param1=\"a,b\"\r\nParam2=\"a,b\"",
         "select 1 where x NOT IN ( ?, ? ) and y=?",
         {"a", "b", "a,b"}},
        // Not alone in the parentheses, or not after IN: one value.
        {"select 1 where x in (:Param1, 4)", "Param1=1,2", "select 1 where x in (?, 4)", {"1,2"}},
        {"select coalesce(:Param1) where max(:Param1)",
         "Param1=5",
         "select coalesce(?) where max(?)",
         {5, 5}},
        {"select 1 where join(:Param1)", "Param1=5", "select 1 where join(?)", {5}},
        {"select 1 where x in (:Param2)", "", "select 1 where x in (?)", {QVariant()}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.sql);
        const TConsultaPreparada p = PreparaConsulta(QString::fromUtf8(c.sql), QString::fromUtf8(c.lista));
        EXPECT_EQ(p.Texto, QString::fromUtf8(c.texto));
        EXPECT_EQ(p.Valores, c.valores);
    }
}
