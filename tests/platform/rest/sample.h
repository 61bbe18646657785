/*
 * Starts a service on loopback over a new SQLite file and hands out clients that hold the matching
 * account. The table definition enters the model first, because the database creates its tables
 * from that model and the clients are built on it too. Clients come back not logged on, so a test
 * calls connect() before requests that need a session.
 */
#pragma once
// A small record class and a server over a temporary database, for the HTTP tests.
#include "platform/orm/Database.h"
#include "platform/orm/Record.h"
#include "platform/rest/Client.h"
#include "platform/rest/Server.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

class TSQLNota : public orm::Record {
    ORM_RECORD(TSQLNota)
public:
    QString Texto;
    int Numero = 0;
    bool Lida = false;
    orm::DateTime Quando;
    double Valor = 0;
};

inline const orm::TableDef& TSQLNota::Def() {
    // Built once, on the first call; later calls return the same object.
    static const orm::TableDef d = orm::makeTable<TSQLNota>("TSQLNota", "Notas",
                                                            {
                                                                orm::field<&TSQLNota::Texto>("Texto"),
                                                                orm::field<&TSQLNota::Numero>("Numero"),
                                                                orm::field<&TSQLNota::Lida>("Lida"),
                                                                orm::field<&TSQLNota::Quando>("Quando"),
                                                                orm::field<&TSQLNota::Valor>("Valor"),
                                                            });
    return d;
}

inline const char* kSenhaTeste = "s3nh@-de-teste";

// Members are destroyed in reverse order: the server goes before the database it refers to, and
// the temporary directory last, after the file in it is closed.
struct Servico {
    QTemporaryDir tmp;
    orm::Model model;
    std::unique_ptr<orm::Database> db;
    std::unique_ptr<rest::Server> server;

    explicit Servico(int sessionTimeoutSec = 3600) {
        model.add(TSQLNota::Def());
        db = std::make_unique<orm::Database>(tmp.filePath(QStringLiteral("s.db3")), model);
        db->open();
        db->createMissingTables();
        rest::Server::Options o;
        o.bindAddress = QStringLiteral("127.0.0.1");
        // Port 0 lets the system pick a free port, which cliente() reads back from server->port().
        o.port = 0;
        o.sessionTimeoutSec = sessionTimeoutSec;
        server = std::make_unique<rest::Server>(*db, o);
        QString error;
        // ASSERT_ macros return from the function, which a constructor does not allow; a failure
        // here is recorded and construction goes on.
        EXPECT_TRUE(server->start(&error)) << error.toStdString();
        EXPECT_TRUE(server->setAccount(QStringLiteral("Admin"), QString::fromLatin1(kSenhaTeste)));
    }
    // Port 0 means straight to the server; a test passes a proxy's port to route the traffic
    // through it.
    std::unique_ptr<rest::Client> cliente(quint16 port = 0) {
        auto c =
            std::make_unique<rest::Client>(model, QStringLiteral("127.0.0.1"), port ? port : server->port());
        c->setCredentials(QStringLiteral("Admin"), QString::fromLatin1(kSenhaTeste));
        c->setTimeouts(2000, 5000);
        return c;
    }
};
