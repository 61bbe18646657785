// untAcompanhamentoClientesLogica: o quadro de acompanhamento dos clientes sem a janela. Para os
// clientes marcados para acompanhar (ou um escolhido), quantos itens de ticket vieram de cada um
// por dia e por caixa num período, e por protocolo.
//
// Um item é do cliente quando o seu texto "Cliente" termina com "<" + um endereço do cliente +
// ">". Os "%", "_" e "\" dos endereços guardados são escapados, e o grupo de endereços (OR) fica
// entre parênteses dentro da condição do período: o quadro de um cliente nunca conta os e-mails de
// outro.
#pragma once

#include "client/cases/logic/untClientesLogica.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

inline constexpr int IDTelaAcompanhamentoClientes = 14;

struct TClienteAcompanhado {
    qint64 ID = 0;
    QString Nome;
    QStringList Emails; // os endereços aparados (o filtro dos itens)
};

// Os clientes com "Acompanhar" (IDCliente 0) ou o escolhido, com os seus endereços (dois pedidos).
QList<TClienteAcompanhado> CarregaClientesAcompanhados(TSessaoCliente& Sessao, qint64 IDCliente);
// O mesmo, com a falha da leitura no resultado.
TResultadoDe<QList<TClienteAcompanhado>> LeClientesAcompanhados(TSessaoCliente& Sessao, qint64 IDCliente);

// O filtro dos itens de um cliente: "(cliente like ? escape '\' or ...)" e os valores; vazio sem
// endereço.
struct TFiltroItens {
    QString Texto;
    QVariantList Valores;
};
TFiltroItens FiltroEmails(const QStringList& Emails);

struct TLinhaQuadro {
    qint64 IDCaixa = 0;
    QString Caixa;        // nome da caixa com o grupo
    QList<int> Contagens; // uma por dia do período
};

struct TQuadroAcompanhamento {
    QList<QDate> Dias;        // um por dia, de DataI a DataF (nenhum quando DataF < DataI)
    QStringList NomesColunas; // "col" + ddmmaaaa
    QStringList Titulos;      // "Seg, dd/mm/aaaa"
    QList<TLinhaQuadro> Linhas;
    QMap<QString, int> Protocolos; // protocolo -> itens
    int Itens = 0;
};

// Monta o quadro dos itens do período (DataI 00:00:00 a DataF 23:59:59) que casam com os
// endereços. Sem endereço, ou quando a leitura falha, o quadro fica com as colunas e sem linhas.
TQuadroAcompanhamento MontaQuadro(TSessaoCliente& Sessao, const QStringList& Emails, const QDate& DataI,
                                  const QDate& DataF);
// O mesmo, com a falha da leitura no resultado.
TResultadoDe<TQuadroAcompanhamento> LeQuadro(TSessaoCliente& Sessao, const QStringList& Emails,
                                             const QDate& DataI, const QDate& DataF);

// Os gráficos: "Por Dia" (uma série por linha do quadro, categorias = títulos dos dias) e "Por
// Casos" (uma categoria, uma série por protocolo, na ordem dos protocolos).
QList<TSerieGrafico> SeriesPorDia(const TQuadroAcompanhamento& Quadro);
QList<TSerieGrafico> SeriesPorCasos(const TQuadroAcompanhamento& Quadro);

// O que a tela de acompanhamento lê, em trabalhos (a tela nunca espera o servidor). Cada leitura
// tem o seu assunto: uma mais nova passa a mais velha, e o fechamento da tela descarta todas. Uma
// falha deixa o que a tela mostrava e vem no sinal com o motivo.
class TAcompanhamentoClientes : public QObject {
    Q_OBJECT
public:
    explicit TAcompanhamentoClientes(TSessaoCliente& Sessao, QObject* Dono = nullptr);
    TTrabalhos& Trabalhos() { return trabalhos_; }

    // O nome do cliente escolhido (ID > 0); chega em ClienteLido (um ID que não existe: Achou falso).
    void LeCliente(qint64 ID);
    // Os clientes acompanhados (IDCliente 0) ou o escolhido, para o período; chegam em
    // ClientesLidos. Um pedido novo descarta também o quadro que estava a caminho.
    void LeClientes(qint64 IDCliente, const QDate& DataI, const QDate& DataF);
    const QList<TClienteAcompanhado>& Clientes() const { return clientes_; }
    QDate DataI() const { return dataI_; }
    QDate DataF() const { return dataF_; }
    // O quadro dos endereços no período dos clientes lidos; chega em QuadroLido.
    void LeQuadro(const QStringList& Emails);
    const TQuadroAcompanhamento& Quadro() const { return quadro_; }

Q_SIGNALS:
    void ClienteLido(qint64 ID, bool Achou, const QString& Nome, const TResultado& Resultado);
    void ClientesLidos(const TResultado& Resultado);
    void QuadroLido(const TResultado& Resultado);

private:
    TSessaoCliente& sessao_;
    TTrabalhos trabalhos_;
    QList<TClienteAcompanhado> clientes_;
    QDate dataI_, dataF_;
    TQuadroAcompanhamento quadro_;
};
