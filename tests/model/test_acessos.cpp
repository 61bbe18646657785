// Screen rights of an access group, its mailbox lists, and the dot-delimited ID lists.
#include "common/untFuncoesGerais.h"
#include "model/dbGruposAcesso.h"

#include <gtest/gtest.h>

namespace {

// Checks how an access group reads its rights and ID lists from the text they are stored in. A
// screen block is "<screen@digits>" with four digits in the order access, insert, change, delete;
// ID lists put points around the numbers. The tests work on plain objects and strings, with no
// database, and pin down what malformed text yields.
TEST(AcessosATela, RightsOfAScreenBlock) {
    struct Caso {
        const char* acessaTelas;
        int tela;
        TAcessos acessos;
    };
    // In "<5@1101>" the third digit is 0, so screen 5 gets everything but acAltera. A block has to
    // have exactly four digits and its closing sign, otherwise the screen gets no rights.
    const Caso casos[] = {
        {"<5@1101><16@1000>", 5, {acAcessa, acInclui, acApaga}},
        {"<5@1101><16@1000>", 16, {acAcessa}},
        {"<5@1101><16@1000>", 1, {}},
        {"<5@1101><16@1000>", 6, {}},
        {"<11@1111>", 1, {}}, // screen 1 never matches the block of screen 11
        {"<11@1111>", 11, {acAcessa, acInclui, acAltera, acApaga}},
        {"<3@0110>", 3, {acInclui, acAltera}},
        {"", 5, {}},
        // Damaged blocks grant nothing.
        {"<5@11", 5, {}},
        {"<5@11>", 5, {}},
        {"<5@1111", 5, {}},
        {"<5@11011>", 5, {}},
        {"<5@11><6@1111>", 5, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.acessaTelas << " / tela " << c.tela);
        TSQLGruposAcesso grupo;
        grupo.AcessaTelas = QString::fromLatin1(c.acessaTelas);
        EXPECT_EQ(grupo.AcessosATela(c.tela).bits(), c.acessos.bits());
    }
}

// Empty pieces and pieces that are not numbers are skipped, and a missing first point is accepted.
// The order is the stored one, not sorted. 9007199254740993 is 2^53 + 1, which a double cannot
// hold, so the IDs must stay 64-bit integers throughout.
TEST(CaixasDoGrupo, ListsAsArraysInStoredOrder) {
    struct Caso {
        const char* lista;
        TCaixas ids;
    };
    const Caso casos[] = {
        {".3.12.", {3, 12}}, {"", {}},           {".7.", {7}},   {".3..5.", {3, 5}},
        {".12.3.", {12, 3}}, {"3.12.", {3, 12}}, {".a.4.", {4}}, {".9007199254740993.", {9007199254740993LL}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.lista);
        TSQLGruposAcesso grupo;
        grupo.AcessaCaixas = QString::fromLatin1(c.lista);
        grupo.RecebeCaixas = QString::fromLatin1(c.lista);
        EXPECT_EQ(grupo.AcessaCaixasArray(), c.ids);
        EXPECT_EQ(grupo.RecebeCaixasArray(), c.ids);
    }
}

// An ID matches as a whole number between points: 2 is not found in ".12.20.", nor 35 in ".3..5.".
TEST(ListaDeIDs, MembershipAndTheReadList) {
    struct Caso {
        qint64 id;
        const char* lista;
        bool contem;
    };
    const Caso casos[] = {
        {2, ".12.20.", false}, {12, ".12.20.", true}, {20, ".12.20.", true}, {5, ".3..5.", true},
        {3, ".3..5.", true},   {35, ".3..5.", false}, {1, "", false},        {1, ".", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.id << " em " << c.lista);
        EXPECT_EQ(ContemID(c.id, QString::fromLatin1(c.lista)), c.contem);
    }

    // LidoPor grows by appending and shrinks by replacing; the last reader gone leaves "".
    QString lidoPor;
    lidoPor = IncluiIDLista(3, lidoPor);
    EXPECT_EQ(lidoPor, ".3.");
    // Each appended ID brings its own pair of points, hence the double point between 3 and 5.
    lidoPor = IncluiIDLista(5, lidoPor);
    EXPECT_EQ(lidoPor, ".3..5.");
    lidoPor = RetiraIDLista(3, lidoPor);
    EXPECT_FALSE(ContemID(3, lidoPor));
    EXPECT_TRUE(ContemID(5, lidoPor));
    EXPECT_EQ(RetiraIDLista(5, lidoPor), "");
    // Neighbours sharing one point, as a list built from a selection writes them.
    EXPECT_EQ(RetiraIDLista(3, ".3.3."), "");
    // With shared points one of them must remain, or 1 and 5 would run together as 15.
    EXPECT_EQ(RetiraIDLista(3, ".1.3.5."), ".1.5.");
    // Taking out an absent ID returns the list unchanged.
    EXPECT_EQ(RetiraIDLista(4, ".1.3."), ".1.3.");
}

} // namespace
