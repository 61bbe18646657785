// The fixture of the bridge's tests over the monitor's store: a private Firebird server with the older
// system's tables (emptied before each test), its share folder and the bridge's settings.
#pragma once

#include "gravacao_teste.h"

#include "common/untFuncoesGerais.h"
#include "esquema_tandem.h"
#include "model/dbTickets.h"
#include "monitor/untPonteTandem.h"
#include "peers/FirebirdPeer.h"

#include <QDir>

class TandemTeste : public GravacaoTeste {
protected:
    static inline const QString kSenha = QStringLiteral("tandem#9");

    static void SetUpTestSuite() {
        firebird_.start(kSenha, QStringLiteral("tandem"), QString::fromLatin1(kEsquema));
    }
    static void TearDownTestSuite() { firebird_.stop(); }
    void SetUp() override {
        ASSERT_TRUE(firebird_.error.isEmpty()) << firebird_.error.toStdString();
        ASSERT_NO_FATAL_FAILURE(GravacaoTeste::SetUp());
        compartilhada = AddSlash(tmp.filePath(QStringLiteral("Tandem")));
        QDir().mkpath(compartilhada + QStringLiteral("dataN/W000011"));
        config.Banco.server = firebird_.peer->server();
        config.Banco.database = firebird_.peer->databasePath(QStringLiteral("tandem"));
        config.Banco.user = QStringLiteral("SYSDBA");
        config.Banco.password = kSenha;
        config.Banco.codec = firebird::TextCodec{DeWindows1252, ParaWindows1252};
        config.Pasta = compartilhada;
        config.Destinatario = QStringLiteral("entrada@tandem.example");
        leitor.connect(config.Banco);
        for (const char* tabela :
             {"saida", "CLIENTES", "CLIENTES_EMAILS", "PROTOCOLOS", "INBOX", "PROTOCOLOS_HISTORICO"})
            leitor.execute(QStringLiteral("delete from ") + QLatin1String(tabela));
    }

    // The store's hook over that bridge: each item with its own folder.
    static auto Gancho(TPonteTandem& ponte) {
        return [&ponte](const QList<const TSQLTicketsItem*>& Itens) {
            QList<TItemDesvio> desvios;
            for (const TSQLTicketsItem* item : Itens)
                desvios.push_back({item, MontaDestino(*item)});
            return ponte.DesviaGrupo(desvios);
        };
    }

    static inline peers::FirebirdSuitePeer firebird_;
    QString compartilhada;
    TConfigTandem config;
    firebird::Connection leitor;
};
