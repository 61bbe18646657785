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

// The assistant's step, asked as the window asks: its store goes by job; a refusal was told by the
// bridge (with the field to focus), a server failure is shown as the window shows it. True when the
// step went on.
inline bool Avanca(TWizard& w, const QString& SenhaPadrao, const QString& NovaSenha, const QString& Confirma,
                   const TDadosCaixaWizard& Caixa) {
    std::optional<TResultado> fim;
    if (!w.AvancaAsync(SenhaPadrao, NovaSenha, Confirma, Caixa, [&fim](const TResultado& r) { fim = r; }))
        return false;
    EXPECT_TRUE(w.Trabalhos().Espera());
    EXPECT_TRUE(fim.has_value());
    if (fim && !fim->Ok() && w.CampoComErro.isEmpty())
        MostraResultado(*fim);
    return fim && fim->Ok();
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
