// untResumosLogica: a tela "Resumos e Gráficos" sem a janela. Quatro visões do trabalho dos
// agentes num período:
//
// - "E-mails Recebidos e Enviados": um caso por linha com os e-mails recebidos e as respostas, os
//   totais por usuário, e os desdobramentos do caso em foco com o texto de cada um;
// - "Resumo de E-mails Enviados": os e-mails de cada agente por dia, e o gráfico dos agentes
//   selecionados;
// - "E-mails Rejeitados": as rejeições da supervisão por agente auditado e dia, com "% Rejeições"
//   (vazio quando o agente não enviou nada), as rejeições do dia em foco e a pizza;
// - "E-mails Fechados Manualmente": os itens fechados à mão, que podem ser reabertos.
//
// Cada visão é uma ou duas consultas agrupadas no servidor (os valores sempre ligados, nunca
// escritos no texto do SQL), rodadas num trabalho fora da thread da janela. As colunas de dias
// têm um limite (MaxDiasResumo): um período mais longo é recusado com uma mensagem, em vez de
// uma grade de centenas de colunas.
//
// A reabertura grava os itens e as suas linhas de histórico numa só transação da sessão; as
// linhas só saem da lista depois da confirmação; numa falha nada muda e a pessoa vê "Erro ao
// reabrir casos!".
#pragma once

#include "client/logic/untTrabalhos.h"
#include "common/untCores.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <optional>

inline constexpr int IDTelaResumos = 12;
// O período mais longo das grades com uma coluna por dia (pouco mais de três meses).
inline constexpr int MaxDiasResumo = 93;

// ---------------------------------------------------------------------------------------------
// Filtros

// Um item de uma lista de marcar (usuário ou caixa).
struct TItemFiltro {
    qint64 ID = 0;
    QString Nome;
    qint64 IDGrupo = 0; // usuários: o grupo de acesso
    bool Marcado = false;
};

struct TGrupoFiltro {
    qint64 ID = 0;
    QString Nome;
};

// As listas dos filtros: usuários ativos por nome, os auditados entre eles, as caixas por grupo e
// nome (NomeComGrupo) e os grupos de acesso por nome. Três consultas.
struct TListasResumos {
    QList<TItemFiltro> Usuarios;
    QList<TItemFiltro> Auditados;
    QList<TItemFiltro> Caixas;
    QList<TGrupoFiltro> Grupos;
};
TResultadoDe<TListasResumos> LeListasResumos(TSessaoCliente& Sessao);

// "Seleção por Grupo": -1 ("(Limpar Seleção)") desmarca todos; um grupo marca os seus usuários e
// deixa as outras marcas como estão.
void AplicaGrupo(QList<TItemFiltro>& Itens, qint64 IDGrupo);
QList<qint64> Marcados(const QList<TItemFiltro>& Itens);
// O texto da lista: os nomes marcados separados por ", ", ou Todos sem nenhum marcado.
QString TextoMarcados(const QList<TItemFiltro>& Itens, const QString& Todos);

// O que um "Visualizar" usa.
struct TFiltroResumo {
    QList<qint64> Usuarios; // vazio: todos
    QList<qint64> Caixas;   // vazio: todas
    QDate DataI, DataF;
    int Tipo = 0; // "Resumo de E-mails Enviados": 0 "Todos", 1 "Respondidos", 2 "Enviados"
};

// Uma consulta de leitura: o texto (só marcadores) e os valores ligados.
struct TConsultaResumo {
    QString SQL;
    QVariantList Valores;
};
// As consultas de cada aba (as mesmas que as leituras abaixo rodam).
TConsultaResumo ConsultaEmailsRecebidos(const TFiltroResumo& Filtro);
TConsultaResumo ConsultaEnviados(const TFiltroResumo& Filtro);
TConsultaResumo ConsultaRejeicoes(const TFiltroResumo& Filtro);
TConsultaResumo ConsultaEnviadosDosAuditados(const TFiltroResumo& Filtro, const QList<qint64>& IDs);
TConsultaResumo ConsultaFechados(const QDate& DataI, const QDate& DataF);

