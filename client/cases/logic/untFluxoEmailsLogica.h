// untFluxoEmailsLogica: a tela "Fluxo de E-mails" (tela 10) sem a janela.
//
// - LeQuadroFluxo: por agente, os e-mails que esperam na caixa de entrada (no total e por caixa),
//   o estado (normal, em pausa, inativo) e a sessão aberta ("Logado", "Tela Ativa", "Versão do
//   Executável"). Só as colunas mostradas; uma consulta dos usuários, uma agrupada dos pendentes,
//   uma das sessões e, quando faltam no cache, uma dos nomes das caixas: no máximo 4 pedidos.
// - PausaUsuario: põe ou tira a pausa de um agente pelo serviço "PausaUsuario" do servidor, que
//   muda só os campos da pausa (nunca a linha inteira) e confere o direito de alterar da tela 10.
// - LeRespostas / MontaGraficos: as respostas que o agente enviou num período, por hora (o horário
//   arredondado para a hora mais próxima, a meia hora para cima) e por caixa.
// - TFluxoEmails: o que a janela usa: o modelo em árvore do quadro, os botões, a pausa e os
//   gráficos, tudo como trabalhos (TTrabalhos) fora da thread da janela.
#pragma once

#include "client/logic/untTrabalhos.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

inline constexpr int IDTelaFluxoEmails = 10;

// As colunas da árvore.
enum TColunaFluxo {
    Grid_Usuario = 0,
    Grid_QtdeCasos = 1,
    Grid_Status = 2,
    Grid_Logado = 3,
    Grid_IDUsuario = 4,
    Grid_StatusImagem = 5,
    Grid_Vendo = 6,
    Grid_Versao = 7,
    Grid_Colunas = 8
};

struct TPendentesCaixa {
    qint64 IDCaixa = 0;
    QString Caixa; // nome com o grupo
    int Qtde = 0;
};

struct TUsuarioFluxo {
    qint64 ID = 0;
    QString Nome;
    bool Inativo = false;
    bool EmPausa = false;
    QString Status;    // "Normal", "Em Pausa por ..."; vazio para o inativo
    int Pendentes = 0; // na caixa de entrada, somando as caixas
    QList<TPendentesCaixa> Caixas;
    QString Logado; // "Logado em dd/mm/aaaa hh:nn:ss"; vazio sem sessão
    QString Vendo;  // a tela que o agente vê
    QString Versao; // a versão do programa do agente

    // "Nome", ou "Nome (inativo)".
    QString Titulo() const;
    // -1 inativo, 1 em pausa, 0 normal.
    int StatusImagem() const;
};

struct TQuadroFluxo {
    QList<TUsuarioFluxo> Usuarios; // ativos primeiro, por nome; inativos só com pendentes
    int Total = 0;                 // o máximo da barra: os pendentes de todos
};

// O quadro inteiro (ver no início do arquivo).
TResultadoDe<TQuadroFluxo> LeQuadroFluxo(TSessaoCliente& Sessao);

// O texto do status de um usuário ativo ("Normal" ou "Em Pausa por <nome> em <data e hora>").
QString TextoStatusFluxo(bool EmPausa, const QString& PausadoPor, double EmPausaEm);

// O direito de pausar e retomar: administrador, ou o direito de alterar da tela 10 no grupo.
bool PodePausar(const TSessaoCliente& Sessao);

// A pausa (Pausar verdadeiro) ou a volta à distribuição do usuário, pelo serviço do servidor.
// Sem o direito, recusa sem pedir nada. Devolve o novo status do usuário.
struct TPausa {
    bool EmPausa = false;
    QString Status;
};
TResultadoDe<TPausa> PausaUsuario(TSessaoCliente& Sessao, qint64 IDUsuario, bool Pausar);

// As respostas enviadas por um agente: hora do envio e caixa.
struct TResposta {
    QDateTime EnviadoEm;
    qint64 IDCaixa = 0;
    QString Caixa;
};
// As respostas do agente (itens internos) enviadas de DataI 00:00:00 a DataF 23:59:59, em ordem de
// envio; uma consulta (e a dos nomes das caixas que faltam).
TResultadoDe<QList<TResposta>> LeRespostas(TSessaoCliente& Sessao, qint64 IDUsuario, const QDate& DataI,
                                           const QDate& DataF);

