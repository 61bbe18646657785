// untNavegacao_Cliente: a navegação entre as telas (logic/untNavegacao), implementada uma vez
// sobre a janela principal e o registro das telas. É a única parte do programa, além da entrada,
// que conhece as telas de todas as áreas; o programa a instala na sessão.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untNavegacao.h"

class TfrmPrincipal_Cliente;
class TRegistroTelas;

class TNavegacaoCliente final : public INavegacao {
public:
    TNavegacaoCliente(TSessaoCliente& Sessao, TRegistroTelas& Telas, TfrmPrincipal_Cliente& Principal);

    void AbreTela(int IDTela) override;
    void AbreTicketsCliente(qint64 IDCliente, const TAberturaTickets& Como = {}) override;
    void AbreTicketsProtocolo(const QString& Protocolo) override;
    void AbreCliente(qint64 IDCliente) override;
    void NovoEmailPara(const QString& Endereco) override;
    void MostraCaixaDeSaida() override;
    qint64 MesclaClientes(qint64 IDCliente) override;
    void AbreTarefa(qint64 IDTarefa) override;
    void AtualizaAcompanhamento() override;
    void AtualizaFluxoEmails() override;

private:
    TSessaoCliente& sessao_;
    TRegistroTelas& telas_;
    TfrmPrincipal_Cliente& principal_;
};
