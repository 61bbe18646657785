// The tickets screen's core: the period (calendar months, day bounds), the WHERE text and bound
// values of the case list, the rows read back from the real server (types x period x protocol),
// focus, count text, filter, item attachments and an unknown ticket type.
#include "casos_teste.h"

#include "client/cases/logic/untTicketsLogica.h"

#include <gtest/gtest.h>

namespace {

// One row of the period table. The dates are ISO text, and nome becomes part of the test's name,
// so it must be unique and made of letters and digits.
struct CasoPeriodo {
    const char* nome;
    int periodo;
    const char* hoje;
    const char* inicio;
};
// GoogleTest finds this by argument type and prints the name when a case fails; without it the
// output would be the raw bytes of the struct.
void PrintTo(const CasoPeriodo& c, std::ostream* os) {
    *os << c.nome;
}
// Gives each generated test its own readable suffix in place of an index.
std::string NomePeriodo(const ::testing::TestParamInfo<CasoPeriodo>& i) {
    return i.param.nome;
}

class Periodo : public ::testing::TestWithParam<CasoPeriodo> {};

} // namespace

TEST_P(Periodo, StartGoesBackByCalendarMonthsAndEndIsToday) {
    const QDate hoje = QDate::fromString(QString::fromUtf8(GetParam().hoje), Qt::ISODate);
    // The start date in force before the change. Only the custom period is expected to return it;
    // the others work from today.
    const QDate anterior(2020, 1, 1);
    // Today is passed in as an argument, so the results do not depend on the day the tests run.
    const TIntervaloDatas d = CalculaPeriodo(GetParam().periodo, hoje, anterior);
    EXPECT_EQ(d.Inicio, QDate::fromString(QString::fromUtf8(GetParam().inicio), Qt::ISODate));
    EXPECT_EQ(d.Fim, hoje);
}

// Going back by months keeps the day number and cuts it to the length of the target month: 31
// March minus one month would be 31 February, so it becomes 29 February 2024. One year before 29
// February 2024 is 28 February 2023. The week is seven plain days, from 5 March to 27 February
// across the leap day.
INSTANTIATE_TEST_SUITE_P(
    Casos, Periodo,
    ::testing::Values(CasoPeriodo{"Hoje", pHoje, "2024-03-15", "2024-03-15"},
                      CasoPeriodo{"Semana", pUltimaSemana, "2024-03-05", "2024-02-27"},
                      CasoPeriodo{"Mes31Mar", pUltimoMes, "2024-03-31", "2024-02-29"},
                      CasoPeriodo{"TresMeses", pUltimos3Meses, "2024-05-31", "2024-02-29"},
                      CasoPeriodo{"SeisMeses", pUltimos6Meses, "2024-08-31", "2024-02-29"},
                      CasoPeriodo{"AnoBissexto", pUltimoAno, "2024-02-29", "2023-02-28"},
                      CasoPeriodo{"AnoComum", pUltimoAno, "2025-03-01", "2024-03-01"},
                      CasoPeriodo{"PersonalizadoMantem", pPersonalizado, "2024-03-15", "2020-01-01"}),
    NomePeriodo);

TEST(PeriodoDatas, OnlyCustomEditsTheDatesAndBoundsCoverTheWholeDay) {
    // The loop relies on the period constants being consecutive, with pHoje first and
    // pPersonalizado last.
    for (int p = pHoje; p <= pPersonalizado; ++p)
        EXPECT_EQ(DatasEditaveis(p), p == pPersonalizado) << p;
    EXPECT_EQ(InicioDoDia(QDate(2024, 2, 29)), QStringLiteral("2024-02-29T00:00:00"));
    // The end bound is the last whole second of the day and is compared inclusively, so a case
    // updated in the evening still belongs to the day.
    EXPECT_EQ(FimDoDia(QDate(2024, 2, 29)), QStringLiteral("2024-02-29T23:59:59"));
    // One entry for each of the seven period constants, the custom one included.
    EXPECT_EQ(ItensPeriodo().size(), 7);
    EXPECT_EQ(ItensPeriodo().at(1), QStringLiteral("Última semana"));
}

