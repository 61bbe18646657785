#include "client/cases/untCasos.h"

#include "client/cases/untChats.h"
#include "client/cases/untDialogosCasos.h"
#include "client/cases/untPresenciais.h"
#include "client/cases/untTickets.h"
#include "common/untFuncoesSQL.h"
#include "model/dbClientes.h"

#include <QApplication>

TGanchosCasos& GanchosCasos() {
    static TGanchosCasos g;
    return g;
}

void RegistraTelasCasos(TRegistroTelas& Registro, TSessaoCliente& Sessao) {
    Registro.Registra(IDTelaTickets, [&Sessao] { return new TfrmTickets(Sessao); });
    Registro.Registra(IDTelaPresenciais, [&Sessao] { return new TfrmPresenciais(Sessao); });
    Registro.Registra(IDTelaChats, [&Sessao] { return new TfrmChats(Sessao); });
    DefineDialogoComentario([&Sessao](qint64 IDItem, TTicketHistoricoTipo Tipo) {
        return PedeComentario(Sessao, IDItem, Tipo, QApplication::activeWindow());
    });
}

void AbreTicketsCliente(TSessaoCliente& Sessao, TRegistroTelas& Registro, qint64 IDCliente,
                        const QDate& DataI, const QDate& DataF) {
    (void)Sessao;
    auto* tela = qobject_cast<TfrmTickets*>(Registro.PegaFormTela(IDTelaTickets));
    if (!tela || IDCliente <= 0)
        return;
    auto cliente = TSQLClientes::CriaEPopula(QStringLiteral("id=?"), {IDCliente});
    if (!cliente->fillOne())
        return;
    if (GanchosCasos().AtivaTela)
        GanchosCasos().AtivaTela(IDTelaTickets);
    tela->PreparaPeriodo();
    tela->SetIDCliente(IDCliente, cliente->Nome);
    if (DataI.isValid() && DataF.isValid())
        tela->SetaPeriodoLivre(DataI, DataF);
    tela->AbreTickets();
}
