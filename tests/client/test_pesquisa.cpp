// The lookup and the advanced search against the real server process: names only from the model,
// typed values always bound, day bounds for dates, "E"/"Ou" connectives and the returned field.
#include "clientes_teste.h"

#include "client/logic/untPesquisaAvancadaLogica.h"
#include "client/logic/untPesquisaLogica.h"
#include "model/dbApagaEmailsHost.h"
#include "support/fault_proxy.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Runs the simple lookup (TPesquisa) and the condition-based one (TPesquisaAvancada) over five
// known customers. For both the order is the same: SetaPesquisa resolves table and field names, a
// search fills Modelo(), and Retorno(row) gives the value handed back to the caller. The tests
// compare the generated where text and its bound values apart from the rows found, so a right
// result from wrongly built SQL still fails. The last two put a proxy between client and server to
// time the asynchronous form. This helper sorts a column's texts, so expected lists are
// alphabetical and don't depend on the server's row order.
QStringList Coluna(TModeloPesquisa& m, int coluna) {
    QStringList r;
    for (int i = 0; i < m.rowCount(); ++i)
        r << m.Texto(i, coluna);
    r.sort();
    return r;
}

// Five customers chosen so that the searches overlap: "ana" is the start of one name and inside
// another, "silva" occurs in two spellings of case, and one name holds a quote. The row counts
// expected below depend on exactly these rows.
class PesquisaTeste : public ClientesTeste {
protected:
    void SetUp() override {
        ClientesTeste::SetUp();
        ASSERT_GT(CriaCliente(QStringLiteral("Ana Souza"), QStringLiteral("Souza Ltda"), true), 0);
        ASSERT_GT(CriaCliente(QStringLiteral("Mariana Lima"), QStringLiteral("Lima ME")), 0);
        ASSERT_GT(CriaCliente(QStringLiteral("Pedro O'Brien"), QStringLiteral("Irish Pub")), 0);
        // Carla is the one inactive customer. Her date falls inside 15/03/2024 and José's is the
        // first instant of the next day, which puts them on both sides of the day bounds tested
        // later.
        ASSERT_GT(CriaCliente(QStringLiteral("Carla SILVA"), QString(), false,
                              QDateTime(QDate(2024, 3, 15), QTime(10, 30)), true),
                  0);
        ASSERT_GT(CriaCliente(QStringLiteral("José da Silva"), QString(), true,
                              QDateTime(QDate(2024, 3, 16), QTime(0, 0))),
                  0);
    }
};

} // namespace

