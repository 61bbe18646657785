// untNavegacao: como uma tela abre outra. A sessão guarda a navegação (TSessaoCliente::Navega);
// o programa instala a da janela principal (client/untNavegacao_Cliente), a única que conhece
// todas as telas. Uma tela nunca inclui a outra para abri-la: pede à navegação. Sem navegação
// instalada (uma tela aberta sozinha) os pedidos não fazem nada.
#pragma once

#include <QDate>
#include <QString>

// Como a tela de tickets abre para um cliente.
struct TAberturaTickets {
    // O protocolo ("{...}") do caso que fica em foco; vazio: nenhum.
    QString Protocolo;
    // As duas datas válidas: o período livre com elas; senão o período inicial da tela.
    QDate DataI, DataF;
};

class INavegacao {
public:
    virtual ~INavegacao() = default;

    // Mostra a tela (o seu bloco na janela principal), criando-a quando ainda não existe.
    virtual void AbreTela(int IDTela) = 0;
    // A tela de tickets no cliente, com os seus casos carregados. Nada acontece sem o cliente.
    virtual void AbreTicketsCliente(qint64 IDCliente, const TAberturaTickets& Como = {}) = 0;
    // A tela de tickets com o caso do protocolo ("{...}"). Nada acontece sem protocolo.
    virtual void AbreTicketsProtocolo(const QString& Protocolo) = 0;
    // O cadastro de clientes no cliente.
    virtual void AbreCliente(qint64 IDCliente) = 0;
    // "Novo E-mail": uma aba de composição na tela de e-mails, para o endereço.
    virtual void NovoEmailPara(const QString& Endereco) = 0;
    // A tela de e-mails com a caixa de saída.
    virtual void MostraCaixaDeSaida() = 0;
    // "Mesclar Clientes": a mescla do cliente com outro; devolve o ID que ficou (0: nada mudou).
    virtual qint64 MesclaClientes(qint64 IDCliente) = 0;
    // O editor de uma tarefa existente.
    virtual void AbreTarefa(qint64 IDTarefa) = 0;
    // O bloco de acompanhamento de clientes da janela principal conta de novo.
    virtual void AtualizaAcompanhamento() = 0;
    // O bloco do fluxo de e-mails da janela principal conta de novo os usuários em pausa.
    virtual void AtualizaFluxoEmails() = 0;
};

// A navegação de quando nenhuma foi instalada: nada abre.
class TNavegacaoNula final : public INavegacao {
public:
    void AbreTela(int) override {}
    void AbreTicketsCliente(qint64, const TAberturaTickets&) override {}
    void AbreTicketsProtocolo(const QString&) override {}
    void AbreCliente(qint64) override {}
    void NovoEmailPara(const QString&) override {}
    void MostraCaixaDeSaida() override {}
    qint64 MesclaClientes(qint64) override { return 0; }
    void AbreTarefa(qint64) override {}
    void AtualizaAcompanhamento() override {}
    void AtualizaFluxoEmails() override {}
};