TEST(ConsultaTickets, ValuesAreBoundAndTypesAreFixedOrdinals) {
    // Each flag's position is the type's number in the query, so true at positions 0 and 2 gives
    // "Tipo in (0,2)".
    TFiltroTipos tipos{true, false, true, false};
    const TConsultaTickets c =
        MontaConsultaTickets(42, QString(), tipos, QDate(2024, 1, 1), QDate(2024, 1, 31));
    EXPECT_EQ(c.Where, QStringLiteral("Tipo in (0,2) and ID_Cliente=? and Atualizado_EM between ? and ?"));
    // The values must stand in the order of the question marks: customer, start of the first day,
    // end of the last day.
    EXPECT_EQ(c.Params, (QVariantList{qint64(42), QStringLiteral("2024-01-01T00:00:00"),
                                      QStringLiteral("2024-01-31T23:59:59")}));

    // No type checked means no condition on the type, so all types are returned, not none.
    const TConsultaTickets todos = MontaConsultaTickets(
        42, QString(), TFiltroTipos{false, false, false, false}, QDate(2024, 1, 1), QDate(2024, 1, 1));
    EXPECT_FALSE(todos.Where.contains(QStringLiteral("Tipo")));

    // A protocol ignores customer, types and period; a hostile one stays a bound value.
    const TConsultaTickets p = MontaConsultaTickets(42, QStringLiteral("{x' or 1=1 --}"), tipos, {}, {});
    // The quote and the SQL words of the protocol appear only among the bound values and never in
    // the WHERE text. The null dates are harmless here because this form has no period.
    EXPECT_EQ(p.Where, QStringLiteral("Protocolo=?"));
    EXPECT_EQ(p.Params, (QVariantList{QStringLiteral("{x' or 1=1 --}")}));
}

TEST(ConsultaTickets, CountTextAndDefinitionFilter) {
    EXPECT_EQ(TextoNroCasos(0), QStringLiteral("Nenhum caso visualizado."));
    EXPECT_EQ(TextoNroCasos(1), QStringLiteral("1 caso visualizado."));
    // The singular and the empty text end in a full stop, while the plural does not.
    EXPECT_EQ(TextoNroCasos(12), QStringLiteral("12 casos visualizados"));
    EXPECT_EQ(FiltroDefinicoes({}), QString());
    // The clause begins with " and " so that it can be added directly after an existing condition.
    EXPECT_EQ(FiltroDefinicoes({0, 3}), QStringLiteral(" and Definicao in (0,3) "));
    // 9 is not a known definition and is dropped. With nothing left the clause disappears, as an
    // empty "in ()" would select no rows.
    EXPECT_EQ(FiltroDefinicoes({9}), QString());
    EXPECT_EQ(TextoDefinicao(2), QStringLiteral("Auto-Resposta"));
    EXPECT_EQ(TextoLocalizacao(5), QStringLiteral("Rascunho"));
}

