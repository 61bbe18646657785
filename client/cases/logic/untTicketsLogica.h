// untTicketsLogica: a tela "Todos os Tickets" sem a janela: os casos de um cliente (tipos,
// período) ou o caso de um protocolo, numa consulta só; o foco, o texto da contagem e o filtro
// da lista; os desdobramentos do caso focado (filtro por definição), o corpo, o histórico e os
// anexos do desdobramento focado; os endereços do cliente para "Novo E-mail".
#pragma once

#include "client/cases/logic/untCasosComum.h"
#include "client/cases/logic/untModeloLista.h"
#include "client/logic/untTrabalhos.h"
#include "common/untAnexos.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <functional>

// A condição da lista de casos: o texto (só com marcadores e ordinais fixos) e os valores.
struct TConsultaTickets {
    QString Where;
    QVariantList Params;
};

struct TFiltroTipos {
    bool Emails = true;
    bool Fones = false;
    bool Chats = false;
    bool Presenciais = false;
};

// Com protocolo: só "Protocolo=?". Sem ele: os tipos marcados (nenhum marcado: todos), o
// cliente e o período (Atualizado_EM entre o início do primeiro dia e o fim do último).
TConsultaTickets MontaConsultaTickets(qint64 IDCliente, const QString& Protocolo, const TFiltroTipos& Tipos,
                                      const QDate& Inicio, const QDate& Fim);

// "Nenhum caso visualizado.", "1 caso visualizado." ou "N casos visualizados".
QString TextoNroCasos(int Linhas);

// " and Definicao in (..)" das definições marcadas (posições 0 a 4); "" sem nenhuma. Com um
// apelido ("i."), a coluna vai com ele.
QString FiltroDefinicoes(const QList<int>& Definicoes, const QString& Apelido = {});

// Os textos das colunas "Localização" e "Definição" ("" para um ordinal desconhecido).
QString TextoLocalizacao(int Localizacao);
QString TextoDefinicao(int Definicao);

struct TLinhaCaso {
    qint64 ID = 0;
    QString Protocolo;
    QString Assunto;
    double AtualizadoEm = 0;
    QString Usuario;
    int Tipo = 0;
    std::optional<QColor> Cor; // sem cor: tipo desconhecido
    QString Caixa;
    bool Visivel = true;
};

struct TLinhaItem {
    qint64 ID = 0;
    QString Cliente;
    QString Assunto;
    double EnviadoEm = 0;
    int Localizacao = 0;
    int Definicao = 0;
    QString Anexos;
    QString Pasta; // pasta do item (sem criar nada); "" quando não existe
};

// Os casos da consulta (uma consulta; os nomes pelos caches, os que faltam numa consulta por tabela).
TResultadoDe<QVector<TLinhaCaso>> LeCasos(TSessaoCliente& Sessao, const TConsultaTickets& Consulta);

// Os desdobramentos de um caso com o histórico de cada um (numa consulta só).
struct TItensCaso {
    QVector<TLinhaItem> Itens;
    QHash<qint64, QString> Historicos;
};
TResultadoDe<TItensCaso> LeItensCaso(TSessaoCliente& Sessao, qint64 IDCaso, const QList<int>& Definicoes);