TEST_F(PesquisaTeste, LookupMatchesTheStartOrAnyPartWithTheTextBound) {
    TPesquisa p(agente->sessao);
    // The arguments are table, searched field, returned field, extra shown fields separated by
    // semicolons, and a fixed condition. Names match whatever their case.
    ASSERT_TRUE(p.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("nome"), QStringLiteral("ID"),
                               QStringLiteral("RAZAOSOCIAL;NaoExiste"), QString()));
    // The unknown shown field gets no column: searched, shown, returned.
    ASSERT_EQ(p.Modelo()->columnCount(), 3);
    // Headers are the model's titles, not the names passed in: "RAZAOSOCIAL" shows as "Razão
    // Social".
    EXPECT_EQ(p.Modelo()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nome"));
    EXPECT_EQ(p.Modelo()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Razão Social"));
    EXPECT_EQ(p.Modelo()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("ID"));

    // Case and accents never matter ("jose" finds "José"); the start of the name is a range over
    // the folded name (which an index answers), any part a LIKE over it.
    const QString inicio = QStringLiteral("fold(Nome)>=? and fold(Nome)<?");
    const QString parte = QStringLiteral("fold(Nome) like ?");
    struct Caso {
        const char* texto;
        bool qualquerParte;
        QStringList nomes;
        QString where;
        QVariantList valores;
    };
    // A start search is bounded above by the same text with its last character raised by one:
    // "ana" gives "anb", "jose da" gives "jose db", and "pedro o'" gives "pedro o(" because "("
    // follows the quote in the character table. Empty text has no last character to raise, so it
    // falls back to the pattern "%" and lists everybody, although a start search was asked for.
    // The text with SQL in it stays a plain value and matches no name.
    const Caso casos[] = {
        {"ana", false, {QStringLiteral("Ana Souza")}, inicio, {QStringLiteral("ana"), QStringLiteral("anb")}},
        {"ana",
         true,
         {QStringLiteral("Ana Souza"), QStringLiteral("Mariana Lima")},
         parte,
         {QStringLiteral("%ana%")}},
        {"pedro o'",
         false,
         {QStringLiteral("Pedro O'Brien")},
         inicio,
         {QStringLiteral("pedro o'"), QStringLiteral("pedro o(")}},
        {"'", true, {QStringLiteral("Pedro O'Brien")}, parte, {QStringLiteral("%'%")}},
        {"x' or '1'='1", true, {}, parte, {QStringLiteral("%x' or '1'='1%")}},
        {"silva",
         true,
         {QStringLiteral("Carla SILVA"), QStringLiteral("José da Silva")},
         parte,
         {QStringLiteral("%silva%")}},
        {"jose",
         false,
         {QStringLiteral("José da Silva")},
         inicio,
         {QStringLiteral("jose"), QStringLiteral("josf")}},
        {"JOSÉ DA",
         false,
         {QStringLiteral("José da Silva")},
         inicio,
         {QStringLiteral("jose da"), QStringLiteral("jose db")}},
        {"SÍLVA",
         true,
         {QStringLiteral("Carla SILVA"), QStringLiteral("José da Silva")},
         parte,
         {QStringLiteral("%silva%")}},
        {"",
         false,
         {QStringLiteral("Ana Souza"), QStringLiteral("Carla SILVA"), QStringLiteral("José da Silva"),
          QStringLiteral("Mariana Lima"), QStringLiteral("Pedro O'Brien")},
         parte,
         {QStringLiteral("%")}},
    };
    // One TPesquisa serves all the cases, so each search must also replace the rows and values of
    // the one before.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_TRUE(p.Pesquisa(QString::fromUtf8(c.texto), c.qualquerParte));
        EXPECT_EQ(Coluna(*p.Modelo(), 0), c.nomes);
        EXPECT_EQ(p.UltimoWhere(), c.where);
        EXPECT_EQ(p.UltimosValores(), c.valores);
        EXPECT_EQ(p.TextoQuantidade(), TextoNroRegistros(int(c.nomes.size())));
    }
    EXPECT_EQ(TextoNroRegistros(0), QStringLiteral("[ Nenhum registro encontrado ]"));
    EXPECT_EQ(TextoNroRegistros(1), QStringLiteral("[ 1 registro encontrado ]"));
    EXPECT_EQ(TextoNroRegistros(12), QStringLiteral("[ 12 registros encontrados ]"));

    // The returned field is the last column; its value comes back for the row.
    ASSERT_TRUE(p.Pesquisa(QStringLiteral("Mariana"), false));
    ASSERT_EQ(p.Quantidade(), 1);
    // Reads the ID by another route than the lookup, so the comparison below doesn't test the
    // lookup against itself.
    auto m = TSQLClientes::CriaEPopula(QStringLiteral("Nome=?"), {QStringLiteral("Mariana Lima")});
    ASSERT_TRUE(m->fillOne());
    EXPECT_EQ(p.Retorno(0), QString::number(m->ID));
    // There is one row, so row 1 is past the end: the answer is an empty text, not an error.
    EXPECT_EQ(p.Retorno(1), QString());
}