namespace {

// Gives one customer a case of each type today and an old one, plus a case of another customer, so
// that each filter has something to leave out.
class TicketsLogicaTeste : public CasosTeste {
protected:
    void SetUp() override {
        CasosTeste::SetUp();
        // The address with "&" is there to check that it comes back unchanged, since menu texts
        // often treat that character as a shortcut mark.
        cliente = Cliente(QStringLiteral("Maria"),
                          {QStringLiteral("maria&filhos@exemplo.com.br"), QStringLiteral("m2@exemplo.com")});
        outro = Cliente(QStringLiteral("Outro"));
        caixa = Caixa(QStringLiteral("Suporte"));
        const QDateTime hoje(QDate::currentDate(), QTime(10, 0));
        email = Ticket(cliente, ttEmail, hoje, caixa);
        fone = Ticket(cliente, ttFone, hoje, caixa);
        // Half a minute before midnight, so it is found only if the end bound reaches the end of
        // the day.
        chat = Ticket(cliente, ttChat, QDateTime(QDate::currentDate(), QTime(23, 59, 30)), caixa);
        // Midnight is exactly the start bound, which "between" includes.
        presencial = Ticket(cliente, ttPresencial, QDateTime(QDate::currentDate(), QTime(0, 0, 0)), caixa);
        // Forty days back is outside today but inside the last three months.
        antigo = Ticket(cliente, ttFone, hoje.addDays(-40), caixa, QStringLiteral("{ANTIGO}"));
        // Belongs to the other customer and would appear among the results if the customer
        // condition were lost.
        Ticket(outro, ttFone, hoje, caixa);
    }
    // Sorted so that the comparison does not depend on the order of the list. The expected lists
    // are written in creation order, which is also rising id order.
    QList<qint64> IDs(const TTicketsLogica& l) {
        QList<qint64> r;
        for (const TLinhaCaso& c : l.Casos())
            r << c.ID;
        std::sort(r.begin(), r.end());
        return r;
    }
    qint64 cliente = 0, outro = 0, caixa = 0, email = 0, fone = 0, chat = 0, presencial = 0, antigo = 0;
};

} // namespace

TEST_F(TicketsLogicaTeste, TypesPeriodAndProtocolSelectTheRows) {
    TTicketsLogica l(sessao());
    // Returns false and not an empty list, so a caller can tell that no search was made.
    EXPECT_FALSE(l.AbreTickets()) << "no customer and no protocol: nothing happens";

    l.IDCliente = cliente;
    l.SetaPeriodo(pHoje, QDate::currentDate());
    struct Caso {
        TFiltroTipos tipos;
        int periodo;
        QList<qint64> esperado;
    };
    // The flags stand for e-mail, telephone, chat and in person. The last row differs from the
    // second only in its period, and that alone brings in the old case.
    const QList<Caso> casos{
        {{true, false, false, false}, pHoje, {email}},
        {{false, true, false, false}, pHoje, {fone}},
        {{false, true, false, true}, pHoje, {fone, presencial}},
        {{false, false, false, false}, pHoje, {email, fone, chat, presencial}},
        {{false, true, false, false}, pUltimos3Meses, {fone, antigo}},
    };
    for (const Caso& c : casos) {
        l.Tipos = c.tipos;
        // The period is set again in each turn because the last case widens it.
        l.SetaPeriodo(c.periodo, QDate::currentDate());
        ASSERT_TRUE(l.AbreTickets()) << l.ErroCarga.toStdString();
        EXPECT_EQ(IDs(l), c.esperado);
    }

    // A protocol shows that case whatever its type and date.
    l.Tipos = {true, false, false, false};
    // Both filters would exclude this case, which is a telephone one from forty days ago, so
    // finding it shows that the protocol replaces them.
    l.SetaPeriodo(pHoje, QDate::currentDate());
    l.Protocolo = QStringLiteral("{ANTIGO}");
    ASSERT_TRUE(l.AbreTickets());
    EXPECT_EQ(IDs(l), QList<qint64>{antigo});
    EXPECT_EQ(l.TextoContagem(), QStringLiteral("1 caso visualizado."));
}

