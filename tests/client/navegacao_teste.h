// A navigation that records what the screens asked of it (installed on an agent's session by the
// window tests, in place of the main window's).
#pragma once

#include "client/logic/untNavegacao.h"

#include <QList>
#include <QString>

class NavegacaoGravada : public INavegacao {
public:
    struct Pedido {
        QString Oque;  // the method's name
        qint64 ID = 0; // screen, customer or task
        TAberturaTickets Como;
        QString Endereco;
    };
    void AbreTela(int IDTela) override { pedidos << Pedido{QStringLiteral("AbreTela"), IDTela, {}, {}}; }
    void AbreTicketsCliente(qint64 IDCliente, const TAberturaTickets& Como) override {
        pedidos << Pedido{QStringLiteral("AbreTicketsCliente"), IDCliente, Como, {}};
    }
    void AbreTicketsProtocolo(const QString& Protocolo) override {
        pedidos << Pedido{QStringLiteral("AbreTicketsProtocolo"), 0, {Protocolo, {}, {}}, {}};
    }
    void AbreCliente(qint64 IDCliente) override {
        pedidos << Pedido{QStringLiteral("AbreCliente"), IDCliente, {}, {}};
    }
    void NovoEmailPara(const QString& Endereco) override {
        pedidos << Pedido{QStringLiteral("NovoEmailPara"), 0, {}, Endereco};
    }
    void MostraCaixaDeSaida() override { pedidos << Pedido{QStringLiteral("MostraCaixaDeSaida"), 0, {}, {}}; }
    qint64 MesclaClientes(qint64 IDCliente) override {
        pedidos << Pedido{QStringLiteral("MesclaClientes"), IDCliente, {}, {}};
        return mescla;
    }
    void AbreTarefa(qint64 IDTarefa) override {
        pedidos << Pedido{QStringLiteral("AbreTarefa"), IDTarefa, {}, {}};
    }
    void AtualizaAcompanhamento() override {
        pedidos << Pedido{QStringLiteral("AtualizaAcompanhamento"), 0, {}, {}};
    }
    void AtualizaFluxoEmails() override {
        pedidos << Pedido{QStringLiteral("AtualizaFluxoEmails"), 0, {}, {}};
    }

    QList<Pedido> pedidos;
    // What MesclaClientes answers (the customer that stayed).
    qint64 mescla = 0;
};