TEST_F(PesquisaTeste, LookupHonoursTheProgramsConditionAndRefusesUnknownNames) {
    TPesquisa p(agente->sessao);
    // Only followed customers, with an empty text: every row that satisfies the condition.
    ASSERT_TRUE(p.SetaPesquisa(QStringLiteral("CLIENTES"), QStringLiteral("nome"), QStringLiteral("ID"),
                               QString(), QStringLiteral("Acompanhar=1")));
    ASSERT_TRUE(p.Pesquisa(QString(), true));
    EXPECT_EQ(Coluna(*p.Modelo(), 0),
              (QStringList{QStringLiteral("Ana Souza"), QStringLiteral("José da Silva")}));
    // The condition goes in parentheses, so that an "or" inside it couldn't get round the text
    // match. The trailing space belongs to the exact text compared.
    EXPECT_EQ(p.UltimoWhere(), QStringLiteral("fold(Nome) like ? and (Acompanhar=1) "));

    // The returned field is also the searched one: it shows twice and comes back.
    ASSERT_TRUE(p.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("Nome"), QStringLiteral("Nome"),
                               QStringLiteral("RazaoSocial"), QString()));
    // The order is searched, shown, returned. Nome takes columns 0 and 2, and RazaoSocial is
    // column 1.
    ASSERT_EQ(p.Modelo()->columnCount(), 3);
    ASSERT_TRUE(p.Pesquisa(QStringLiteral("Ana"), false));
    EXPECT_EQ(p.Retorno(0), QStringLiteral("Ana Souza"));
    EXPECT_EQ(p.Modelo()->Texto(0, 1), QStringLiteral("Souza Ltda"));

    // Booleans and dates in their text forms.
    ASSERT_TRUE(p.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("Nome"), QStringLiteral("ID"),
                               QStringLiteral("Inativo;DataCadastro"), QString()));
    ASSERT_TRUE(p.Pesquisa(QStringLiteral("Carla"), false));
    // Column 0 is the searched name, so the shown fields start at 1 in the order they were listed.
    EXPECT_EQ(p.Modelo()->Texto(0, 1), QStringLiteral("True"));
    EXPECT_EQ(p.Modelo()->Texto(0, 2), QStringLiteral("15/03/2024 10:30:00"));

    // An unknown searched field, or an unknown table: nothing is queried, the list stays empty.
    const int antes = p.Consultas();
    // A known table is enough for SetaPesquisa to return true; the unknown searched field is
    // refused later, when Pesquisa returns false. An unknown table, further down, already fails
    // here.
    ASSERT_TRUE(p.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("Nome from Usuarios --"),
                               QStringLiteral("ID"), QString(), QString()));
    EXPECT_FALSE(p.Pesquisa(QStringLiteral("a"), true));
    EXPECT_EQ(p.Quantidade(), 0);
    EXPECT_EQ(p.TextoQuantidade(), QStringLiteral("[ Nenhum registro encontrado ]"));
    EXPECT_FALSE(p.SetaPesquisa(QStringLiteral("NaoExiste"), QStringLiteral("Nome"), QStringLiteral("ID"),
                                QString(), QString()));
    EXPECT_FALSE(p.Pesquisa(QStringLiteral("a"), true));
    // An empty list alone could also come from a query that found nothing; the unchanged counter
    // shows that neither refused search reached the server.
    EXPECT_EQ(p.Consultas(), antes);
    EXPECT_EQ(p.Retorno(0), QString());
}

