// What the monitor's record-based tests share: the project's REST service on 127.0.0.1 over a
// temporary database, its client as the program's data module, the file store, the data folder
// (XDG_DATA_HOME), a folder for tsl.cfg, a scripted UI bridge and the internal messages sent.
#pragma once

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbModeloRemoto.h"
#include "platform/orm/Database.h"
#include "platform/rest/Client.h"
#include "platform/rest/Server.h"
#include "platform/ui/scripted_bridge.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class ServicoMonitorTeste : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("dados")).toUtf8());
        AjustesTeste::DefinePastaTslCfg(tmp.path());
        AjustesTeste::LimpaCachesNomes();
        modelo.reset(CriaModeloDB());
        db = std::make_unique<orm::Database>(tmp.filePath(QStringLiteral("V2.db3")), *modelo);
        db->open();
        db->createMissingTables();
        rest::Server::Options o;
        o.bindAddress = QStringLiteral("127.0.0.1");
        o.port = 0;
        servidor = std::make_unique<rest::Server>(*db, o);
        ASSERT_TRUE(servidor->start());
        ASSERT_TRUE(servidor->setAccount(QStringLiteral("Admin"), QStringLiteral("senha-do-teste")));
        cliente = std::make_unique<rest::Client>(*modelo, QStringLiteral("127.0.0.1"), servidor->port());
        cliente->setCredentials(QStringLiteral("Admin"), QStringLiteral("senha-do-teste"));
        ASSERT_TRUE(cliente->connect());
        dm = std::make_unique<TModuloDadosRemoto>(*cliente);
        DefineModuloDados(dm.get());
        ui = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ui);
        raiz = tmp.filePath(QStringLiteral("Arquivos"));
        QDir().mkpath(raiz);
        DefineProvedorLocalizacaoArquivos([this] { return raiz; });
        DefineCanalEventos([this](const QString& Dica, const QString& Texto) {
            QMutexLocker trava(&travaEventos);
            eventos << Dica + QLatin1Char('|') + Texto;
            return true;
        });
    }
    void TearDown() override {
        DefineCanalEventos({});
        DefineProvedorLocalizacaoArquivos({});
        DefineModuloDados(nullptr);
        ui::setBridge(nullptr);
        AjustesTeste::DefinePastaTslCfg(QString());
        AjustesTeste::LimpaCachesNomes();
    }

    qint64 Linhas(const orm::TableDef& t, const QString& where = {}, const QVariantList& p = {}) {
        return db->count(t, where, p).value_or(-1);
    }

    void EscreveTslCfg(const QByteArray& Conteudo) {
        QFile f(tmp.filePath(QStringLiteral("tsl.cfg")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Conteudo);
    }

    static QByteArray LeBytes(const QString& Arquivo) {
        QFile f(Arquivo);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
    }

    QTemporaryDir tmp;
    std::unique_ptr<orm::Model> modelo;
    std::unique_ptr<orm::Database> db;
    std::unique_ptr<rest::Server> servidor;
    std::unique_ptr<rest::Client> cliente;
    std::unique_ptr<TModuloDadosRemoto> dm;
    std::shared_ptr<ui::ScriptedBridge> ui;
    QString raiz;
    QMutex travaEventos;
    QStringList eventos;
};