// ---------------------------------------------------------------------------------------------
// Colunas de dias

struct TColunaDia {
    QDate Dia;
    QString Nome;   // Prefixo + "ddmmaaaa"
    QString Titulo; // "Seg, 01/06/2015"
};
// Um dia por coluna, de DataI a DataF (nenhuma quando DataF < DataI).
QList<TColunaDia> ColunasDias(const QString& Prefixo, const QDate& DataI, const QDate& DataF);
// Falha com a mensagem da pessoa quando o período passa de MaxDiasResumo dias (ou falta uma data).
TResultado ConferePeriodo(const QDate& DataI, const QDate& DataF);

// ---------------------------------------------------------------------------------------------
// "E-mails Recebidos e Enviados"

struct TCasoResumo {
    qint64 IDTicket = 0;
    QString Usuario, De, Assunto;
    double IniciadoEm = 0; // contagem de dias (o texto só é montado para as linhas mostradas)
    int Recebidos = 0, Respostas = 0;
};
struct TTotalUsuario {
    QString Usuario;
    int Recebidos = 0, Respostas = 0;
};
struct TEmailsRecebidos {
    QVector<TCasoResumo> Casos;
    QVector<TTotalUsuario> Totais; // na ordem em que os usuários aparecem nos casos
};
// Os casos abertos criados no período com os seus itens normais, agrupados no servidor.
TResultadoDe<TEmailsRecebidos> LeEmailsRecebidos(TSessaoCliente& Sessao, const TFiltroResumo& Filtro);

struct TItemCasoResumo {
    qint64 ID = 0;
    QString Tipo; // "E-mail recebido" / "Resposta"
    QDateTime Data;
    QString Corpo;
};
// Os desdobramentos normais do caso por data, com o texto de cada um.
TResultadoDe<QVector<TItemCasoResumo>> LeItensCasoResumo(TSessaoCliente& Sessao, qint64 IDTicket);

// ---------------------------------------------------------------------------------------------
// Grades por dia ("Resumo de E-mails Enviados" e "E-mails Rejeitados")

struct TLinhaDias {
    qint64 IDUsuario = 0;
    QString Usuario;
    QVector<int> Dias; // uma contagem por coluna de dia
    int Total = 0;     // "Total" / "Rejeitados"
    // Só nas rejeições: os e-mails enviados no período (nenhum: vazio) e o percentual.
    std::optional<int> Enviados;
    std::optional<double> Percentual;
};
struct TQuadroDias {
    QList<TColunaDia> Colunas;
    QVector<TLinhaDias> Linhas;
};
TResultadoDe<TQuadroDias> LeEnviados(TSessaoCliente& Sessao, const TFiltroResumo& Filtro);
// Auditados: as linhas que existem mesmo sem rejeições (todos da lista, marcados ou não).
TResultadoDe<TQuadroDias> LeRejeicoes(TSessaoCliente& Sessao, const TFiltroResumo& Filtro,
                                      const QList<TItemFiltro>& Auditados);

// "% Rejeições": rejeitados × 100 / enviados; vazio sem enviados.
std::optional<double> PercentualRejeicoes(int Rejeitados, std::optional<int> Enviados);
// "#,##0.##" + " %" (25 → "25 %", 33,333… → "33,33 %"); vazio para nenhum valor.
QString TextoPercentual(std::optional<double> Valor);

struct TRejeicaoDia {
    QString RejeitadoPor;
    QDateTime Data;
    QString Rejeicao;
    QString Protocolo;
    qint64 IDCliente = 0;
};
TResultadoDe<QVector<TRejeicaoDia>> LeRejeicoesDoDia(TSessaoCliente& Sessao, qint64 IDUsuario,
                                                     const QDate& Dia);

// As cores dos gráficos, na ordem: Vermelho, Azul, Verde, Amarelo, VerdeClaro, AzulEscuro, Preto.
QList<QColor> CoresGraficos(const TCoresPermitidas& Cores);
// A série N usa a cor N mod 7.
QColor CorDaSerie(const TCoresPermitidas& Cores, int Serie);