TEST_F(TicketsLogicaTeste, FocusColoursFilterAndFollowUpOnlyForTelephone) {
    TTicketsLogica l(sessao());
    l.IDCliente = cliente;
    l.Tipos = {false, false, false, false};
    l.SetaPeriodo(pHoje, QDate::currentDate());
    ASSERT_TRUE(l.AbreTickets());
    // The four cases of today; the old one and the other customer's are left out.
    ASSERT_EQ(l.Casos().size(), 4);
    EXPECT_EQ(l.Foco(), 0);
    EXPECT_EQ(l.TextoContagem(), QStringLiteral("4 casos visualizados"));

    // Kept by id, since the test does not assume the order in which the cases are listed.
    QMap<qint64, QColor> cores;
    for (const TLinhaCaso& c : l.Casos()) {
        // The colour is optional, so it must be checked before it is read on the next line.
        ASSERT_TRUE(c.Cor.has_value());
        cores[c.ID] = *c.Cor;
        EXPECT_EQ(c.Caixa, QStringLiteral("Suporte"));
    }
    EXPECT_EQ(cores[fone], sessao().corVerde);
    EXPECT_EQ(cores[presencial], sessao().corAmarelo);
    EXPECT_NE(cores[fone], cores[presencial]);

    // FocaProtocolo: the named case; a protocol not in the list leaves the first row.
    const QString protFone = l.Casos()
                                 .at([&] {
                                     // Searches for the position of the telephone case. Returning
                                     // 0 when it is missing keeps the index valid, and the focus
                                     // check further down would then fail.
                                     for (int i = 0; i < l.Casos().size(); ++i)
                                         if (l.Casos().at(i).ID == fone)
                                             return i;
                                     return 0;
                                 }())
                                 .Protocolo;
    // Only takes effect when the list is loaded, hence the new call to AbreTickets.
    l.FocaProtocolo = protFone;
    ASSERT_TRUE(l.AbreTickets());
    ASSERT_NE(l.CasoFocado(), nullptr);
    EXPECT_EQ(l.CasoFocado()->ID, fone);
    EXPECT_TRUE(l.PodeNovoDesdobramento());
    l.FocaProtocolo = QStringLiteral("{NAO-EXISTE}");
    ASSERT_TRUE(l.AbreTickets());
    EXPECT_EQ(l.Foco(), 0);

    // The filter hides rows; a hidden focus moves to the first visible row.
    l.SetaFoco(0);
    // The text is lowered first, so a protocol containing letters matches only if the filter
    // ignores case.
    l.Filtra(protFone.toLower());
    EXPECT_EQ(l.LinhasVisiveis(), 1);
    ASSERT_NE(l.CasoFocado(), nullptr);
    EXPECT_EQ(l.CasoFocado()->ID, fone);
    l.Filtra(QStringLiteral("nada disso"));
    EXPECT_EQ(l.LinhasVisiveis(), 0);
    // With no visible row there is no focused case, so callers must be ready for a null pointer.
    EXPECT_EQ(l.CasoFocado(), nullptr);
    // Blanks alone count as no filter, and the four rows return.
    l.Filtra(QStringLiteral("  "));
    EXPECT_EQ(l.LinhasVisiveis(), 4);

    // A follow-up is allowed only while the telephone case is focused, so each row is focused in
    // turn and compared.
    for (int i = 0; i < l.Casos().size(); ++i) {
        l.SetaFoco(i);
        EXPECT_EQ(l.PodeNovoDesdobramento(), l.Casos().at(i).ID == fone);
    }

    // The e-mail entries carry each address as stored ("&" kept), read in a job.
    EXPECT_TRUE(l.EmailsCliente().isEmpty());
    QString nome;
    // The callback writes to the local nome, so the wait must come before it is read and before
    // the test ends.
    l.LeClienteAsync(cliente, [&](const TTicketsLogica::TDadosCliente& c) { nome = c.Nome; });
    ASSERT_TRUE(l.Trabalhos().Espera());
    EXPECT_FALSE(nome.isEmpty());
    EXPECT_EQ(l.EmailsCliente(),
              (QStringList{QStringLiteral("maria&filhos@exemplo.com.br"), QStringLiteral("m2@exemplo.com")}));
}