TEST_F(PesquisaTeste, AdvancedSearchTurnsConditionsIntoBoundWhereText) {
    TPesquisaAvancada a(agente->sessao);
    ASSERT_TRUE(
        a.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("documento"), QStringLiteral("ID")));
    // Only the fields marked for search, numbered in class order; the start field by name.
    QStringList titulos;
    // Conditions name a field by its number, so the numbers are looked up by column. Zero means
    // not found, as numbering starts at 1.
    int nome = 0, inativo = 0, cadastro = 0, atendente = 0;
    for (auto it = a.Campos().cbegin(); it != a.Campos().cend(); ++it) {
        titulos << it->Titulo;
        if (it->Coluna == QLatin1String("Nome"))
            nome = it.key();
        if (it->Coluna == QLatin1String("Inativo"))
            inativo = it.key();
        if (it->Coluna == QLatin1String("DataCadastro"))
            cadastro = it.key();
        if (it->Coluna == QLatin1String("ID_AtendentePadrao"))
            atendente = it.key();
    }
    EXPECT_FALSE(titulos.contains(QStringLiteral("Observações")));
    EXPECT_EQ(a.Campos().value(a.CampoInicial()).Coluna, QStringLiteral("Documento"));
    // Later tests write 1 for Nome directly, so a change in the numbering should stop here first.
    ASSERT_EQ(nome, 1);

    // `where` and `valores` are the exact text and bound values expected; `linhas` is how many of
    // the five customers match.
    struct Caso {
        const char* nome;
        int campo;
        const char* operador;
        const char* valor;
        const char* where;
        QVariantList valores;
        int linhas;
    };
    // Days become time bounds. "Equal" spans 00:00:00 to 23:59:59 and finds Carla at 10:30 but not
    // José at the next midnight. "After" compares with the end of the day and finds José; "before
    // 16/03" compares with its start, which José's date equals, and so finds Carla. An empty date
    // would sort before every real one, hence the extra test against '' there. Boolean words are
    // bound as 0 or 1. "Não contém" leaves 3 of 5, since two names contain "silva".
    const Caso casos[] = {
        // Text conditions ignore case and accents.
        {"contains", nome, "Contém", "silva", "fold(Nome) like ?", {QStringLiteral("%silva%")}, 2},
        {"contains accented", nome, "Contém", "JOSÉ", "fold(Nome) like ?", {QStringLiteral("%jose%")}, 1},
        {"not contains",
         nome,
         "Não contém",
         "silva",
         "fold(Nome) not like ?",
         {QStringLiteral("%silva%")},
         3},
        {"starts", nome, "Começa com", "mari", "fold(Nome) like ?", {QStringLiteral("mari%")}, 1},
        {"starts without accent",
         nome,
         "Começa com",
         "jose",
         "fold(Nome) like ?",
         {QStringLiteral("jose%")},
         1},
        {"equals", nome, "É igual a", "ana souza", "Nome=?", {QStringLiteral("ana souza")}, 1},
        {"quote", nome, "Contém", "O'Br", "fold(Nome) like ?", {QStringLiteral("%o'br%")}, 1},
        {"false", inativo, "É igual a", "Falso", "Inativo=?", {0}, 4},
        {"true", inativo, "É igual a", "Verdadeiro", "Inativo=?", {1}, 1},
        {"integer", atendente, "É maior que", "0", "ID_AtendentePadrao>?", {qint64(0)}, 0},
        {"day equal",
         cadastro,
         "É igual a",
         "15/03/2024",
         "(DataCadastro>=? and DataCadastro<=?)",
         {QStringLiteral("2024-03-15T00:00:00"), QStringLiteral("2024-03-15T23:59:59")},
         1},
        {"day after",
         cadastro,
         "É maior que",
         "15/03/2024",
         "DataCadastro>?",
         {QStringLiteral("2024-03-15T23:59:59")},
         1},
        {"day before",
         cadastro,
         "É menor que",
         "16/03/2024",
         "(DataCadastro<? and DataCadastro<>'')",
         {QStringLiteral("2024-03-16T00:00:00")},
         1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The search object is shared by the cases, so a condition left from the last one would be
        // joined to this one.
        a.LimpaCondicoes();
        bool ok = false;
        // "Ou" is passed on purpose although this is the first condition. The returned text is an
        // error message, empty when there is none, and `ok` tells whether a condition was added.
        EXPECT_EQ(a.AdicionaCondicao(QStringLiteral("Ou"), c.campo, QString::fromUtf8(c.operador),
                                     QString::fromUtf8(c.valor), &ok),
                  QString());
        ASSERT_TRUE(ok);
        // The first condition never carries a connective.
        EXPECT_EQ(a.Condicoes().first().Conectivo, QString());
        const TWherePesquisa w = a.MontaWhere();
        EXPECT_EQ(w.Texto, QString::fromUtf8(c.where));
        EXPECT_EQ(w.Valores, c.valores);
        a.Pesquisa({});
        EXPECT_EQ(a.Quantidade(), c.linhas);
    }

    // "Ou" and "E" in order; removing the first row drops the new first row's connective.
    a.LimpaCondicoes();
    a.AdicionaCondicao(QString(), nome, QStringLiteral("Começa com"), QStringLiteral("ana"));
    a.AdicionaCondicao(QStringLiteral("Ou"), nome, QStringLiteral("Começa com"), QStringLiteral("pedro"));
    a.AdicionaCondicao(QStringLiteral("E"), inativo, QStringLiteral("É igual a"), QStringLiteral("Falso"));
    // No parentheses are added, so SQL's own precedence holds and "and" binds first: the name
    // starts with "ana", or it starts with "pedro" and the customer is active.
    EXPECT_EQ(a.MontaWhere().Texto, QStringLiteral("fold(Nome) like ? or fold(Nome) like ? and Inativo=?"));
    a.Pesquisa({nome});
    // Column 0 holds the returned ID; the ticked field follows at 1.
    EXPECT_EQ(Coluna(*a.Modelo(), 1),
              (QStringList{QStringLiteral("Ana Souza"), QStringLiteral("Pedro O'Brien")}));
    a.RemoveCondicao(0);
    EXPECT_EQ(a.Condicoes().first().Conectivo, QString());
    // The "E" of the last condition stays, as it still has one before it.
    EXPECT_EQ(a.MontaWhere().Texto, QStringLiteral("fold(Nome) like ? and Inativo=?"));

    // Values that do not fit the field are refused; an empty value adds nothing.
    const int antes = int(a.Condicoes().size());
    // Starts as true, so the refusal below has to clear it for the check to pass.
    bool ok = true;
    // A date in the right form but not in the calendar is refused with a message, as is "12a" for
    // a whole number below.
    EXPECT_FALSE(a.AdicionaCondicao(QString(), cadastro, QStringLiteral("É igual a"),
                                    QStringLiteral("31/02/2024"), &ok)
                     .isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(
        a.AdicionaCondicao(QString(), atendente, QStringLiteral("É igual a"), QStringLiteral("12a"), &ok)
            .isEmpty());
    // An empty value gives no message although nothing is added, so a caller has to look at `ok`
    // and not just at the text.
    EXPECT_EQ(a.AdicionaCondicao(QString(), nome, QStringLiteral("Contém"), QString(), &ok), QString());
    EXPECT_FALSE(ok);
    EXPECT_EQ(int(a.Condicoes().size()), antes);
}

TEST_F(PesquisaTeste, AdvancedSearchShowsTickedFieldsAndReturnsTheAskedOne) {
    TPesquisaAvancada a(agente->sessao);
    ASSERT_TRUE(a.SetaPesquisa(QStringLiteral("Clientes"), QString(), QStringLiteral("Nome")));
    // With no start field named, the first search field is chosen.
    EXPECT_EQ(a.CampoInicial(), 1);
    // No condition: every row; the returned field joins the columns when not ticked.
    a.Pesquisa({});
    EXPECT_EQ(a.Quantidade(), 5);
    // ID leads the columns although it was neither ticked nor asked for, and the returned Nome is
    // added after it.
    ASSERT_EQ(a.Modelo()->columnCount(), 2);
    EXPECT_EQ(a.Modelo()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
    EXPECT_EQ(a.Modelo()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Nome"));
    EXPECT_EQ(Coluna(*a.Modelo(), 1).first(), QStringLiteral("Ana Souza"));
    // The order of the rows isn't fixed here, so the test asks for some value rather than a
    // certain name. Row 99 is past the end and gives an empty text.
    EXPECT_FALSE(a.Retorno(0).isEmpty());
    EXPECT_EQ(a.Retorno(99), QString());

    // "ID" returns although it is not among the search fields.
    TPesquisaAvancada b(agente->sessao);
    ASSERT_TRUE(b.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("Nome"), QStringLiteral("ID")));
    b.AdicionaCondicao(QString(), 1, QStringLiteral("É igual a"), QStringLiteral("Mariana Lima"));
    // Field 2 is the company name, as "Lima ME" in column 1 shows below.
    b.Pesquisa({2});
    ASSERT_EQ(b.Quantidade(), 1);
    // ID is both the leading column and the returned field, and it is there once: ID plus the
    // ticked field make two.
    EXPECT_EQ(b.Modelo()->columnCount(), 2);
    auto m = TSQLClientes::CriaEPopula(QStringLiteral("Nome=?"), {QStringLiteral("Mariana Lima")});
    ASSERT_TRUE(m->fillOne());
    EXPECT_EQ(b.Retorno(0), QString::number(m->ID));
    EXPECT_EQ(b.Modelo()->Texto(0, 1), QStringLiteral("Lima ME"));

    // Operators per field type; a type without a rule is refused.
    EXPECT_EQ(TPesquisaAvancada::Operadores(ftString),
              (QStringList{QStringLiteral("Contém"), QStringLiteral("Não contém"),
                           QStringLiteral("Começa com"), QStringLiteral("É igual a")}));
    EXPECT_EQ(TPesquisaAvancada::Operadores(ftBoolean), QStringList{QStringLiteral("É igual a")});
    EXPECT_EQ(TPesquisaAvancada::Operadores(ftDateTime).size(), 3);
    // A type with no operators is an error to the caller, not an empty list that would look like a
    // valid answer.
    EXPECT_THROW(TPesquisaAvancada::Operadores(ftUnknown), std::runtime_error);
    // The table name has to match a model table as a whole; one with SQL after it is simply
    // unknown.
    EXPECT_FALSE(
        b.SetaPesquisa(QStringLiteral("Clientes; drop table Clientes"), QString(), QStringLiteral("ID")));
}

TEST_F(PesquisaTeste, AFieldWhoseDataSetNameDiffersIsQueriedByItsColumn) {
    // ApagaEmailsHost: the field ID_Caixa carries the data-set name "Caixa".
    for (const auto& [caixa, uidl] : {std::pair{5, "uidl-a"}, std::pair{7, "uidl-b"}}) {
        // The two rows differ in both fields, so a filter on the wrong column, or none, would show
        // in the count or in the returned value.
        TSQLApagaEmailsHost a;
        a.ID_Caixa = caixa;
        a.UIDL = QString::fromUtf8(uidl);
        ASSERT_GT(admin->add(a, true, false), 0);
    }
    TPesquisaAvancada a(agente->sessao);
    // Both the start field and the returned field are given by the data-set name, in different
    // case, and must resolve to the same column.
    ASSERT_TRUE(
        a.SetaPesquisa(QStringLiteral("ApagaEmailsHost"), QStringLiteral("caixa"), QStringLiteral("Caixa")));
    const int campo = a.CampoInicial();
    ASSERT_EQ(a.Campos().value(campo).Coluna, QStringLiteral("ID_Caixa"));
    a.AdicionaCondicao(QString(), campo, QStringLiteral("É igual a"), QStringLiteral("7"));
    EXPECT_EQ(a.MontaWhere().Texto, QStringLiteral("ID_Caixa=?"));
    // The data-set name isn't a column of the table, so letting it into the query would fail here.
    ASSERT_NO_THROW(a.Pesquisa({}));
    ASSERT_EQ(a.Quantidade(), 1);
    // The returned value is also found by the data-set name, though the query used ID_Caixa.
    EXPECT_EQ(a.Retorno(0), QStringLiteral("7"));

    TPesquisa p(agente->sessao);
    // The simple lookup must translate the name too, here for its returned field.
    ASSERT_TRUE(p.SetaPesquisa(QStringLiteral("ApagaEmailsHost"), QStringLiteral("UIDL"),
                               QStringLiteral("Caixa"), QString(), QString()));
    ASSERT_TRUE(p.Pesquisa(QStringLiteral("uidl-a"), false));
    ASSERT_EQ(p.Quantidade(), 1);
    EXPECT_EQ(p.Retorno(0), QStringLiteral("5"));
}

TEST_F(PesquisaTeste, TheWindowsSearchRunsAsAJobTheNewestWinsAndAFailureKeepsTheRows) {
    FaultProxy proxy(s->porta);
    // The client's settings must point at the proxy before the agent is created, or its connection
    // would go straight to the server.
    GravaCfgCliente(proxy.port());
    auto a = NovoAdministrador(QStringLiteral("PC2"));
    // A short read timeout lets the hung request fail after about 1.5 seconds, well inside the 20
    // seconds waited for it below.
    a->dm->TempoLeituraMs = 1500;
    TPesquisa p(a->sessao);
    ASSERT_TRUE(p.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("nome"), QStringLiteral("ID"),
                               QString(), QString()));
    QList<TResultado> fins;
    QObject::connect(&p, &TPesquisa::Pesquisou, [&](const TResultado& r) { fins << r; });

    // Two searches typed one after the other: only the last one's rows arrive; the call never waits.
    EXPECT_TRUE(p.PesquisaAsync(QStringLiteral("ana"), false));
    EXPECT_TRUE(p.PesquisaAsync(QStringLiteral("silva"), true));
    // Checked before anything is waited for: the rows can't be there yet unless the call itself
    // blocked.
    EXPECT_EQ(p.Quantidade(), 0);
    ASSERT_TRUE(p.Trabalhos().Espera());
    // One signal for two searches: the one overtaken by the newer reports neither success nor
    // failure.
    ASSERT_EQ(fins.size(), 1);
    EXPECT_TRUE(fins[0].Ok());
    EXPECT_EQ(Coluna(*p.Modelo(), 0),
              (QStringList{QStringLiteral("Carla SILVA"), QStringLiteral("José da Silva")}));

    // A hung server: the rows shown stay, the failure says why.
    fins.clear();
    proxy.script({FaultProxy::Act::Hang});
    EXPECT_TRUE(p.PesquisaAsync(QStringLiteral("pedro"), false));
    ASSERT_TRUE(p.Trabalhos().Espera(20000));
    ASSERT_EQ(fins.size(), 1);
    ASSERT_FALSE(fins[0].Ok());
    EXPECT_EQ(fins[0].Erro(),
              QStringLiteral("Não foi possível pesquisar: o servidor do Vexor Desk não respondeu a "
                             "tempo. Tente de novo em instantes."));
    // Still the two "silva" rows; the failed search for "pedro" neither cleared nor replaced them.
    EXPECT_EQ(p.Quantidade(), 2);

    // Without a searched field nothing is asked.
    TPesquisa sem(a->sessao);
    sem.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("NaoExiste"), QStringLiteral("ID"), QString(),
                     QString());
    // False means no job was started, so Pesquisou won't follow and the caller mustn't wait for
    // it.
    EXPECT_FALSE(sem.PesquisaAsync(QStringLiteral("x"), false));
    EXPECT_FALSE(sem.Trabalhos().Ocupado());
}