struct TSerieResumo {
    QString Nome;
    QColor Cor;
    QList<double> Valores;
};
// Uma série por linha selecionada (na ordem das linhas), os valores por dia.
QList<TSerieResumo> SeriesEnviados(const TCoresPermitidas& Cores, const TQuadroDias& Quadro,
                                   const QList<int>& Linhas);
// A pizza "Rejeições": "Rejeitados" e "Enviados" (enviados menos rejeitados, nunca negativo).
struct TFatiaPizza {
    QString Nome;
    double Valor = 0;
    QColor Cor;
};
QList<TFatiaPizza> PizzaRejeicoes(const TCoresPermitidas& Cores, const TLinhaDias& Linha);

// ---------------------------------------------------------------------------------------------
// "E-mails Fechados Manualmente"

struct TCasoFechado {
    qint64 IDItem = 0;
    QString Usuario, Assunto;
    QDateTime CriadoEm;
};
TResultadoDe<QVector<TCasoFechado>> LeFechados(TSessaoCliente& Sessao, const QDate& DataI,
                                               const QDate& DataF);
// O texto do item ("" sem arquivo).
TResultadoDe<QString> LeCorpoItem(TSessaoCliente& Sessao, qint64 IDItem);

// Reabre os itens (FechadoManualmente falso, de volta à entrada) com uma linha thtReabriuCaso
// cada, num só lote: ou todos, ou nenhum. A falha traz "Erro ao reabrir casos!" + duas
// quebras de linha + o motivo. AntesDoPasso (testes) roda antes de "TicketsItem", "lote" e
// "commit".
TResultado ReabreCasos(TSessaoCliente& Sessao, const QList<qint64>& IDsItens,
                       const std::function<void(const QString&)>& AntesDoPasso = {});

// ---------------------------------------------------------------------------------------------
// O modelo das grades: cabeçalhos que mudam com o período e as células pedidas à lógica.

class TModeloResumo : public QAbstractTableModel {
    Q_OBJECT
public:
    using TCelula = std::function<QVariant(int Linha, int Coluna, int Papel)>;
    TModeloResumo(QStringList Cabecalhos, std::function<int()> Linhas, TCelula Celula,
                  QObject* Dono = nullptr);

    int rowCount(const QModelIndex& Pai = {}) const override;
    int columnCount(const QModelIndex& Pai = {}) const override;
    QVariant data(const QModelIndex& Indice, int Papel) const override;
    QVariant headerData(int Secao, Qt::Orientation Orientacao, int Papel) const override;

    // As linhas (e os cabeçalhos) foram trocadas por inteiro.
    void Recarregou(const QStringList& Cabecalhos);
    void Recarregou();
    const QStringList& Cabecalhos() const { return cabecalhos_; }

private:
    QStringList cabecalhos_;
    std::function<int()> linhas_;
    TCelula celula_;
};

// ---------------------------------------------------------------------------------------------
// A tela

