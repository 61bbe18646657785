// untPresenciaisLogica: "Atendimentos Telefônicos e Presenciais" e "Chats Online" sem as janelas.
//
// - Telefones e presenciais: os desdobramentos dos casos de um cliente no período (uma consulta
//   dos casos e uma dos desdobramentos), o texto do desdobramento focado, o modo de edição
//   (F6 só com o direito de alterar a tela; F7 grava o arquivo e, num lote, caso e desdobramento; F8).
// - Chats: os desdobramentos dos casos de chat por período, conta e cliente, com a pesquisa nas
//   conversas sem diferença de maiúsculas e acentos.
#pragma once

#include "client/cases/logic/untCasosComum.h"
#include "client/cases/logic/untModeloLista.h"
#include "client/logic/untTrabalhos.h"

#include <QDate>
#include <QVector>

inline constexpr int IDTelaTickets = 8;
inline constexpr int IDTelaPresenciais = 17;
inline constexpr int IDTelaChats = 18;

enum TVisualizarPresenciais { vpTelefones, vpPresenciais, vpAmbos };

struct TLinhaPresencial {
    QString Protocolo;
    QString Assunto;
    double AtualizadoEm = 0;
    QString Arquivo; // email.txt da pasta do item ("" quando a pasta não existe)
    int Tipo = ttFone;
    qint64 IDTicket = 0;
    qint64 IDItem = 0;
    double CriadoEm = 0;
    QString Usuario;
};

// As linhas do cliente no período (para um trabalho).
TResultadoDe<QVector<TLinhaPresencial>> LeCasosPresenciais(TSessaoCliente& Sessao, qint64 IDCliente,
                                                           int Visualizar, const QDate& Inicio,
                                                           const QDate& Fim);

// O que F7 gravou.
struct TGravacaoPresencial {
    QString Arquivo;
    double AtualizadoEm = 0;
};
// F7 sem a tela (para um trabalho): o texto no arquivo e, num lote só, o agente no desdobramento e
// Atualizado_EM no caso (só esses campos); o arquivo volta ao que era quando o lote é recusado.
TResultadoDe<TGravacaoPresencial> GravaPresencial(TSessaoCliente& Sessao, qint64 IDTicket, qint64 IDItem,
                                                  const QString& NovoTexto);

