// untFilaTrabalhos: o trabalho de uma tela no servidor fora da thread da interface. Cada trabalho
// roda numa thread própria da fila (um de cada vez, na ordem em que foram pedidos), com as
// operações de registro indo pela conexão da sessão; o resultado volta à thread do dono por
// evento. Um resultado que chega depois de Descarta (a tela mudou de assunto) ou do fim do dono é
// jogado fora. O destrutor espera o trabalho em andamento.
#pragma once

#include "client/logic/untGlobais_Cliente.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class TFilaTrabalhos {
public:
    TFilaTrabalhos(QObject& Dono, TSessaoCliente& Sessao) : dono_(&Dono), sessao_(Sessao) {
        pool_.setMaxThreadCount(1);
        pool_.setExpiryTimeout(-1);
    }
    ~TFilaTrabalhos() {
        ++geracao_;
        pool_.waitForDone();
    }
    TFilaTrabalhos(const TFilaTrabalhos&) = delete;
    TFilaTrabalhos& operator=(const TFilaTrabalhos&) = delete;

    // Trabalho roda na fila; Fim recebe o seu resultado na thread do dono. Uma exceção do trabalho
    // vira o resultado de Falha (com o texto dela).
    template <class R>
    void Roda(std::function<R()> Trabalho, std::function<void(R)> Fim,
              std::function<R(const QString&)> Falha) {
        const quint64 geracao = geracao_;
        ++pendentes_;
        QPointer<QObject> dono(dono_);
        pool_.start([this, dono, geracao, Trabalho = std::move(Trabalho), Fim = std::move(Fim),
                     Falha = std::move(Falha)] {
            auto resultado = std::make_shared<R>();
            {
                TEscopoSessao escopo(sessao_);
                try {
                    *resultado = Trabalho();
                } catch (const std::exception& e) {
                    *resultado = Falha(QString::fromUtf8(e.what()));
                } catch (...) {
                    *resultado = Falha(QStringLiteral("erro inesperado"));
                }
            }
            if (!dono)
                return;
            QMetaObject::invokeMethod(
                dono.data(),
                [this, dono, geracao, resultado, Fim] {
                    --pendentes_;
                    if (dono && geracao == geracao_)
                        Fim(std::move(*resultado));
                },
                Qt::QueuedConnection);
        });
    }

    // Os resultados dos trabalhos já pedidos não são mais entregues.
    void Descarta() { ++geracao_; }
    // Trabalhos pedidos cujo resultado ainda não voltou.
    int Pendentes() const { return pendentes_; }

private:
    QObject* dono_;
    TSessaoCliente& sessao_;
    QThreadPool pool_;
    std::atomic<quint64> geracao_{0};
    std::atomic<int> pendentes_{0};
};