TEST_F(PesquisaTeste, TheAdvancedSearchOfTheWindowRunsAsAJobTheNewestWinsAndAFailureKeepsTheRows) {
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto a = NovoAdministrador(QStringLiteral("PC2"));
    a->dm->TempoLeituraMs = 1500;
    TPesquisaAvancada p(a->sessao);
    ASSERT_TRUE(p.SetaPesquisa(QStringLiteral("Clientes"), QStringLiteral("Nome"), QStringLiteral("ID")));
    QList<TResultado> fins;
    QObject::connect(&p, &TPesquisaAvancada::Pesquisou, [&](const TResultado& r) { fins << r; });

    // Two searches one after the other: only the last one's rows (and columns) arrive; the call
    // never waits.
    const int nome = p.CampoInicial();
    p.AdicionaCondicao(QString(), nome, QStringLiteral("Contém"), QStringLiteral("ana"));
    p.PesquisaAsync({});
    // The conditions are changed while the first search is under way; its rows must not appear
    // under the new ones.
    p.LimpaCondicoes();
    p.AdicionaCondicao(QString(), nome, QStringLiteral("Contém"), QStringLiteral("silva"));
    // Unlike the first search, this one ticks the name. Column 1 below exists because the columns
    // come from the newest search as well.
    p.PesquisaAsync({nome});
    EXPECT_EQ(p.Quantidade(), 0);
    ASSERT_TRUE(p.Trabalhos().Espera());
    ASSERT_EQ(fins.size(), 1);
    EXPECT_TRUE(fins[0].Ok());
    EXPECT_EQ(Coluna(*p.Modelo(), 1),
              (QStringList{QStringLiteral("Carla SILVA"), QStringLiteral("José da Silva")}));

    // A hung server: the rows shown stay, the failure says why.
    fins.clear();
    proxy.script({FaultProxy::Act::Hang});
    // Runs with the "silva" condition still in place, but the proxy holds the answer until the
    // read times out.
    p.PesquisaAsync({});
    ASSERT_TRUE(p.Trabalhos().Espera(20000));
    ASSERT_EQ(fins.size(), 1);
    EXPECT_EQ(fins[0].Erro(),
              QStringLiteral("Não foi possível pesquisar: o servidor do Vexor Desk não respondeu a "
                             "tempo. Tente de novo em instantes."));
    EXPECT_EQ(p.Quantidade(), 2);

    // Clearing drops a search still on its way.
    fins.clear();
    p.PesquisaAsync({});
    p.LimpaResultado();
    // Waits for the jobs to end before checking, so that a late answer would have had its chance
    // to bring rows back or raise the signal.
    ASSERT_TRUE(p.Trabalhos().Espera());
    EXPECT_TRUE(fins.isEmpty());
    EXPECT_EQ(p.Quantidade(), 0);
}
