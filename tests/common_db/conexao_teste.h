// Banco temporário (ModeloTest) alcançado de dois jeitos: pelas operações em processo, como no
// servidor, ou por um servidor HTTP de verdade em 127.0.0.1, como no monitor e no cliente.
#pragma once

#include "model/model_fixture.h"

#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbModeloRemoto.h"
#include "platform/rest/Client.h"
#include "platform/rest/Server.h"

#include <memory>
#include <ostream>
#include <string>

enum class Conexao { EmProcesso, Servidor };

inline void PrintTo(Conexao c, std::ostream* os) {
    *os << (c == Conexao::EmProcesso ? "EmProcesso" : "Servidor");
}

inline std::string NomeConexao(const ::testing::TestParamInfo<Conexao>& info) {
    return info.param == Conexao::EmProcesso ? "EmProcesso" : "Servidor";
}

class ConexaoTest : public ModeloTest, public ::testing::WithParamInterface<Conexao> {
protected:
    void SetUp() override {
        ModeloTest::SetUp();
        AjustesTeste::LimpaCachesNomes();
        if (GetParam() == Conexao::Servidor) {
            rest::Server::Options o;
            o.bindAddress = QStringLiteral("127.0.0.1");
            o.port = 0;
            o.threads = 4;
            servidor = std::make_unique<rest::Server>(*db, o);
            ASSERT_TRUE(servidor->start());
            ASSERT_TRUE(servidor->setAccount(QStringLiteral("Admin"), QStringLiteral("senha-do-teste")));
            cliente = std::make_unique<rest::Client>(*modelo, QStringLiteral("127.0.0.1"), servidor->port());
            cliente->setCredentials(QStringLiteral("Admin"), QStringLiteral("senha-do-teste"));
            ASSERT_TRUE(cliente->connect());
            remoto = std::make_unique<TModuloDadosRemoto>(*cliente);
            DefineModuloDados(remoto.get());
        }
    }

    void TearDown() override {
        DefineProvedorAtor({});
        DefineDialogoComentario({});
        DefineDicionarioCompleto({});
        {
            QMutexLocker trava(&TravaGlobal());
            HistoricoEmailsPendentes().clear();
        }
        AjustesTeste::LimpaCachesNomes();
        ModeloTest::TearDown();
        cliente.reset();
        if (servidor)
            servidor->stop();
    }

    bool EmProcesso() const { return GetParam() == Conexao::EmProcesso; }

    std::unique_ptr<rest::Server> servidor;
    std::unique_ptr<rest::Client> cliente;
    std::unique_ptr<TModuloDadosRemoto> remoto;
};
