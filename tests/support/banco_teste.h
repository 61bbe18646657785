// O que quase todo teste sobre registros monta primeiro: uma pasta temporária que também é a pasta
// de dados (XDG_DATA_HOME), um banco temporário com o modelo inteiro e uma ponte de interface
// roteirizada. Cada área põe por cima o módulo de dados que usa (em processo ou pelo serviço).
#pragma once

#include "model/dbModelo.h"
#include "platform/orm/Database.h"
#include "platform/ui/scripted_bridge.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

class BancoTeste : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("dados")).toUtf8());
        modelo.reset(CriaModeloDB());
        db = std::make_unique<orm::Database>(tmp.filePath(QStringLiteral("V2.db3")), *modelo);
        db->open();
        db->createMissingTables();
        ui = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ui);
    }
    void TearDown() override { ui::setBridge(nullptr); }

    // Linhas da tabela, lidas direto no banco (-1: a contagem falhou).
    qint64 Linhas(const orm::TableDef& t, const QString& where = {}, const QVariantList& p = {}) {
        return db->count(t, where, p).value_or(-1);
    }

    QTemporaryDir tmp;
    std::unique_ptr<orm::Model> modelo;
    std::unique_ptr<orm::Database> db;
    std::shared_ptr<ui::ScriptedBridge> ui;
};
