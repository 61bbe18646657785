// What the cases suites share: a server with an administrator agent logged in, a private store
// root for item folders, and helpers that write customers, mailboxes and tickets through the
// test's own connection.
#pragma once

#include "../cliente_teste.h"

#include "client/cases/logic/untCasosComum.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbTickets.h"
#include "platform/orm/DateTime.h"

#include <QDirIterator>

class CasosTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        ASSERT_TRUE(loja.isValid());
        DefineProvedorLocalizacaoArquivos([this] { return loja.path(); });
        PreparaBanco();
        IniciaServidor();
        idAgente = CriaUsuario(QStringLiteral("ana"), QStringLiteral("x"), true);
        agente = NovoAgenteComoUsuario(QStringLiteral("PC1"), idAgente);
        // History rows carry the logged-in agent, as in the program.
        DefineProvedorAtor([this]() -> std::optional<TAtor> {
            TAtor a;
            a.ID = int(idAgente);
            a.Nome = QStringLiteral("Agente ana");
            a.Administrador = true;
            return a;
        });
    }
    void TearDown() override {
        DefineProvedorAtor({});
        DefineProvedorLocalizacaoArquivos({});
        ClienteTeste::TearDown();
    }
    // Suites that need the database prepared before the server opens it override this.
    virtual void PreparaBanco() {}

    TSessaoCliente& sessao() { return agente->sessao; }

    qint64 Caixa(const QString& nome, bool chat = false) {
        TSQLCaixas c;
        c.Nome = nome;
        c.EhRetornoDeChat = chat;
        return admin->add(c, true, false);
    }
    qint64 Cliente(const QString& nome, const QStringList& emails = {}) {
        TSQLClientes c;
        c.Nome = nome;
        const qint64 id = admin->add(c, true, false);
        for (const QString& e : emails) {
            TSQLClientesEmails m;
            m.ID_Cliente = int(id);
            m.Email = e;
            admin->add(m, true, false);
        }
        return id;
    }
    qint64 Ticket(qint64 cliente, int tipo, const QDateTime& atualizado, qint64 caixa = 0,
                  const QString& protocolo = QString()) {
        TSQLTickets t;
        t.ID_Cliente = int(cliente);
        t.Tipo = static_cast<TTicketTipo>(tipo);
        t.Atualizado_EM = orm::toDayCount(atualizado);
        t.Criado_EM = t.Atualizado_EM;
        t.ID_Caixa = int(caixa);
        t.Assunto = QStringLiteral("Assunto %1").arg(tipo);
        t.Protocolo = protocolo.isEmpty() ? QStringLiteral("P%1").arg(++contaProtocolo_) : protocolo;
        return admin->add(t, true, false);
    }
    // An item of the ticket with its text file written into its folder.
    qint64 Item(qint64 ticket, const QString& protocolo, const QString& texto, qint64 cliente = 0,
                const QString& anexos = QString(), const QDateTime& criado = QDateTime::currentDateTime()) {
        TSQLTicketsItem i;
        i.ID_Ticket = int(ticket);
        i.ID_Cliente = int(cliente);
        i.SetProtocolo(protocolo);
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Dezembro"));
        i.Assunto = QStringLiteral("Item");
        i.Anexos = anexos;
        i.Criado_EM = orm::toDayCount(criado);
        const qint64 id = admin->add(i, true, false);
        i.ID = id;
        if (!texto.isNull())
            GravaTextoAtomico(MontaDestino(i) + QStringLiteral("email.txt"), texto);
        return id;
    }
    qint64 Linhas(const orm::TableDef& t, const QString& where = QStringLiteral("ID>0"),
                  const QVariantList& p = {}) {
        return admin->count(t, where, p).value_or(-1);
    }
    // Files and folders under the store root.
    QStringList ConteudoLoja() {
        QStringList r;
        QDirIterator it(loja.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            r << it.next();
        return r;
    }

    QTemporaryDir loja;
    qint64 idAgente = 0;
    std::unique_ptr<Agente> agente;
    int contaProtocolo_ = 0;
};