class TTicketsLogica : public QObject, public TPeriodoTela {
    Q_OBJECT
public:
    explicit TTicketsLogica(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    // Cliente (-1: todos os clientes) e protocolo; escrevê-los não recarrega.
    qint64 IDCliente = 0;
    QString Protocolo;
    QString FocaProtocolo; // com as chaves, como gravado
    TFiltroTipos Tipos;
    QList<int> Definicoes; // posições marcadas de "Mostrar Desdobramentos com Definição"

    // Carrega os casos. Falso quando nada foi feito (sem cliente e sem protocolo) ou a leitura
    // falhou (ErroCarga). Foca a primeira linha, ou a última com FocaProtocolo.
    bool AbreTickets();
    QString ErroCarga;
    // A janela usa as formas assíncronas: a carga (casos e desdobramentos do caso focado) num
    // trabalho, o fim em TicketsAbertos (uma falha deixa a lista como estava); o foco muda na hora e
    // os desdobramentos chegam em ItensCarregados.
    void AbreTicketsAsync();
    void SetaFocoAsync(int Linha);
    TTrabalhos& Trabalhos() { return trabalhos_; }

    const QVector<TLinhaCaso>& Casos() const { return casos_; }
    int Foco() const { return foco_; }
    // Muda o foco e carrega os desdobramentos do caso (-1: nenhum).
    void SetaFoco(int Linha);
    const TLinhaCaso* CasoFocado() const;
    int LinhasVisiveis() const;
    QString TextoContagem() const { return TextoNroCasos(int(casos_.size())); }
    // "Novo Desdobramento" só para casos de telefone.
    bool PodeNovoDesdobramento() const;

    // O filtro "Pesquisar nos Casos": esconde as linhas em que nenhuma coluna visível contém o
    // texto (sem diferença de maiúsculas); o foco escondido vai à primeira linha visível.
    void Filtra(const QString& Texto);

    // Os desdobramentos do caso focado (com as definições marcadas).
    bool CarregaItens();
    const QVector<TLinhaItem>& Itens() const { return itens_; }
    int FocoItem() const { return focoItem_; }
    void SetaFocoItem(int Linha);
    const TLinhaItem* ItemFocado() const;
    bool FiltroAtivo() const { return !Definicoes.isEmpty(); }

    // Do desdobramento focado: o texto do arquivo ("" quando falta), o histórico (numa consulta) e
    // os anexos (pela abertura única dos anexos).
    QString CorpoItem() const;
    QString HistoricoItem() const;
    // Lê de novo o histórico do desdobramento focado (depois de um comentário).
    void RecarregaHistorico();
    // Grava o comentário no desdobramento do caso num trabalho (a linha de histórico e a sua
    // ligação ao caso num pedido) e lê de novo o histórico dele; Depois roda quando o histórico novo
    // está em HistoricoItem. Uma falha é mostrada (MostraResultado) e nada é gravado.
    void ComentaAsync(qint64 IDItem, qint64 IDCaso, const QString& Texto, std::function<void()> Depois);
    QList<TAnexoItem> AnexosItem() const;

    // O cliente da tela, lido num trabalho: o nome e os endereços (um por entrada de "Novo
    // E-mail", como gravados).
    struct TDadosCliente {
        qint64 ID = 0; // 0: o cliente não existe
        QString Nome;
        QStringList Emails;
    };
    // Lê o cliente num trabalho (um pedido mais novo passa o velho). Aplica roda com ele quando
    // existe; um cliente que não existe não chama nada; uma falha é mostrada (MostraResultado). Os
    // endereços lidos ficam em EmailsCliente enquanto IDCliente for o deles.
    void LeClienteAsync(qint64 ID, std::function<void(const TDadosCliente&)> Aplica);
    QStringList EmailsCliente() const;

    TModeloLista* ModeloCasos() { return modeloCasos_; }
    TModeloLista* ModeloItens() { return modeloItens_; }

Q_SIGNALS:
    void FocoMudou();
    void FocoItemMudou();
    void TicketsAbertos(const TResultado& Resultado);
    void ItensCarregados(const TResultado& Resultado);

private:
    void aplicaCasos(QVector<TLinhaCaso> Casos);
    void aplicaItens(TItensCaso Itens);

    QVariant CelulaCaso(int Linha, int Coluna, int Papel) const;
    QVariant CelulaItem(int Linha, int Coluna, int Papel) const;

    TSessaoCliente& sessao_;
    QVector<TLinhaCaso> casos_;
    QVector<TLinhaItem> itens_;
    QHash<qint64, QString> historicos_; // por desdobramento, lidos com os desdobramentos
    int foco_ = -1;
    int focoItem_ = -1;
    TModeloLista* modeloCasos_;
    TModeloLista* modeloItens_;
    TDadosCliente cliente_; // o último cliente lido
    TTrabalhos trabalhos_;
};

// Histórico de um item, como a tela o mostra ("----" entre as entradas; comentários e rejeições
// com o texto numa linha a mais), em ordem de Criado_EM. Uma consulta só.
QString TextoHistoricoItem(TSessaoCliente& Sessao, qint64 IDItem);
// O mesmo para vários itens numa consulta (blocos de IN), por ID do item.
QHash<qint64, QString> TextosHistoricoItens(TSessaoCliente& Sessao, const QVariantList& IDs);
