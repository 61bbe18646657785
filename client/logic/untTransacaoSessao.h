// untTransacaoSessao: uma transação da conexão da sessão e a gravação de registros dentro dela.
//
// Quem grava várias linhas que só valem juntas abre um TTransacaoSessao, grava com
// InsereNaTransacao / SalvaNaTransacao / AssociaNaTransacao (que lançam orm::Error na falha) e
// chama Confirma; se não confirmar (uma exceção, um retorno antecipado), o destrutor desfaz.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "model/dbModelo.h"
#include "model/dbTickets.h"
#include "platform/orm/Rest.h"

#include <QString>

#include <utility>
#include <vector>

// Uma transação da conexão da sessão: começa na criação e, se não foi confirmada, desfaz no fim.
class TTransacaoSessao {
public:
    explicit TTransacaoSessao(TSessaoCliente& Sessao);
    ~TTransacaoSessao();
    bool Iniciada() const { return iniciada_; }
    bool Confirma();
    // Confirma; recusado, lança std::runtime_error "commit: " com o motivo do servidor.
    void ConfirmaOuLanca();
    void Desfaz();
    // O motivo da falha: o erro da conexão no commit recusado ou no momento de desfazer.
    const QString& Erro() const { return erro_; }
    orm::Rest& Dados();

private:
    TSessaoCliente& sessao_;
    bool iniciada_ = false;
    bool terminada_ = false;
    QString erro_;
};

// Grava o registro na transação (add/update direto na conexão); lança orm::Error na falha.
qint64 InsereNaTransacao(orm::Rest& Dados, orm::Record& Registro, const QString& Passo);
void SalvaNaTransacao(orm::Rest& Dados, const orm::Record& Registro, const QString& Passo);
void AssociaNaTransacao(orm::Rest& Dados, const TSQLRecordBase& Mestre, const QString& Campo, qint64 IdMestre,
                        qint64 IdDetalhe);

// Põe a linha de histórico no lote e, quando ela tem ticket, a sua ligação a ele (Tickets.Historico),
// que recebe o ID da linha quando o lote é gravado: as duas vão no mesmo pedido.
void AdicionaHistoricoNoLote(orm::Batch& Lote, const TSQLTicketsHistorico& Historico);

// Um lote de gravações com linhas de histórico: os itens, os seus históricos e a ligação de cada
// linha de histórico ao seu ticket (Tickets.Historico) vão num só pedido, numa só transação do
// servidor. Envia lança orm::Error na falha; nada fica pela metade.
class TLoteHistorico {
public:
    orm::Batch Lote;
    // Põe a linha no lote e a sua ligação ao ID_Ticket (quando > 0).
    void AdicionaHistorico(const TSQLTicketsHistorico& Historico);
    bool Vazio() const { return Lote.empty(); }
    // O lote inteiro (as gravações com as ligações dos históricos), para juntar a outro pedido.
    orm::Batch Completo() const;
    void Envia(orm::Rest& Dados);
};
