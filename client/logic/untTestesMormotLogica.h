// untTestesMormotLogica: a tela de testes do desenvolvedor (só abre sob um depurador), sem a
// janela. Grava linhas descartáveis na lista negra com lote, transação e tarefas em segundo plano,
// e tem um reparo dos e-mails de cliente sem cliente.
//
// As linhas de teste têm endereços de um domínio só deles (DominioTeste): "Batch UPD" e "Parallel
// Delete" mexem só nelas, de modo que uma sessão de depuração contra um servidor de verdade nunca
// apaga a lista negra. As ações em segundo plano abrem uma conexão própria (a da sessão não é
// usada fora da thread da interface).
#pragma once

#include "client/logic/untGlobais_Cliente.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <vector>

class TTestesMormot : public QObject {
    Q_OBJECT
public:
    explicit TTestesMormot(TSessaoCliente& Sessao, QObject* Dono = nullptr);
    ~TTestesMormot() override;

    // O domínio dos endereços de teste e um endereço novo (contador de milissegundos @ domínio).
    static QString DominioTeste();
    QString EmailTeste();
    // A condição das linhas de teste (endereços do domínio de teste).
    static QString CondicaoTeste();

    // "Batch ADD": N linhas num lote; devolve quantas entraram (-1: o lote falhou).
    int BatchAdd(int N);
    // "Batch UPD": novos endereços e data nas linhas de teste, num lote; quantas (-1: falhou).
    int BatchUpd();
    // "Transaction ADD" e "Parallel Delete": em segundo plano, numa conexão própria, numa
    // transação. Falso quando outra ação ainda corre. O fim chega por Terminou (na thread da
    // interface).
    bool TransactionAdd(int N);
    bool ParallelDelete();
    // Os e-mails de cliente sem cliente ganham um cliente (o nome é a parte antes da arroba);
    // devolve quantos foram corrigidos.
    int CorrigeClientesEmBranco();

    bool Ocupado() const { return ocupado_.load(); }

Q_SIGNALS:
    // Texto: "acabou transaction" ou "acabou"; Ok falso quando a ação falhou (Erro diz por quê).
    void Terminou(const QString& Texto, bool Ok, const QString& Erro);

private:
    bool EmSegundoPlano(const QString& TextoFim, std::function<QString()> Trabalho);
    std::vector<qint64> IDsTeste();

    TSessaoCliente& sessao_;
    std::atomic<bool> ocupado_{false};
    qint64 ultimoTick_ = 0;
};