TEST_F(TicketsLogicaTeste, UnknownTypeShowsWithoutColourAndTheListStillLoads) {
    // Type 7 is none of the four that have a colour. It is loaded only because no type is checked;
    // with a type condition it would be left out.
    const qint64 estranho = Ticket(cliente, 7, QDateTime(QDate::currentDate(), QTime(9, 0)), caixa);
    TTicketsLogica l(sessao());
    l.IDCliente = cliente;
    l.Tipos = {false, false, false, false};
    l.SetaPeriodo(pHoje, QDate::currentDate());
    ASSERT_TRUE(l.AbreTickets());
    EXPECT_EQ(l.Casos().size(), 5);
    // Only the unknown type goes without a colour, and the other rows keep theirs.
    for (const TLinhaCaso& c : l.Casos())
        EXPECT_EQ(c.Cor.has_value(), c.ID != estranho);
}

TEST_F(TicketsLogicaTeste, ItemsBodyHistoryAndAttachmentsOfTheFocusedCase) {
    const QString prot = QStringLiteral("{1900.0001}");
    const qint64 t = Ticket(cliente, ttFone, QDateTime(QDate::currentDate(), QTime(8, 0)), caixa, prot);
    // The attachment names are stored in one text, one per line: a file that exists, a path that
    // leaves the folder and a file that is never written.
    const qint64 i1 = Item(t, prot, QStringLiteral("Primeira linha\nSegunda"), cliente,
                           QStringLiteral("nota.txt\r\n../x\r\nfalta.pdf"));
    // A second item in the same case, so that the definition filter has one to remove.
    TSQLTicketsItem spam;
    spam.ID_Ticket = int(t);
    spam.SetProtocolo(prot);
    spam.Definicao = tidSPAM;
    admin->add(spam, true, false);

    // An attachment in the item's folder, and one beside it that "../x" would reach.
    TSQLTicketsItem lido;
    // The folder is worked out from the stored row, so the item is read back first.
    ASSERT_TRUE(admin->retrieve(lido, i1));
    const QString pasta = PastaDoItem(lido);
    ASSERT_FALSE(pasta.isEmpty());
    GravaArquivo(pasta + QStringLiteral("nota.txt"), "anexo");
    // This file really exists, so "../x" being unavailable cannot be explained by a missing file.
    GravaArquivo(pasta + QStringLiteral("../x"), "fora da pasta");

    {
        // RegistraHistorico receives no session argument, so the calls run inside this scope,
        // which ends before the logic is created.
        TEscopoSessao e(sessao());
        RegistraHistorico(int(t), int(i1), thtCriou, QString(), 0, 0, 0, 0);
        RegistraHistorico(int(t), int(i1), thtAdicionouComentario, QStringLiteral("Ligar amanhã"), 0, 0, 0,
                          0);
    }

    TTicketsLogica l(sessao());
    // No customer is set: the protocol alone is enough to open the list.
    l.Protocolo = prot;
    ASSERT_TRUE(l.AbreTickets());
    ASSERT_EQ(l.Itens().size(), 2);
    // An item without a sending date shows none (never "30/12/1899 00:00:00").
    ASSERT_EQ(l.ModeloItens()->rowCount(), 2);
    for (int r = 0; r < 2; ++r) {
        // A date of zero means that the item was not sent, and the cell must then be empty.
        ASSERT_EQ(l.Itens()[r].EnviadoEm, 0.0);
        EXPECT_EQ(l.ModeloItens()->index(r, 2).data().toString(), QString()) << l.Itens()[r].ID;
    }
    l.Definicoes = {tidNormal};
    // Reads the items again for the focused case; the list of cases does not have to be opened
    // again.
    ASSERT_TRUE(l.CarregaItens());
    ASSERT_EQ(l.Itens().size(), 1);
    EXPECT_TRUE(l.FiltroAtivo());
    ASSERT_NE(l.ItemFocado(), nullptr);
    EXPECT_EQ(l.ItemFocado()->ID, i1);
    EXPECT_TRUE(l.CorpoItem().contains(QStringLiteral("Segunda")));

    const QString hist = l.HistoricoItem();
    EXPECT_TRUE(hist.contains(QStringLiteral("Criou Ticket"))) << hist.toStdString();
    EXPECT_TRUE(hist.contains(QStringLiteral("----\n"))) << hist.toStdString();
    // The entries run from oldest to newest, so the comment's text closes the history.
    EXPECT_TRUE(hist.endsWith(QStringLiteral("\nLigar amanhã"))) << hist.toStdString();

    const QList<TAnexoItem> anexos = l.AnexosItem();
    // All three names are listed, including the two that cannot be opened.
    ASSERT_EQ(anexos.size(), 3);
    EXPECT_TRUE(anexos.at(0).Disponivel());
    // The five bytes of "anexo" written above.
    EXPECT_EQ(anexos.at(0).Tamanho, 5);
    EXPECT_FALSE(anexos.at(1).Disponivel()) << "../x is listed and never opened";
    // AbreAnexo answers with an error text, so a text that is not empty means that nothing was
    // opened.
    EXPECT_FALSE(AbreAnexo(anexos.at(1)).isEmpty());
    EXPECT_FALSE(anexos.at(2).Disponivel());
}

