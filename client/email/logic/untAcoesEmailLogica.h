// untAcoesEmailLogica: as ações da faixa da tela de e-mails sobre os itens da lista, sem a janela:
// fechar caso, apagar / restaurar (e apagar uma resposta da caixa de saída), designar,
// comentários, prioridade, categoria, enviar agora, e o cliente e os tickets do item
// (abrir, acompanhar).
//
// - As perguntas e as janelas (designação, comentário, categorias) vêm primeiro, na thread da
//   janela; depois a gravação vai ao servidor num só pedido: um lote (orm::Batch) que escreve só os
//   campos que a ação muda, com as linhas de histórico e a sua ligação ao ticket, ou, quando o
//   resultado depende da linha como o servidor a tem (apagar / restaurar), o serviço
//   ApagaItensEmail, que também confere o direito. Nenhuma transação fica aberta entre pedidos;
//   a mudança de outro campo do item feita por outro agente no meio fica.
// - Os direitos são lidos do servidor quando a ação começa (não basta o estado do botão), antes
//   de qualquer pergunta.
// - Os eventos só saem depois de tudo gravado, para que quem os recebe já encontre o item como
//   ficou.
// - As ações de lote valem para todas as linhas selecionadas.
//
// Com UsaTrabalhos (a janela), o que vai ao servidor roda como trabalho fora da thread da janela
// e o resultado chega depois à função de aplicar; sem (os testes da lógica), roda na hora e também
// volta pelo retorno. Uma falha é mostrada por MostraResultado e nada chega à função de aplicar.
#pragma once

#include "client/cases/logic/untDialogosCasosLogica.h"
#include "client/email/logic/untEmailsLogica.h"
#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// O que uma ação fez com as linhas da lista.
struct TResultadoAcaoEmail {
    bool Feito = false;    // algo foi gravado no servidor
    QList<qint64> Saem;    // itens cujas linhas saem da lista
    QList<qint64> Mudaram; // itens cujas linhas ficam, com valores novos (em Linhas)
    QList<TLinhaEmail> Linhas;
    // "Categorias": as cores das categorias lidas de novo depois da janela.
    std::optional<std::map<int, QColor>> Categorias;
};

// Os direitos do usuário nas ações, como o servidor os tem.
struct TDireitosEmail;

// As entradas de "Definir Prioridade", na ordem das prioridades.
QStringList LegendasPrioridade();

class TAcoesEmail {
public:
    explicit TAcoesEmail(TSessaoCliente& Sessao);
    ~TAcoesEmail();

    // Daqui em diante o trabalho de servidor roda nos trabalhos das ações (a janela).
    void UsaTrabalhos();
    // Os trabalhos das ações (nulo sem UsaTrabalhos): Ocupado enquanto uma ação espera o servidor.
    TTrabalhos* Trabalhos() { return trabalhos_.get(); }
    bool Ocupado() const { return trabalhos_ && trabalhos_->Ocupado(); }

    using TAplica = std::function<void(const TResultadoAcaoEmail&)>;
    using TFeito = std::function<void(bool)>;

    // As janelas. PedeDesignacao: caixa e atendente atuais -> a escolha (nada quando cancelada).
    std::function<std::optional<TResultadoDesignacao>(qint64 CaixaAtual, qint64 UsuarioAtual)> PedeDesignacao;
    // PedeCategoria: o item (0: só gerenciar) -> a categoria escolhida e já gravada no item, ou
    // nada quando cancelada.
    std::function<std::optional<qint64>(qint64 IDItem)> PedeCategoria;

    // Cada ação devolve o resultado quando roda na hora; com trabalhos devolve um resultado vazio
    // e Aplica recebe o resultado quando a gravação volta (só no sucesso).

    // "Fechar Caso": as linhas selecionadas vão para o arquivo (fechadas à mão) com o histórico.
    TResultadoAcaoEmail FechaCasos(const QList<TLinhaEmail>& Selecionadas, TAplica Aplica = {});

    // "Apagar" / "Restaurar Item" conforme a pasta na tela: na caixa de saída apaga a primeira
    // resposta selecionada e devolve o item respondido à entrada; na lixeira restaura (rascunhos
    // voltam aos rascunhos); nas demais manda para a lixeira.
    TResultadoAcaoEmail Apaga(TTipoPasta Pasta, const QList<TLinhaEmail>& Selecionadas, TAplica Aplica = {});

    // "Designar" da linha focada. IDPastaNaTela decide se a linha sai quando só o atendente muda.
    TResultadoAcaoEmail Designa(const TLinhaEmail& Focada, int IDPastaNaTela, TAplica Aplica = {});

    // "Comentários": a janela de comentário do item e a gravação; Comentarios recebe os
    // comentários do item lidos de novo. Verdadeiro (na hora) quando um comentário foi gravado.
    bool Comenta(const TLinhaEmail& Focada, std::function<void(const QStringList&)> Comentarios = {});

    // "Definir Prioridade" com a legenda da entrada clicada, em todas as linhas selecionadas.
    TResultadoAcaoEmail DefinePrioridade(const QList<TLinhaEmail>& Selecionadas, const QString& Legenda,
                                         TAplica Aplica = {});

    // "Categorias" da linha focada (nula: só gerenciar). Recusada sem acesso à tela 13.
    TResultadoAcaoEmail Categoriza(const TLinhaEmail* Focada, TAplica Aplica = {});

    // "Enviar Agora" (caixa de saída): um item com erro de SMTP volta ao normal e o monitor é
    // avisado para enviá-lo já.
    bool EnviaAgora(const TLinhaEmail& Focada, TFeito Feito = {});

    // O cliente do ticket do item (0 quando o item ou o cliente não existem), lido na hora.
    qint64 ClienteDoItem(qint64 IDItem);
    // O mesmo para a linha, lido num trabalho: Aplica recebe o cliente (> 0) quando há.
    void ClienteDaLinha(const TLinhaEmail& Linha, std::function<void(qint64)> Aplica);
    // "Acompanhar Cliente": verdadeiro quando o cliente passou a ser acompanhado.
    bool AcompanhaCliente(const TLinhaEmail& Focada, TFeito Feito = {});

    // Os direitos, lidos do servidor agora.
    bool PodeApagar();
    bool PodeDesignar();
    bool PodeCategorias();

private:
    // Roda Trabalho (na hora, ou como trabalho) e entrega o resultado a Depois, na thread da janela.
    template <class T>
    void roda(std::function<TResultadoDe<T>()> Trabalho, std::function<void(TResultadoDe<T>)> Depois);
    // Lê os direitos (um pedido) e, com o Direito, segue; sem, mostra o Aviso.
    void comDireito(bool (*Direito)(const TDireitosEmail&), const QString& Aviso,
                    std::function<void()> Segue);
    // Grava o lote montado por Monta (um pedido) e entrega o resultado.
    void gravaLote(std::function<TResultadoAcaoEmail(orm::Batch&)> Monta,
                   std::function<void(const TResultadoAcaoEmail&)> Depois);
    // Guarda o resultado da ação (o retorno na hora) e o entrega a Aplica.
    void termina(const TResultadoAcaoEmail& R, const TAplica& Aplica);

    TSessaoCliente& sessao_;
    std::unique_ptr<TTrabalhos> trabalhos_;
    TResultadoAcaoEmail ultimo_;
    bool feito_ = false;
};
