// The period selector of the cases screens: a closed choice sets both dates and asks for the list
// again; "Personalizado" frees the dates and waits for them; a finished date asks again; what a
// screen sets itself (its first period, a free period, one day) asks nothing.
#include "client/cases/untSeletorPeriodo.h"

#include <QComboBox>
#include <QDateEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(SeletorPeriodo, ThePersonsChoicesFollowTheDatesAndAskForTheListWhenClosed) {
    TPeriodoTela datas;
    TSeletorPeriodo s(datas, QStringLiteral("Período"));
    QSignalSpy mudou(&s, &TSeletorPeriodo::Mudou);
    const QDate hoje = QDate::currentDate();

    s.SetaEscolha(pHoje);
    EXPECT_EQ(mudou.count(), 0);
    EXPECT_EQ(datas.Inicio, hoje);
    EXPECT_EQ(datas.Fim, hoje);
    EXPECT_FALSE(s.edtDataI->isEnabled());

    struct Caso {
        int escolha;
        QDate inicio;
        int pedidos;
        bool editaveis;
    } casos[] = {
        {pUltimaSemana, hoje.addDays(-7), 1, false},
        {pUltimoMes, hoje.addMonths(-1), 1, false},
        {pPersonalizado, hoje.addMonths(-1), 0, true}, // keeps the start it had
        {pUltimoAno, hoje.addYears(-1), 1, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.escolha);
        mudou.clear();
        s.cbbPeriodo->setCurrentIndex(c.escolha);
        EXPECT_EQ(mudou.count(), c.pedidos);
        EXPECT_EQ(datas.Inicio, c.inicio);
        EXPECT_EQ(datas.Fim, hoje);
        EXPECT_EQ(s.edtDataI->date(), c.inicio);
        EXPECT_EQ(s.edtDataI->isEnabled(), c.editaveis);
        EXPECT_EQ(s.edtDataF->isEnabled(), c.editaveis);
    }

    // A date typed in "Personalizado": the dates are the editors' and the list is asked for.
    s.cbbPeriodo->setCurrentIndex(pPersonalizado);
    mudou.clear();
    s.edtDataI->setDate(hoje.addDays(-3));
    Q_EMIT s.edtDataI->editingFinished();
    EXPECT_EQ(mudou.count(), 1);
    EXPECT_EQ(datas.Inicio, hoje.addDays(-3));
}

TEST(SeletorPeriodo, WhatTheScreenSetsAsksNothing) {
    TPeriodoTela datas;
    TSeletorPeriodo s(datas, QStringLiteral("&No período"));
    QSignalSpy mudou(&s, &TSeletorPeriodo::Mudou);
    const QDate i(2026, 1, 10), f(2026, 2, 20);

    s.SetaPeriodoLivre(i, f);
    EXPECT_EQ(s.Escolha(), int(pPersonalizado));
    EXPECT_EQ(datas.Inicio, i);
    EXPECT_EQ(datas.Fim, f);
    EXPECT_EQ(s.edtDataF->date(), f);
    EXPECT_TRUE(s.edtDataI->isEnabled());

    s.PoeNoDia(f);
    EXPECT_EQ(datas.Inicio, f);
    EXPECT_EQ(datas.Fim, f);
    EXPECT_EQ(s.edtDataI->date(), f);
    EXPECT_EQ(mudou.count(), 0);
}