TEST_F(TicketsLogicaTeste, ItemsAndHistoryReadTogetherMatchTheRowsAndTheSingleItemRead) {
    const QString prot = QStringLiteral("{1900.0002}");
    const qint64 t = Ticket(cliente, ttFone, QDateTime(QDate::currentDate(), QTime(8, 0)), caixa, prot);
    // A fixed moment, so the history texts can be compared with exact dates and times.
    const QDateTime base(QDate(2026, 3, 10), QTime(9, 0));
    // Three items: the second has no history and is SPAM; the others have entries written out
    // of time order, with and without text.
    const qint64 i1 = Item(t, prot, QStringLiteral("um"), cliente, QStringLiteral("a.txt"));
    const qint64 i2 = Item(t, prot, QStringLiteral("dois"), cliente);
    const qint64 i3 = Item(t, prot, QStringLiteral("três"), cliente);
    {
        // The item is changed after it is created because Item takes neither the definition nor
        // the location.
        TSQLTicketsItem i;
        ASSERT_TRUE(admin->retrieve(i, i2));
        i.Definicao = tidSPAM;
        i.Localizacao = tilLixeira;
        i.Cliente = QStringLiteral("Zé <ze@exemplo.com>");
        i.Enviado_EM = orm::toDayCount(base);
        ASSERT_TRUE(admin->update(i));
    }
    // Writes one history entry with a chosen time and no user, which is why the texts below begin
    // with "(SISTEMA)". Both mailbox fields are filled so that a change of mailbox has names to
    // show.
    const auto entrada = [&](qint64 item, TTicketHistoricoTipo tipo, const QDateTime& quando,
                             const QString& texto = QString()) {
        TSQLTicketsHistorico h;
        h.ID_Ticket = int(t);
        h.ID_TicketItem = int(item);
        h.Tipo = tipo;
        h.Texto = texto;
        h.Criado_EM = orm::toDayCount(quando);
        h.CaixaAnterior = int(caixa);
        h.CaixaNovo = int(caixa);
        ASSERT_GT(admin->add(h, true, false), 0);
    };
    // The comment is dated 10:00 and written before the 09:00 creation, so sorting by id would
    // show them the wrong way round. The entries of i3 are reversed in the same manner, 09:02
    // before 09:01.
    entrada(i1, thtAdicionouComentario, base.addSecs(3600), QStringLiteral("Ligar amanhã"));
    entrada(i1, thtCriou, base);
    entrada(i3, thtRejeitouEmail, base.addSecs(120), QStringLiteral("Fora do padrão"));
    entrada(i3, thtAlterouCaixa, base.addSecs(60));
    // An entry of an item of another case never shows here.
    const qint64 outroTicket = Ticket(outro, ttFone, QDateTime(QDate::currentDate(), QTime(8, 0)), caixa);
    entrada(Item(outroTicket, QStringLiteral("{1900.0003}"), QStringLiteral("x")), thtCriou, base);

    TTicketsLogica l(sessao());
    l.Protocolo = prot;
    ASSERT_TRUE(l.AbreTickets()) << l.ErroCarga.toStdString();
    ASSERT_EQ(l.Itens().size(), 3);
    const QList<qint64> ids{i1, i2, i3};
    // Compares each line with its own stored row, so values swapped between items of the same
    // reading would be noticed.
    for (int n = 0; n < 3; ++n) {
        const TLinhaItem& li = l.Itens().at(n);
        EXPECT_EQ(li.ID, ids.at(n)) << "items come in the order they were written";
        TSQLTicketsItem gravado;
        ASSERT_TRUE(admin->retrieve(gravado, li.ID));
        EXPECT_EQ(li.Cliente, gravado.Cliente);
        EXPECT_EQ(li.Assunto, gravado.Assunto);
        EXPECT_DOUBLE_EQ(li.EnviadoEm, gravado.Enviado_EM.value);
        EXPECT_EQ(li.Localizacao, int(gravado.Localizacao));
        EXPECT_EQ(li.Definicao, int(gravado.Definicao));
        EXPECT_EQ(li.Anexos, gravado.Anexos);
        EXPECT_EQ(li.Pasta, PastaDoItem(gravado));
        l.SetaFocoItem(n);
        // The history that came with the whole list must equal the one read for a single item, so
        // the two ways of building the text have to be changed together.
        EXPECT_EQ(l.HistoricoItem(), TextoHistoricoItem(sessao(), li.ID)) << n;
    }
    EXPECT_EQ(l.Itens().at(1).Cliente, QStringLiteral("Zé <ze@exemplo.com>"));
    EXPECT_EQ(TextoLocalizacao(l.Itens().at(1).Localizacao), QStringLiteral("Lixeira"));
    EXPECT_FALSE(l.Itens().at(0).Pasta.isEmpty());

    l.SetaFocoItem(0);
    const QString h1 = l.HistoricoItem();
    EXPECT_TRUE(h1.indexOf(QStringLiteral("Criou Ticket")) < h1.indexOf(QStringLiteral("comentário")))
        << h1.toStdString();
    EXPECT_TRUE(h1.endsWith(QStringLiteral("----\n(SISTEMA) - Adicionou um comentário em 10/03/2026 10:00\n"
                                           "Ligar amanhã")))
        << h1.toStdString();
    l.SetaFocoItem(1);
    // An item without entries gives an empty text and must not take over those of its neighbours.
    EXPECT_EQ(l.HistoricoItem(), QString());
    l.SetaFocoItem(2);
    // The change of mailbox at 09:01 comes first, although it was written after the 09:02
    // rejection.
    EXPECT_TRUE(l.HistoricoItem().startsWith(QStringLiteral("(SISTEMA) - Designou o Ticket da caixa")))
        << l.HistoricoItem().toStdString();
    EXPECT_TRUE(
        l.HistoricoItem().endsWith(QStringLiteral("Rejeitou o e-mail em 10/03/2026 09:02\nFora do padrão")))
        << l.HistoricoItem().toStdString();

    // The definition filter leaves the SPAM item out and keeps the others' history.
    l.Definicoes = {tidNormal};
    ASSERT_TRUE(l.CarregaItens());
    ASSERT_EQ(l.Itens().size(), 2);
    // With the SPAM item gone, i3 moves from position 2 to 1.
    EXPECT_EQ(l.Itens().at(1).ID, i3);
    l.SetaFocoItem(1);
    // The history must follow the item's id and not its old position, where this index used to
    // mean the item without entries.
    EXPECT_EQ(l.HistoricoItem(), TextoHistoricoItem(sessao(), i3));
}
