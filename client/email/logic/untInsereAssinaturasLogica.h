// untInsereAssinaturasLogica: o que a janela de escolha das assinaturas faz, sem a janela. As
// assinaturas disponíveis (todas, na ordem lida) e as escolhidas para o cabeçalho e para o rodapé
// do e-mail, cada lista com a descrição e o ID; o exemplo com a saudação entre as duas; e as listas
// de IDs com pontos (".4.9.", vazia quando nada foi escolhido). As assinaturas vêm numa leitura só.
//
// A janela usa SetaAsync: a leitura roda num trabalho e o fim vem em Carregou. Até a lista chegar
// (ou quando a leitura falhou), Cabecalho e Rodape devolvem as listas recebidas, como estavam: um
// Ok antes da hora nunca apaga as assinaturas escolhidas.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"

#include <QList>
#include <QObject>
#include <QString>

struct TItemAssinatura {
    qint64 ID = 0;
    QString Descricao;
    QString Texto;
};

enum class TParteEmail { Cabecalho, Rodape };

class TInsereAssinaturas : public QObject {
    Q_OBJECT
public:
    explicit TInsereAssinaturas(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    // Lê todas as assinaturas e monta as escolhidas a partir das duas listas de IDs, num trabalho
    // (o fim em Carregou; uma falha deixa as listas como estavam). Um ID que não existe mais é
    // deixado de fora.
    void SetaAsync(const QString& Cabecalho, const QString& Rodape);
    // A lista de assinaturas já chegou.
    bool Carregada() const { return carregada_; }
    TTrabalhos& Trabalhos() { return trabalhos_; }
    // Acrescenta a disponível do índice às escolhidas da parte (a mesma pode ir mais de uma vez).
    bool Insere(TParteEmail Parte, int IndiceDisponivel);
    // Tira a escolhida do índice.
    bool Apaga(TParteEmail Parte, int IndiceEscolhida);
    // O exemplo: os textos do cabeçalho, uma linha vazia, "Olá,", duas linhas vazias, os textos do
    // rodapé. As variáveis aparecem como digitadas.
    QString MontaExemplo() const;

    const QList<TItemAssinatura>& Disponiveis() const { return disponiveis_; }
    const QList<TItemAssinatura>& Escolhidas(TParteEmail Parte) const {
        return Parte == TParteEmail::Cabecalho ? cabecalho_ : rodape_;
    }
    QString Cabecalho() const { return carregada_ ? ListaIDs(cabecalho_) : cabecalhoRecebido_; }
    QString Rodape() const { return carregada_ ? ListaIDs(rodape_) : rodapeRecebido_; }

    static QString ListaIDs(const QList<TItemAssinatura>& Itens);

Q_SIGNALS:
    void Carregou(const TResultado& Resultado);

private:
    void poe(const QList<TItemAssinatura>& Todas);

    QList<TItemAssinatura>& escolhidas(TParteEmail Parte) {
        return Parte == TParteEmail::Cabecalho ? cabecalho_ : rodape_;
    }

    QList<TItemAssinatura> disponiveis_;
    QList<TItemAssinatura> cabecalho_;
    QList<TItemAssinatura> rodape_;
    QString cabecalhoRecebido_, rodapeRecebido_;
    bool carregada_ = false;
    TTrabalhos trabalhos_;
};

// Põe a variável no texto na posição (em caracteres); uma posição fora do texto vai para o fim.
QString InsereVariavel(const QString& Texto, int Posicao, const QString& Variavel);
