// untNovoCasoLogica: "Novo Ticket", "Pesquisa Clientes" e "Novo Cliente" sem as janelas.
//
// - Novo caso: um caso de telefone ou presencial (ticket com a etiqueta, o primeiro
//   desdobramento, o email.txt e a linha de histórico) ou um desdobramento a mais de um caso:
//   as linhas num pedido só (o serviço GravaNovoCaso, numa transação do servidor) e depois o
//   arquivo; uma falha não deixa linha, ticket "TMP_" nem pasta.
// - Pesquisa de clientes por e-mail, nome, razão social ou protocolo, com uma consulta por lista.
// - Novo cliente com os seus endereços e o telefone, num pedido só (o serviço GravaNovoCliente).
//
// As gravações e as leituras falam com o servidor: as janelas as chamam em trabalhos.
#pragma once

#include "client/cases/logic/untCasosComum.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbCaixas.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// "Telefone" dá ttFone, "Presencial" ttPresencial, outro texto ttEmail.
TTicketTipo TipoDoTextoNovoCaso(const QString& Texto);

// O que o diálogo mostra e só o servidor sabe: o nome do cliente, o caso do desdobramento e as
// caixas que o usuário vê (NomeComGrupo, ID).
struct TDadosNovoCaso {
    QString NomeCliente;
    QString ProtocoloCaso, AssuntoCaso;
    qint64 CaixaCaso = 0;
    QVector<QPair<QString, qint64>> Caixas;
};
// Lê os dados (cliente e caso quando > 0; as caixas com ComCaixas), para um trabalho.
TResultadoDe<TDadosNovoCaso> LeDadosNovoCaso(TSessaoCliente& Sessao, qint64 IDCliente, qint64 IDTicket,
                                             bool ComCaixas);
// O mesmo num trabalho de Trabalhos (assunto "dados": só o pedido mais novo é aplicado).
void PedeDadosNovoCaso(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, qint64 IDCliente, qint64 IDTicket,
                       bool ComCaixas, std::function<void(TResultadoDe<TDadosNovoCaso>)> Pronto);

class TNovoCasoLogica {
public:
    explicit TNovoCasoLogica(TSessaoCliente& Sessao);

    // Carrega o cliente (o nome vai para NomeCliente).
    void SetaIDCliente(qint64 ID);
    // Com um ID, carrega o caso (protocolo, assunto e caixa, que fica fixa); 0 volta a caso novo.
    void SetaIDTicket(qint64 ID);
    // Só os IDs, sem ler nada (a janela lê os dados num trabalho e os aplica com AplicaDados).
    void DefineIDs(qint64 IDCliente, qint64 IDTicket) {
        idCliente_ = IDCliente;
        idTicket_ = IDTicket;
    }
    void AplicaDados(const TDadosNovoCaso& Dados);
    qint64 IDCliente() const { return idCliente_; }
    qint64 IDTicket() const { return idTicket_; }
    QString NomeCliente;
    QString ProtocoloCaso, AssuntoCaso;
    qint64 CaixaCaso = 0; // a caixa do caso (desdobramento)

    // As caixas que o usuário vê (NomeComGrupo, ID).
    QVector<QPair<QString, qint64>> Caixas() const;

    // Os campos do diálogo.
    QDateTime DataCadastro = QDateTime::currentDateTime();
    QString Assunto;
    QString Texto;
    QString Tipo = QStringLiteral("Telefone");
    qint64 IDCaixa = 0;

    // Grava o caso (ou o desdobramento): as linhas num pedido só e depois o email.txt (sem ele, as
    // linhas gravadas são apagadas num lote). Falso com o erro em Erro e nada gravado. No sucesso,
    // IDTicket() e IDItem têm os IDs.
    bool Grava(QString* Erro);
    qint64 IDItem = 0;
    // Depois de uma gravação feita numa cópia (num trabalho): os IDs que ela deu.
    void AplicaGravacao(const TNovoCasoLogica& Gravada) {
        idTicket_ = Gravada.idTicket_;
        IDItem = Gravada.IDItem;
    }
    // Grava numa cópia, num trabalho de Trabalhos (a janela não muda o que ela lê); no sucesso, os
    // IDs que ela deu vêm para este objeto (AplicaGravacao) antes de Pronto. Os Trabalhos vivem
    // menos que este objeto.
    void PedeGravacao(TTrabalhos& Trabalhos, std::function<void(const TResultado&)> Pronto);

