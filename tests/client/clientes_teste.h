// What the customer suites share: a server process, one administrator agent, and helpers that
// write customers, addresses, phones, tickets and items through the test's own connection.
#pragma once

#include "cliente_teste.h"

#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbTarefas.h"
#include "model/dbTickets.h"

// A fixture whose SetUp leaves a running server and a logged-on administrator. The Cria helpers go
// through the admin connection, which exists only after IniciaServidor, so they can't be called
// from PreparaBanco. Each returns the new row's ID, which the caller passes on to the next helper:
// customer, then ticket, then item.
class ClientesTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        // Needs the server object and folders that the base SetUp creates, and must come before
        // the process starts.
        PreparaBanco();
        IniciaServidor();
        // Connects and logs on as ADMIN under the computer name PC1, so the server must already be
        // up.
        agente = NovoAdministrador();
    }
    // Runs on the database before the server starts (a suite's triggers).
    virtual void PreparaBanco() {}

    qint64 CriaCliente(const QString& nome, const QString& razao = QString(), bool acompanhar = false,
                       const QDateTime& cadastro = QDateTime(), bool inativo = false) {
        TSQLClientes c;
        c.Nome = nome;
        c.RazaoSocial = razao;
        c.Acompanhar = acompanhar;
        c.Inativo = inativo;
        // Without a valid date the field keeps the value a new row object starts with.
        if (cadastro.isValid())
            c.DataCadastro = orm::toDayCount(cadastro);
        return admin->add(c, true, false);
    }
    // An address with its link to the customer, as the register stores it.
    qint64 CriaEmail(qint64 cliente, const QString& email) {
        TSQLClientesEmails e;
        e.ID_Cliente = int(cliente);
        e.Email = email;
        // The address goes in first because the link row needs its ID as Dest.
        const qint64 id = admin->add(e, true, false);
        TSQLClientesEmailsPivot p;
        p.Source = cliente;
        p.Dest = id;
        EXPECT_GT(admin->add(p, true, false), 0);
        return id;
    }
    qint64 CriaFone(qint64 cliente, const QString& numero) {
        TSQLClientesFones f;
        f.IDCliente = int(cliente);
        f.Numero = numero;
        return admin->add(f, true, false);
    }
    qint64 CriaTicket(qint64 cliente, TTicketTipo tipo, TTicketStatus status,
                      const QString& protocolo = QString()) {
        TSQLTickets t;
        t.ID_Cliente = int(cliente);
        t.Tipo = tipo;
        t.Status = status;
        // Only a ticket without a given protocol advances the counter: the first gets {000000001},
        // the second {000000002}. GoogleTest builds a new fixture for each test, so numbering
        // restarts. CriaItem's default matches the first of these; items of later tickets need
        // their protocol passed.
        t.Protocolo = protocolo.isEmpty() ? QStringLiteral("{%1}").arg(++protocolos_, 9, 10, QLatin1Char('0'))
                                          : protocolo;
        return admin->add(t, true, false);
    }
    qint64 CriaItem(qint64 ticket, qint64 cliente, qint64 caixa, const QString& remetente,
                    const QDateTime& criado, const QString& protocolo = QStringLiteral("{000000001}")) {
        TSQLTicketsItem i;
        i.ID_Ticket = int(ticket);
        i.ID_Cliente = int(cliente);
        i.ID_Caixa = int(caixa);
        i.Cliente = remetente;
        i.Criado_EM = orm::toDayCount(criado);
        i.SetProtocolo(protocolo);
        return admin->add(i, true, false);
    }
    qint64 CriaCaixa(const QString& nome, const QString& grupo) {
        TSQLCaixas c;
        c.Nome = nome;
        c.Grupo = grupo;
        c.Email = nome + QStringLiteral("@empresa.com.br");
        return admin->add(c, true, false);
    }
    qint64 CriaTarefa(qint64 cliente, const QString& descricao) {
        TSQLTarefas t;
        t.IDCliente = int(cliente);
        t.Descricao = descricao;
        return admin->add(t, true, false);
    }

    // Every row of the table as text, for comparing a table before and after.
    QStringList Linhas(const orm::TableDef& tabela, const QString& where = QString(),
                       const QVariantList& params = {}) {
        QStringList linhas;
        // A given where replaces the whole default, ordering included, so it needs its own "order
        // by" if lines are to be compared by position.
        auto t =
            admin->select(tabela, {}, where.isEmpty() ? QStringLiteral("ID>0 order by ID") : where, params);
        EXPECT_TRUE(t);
        // EXPECT_TRUE records the failure but carries on, so this return keeps the loop from using
        // a null table.
        if (!t)
            return linhas;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList celulas;
            for (size_t c = 0; c < t->columns().size(); ++c)
                celulas << t->value(r, int(c)).toString();
            // Cells holding 7 and Ana become "7|Ana".
            linhas << celulas.join(QLatin1Char('|'));
        }
        return linhas;
    }

    // Outlives TearDown, which stops the server first; its destructor then waits for jobs still
    // running.
    std::unique_ptr<Agente> agente;
    int protocolos_ = 0;
};
