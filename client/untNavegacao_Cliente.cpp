/*
 * Carries out navigation requests by activating a screen in the main window and then driving that
 * screen's own methods. The ticket and client methods get the screen from PegaFormTela first, and
 * a null or differently typed result ends the request silently. The e-mail methods go the other
 * way: they activate first and then look the screen up in the registry. The remaining requests
 * pass to dialogs or to the main window's logic.
 */
#include "client/untNavegacao_Cliente.h"

#include "client/cases/logic/untPresenciaisLogica.h"
#include "client/cases/untClientes.h"
#include "client/cases/untClientes_Mesclar.h"
#include "client/cases/untTarefas_Edita.h"
#include "client/cases/untTickets.h"
#include "client/email/untEmails.h"
#include "client/logic/untBaseLogica.h"
#include "client/untPrincipal_Cliente.h"
#include "model/dbClientes.h"

TNavegacaoCliente::TNavegacaoCliente(TSessaoCliente& Sessao, TRegistroTelas& Telas,
                                     TfrmPrincipal_Cliente& Principal)
    : sessao_(Sessao), telas_(Telas), principal_(Principal) {}

void TNavegacaoCliente::AbreTela(int IDTela) {
    principal_.AtivaTela(IDTela);
}

void TNavegacaoCliente::AbreTicketsCliente(qint64 IDCliente, const TAberturaTickets& Como) {
    if (IDCliente <= 0)
        return;
    auto* tela = qobject_cast<TfrmTickets*>(PegaFormTela(sessao_, telas_, IDTelaTickets));
    if (!tela)
        return;
    // O cliente é lido no trabalho da tela; um cliente que não existe não abre nada.
    tela->Logica().LeClienteAsync(IDCliente, [this, tela, Como](const TTicketsLogica::TDadosCliente& c) {
        // Runs when the client data comes back, so nothing is activated before that.
        // PreparaPeriodo() must precede the free period below, and client, period and protocol are
        // all handed over before AbreTickets().
        AbreTela(IDTelaTickets);
        tela->PreparaPeriodo();
        tela->MostraCliente(c);
        // Both dates are needed: with only DataI valid, SetaPeriodoLivre() is not called and the
        // screen keeps what PreparaPeriodo() left.
        if (Como.DataI.isValid() && Como.DataF.isValid())
            tela->SetaPeriodoLivre(Como.DataI, Como.DataF);
        tela->SetFocaProtocolo(Como.Protocolo);
        tela->AbreTickets();
    });
}

void TNavegacaoCliente::AbreTicketsProtocolo(const QString& Protocolo) {
    if (Protocolo.isEmpty())
        return;
    auto* tela = qobject_cast<TfrmTickets*>(PegaFormTela(sessao_, telas_, IDTelaTickets));
    if (!tela)
        return;
    AbreTela(IDTelaTickets);
    tela->SetProtocolo(Protocolo);
    tela->AbreTickets();
}

void TNavegacaoCliente::AbreCliente(qint64 IDCliente) {
    auto* tela = qobject_cast<TfrmClientes*>(PegaFormTela(sessao_, telas_, IDTelaClientes));
    if (!tela)
        return;
    AbreTela(IDTelaClientes);
    tela->NavegaDelayed(IDCliente);
}

void TNavegacaoCliente::NovoEmailPara(const QString& Endereco) {
    AbreTela(IDTelaEmails);
    if (auto* emails = qobject_cast<TfrmEmails*>(telas_.Aberta(IDTelaEmails)))
        emails->NovoEmailPara(Endereco);
}

void TNavegacaoCliente::MostraCaixaDeSaida() {
    AbreTela(IDTelaEmails);
    if (auto* emails = qobject_cast<TfrmEmails*>(telas_.Aberta(IDTelaEmails)))
        emails->VaiPraCaixaDeSaida();
}

qint64 TNavegacaoCliente::MesclaClientes(qint64 IDCliente) {
    // The :: picks the free function; without it the name would find this member, which takes a
    // single argument.
    return ::MesclaClientes(sessao_, IDCliente, 0, &principal_);
}

void TNavegacaoCliente::AbreTarefa(qint64 IDTarefa) {
    AbreEditorTarefa(sessao_, IDTarefa, &principal_);
}

void TNavegacaoCliente::AtualizaAcompanhamento() {
    principal_.Logica().PoeTileAcompanhamento();
}

void TNavegacaoCliente::AtualizaFluxoEmails() {
    principal_.Logica().PoeTileFluxoEmails();
}