    // Para os testes: chamado antes dos passos da gravação ("GravaNovoCaso", o pedido; "email.txt",
    // o arquivo, com as linhas já gravadas); uma exceção lançada aqui é uma falha no passo.
    std::function<void(const QString& Passo)> AntesDoPasso;

private:
    TSessaoCliente& sessao_;
    qint64 idCliente_ = 0;
    qint64 idTicket_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Pesquisa de clientes

enum TCampoPesquisaClientes { cpEmail, cpNome, cpRazaoSocial, cpProtocolo };

struct TClienteEncontrado {
    qint64 ID = 0;
    QString Nome;
    QString RazaoSocial;
    QString Protocolo; // só na pesquisa por protocolo
    QStringList Emails;
};

// Os clientes encontrados com "%" + Valor + "%" (valor sempre ligado a um marcador). Por
// protocolo, um cliente aparece uma vez por ticket; SomenteFonesEPresenciais restringe a
// pesquisa por protocolo aos tickets de telefone e presenciais. Por e-mail, só os endereços que
// casam. Sem sucesso na leitura, Erro recebe o texto.
QVector<TClienteEncontrado> PesquisaClientes(TSessaoCliente& Sessao, TCampoPesquisaClientes Campo,
                                             const QString& Valor, bool SomenteFonesEPresenciais,
                                             QString* Erro = nullptr);
// Um cliente pelo ID com todos os endereços (o criado por "Novo Cliente"), com a falha da leitura
// (para um trabalho).
TResultadoDe<std::optional<TClienteEncontrado>> ClienteLidoPorID(TSessaoCliente& Sessao, qint64 ID);
// PesquisaClientes e ClienteLidoPorID em trabalhos de Trabalhos (assunto "pesquisa": uma pesquisa
// mais nova torna a anterior velha).
void PedePesquisaClientes(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, TCampoPesquisaClientes Campo,
                          const QString& Valor, bool SomenteFonesEPresenciais,
                          std::function<void(TResultadoDe<QVector<TClienteEncontrado>>)> Pronto);
void PedeClientePorID(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, qint64 ID,
                      std::function<void(TResultadoDe<std::optional<TClienteEncontrado>>)> Pronto);

// Novo cliente: Nome e pelo menos um endereço são obrigatórios (o diálogo confere os campos);
// as linhas em branco são puladas; o telefone digitado vira uma linha de TSQLClientesFones. Tudo
// num pedido (uma transação do servidor); devolve o ID (0 com o erro em Erro e nada gravado).
qint64 GravaNovoCliente(TSessaoCliente& Sessao, const QString& Nome, const QString& RazaoSocial,
                        const QString& Telefone, const QString& Emails, QString* Erro);
// O mesmo num trabalho de Trabalhos; Pronto recebe o ID (ou a falha com o erro).
void PedeNovoCliente(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, const QString& Nome,
                     const QString& RazaoSocial, const QString& Telefone, const QString& Emails,
                     std::function<void(TResultadoDe<qint64>)> Pronto);

// Com o protocolo do ticket: o dia do seu Atualizado_EM (para o período "Personalizado").
std::optional<QDate> DiaAtualizacaoProtocolo(TSessaoCliente& Sessao, const QString& Protocolo);
// O mesmo num trabalho de Trabalhos (com o Assunto dado); Pronto recebe o dia (nulo quando não há
// ou na falha).
void PedeDiaAtualizacaoProtocolo(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, const QString& Assunto,
                                 const QString& Protocolo, std::function<void(std::optional<QDate>)> Pronto);
