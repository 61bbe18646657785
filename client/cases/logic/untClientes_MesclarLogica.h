// untClientes_MesclarLogica: a mescla de dois clientes sem a janela. O cliente 1 fica; o 2 é
// absorvido e apagado. Tudo numa transação só: os tickets do 2 (e os itens deles), os seus
// telefones e tarefas passam ao 1, os endereços que o 1 ainda não tem (sem diferença de
// maiúsculas) viram endereços do 1, o nome e a razão social escolhidos ficam no 1, e o 2 é apagado
// (o servidor apaga os endereços dele com as ligações).
#pragma once

#include "client/logic/untGlobais_Cliente.h"

#include <QString>
#include <QStringList>

#include <functional>

// As opções de uma escolha ("Qual Nome manter?", "Qual Razão Social manter?").
struct TOpcoesMescla {
    QStringList Opcoes;
    int Escolhida = -1;
    // O texto aparado; vazio ou repetido não entra; a primeira opção fica escolhida quando
    // nenhuma está. Falso quando nada entrou.
    bool AdicionaOpcao(const QString& Texto);
    // O item da escolha aparece quando há ao menos uma opção.
    bool Visivel() const { return !Opcoes.isEmpty(); }
    QString Texto() const {
        return Escolhida >= 0 && Escolhida < Opcoes.size() ? Opcoes.at(Escolhida) : QString();
    }
};

class TMesclaClientes {
public:
    explicit TMesclaClientes(TSessaoCliente& Sessao);

    // Guarda o ID na posição (1 ou 2) e carrega o cliente: o nome, os endereços e as opções.
    void SetCliente(int Posicao, qint64 ID);
    qint64 Cliente1() const { return cliente_[0]; }
    qint64 Cliente2() const { return cliente_[1]; }
    QString Nome(int Posicao) const { return nome_[Posicao - 1]; }
    QStringList Emails(int Posicao) const { return emails_[Posicao - 1]; }
    TSessaoCliente& Sessao() { return sessao_; }
    TOpcoesMescla& OpcoesNome() { return nome; }
    TOpcoesMescla& OpcoesRazaoSocial() { return razao; }

    // Confere e mescla. Vazio quando mesclou; senão a mensagem ("É necessário selecionar dois
    // clientes!", "É necessário selecionar dois clientes diferentes!" ou a falha, que deixou tudo
    // como estava).
    QString Mescla();

    // Para os testes: chamado antes de cada passo da gravação (uma exceção faz a mescla falhar).
    std::function<void(int Passo)> AntesDoPasso;

private:
    TSessaoCliente& sessao_;
    qint64 cliente_[2] = {0, 0};
    QString nome_[2];
    QStringList emails_[2];
    TOpcoesMescla nome, razao;
};
