// Ambiente isolado para os testes de untFuncoesGerais: HOME, XDG_DATA_HOME e TMPDIR apontam para
// uma pasta temporária própria do teste (a lixeira, a pasta de dados e a pasta temporária ficam
// lá dentro), o tsl.cfg é lido de uma pasta própria e o nome do programa é fixo.
#pragma once

#include "common/untFuncoesGerais.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>
#include <optional>

class AmbienteIsolado : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(base_.isValid());
        for (const char* nome : {"HOME", "XDG_DATA_HOME", "TMPDIR"})
            salvo_[nome] = qEnvironmentVariableIsSet(nome) ? std::optional(qgetenv(nome)) : std::nullopt;
        home = criaPasta("home");
        dados = criaPasta("home/.local/share");
        temp = criaPasta("tmp");
        pastaCfg = criaPasta("exe");
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dados));
        qputenv("TMPDIR", QFile::encodeName(temp));
        DefineNomePrograma("VDesk_Teste");
        AjustesTeste::DefinePastaTslCfg(pastaCfg);
    }

    void TearDown() override {
        AjustesTeste::DefinePastaTslCfg({});
        AjustesTeste::DefineRelogio({});
        DefineProvedorLocalizacaoArquivos({});
        DefineNomePrograma({});
        ui::setBridge(nullptr);
        for (const auto& [nome, valor] : salvo_) {
            if (valor)
                qputenv(nome.c_str(), *valor);
            else
                qunsetenv(nome.c_str());
        }
    }

    QString criaPasta(const QString& relativa) {
        const QString caminho = base_.filePath(relativa);
        QDir().mkpath(caminho);
        return caminho;
    }

    static void gravaBytes(const QString& caminho, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(caminho).absolutePath());
        QFile arquivo(caminho);
        ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate));
        arquivo.write(bytes);
    }

    static QByteArray leBytes(const QString& caminho) {
        QFile arquivo(caminho);
        return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray();
    }

    QString home, dados, temp, pastaCfg;

private:
    QTemporaryDir base_;
    std::map<std::string, std::optional<QByteArray>> salvo_;
};
