// untClientes_MesclarLogica: a mescla de dois clientes sem a janela. O cliente 1 fica; o 2 é
// absorvido e apagado. Tudo num pedido ao serviço MesclaClientes, que faz a mescla numa transação
// curta do servidor e confere ali o direito de quem mescla: os tickets do 2 (e os itens deles), os
// seus telefones e tarefas passam ao 1, os endereços que o 1 ainda não tem (sem diferença de
// maiúsculas) viram endereços do 1, o nome e a razão social escolhidos ficam no 1, e o 2 é apagado
// (o servidor apaga os endereços dele com as ligações).
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"

#include <QObject>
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

class TMesclaClientes : public QObject {
    Q_OBJECT
public:
    explicit TMesclaClientes(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    qint64 Cliente1() const { return cliente_[0]; }
    qint64 Cliente2() const { return cliente_[1]; }
    QString Nome(int Posicao) const { return nome_[Posicao - 1]; }
    QStringList Emails(int Posicao) const { return emails_[Posicao - 1]; }
    TSessaoCliente& Sessao() { return sessao_; }
    TOpcoesMescla& OpcoesNome() { return nome; }
    TOpcoesMescla& OpcoesRazaoSocial() { return razao; }

    // Confere e mescla, na thread de quem chama (a medida de desempenho dos clientes a usa; a
    // janela usa MesclaAsync). Vazio quando mesclou; senão a mensagem ("É necessário selecionar
    // dois clientes!", "É necessário selecionar dois clientes diferentes!" ou a falha, que deixou
    // tudo como estava).
    QString Mescla();
    // Só a conferência dos dois clientes: a mensagem, ou vazio quando a mescla pode seguir.
    QString Confere() const;

    // As formas da janela, em trabalhos (a janela não espera o servidor). SetClienteAsync: guarda
    // o ID na posição (1 ou 2) e carrega o cliente (o nome, os endereços e as opções), que chega
    // em Carregou (uma falha deixa a posição como estava). MesclaAsync: depois de Confere, a
    // mescla (com as escolhas do momento) vai até o fim num trabalho, mesmo com a janela fechada;
    // o fim em Mesclou.
    void SetClienteAsync(int Posicao, qint64 ID);
    void MesclaAsync();
    TTrabalhos& Trabalhos() { return trabalhos_; }

Q_SIGNALS:
    void Carregou(int Posicao, const TResultado& Resultado);
    void Mesclou(const TResultado& Resultado);

private:
    struct TCliente {
        QString Nome, RazaoSocial;
        QStringList Emails;
        bool Achou = false;
    };
    void aplicaCliente(int Posicao, qint64 ID, const TCliente& Cliente);

    TSessaoCliente& sessao_;
    qint64 cliente_[2] = {0, 0};
    QString nome_[2];
    QStringList emails_[2];
    TOpcoesMescla nome, razao;
    TTrabalhos trabalhos_;
};
