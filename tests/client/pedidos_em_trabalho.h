// What a screen asks by job, asked by a test as the screen does: ask, wait, answer.
#pragma once

#include "client/cases/logic/untCaixas_AlteracaoEmLoteLogica.h"
#include "client/logic/untWizardLogica.h"

#include <QObject>
#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

// Asks by job as a window does and waits for the answer its signal gives: the result, or none when
// nothing was asked or no answer came. `pede` says whether it asked (or returns nothing: it asked).
template <typename Logica, typename Sinal, typename Pede>
std::optional<TResultado> PedeEEspera(Logica& l, Sinal sinal, Pede&& pede) {
    std::optional<TResultado> fim;
    const auto c = QObject::connect(&l, sinal, [&fim](const TResultado& r) { fim = r; });
    bool pedido = true;
    if constexpr (std::is_void_v<std::invoke_result_t<Pede>>)
        pede();
    else
        pedido = pede();
    EXPECT_TRUE(l.Trabalhos().Espera());
    QObject::disconnect(c);
    return pedido ? fim : std::nullopt;
}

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
    const auto r = PedeEEspera(l, &TAlteracaoEmLoteCaixas::Aplicou, [&l] { return l.AplicaAsync(); });
    return r && r->Ok();
}
