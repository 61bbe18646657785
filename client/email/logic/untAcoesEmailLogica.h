// untAcoesEmailLogica: as ações da faixa da tela de e-mails sobre os itens da lista, sem a janela:
// fechar caso, apagar / restaurar (e apagar uma resposta da caixa de saída), designar,
// comentários, prioridade, categoria, enviar agora, e o cliente e os tickets do item
// (abrir, acompanhar).
//
// - Os direitos são lidos do servidor quando a ação roda (não basta o estado do botão).
// - O item e o seu histórico são gravados na mesma transação; os eventos só saem depois de tudo
//   gravado, para que quem os recebe já encontre o item como ficou.
// - As ações de lote valem para todas as linhas selecionadas.
// - As janelas (designação, comentário, categorias) entram por funções, que os testes trocam.
#pragma once

#include "client/cases/logic/untDialogosCasosLogica.h"
#include "client/email/logic/untEmailsLogica.h"
#include "client/logic/untGlobais_Cliente.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// O que uma ação fez com as linhas da lista.
struct TResultadoAcaoEmail {
    bool Feito = false;    // algo foi gravado no servidor
    QList<qint64> Saem;    // itens cujas linhas saem da lista
    QList<qint64> Mudaram; // itens cujas linhas ficam, com valores novos (em Linhas)
    QList<TLinhaEmail> Linhas;
};

// As entradas de "Definir Prioridade", na ordem das prioridades.
QStringList LegendasPrioridade();

class TAcoesEmail {
public:
    explicit TAcoesEmail(TSessaoCliente& Sessao);

    // As janelas. PedeDesignacao: caixa e atendente atuais -> a escolha (nada quando cancelada).
    std::function<std::optional<TResultadoDesignacao>(qint64 CaixaAtual, qint64 UsuarioAtual)> PedeDesignacao;
    // PedeCategoria: o item (0: só gerenciar) -> a categoria escolhida e já gravada no item, ou
    // nada quando cancelada.
    std::function<std::optional<qint64>(qint64 IDItem)> PedeCategoria;

    // "Fechar Caso": as linhas selecionadas vão para o arquivo (fechadas à mão) com o histórico.
    TResultadoAcaoEmail FechaCasos(const QList<TLinhaEmail>& Selecionadas);

    // "Apagar" / "Restaurar Item" conforme a pasta na tela: na caixa de saída apaga a primeira
    // resposta selecionada e devolve o item respondido à entrada; na lixeira restaura (rascunhos
    // voltam aos rascunhos); nas demais manda para a lixeira.
    TResultadoAcaoEmail Apaga(TTipoPasta Pasta, const QList<TLinhaEmail>& Selecionadas);

    // "Designar" da linha focada. IDPastaNaTela decide se a linha sai quando só o atendente muda.
    TResultadoAcaoEmail Designa(const TLinhaEmail& Focada, int IDPastaNaTela);

    // "Comentários": a janela de comentário do item; verdadeiro quando um comentário foi gravado.
    bool Comenta(qint64 IDItem);

    // "Definir Prioridade" com a legenda da entrada clicada, em todas as linhas selecionadas.
    TResultadoAcaoEmail DefinePrioridade(const QList<TLinhaEmail>& Selecionadas, const QString& Legenda);

    // "Categorias" da linha focada (nula: só gerenciar). Recusada sem acesso à tela 13.
    TResultadoAcaoEmail Categoriza(const TLinhaEmail* Focada);

    // "Enviar Agora" (caixa de saída): um item com erro de SMTP volta ao normal e o monitor é
    // avisado para enviá-lo já.
    bool EnviaAgora(const TLinhaEmail& Focada);

    // O cliente do ticket do item (0 quando o item ou o cliente não existem).
    qint64 ClienteDoItem(qint64 IDItem);
    // "Acompanhar Cliente": verdadeiro quando o cliente passou a ser acompanhado.
    bool AcompanhaCliente(const TLinhaEmail& Focada);

    // Os direitos, lidos do servidor agora.
    bool PodeApagar();
    bool PodeDesignar();
    bool PodeCategorias();

private:
    TResultadoAcaoEmail apagaResposta(const TLinhaEmail& Linha);
    TResultadoAcaoEmail restaura(const QList<TLinhaEmail>& Selecionadas);
    TResultadoAcaoEmail mandaLixeira(const QList<TLinhaEmail>& Selecionadas);

    TSessaoCliente& sessao_;
};
