// untServicoAcao: o que as ações da tela de e-mails dividem para ir ao servidor.
//
// - RodaAcao: roda o trabalho como trabalho da tela (quando ela usa trabalhos) ou na hora, com a
//   conexão da sessão; o resultado chega a Depois na thread de quem pediu.
// - ChamaServico: um pedido a um serviço de método do servidor com um corpo JSON; a recusa do
//   serviço (409, "<Serviço>: <texto>") volta só com o texto, que é o que a pessoa vê.
#pragma once

#include "client/logic/untTrabalhos.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <utility>

// Assunto: um pedido mais novo do mesmo assunto descarta este (ver TTrabalhos::Roda).
template <class T>
void RodaAcao(TTrabalhos* Trabalhos, TSessaoCliente& Sessao, const QString& Oque,
              std::function<TResultadoDe<T>()> Trabalho, std::function<void(TResultadoDe<T>)> Depois,
              const QString& Assunto = QString()) {
    if (Trabalhos) {
        Trabalhos->Roda<T>(Assunto, std::move(Trabalho), std::move(Depois));
        return;
    }
    TResultadoDe<T> r;
    try {
        TEscopoSessao escopo(Sessao);
        r = Trabalho();
    } catch (const std::exception& e) {
        r = FalhaDaExcecao(Oque, e);
    }
    Depois(std::move(r));
}

// Na thread do trabalho (a conexão da thread). Oque abre o texto das falhas da conexão.
TResultadoDe<QJsonObject> ChamaServico(const QString& Servico, const QJsonObject& Corpo, const QString& Oque);
