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
#include "client/logic/untTrabalhos.h"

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

    // "Batch ADD": N linhas num lote, num trabalho; o fim chega por LoteTerminou (quantas entraram,
    // -1: o lote falhou). Falso quando outra ação ainda corre.
    bool BatchAdd(int N);
    // "Batch UPD": novos endereços e data nas linhas de teste, num lote, num trabalho; o fim chega
    // por LoteTerminou (quantas, -1: falhou).
    bool BatchUpd();
    // "Transaction ADD" e "Parallel Delete": em segundo plano, numa conexão própria, numa
    // transação. Falso quando outra ação ainda corre. O fim chega por Terminou (na thread da
    // interface).
    bool TransactionAdd(int N);
    bool ParallelDelete();
    // Os e-mails de cliente sem cliente ganham um cliente (o nome é a parte antes da arroba), num
    // trabalho; o fim chega por CorrecaoTerminou (quantos foram corrigidos).
    bool CorrigeClientesEmBranco();

    bool Ocupado() const { return trabalhos_.Ocupado(); }
    // Roda os eventos até o fim da ação em curso (testes).
    bool Espera() { return trabalhos_.Espera(); }

Q_SIGNALS:
    // Texto: "acabou transaction" ou "acabou"; Ok falso quando a ação falhou (Erro diz por quê).
    void Terminou(const QString& Texto, bool Ok, const QString& Erro);
    // O fim de "Batch ADD" e "Batch UPD": quantas linhas (-1: o lote falhou, o resultado diz por
    // quê; a tela o mostra com MostraResultado).
    void LoteTerminou(int N, const TResultado& Resultado);
    void CorrecaoTerminou(int N);
    // O fim de qualquer ação, para a tela (um só tratamento): a falha, ou no sucesso o aviso que a
    // pessoa vê ("acabou batch", "acabou transaction", "acabou", "N e-mail(s) corrigido(s).").
    void Acabou(const TResultado& Resultado, const QString& Aviso);

private:
    bool EmSegundoPlano(const QString& TextoFim, std::function<QString()> Trabalho);
    bool Lote(std::function<int()> Trabalho);
    static std::vector<qint64> IDsTeste();
    static int Corrige();

    TSessaoCliente& sessao_;
    TTrabalhos trabalhos_;
    qint64 ultimoTick_ = 0;
};
