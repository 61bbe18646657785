// untNovoCasoLogica: "Novo Ticket", "Pesquisa Clientes" e "Novo Cliente" sem as janelas.
//
// - Novo caso: um caso de telefone ou presencial (ticket com a etiqueta, o primeiro
//   desdobramento, o email.txt e a linha de histórico) ou um desdobramento a mais de um caso,
//   numa transação só: uma falha não deixa linha, ticket "TMP_" nem pasta.
// - Pesquisa de clientes por e-mail, nome, razão social ou protocolo, com uma consulta por lista.
// - Novo cliente com os seus endereços e o telefone, numa transação.
#pragma once

#include "client/cases/logic/untCasosComum.h"
#include "client/logic/untTransacaoSessao.h"
#include "model/dbCaixas.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// "Telefone" dá ttFone, "Presencial" ttPresencial, outro texto ttEmail.
TTicketTipo TipoDoTextoNovoCaso(const QString& Texto);

class TNovoCasoLogica {
public:
    explicit TNovoCasoLogica(TSessaoCliente& Sessao);

    // Carrega o cliente (o nome vai para NomeCliente).
    void SetaIDCliente(qint64 ID);
    // Com um ID, carrega o caso (protocolo, assunto e caixa, que fica fixa); 0 volta a caso novo.
    void SetaIDTicket(qint64 ID);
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

    // Grava o caso (ou o desdobramento) numa transação. Falso com o erro em Erro e nada gravado.
    // No sucesso, IDTicket() e IDItem têm os IDs.
    bool Grava(QString* Erro);
    qint64 IDItem = 0;
    // Depois de uma gravação feita numa cópia (num trabalho): os IDs que ela deu.
    void AplicaGravacao(const TNovoCasoLogica& Gravada) {
        idTicket_ = Gravada.idTicket_;
        IDItem = Gravada.IDItem;
    }

    // Para os testes: chamado entre os passos da gravação (nome do passo); uma exceção lançada
    // aqui é uma falha no meio da gravação.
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
// Um cliente pelo ID com todos os endereços (o criado por "Novo Cliente").
std::optional<TClienteEncontrado> ClientePorID(TSessaoCliente& Sessao, qint64 ID);

// Novo cliente: Nome e pelo menos um endereço são obrigatórios (o diálogo confere os campos);
// as linhas em branco são puladas; o telefone digitado vira uma linha de TSQLClientesFones. Tudo
// numa transação; devolve o ID (0 com o erro em Erro e nada gravado).
qint64 GravaNovoCliente(TSessaoCliente& Sessao, const QString& Nome, const QString& RazaoSocial,
                        const QString& Telefone, const QString& Emails, QString* Erro);

// Com o protocolo do ticket: o dia do seu Atualizado_EM (para o período "Personalizado").
std::optional<QDate> DiaAtualizacaoProtocolo(TSessaoCliente& Sessao, const QString& Protocolo);
