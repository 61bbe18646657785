/*
 * Hands the registry a factory for each case window and installs the function that asks for a
 * comment. The lambdas hold Sessao by reference, so the session must outlive them.
 */
#include "client/cases/untCasos.h"

#include "client/cases/untChats.h"
#include "client/cases/untDialogosCasos.h"
#include "client/cases/untPresenciais.h"
#include "client/cases/untRelatoriosCliente.h"
#include "client/cases/untTickets.h"
#include "common/untFuncoesSQL.h"

#include <QApplication>

void RegistraTelasCasos(TRegistroTelas& Registro, TSessaoCliente& Sessao) {
    Registro.Registra(IDTelaTickets, [&Sessao] { return new TfrmTickets(Sessao); });
    Registro.Registra(IDTelaPresenciais, [&Sessao] { return new TfrmPresenciais(Sessao); });
    Registro.Registra(IDTelaChats, [&Sessao] { return new TfrmChats(Sessao); });
    Registro.Registra(IDTelaRelatorios, [&Sessao] { return new TfrmRelatorios(Sessao); });
    DefineDialogoComentario([&Sessao](qint64 IDItem, TTicketHistoricoTipo Tipo) {
        // The active window is looked up at each call, not at registration.
        return PedeComentario(Sessao, IDItem, Tipo, QApplication::activeWindow());
    });
}
