// The compose core's server work, asked as the compose window asks it: each helper runs the job on
// jobs of its own, waits for the answer and shows it as the window does (the UI bridge). False when
// nothing was asked (a check or a question refused it) or the job failed.
#pragma once

#include "client/email/logic/untNovoEmailLogica.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace composicao {

inline bool PorTrabalho(TSessaoCliente& Sessao,
                        const std::function<bool(TTrabalhos&, TNovoEmail::TPronto)>& Pede) {
    TTrabalhos t(Sessao);
    std::optional<TResultado> r;
    if (!Pede(t, [&r](const TResultado& x) { r = x; }))
        return false;
    EXPECT_TRUE(t.Espera());
    return r && MostraResultado(*r);
}

inline bool Abre(TSessaoCliente& Sessao, TNovoEmail& E, qint64 Resposta, qint64 SaindoDaCaixa) {
    return PorTrabalho(Sessao, [&](TTrabalhos& t, TNovoEmail::TPronto p) {
        E.AbreAsync(t, Resposta, SaindoDaCaixa, std::move(p));
        return true;
    });
}

inline bool Envia(TSessaoCliente& Sessao, TNovoEmail& E, bool FecharCaso) {
    return PorTrabalho(Sessao, [&](TTrabalhos& t, TNovoEmail::TPronto p) {
        return E.EnviaEmailAsync(t, FecharCaso, std::move(p));
    });
}

} // namespace composicao
