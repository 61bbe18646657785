// What the e-mail view decides around its compose tabs without a window: the caption of a reply's
// tab, the mailbox a compose gets from the folder on screen, and the tab that already answers an
// item.
#include "client/email/logic/untComposicaoLogica.h"
#include "client/email/logic/untEmailsLogica.h"

#include <gtest/gtest.h>

namespace {

// One row of the caption table: nome labels the case, assunto and endereco go in, and titulo is
// the exact caption expected.
struct CasoTitulo {
    const char* nome;
    const char* assunto;
    const char* endereco;
    const char* titulo;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CasoTitulo; without it a failing case prints the struct's raw bytes.
void PrintTo(const CasoTitulo& c, std::ostream* os) {
    *os << c.nome;
}
// The returned name becomes part of the test's name, so each nome must be unique and hold only
// letters, digits or underscores.
std::string NomeCaso(const ::testing::TestParamInfo<CasoTitulo>& i) {
    return i.param.nome;
}

class TituloAbaCasos : public ::testing::TestWithParam<CasoTitulo> {};

} // namespace

TEST_P(TituloAbaCasos, SubjectCleanedThenTheReplyAddress) {
    EXPECT_EQ(
        TituloAbaResposta(QString::fromUtf8(GetParam().assunto), QString::fromUtf8(GetParam().endereco)),
        QString::fromUtf8(GetParam().titulo));
}
// "{ABC-12345} RE: Res: Nota fiscal" loses the mark in braces and both reply prefixes, and the
// control characters and blanks around "Pedido 12" go too. The address is kept as given, display
// name included. With both inputs empty the separator and brackets remain, giving " ()".
INSTANTIATE_TEST_SUITE_P(Casos, TituloAbaCasos,
                         ::testing::Values(CasoTitulo{"Simples", "Impressora parada", "joao@x.test",
                                                      "Impressora parada (joao@x.test)"},
                                           CasoTitulo{"MarcaEPrefixos", "{ABC-12345} RE: Res: Nota fiscal",
                                                      "Ana <ana@x.test>", "Nota fiscal (Ana <ana@x.test>)"},
                                           CasoTitulo{"Controles", "\t\x01 Pedido 12 \r\n", "b@x.test",
                                                      "Pedido 12 (b@x.test)"},
                                           CasoTitulo{"Vazio", "", "", " ()"}),
                         NomeCaso);

TEST(PegaIDCaixaAtualComposicao, WholeInboxGivesItsMailboxOnlyWhenAsked) {
    EXPECT_EQ(PegaIDCaixaAtual(7, true), 7);
    // A whole inbox is numbered as its mailbox plus DeslocamentoEntrada, so asking with true takes
    // the offset off again and leaves 7.
    EXPECT_EQ(PegaIDCaixaAtual(DeslocamentoEntrada + 7, true), 7);
    EXPECT_EQ(PegaIDCaixaAtual(DeslocamentoEntrada + 7, false), DeslocamentoEntrada + 7);
    // The outbox folder belongs to no single mailbox number here and comes back unchanged even
    // when the mailbox is asked for.
    EXPECT_EQ(PegaIDCaixaAtual(IDPastaSaida, true), IDPastaSaida);
}

TEST(AbasComposicao, OnlyRealItemsFindTheirTabAndRemovalKeepsTheOthersInOrder) {
    TAbasComposicao abas;
    abas.Adiciona(0); // a new e-mail
    abas.Adiciona(41);
    abas.Adiciona(0);
    abas.Adiciona(42);
    EXPECT_EQ(abas.AbaDoItem(41), 1);
    EXPECT_EQ(abas.AbaDoItem(42), 3);
    EXPECT_EQ(abas.AbaDoItem(0), -1) << "new e-mails never share a tab";
    EXPECT_EQ(abas.AbaDoItem(43), -1);
    // Removal goes by position, not by item: the list 0, 41, 0, 42 becomes 0, 0, 42, so item 42
    // moves from index 3 to 2.
    abas.Remove(1);
    EXPECT_EQ(abas.AbaDoItem(41), -1);
    EXPECT_EQ(abas.AbaDoItem(42), 2);
    abas.Remove(9); // out of range: nothing
    EXPECT_EQ(abas.Quantas(), 3);
}