class TResumosLogica : public QObject {
    Q_OBJECT
public:
    explicit TResumosLogica(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    // FormShow: as listas dos filtros (num trabalho; o fim em ListasCarregadas).
    void CarregaListasAsync();
    TListasResumos Listas;
    // As listas de usuários das três primeiras abas e das caixas das duas primeiras são cópias
    // (cada aba marca as suas).
    QList<TItemFiltro> UsuariosEmails, UsuariosResumo, UsuariosRejeicoes;
    QList<TItemFiltro> CaixasEmails, CaixasResumo;

    // "Visualizar" de cada aba: um trabalho; o fim no sinal da aba. Uma falha deixa a aba como
    // estava.
    void VisualizaEmailsAsync(const QDate& DataI, const QDate& DataF);
    void VisualizaResumoAsync(const QDate& DataI, const QDate& DataF, int Tipo);
    void VisualizaRejeicoesAsync(const QDate& DataI, const QDate& DataF);
    void VisualizaFechadosAsync(const QDate& DataI, const QDate& DataF);

    // Focos (os detalhes chegam num trabalho; -1: nenhum).
    void FocaCaso(int Linha);
    void FocaItemCaso(int Linha);
    // A célula em foco de "E-mails": numa coluna de dia, as rejeições do agente naquele dia;
    // noutra, a lista fica vazia. A linha refaz a pizza.
    void FocaCelulaRejeicao(int Linha, int Coluna);
    void FocaRejeicao(int Linha);
    void FocaFechado(int Linha);

    // "Reabrir Selecionados": nenhuma linha dá "Nenhum e-mail selecionado!"; senão a pergunta
    // "Confirma a reabertura dos casos selecionados?" e, com "Sim", ReabreAsync.
    void ReabrirSelecionados(const QList<int>& Linhas);
    // Reabre as linhas da lista de fechados num trabalho (sem perguntar); o fim em Reaberto.
    void ReabreAsync(const QList<int>& Linhas);

    // Dados de cada aba.
    const TEmailsRecebidos& Emails() const { return emails_; }
    const QVector<TItemCasoResumo>& ItensCaso() const { return itensCaso_; }
    QString TextoEmail() const;
    const TQuadroDias& Resumo() const { return resumo_; }
    const TQuadroDias& Rejeicoes() const { return rejeicoes_; }
    const QVector<TRejeicaoDia>& RejeicoesDoDia() const { return rejeicoesDia_; }
    const QVector<TCasoFechado>& Fechados() const { return fechados_; }
    const QString& CorpoFechado() const { return corpoFechado_; }
    int LinhaRejeicao() const { return linhaRejeicao_; }
    int FocoRejeicao() const { return focoRejeicao_; }
    // "Abrir Caso" (habilitado com uma rejeição em foco): a navegação abre a tela de tickets.
    bool PodeAbrirCaso() const;
    void AbreCaso();

    QList<TSerieResumo> SeriesSelecionadas(const QList<int>& Linhas) const;
    QList<TFatiaPizza> Pizza() const;

    TModeloResumo* ModeloCasos() { return modeloCasos_; }
    TModeloResumo* ModeloItens() { return modeloItens_; }
    TModeloResumo* ModeloTotais() { return modeloTotais_; }
    TModeloResumo* ModeloResumo() { return modeloResumo_; }
    TModeloResumo* ModeloRejeicoesTotais() { return modeloRejTotais_; }
    TModeloResumo* ModeloRejeicoes() { return modeloRejeicoes_; }
    TModeloResumo* ModeloFechados() { return modeloFechados_; }
    // As colunas fixas de cada lado das colunas de dias.
    static constexpr int ColunasAntesDosDias = 1;

    TTrabalhos& Trabalhos() { return trabalhos_; }
    // Testes: roda antes de cada passo da reabertura.
    std::function<void(const QString&)> AntesDoPasso;

Q_SIGNALS:
    void ListasCarregadas(const TResultado& Resultado);
    void EmailsVisualizados(const TResultado& Resultado);
    void ItensCasoCarregados(const TResultado& Resultado);
    void ResumoVisualizado(const TResultado& Resultado);
    void RejeicoesVisualizadas(const TResultado& Resultado);
    void RejeicoesDoDiaCarregadas(const TResultado& Resultado);
    void FechadosVisualizados(const TResultado& Resultado);
    void CorpoFechadoCarregado(const TResultado& Resultado);
    void Reaberto(const TResultado& Resultado);

private:
    QVariant celulaDias(const TQuadroDias& Q, bool Rejeicoes, int Linha, int Coluna, int Papel) const;
    QStringList cabecalhosDias(const TQuadroDias& Q, bool Rejeicoes) const;

    TSessaoCliente& sessao_;
    TEmailsRecebidos emails_;
    QVector<TItemCasoResumo> itensCaso_;
    int focoItemCaso_ = -1;
    TQuadroDias resumo_, rejeicoes_;
    QVector<TRejeicaoDia> rejeicoesDia_;
    int linhaRejeicao_ = -1, focoRejeicao_ = -1;
    QVector<TCasoFechado> fechados_;
    QString corpoFechado_;
    TModeloResumo *modeloCasos_, *modeloItens_, *modeloTotais_, *modeloResumo_, *modeloRejTotais_,
        *modeloRejeicoes_, *modeloFechados_;
    TTrabalhos trabalhos_;
};