class TPresenciaisLogica : public QObject, public TPeriodoTela {
    Q_OBJECT
public:
    explicit TPresenciaisLogica(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    qint64 IDCliente = 0;
    QString NomeCliente;
    int Visualizar = vpAmbos;

    // Carrega as linhas (nada sem cliente) num trabalho e foca a primeira: as linhas mudam só no
    // sucesso e se o cliente ainda é o mesmo e não há edição; Pronto com o resultado. Falso quando
    // nada foi pedido.
    bool CarregaCasos(TTrabalhos& Trabalhos, std::function<void(const TResultado&)> Pronto);
    QString ErroCarga;
    const QVector<TLinhaPresencial>& Linhas() const { return linhas_; }
    int Foco() const { return foco_; }
    // Muda o foco (recusado em edição) e lê o texto: um arquivo que falta esvazia o texto.
    bool SetaFoco(int Linha);
    // Foca a linha do protocolo; falso quando não há.
    bool FocaProtocolo(const QString& Protocolo);
    const TLinhaPresencial* LinhaFocada() const;
    QString Texto; // o texto do desdobramento focado
    QString TextoBotaoDesdobramento() const;

    // Edição.
    bool EmEdicao() const { return emEdicao_; }
    bool PodeAlterar() const; // direito de alterar a tela 17 e uma linha focada
    bool Alterar();           // F6
    // F7: grava o texto no arquivo e, num lote só, o agente no desdobramento e Atualizado_EM no
    // caso (o arquivo volta ao que era quando o lote é recusado).
    bool Salvar(const QString& NovoTexto, QString* Erro);
    // O mesmo num trabalho (a forma da janela): a edição só termina no sucesso; uma falha a deixa
    // como estava (o texto digitado fica na janela). Falso quando nada foi pedido.
    bool Salvar(const QString& NovoTexto, TTrabalhos& Trabalhos,
                std::function<void(const TResultado&)> Pronto);
    void Cancelar(); // F8: sai da edição e relê o texto

    TModeloLista* Modelo() { return modelo_; }

Q_SIGNALS:
    void FocoMudou();
    void EdicaoMudou(bool EmEdicao);

private:
    void AplicaCasos(QVector<TLinhaPresencial> Linhas);
    void AplicaSalvar(qint64 IDItem, const QString& NovoTexto, const TGravacaoPresencial& G);

    TSessaoCliente& sessao_;
    QVector<TLinhaPresencial> linhas_;
    int foco_ = -1;
    bool emEdicao_ = false;
    TModeloLista* modelo_;
};

struct TLinhaChat {
    QString Protocolo;
    double CriadoEm = 0;
    QString Cliente;
    qint64 IDTicket = 0;
    qint64 IDItem = 0;
    qint64 IDCliente = 0;
    QString Arquivo;
    QString Texto; // o texto inteiro do arquivo ("" quando falta)
    QString Chave; // Texto sem acentos e em maiúsculas
    bool Visivel = true;
};

QString TextoNroRegistrosChats(int Linhas);

// "<Todas>" (-1) e as caixas de retorno de chat (para um trabalho; na falha, só "<Todas>").
TResultadoDe<QVector<QPair<QString, qint64>>> LeContasChat(TSessaoCliente& Sessao);
// O mesmo num trabalho de Trabalhos (assunto "contas").
void PedeContasChat(TTrabalhos& Trabalhos, TSessaoCliente& Sessao,
                    std::function<void(TResultadoDe<QVector<QPair<QString, qint64>>>)> Pronto);
// As linhas dos chats da conta (> 0) e do cliente (> 0) no período (para um trabalho).
TResultadoDe<QVector<TLinhaChat>> LeChats(TSessaoCliente& Sessao, qint64 IDConta, qint64 IDCliente,
                                          const QDate& Inicio, const QDate& Fim);

class TChatsLogica : public QObject, public TPeriodoTela {
    Q_OBJECT
public:
    explicit TChatsLogica(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    qint64 IDCliente = 0; // 0: todos
    QString NomeCliente;
    qint64 IDConta = -1; // -1: "<Todas>"

    // "<Todas>" (-1) e as caixas de retorno de chat.
    QVector<QPair<QString, qint64>> Contas() const;

    // Carrega os chats num trabalho: as linhas mudam só no sucesso; um pedido mais novo torna o
    // anterior velho. Pronto com o resultado.
    void CarregaChats(TTrabalhos& Trabalhos, std::function<void(const TResultado&)> Pronto);
    QString ErroCarga;
    const QVector<TLinhaChat>& Linhas() const { return linhas_; }
    int Foco() const { return foco_; }
    void SetaFoco(int Linha);
    bool FocaProtocolo(const QString& Protocolo);
    // O texto mostrado na caixa da conversa.
    QString TextoMostrado;
    QString TextoContagem() const { return TextoNroRegistrosChats(int(linhas_.size())); }

    // Mantém visíveis as linhas cujo texto contém a busca (sem maiúsculas nem acentos); a caixa
    // mostra a última linha visível (o foco não muda). Devolve quantas ficaram.
    int Filtra(const QString& Busca);

    TModeloLista* Modelo() { return modelo_; }

Q_SIGNALS:
    void FocoMudou();

private:
    void AplicaChats(QVector<TLinhaChat> Linhas);

    TSessaoCliente& sessao_;
    QVector<TLinhaChat> linhas_;
    int foco_ = -1;
    TModeloLista* modelo_;
};