// A hora de uma resposta: "dd/mm/aaaa hh:00", com a hora seguinte a partir da meia hora.
QString HoraDaResposta(const QDateTime& EnviadoEm);

struct TGraficosFluxo {
    // "E-mails por período": a primeira categoria vazia (valor 0), depois uma por hora, na ordem
    // em que aparecem.
    QStringList Periodos;
    QList<int> PorPeriodo;
    // "E-mails por Caixa": uma categoria por caixa, na ordem em que aparecem.
    QStringList Caixas;
    QList<int> PorCaixa;
    int Total = 0;
};
TGraficosFluxo MontaGraficos(const QList<TResposta>& Respostas);

// As dicas dos pontos dos gráficos.
QString DicaPeriodo(const QString& Categoria, int Valor);
QString DicaCaixa(const QString& Categoria, int Valor);

// ---------------------------------------------------------------------------------------------
// O modelo da árvore: uma linha por usuário, filhas por caixa com pendentes.

class TModeloFluxo : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TModeloFluxo(QObject* Dono = nullptr);

    void Troca(TQuadroFluxo Quadro);
    const TQuadroFluxo& Quadro() const { return quadro_; }
    int Maximo() const { return quadro_.Total; }
    // O usuário da linha (a própria linha, ou a de cima numa linha de caixa); -1 sem linha.
    int LinhaUsuario(const QModelIndex& Indice) const;
    // Muda o status de um usuário (depois da pausa).
    void MudaPausa(qint64 IDUsuario, const TPausa& Pausa);
    QModelIndex IndiceUsuario(qint64 IDUsuario, int Coluna = 0) const;

    QModelIndex index(int Linha, int Coluna, const QModelIndex& Pai = {}) const override;
    QModelIndex parent(const QModelIndex& Indice) const override;
    int rowCount(const QModelIndex& Pai = {}) const override;
    int columnCount(const QModelIndex& Pai = {}) const override;
    QVariant data(const QModelIndex& Indice, int Papel) const override;
    QVariant headerData(int Secao, Qt::Orientation Orientacao, int Papel) const override;

private:
    TQuadroFluxo quadro_;
};

// ---------------------------------------------------------------------------------------------
// A tela

struct TBotoesFluxo {
    bool Pausa = false;
    bool Play = false;
};

class TFluxoEmails : public QObject {
    Q_OBJECT
public:
    explicit TFluxoEmails(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    TModeloFluxo& Modelo() { return modelo_; }
    TTrabalhos& Trabalhos() { return trabalhos_; }

    // Lê o quadro num trabalho; no sucesso troca o modelo. Pronto recebe o resultado (uma falha
    // deixa o quadro como estava).
    void Carrega(std::function<void(const TResultado&)> Pronto = {});

    // Os botões para a linha em foco (inválida: nenhum muda, Mudou falso).
    TBotoesFluxo Botoes(const QModelIndex& Foco, bool* Mudou = nullptr) const;
    // O nome da linha do usuário da linha em foco ("" sem linha).
    QString NomeUsuario(const QModelIndex& Foco) const;
    qint64 IDUsuario(const QModelIndex& Foco) const;
    // A pergunta antes da pausa / da volta.
    static QString Pergunta(bool Pausar, const QString& Nome);

    // Pausa ou retoma o usuário num trabalho; no sucesso muda a linha e chama AtualizaBloco.
    void Pausa(qint64 IDUsuario, bool Pausar, std::function<void(const TResultado&)> Pronto = {});
    // O bloco da janela principal conta de novo (instalado pela janela; padrão: a navegação).
    std::function<void()> AtualizaBloco;

    // Os gráficos do usuário no período, num trabalho.
    void MontaGraficos(qint64 IDUsuario, const QDate& DataI, const QDate& DataF,
                       std::function<void(const TResultadoDe<TGraficosFluxo>&)> Pronto);

private:
    TSessaoCliente& sessao_;
    TModeloFluxo modelo_;
    TTrabalhos trabalhos_;
};
