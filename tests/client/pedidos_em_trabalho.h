// What a screen asks by job, asked by a test as the screen does: ask, wait, answer.
#pragma once

#include "client/cases/logic/untCaixas_AlteracaoEmLoteLogica.h"
#include "client/logic/untWizardLogica.h"

#include <QObject>
#include <gtest/gtest.h>

#include <optional>

// The assistant asks the server whether it is needed.
inline bool PrecisaMostrar(TWizard& w) {
    std::optional<bool> precisa;
    w.PrecisaMostrarAsync([&precisa](bool p) { precisa = p; });
    EXPECT_TRUE(w.Trabalhos().Espera());
    EXPECT_TRUE(precisa.has_value());
    return precisa.value_or(false);
}

// The mailboxes' batch dialog loads and saves.
inline void Carrega(TAlteracaoEmLoteCaixas& l) {
    l.CarregaAsync();
    EXPECT_TRUE(l.Trabalhos().Espera());
}
inline bool Aplica(TAlteracaoEmLoteCaixas& l) {
    bool ok = false;
    const auto c =
        QObject::connect(&l, &TAlteracaoEmLoteCaixas::Aplicou, [&ok](const TResultado& r) { ok = r.Ok(); });
    const bool pedido = l.AplicaAsync();
    EXPECT_TRUE(l.Trabalhos().Espera());
    QObject::disconnect(c);
    return pedido && ok;
}
