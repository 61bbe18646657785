// untFilaTrabalhos: a forma curta de TTrabalhos (untTrabalhos.h) para as lógicas cujos trabalhos
// trazem o próprio texto de erro no resultado: o trabalho roda nas threads de trabalho das telas,
// um de cada vez e na ordem em que foi pedido, com a conexão da sessão; o resultado volta à thread
// do dono. Um resultado pedido antes de Descarta (a tela mudou de assunto), ou que chega depois do
// fim do dono, é jogado fora.
#pragma once

#include "client/logic/untTrabalhos.h"

#include <exception>
#include <functional>
#include <utility>

class TFilaTrabalhos {
public:
    TFilaTrabalhos(QObject& Dono, TSessaoCliente& Sessao) : trabalhos_(Sessao) { (void)Dono; }
    TFilaTrabalhos(const TFilaTrabalhos&) = delete;
    TFilaTrabalhos& operator=(const TFilaTrabalhos&) = delete;

    // Trabalho roda fora da thread do dono; Fim recebe o seu resultado na thread do dono. Uma
    // exceção do trabalho vira o resultado de Falha (com o texto dela).
    template <class R>
    void Roda(std::function<R()> Trabalho, std::function<void(R)> Fim,
              std::function<R(const QString&)> Falha) {
        trabalhos_.Roda<R>(
            QString(),
            [Trabalho = std::move(Trabalho), Falha = std::move(Falha)]() -> TResultadoDe<R> {
                try {
                    return TResultadoDe<R>(Trabalho());
                } catch (const std::exception& e) {
                    return TResultadoDe<R>(Falha(QString::fromUtf8(e.what())));
                } catch (...) {
                    return TResultadoDe<R>(Falha(QStringLiteral("erro inesperado")));
                }
            },
            [Fim = std::move(Fim)](TResultadoDe<R> Resultado) { Fim(std::move(Resultado.Valor())); });
    }

    // Os resultados dos trabalhos já pedidos não são mais entregues.
    void Descarta() { trabalhos_.Descarta(); }
    // Trabalhos pedidos cujo resultado ainda não voltou.
    int Pendentes() const { return trabalhos_.Pendentes(); }

private:
    TTrabalhos trabalhos_;
};
