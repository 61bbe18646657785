// untSpamLixeiraLogica: SPAM e lixeira da tela de e-mails, sem a janela. Marcar e desmarcar
// itens como SPAM (um a um ou as linhas selecionadas), mandar os marcados para a pasta de SPAM,
// apagar a pasta de SPAM (os remetentes vão para a lista negra; tickets e clientes que ficam
// vazios saem na mesma transação) e limpar a lixeira.
//
// Apagar SPAMs e limpar a lixeira só apagam os itens que, no momento, ainda são SPAM ou ainda
// estão na lixeira: um item que outro agente restaurou no meio continua. Os dois vão ao servidor
// num só pedido (os serviços ApagaSPAMs e LimpaLixeira, que leem, conferem o direito e gravam numa
// transação curta do servidor); com UsaTrabalhos (a janela) o pedido roda fora da thread da janela
// e o resultado chega depois à função de aplicar; sem, roda na hora e também volta pelo retorno.
// O histórico vai na mesma transação dos itens; os eventos só saem depois de tudo gravado.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbTickets.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Uma linha da lista, com os valores que as ações usam.
struct TLinhaSpam {
    qint64 ID = 0;             // grid_ID: o item
    qint64 IDTicket = 0;       // grid_IDTicket
    qint64 Caixa = 0;          // grid_CaixaID
    QString EmailParaResposta; // grid_EmailParaResposta
    bool Spam = false;         // Grid_Spam
    bool Apagado = false;      // grid_Apagado: já saiu do servidor
};

class TSpamLixeira {
public:
    explicit TSpamLixeira(TSessaoCliente& Sessao);
    ~TSpamLixeira();

    // Daqui em diante apagar SPAMs e limpar a lixeira rodam nos trabalhos daqui (a janela).
    void UsaTrabalhos();
    TTrabalhos* Trabalhos() { return trabalhos_.get(); }
    bool Ocupado() const { return trabalhos_ && trabalhos_->Ocupado(); }
    using TAplica = std::function<void(const QList<qint64>& Saem)>;

    // O endereço que vai para a lista negra: sem espaços nas pontas; havendo "<", o que está
    // entre o primeiro "<" e o ">" seguinte; letras A a Z em minúsculas.
    static QString EnderecoListaNegra(const QString& Texto);

    // O ícone de SPAM de uma linha: marca ou desmarca conforme Grid_Spam. Recusado (com a
    // mensagem) quando o cliente já tem respostas. Devolve o novo Grid_Spam da linha, ou o de
    // antes quando nada mudou.
    // Com trabalhos, a marca roda num trabalho (um pedido ao serviço MarcaSPAM) e as linhas
    // alteradas chegam por Aplica; sem eles, Aplica roda antes da volta.
    using TAplicaMarca = std::function<void(const QList<TLinhaSpam>& Alteradas)>;
    bool MarcaSPAM(TLinhaSpam& Linha, TAplicaMarca Aplica = {});

    // "Marcar como SPAM [Ctrl + Shift + Del]" sobre as linhas selecionadas. Legenda é a do botão
    // ("Desmarcar como SPAM" quando a linha em foco é SPAM); PastaSpamNaTela, a pasta de SPAM na
    // tela. O verbo vale para todas as linhas (nenhuma é invertida ao contrário). Devolve as
    // linhas alteradas (Spam já atualizado); vazia quando o usuário não confirmou.
    QList<TLinhaSpam> MarcaSelecionados(QList<TLinhaSpam> Selecionadas, const QString& Legenda,
                                        bool PastaSpamNaTela, TAplicaMarca Aplica = {});

    // "Apagar SPAMs" com a pasta de SPAM na tela: apaga os itens selecionados que ainda são SPAM,
    // põe os remetentes na lista negra e apaga tickets e clientes que ficaram vazios. Devolve os
    // IDs apagados (as linhas que saem da lista); vazio quando recusado ou não confirmado.
    QList<qint64> ApagaSPAMs(const QList<TLinhaSpam>& Selecionadas, TAplica Aplica = {});
    // "Apagar SPAMs" em outra pasta (com a mesma pergunta): todas as linhas com o ícone de SPAM vão
    // para a pasta de SPAM (as já apagadas só saem da lista). Devolve os IDs das linhas que saem.
    QList<qint64> MoveSPAMs(const QList<TLinhaSpam>& Todas, TAplica Aplica = {});

    // "Limpar Lixeira": apaga os itens da lista que ainda estão na lixeira. Devolve os IDs
    // apagados; vazio quando recusado, não confirmado ou com a lista vazia (nada é perguntado).
    QList<qint64> LimpaLixeira(const QList<qint64>& Itens, TAplica Aplica = {});

    // A janela: "Aguarde..." à vista e a tela desabilitada enquanto a pasta de SPAM é apagada
    // (chamado com true antes e com false depois, também numa falha).
    std::function<void(bool Liga)> Aguarde;

    bool PodeLimparSPAM() const;
    bool PodeLimparLixeira() const;

private:
    TSessaoCliente& sessao_;
    std::unique_ptr<TTrabalhos> trabalhos_;
    QList<TLinhaSpam> marcadas_; // as linhas da última marca (na forma sem trabalhos)
    QList<qint64> apagados_;
};
