// Banco temporário (ModeloTest) alcançado de dois jeitos: pelas operações em processo, como no
// servidor, ou por um servidor HTTP de verdade em 127.0.0.1, como no monitor e no cliente.
#pragma once

#include "model/model_fixture.h"
#include "support/servico_teste.h"

#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbModeloRemoto.h"

#include <memory>
#include <ostream>
#include <string>

// Lets one test body run against the same temporary database directly or through HTTP, as the test
// parameter chooses. For the server case, SetUp starts a server over that database, connects a
// client and installs a remote data module built on it. TearDown clears the process-wide
// providers, pending entries and name caches, so that nothing leaks into the next test.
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
        // A fatal assertion only leaves the function it is in; this wrapper makes setup stop here
        // too.
        ASSERT_NO_FATAL_FAILURE(ModeloTest::SetUp());
        AjustesTeste::LimpaCachesNomes();
        if (GetParam() == Conexao::Servidor) {
            ASSERT_NO_FATAL_FAILURE(servicoteste::Inicia(servidor, *db, servicoteste::kSenha, /*threads*/ 4));
            cliente = servicoteste::NovoCliente(*modelo, servidor->port());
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
            // Scoped so that the lock is released before the cleanup below.
            QMutexLocker trava(&TravaGlobal());
            HistoricoEmailsPendentes().clear();
        }
        AjustesTeste::LimpaCachesNomes();
        ModeloTest::TearDown();
        // The client goes before its server is stopped.
        cliente.reset();
        if (servidor)
            servidor->stop();
    }

    bool EmProcesso() const { return GetParam() == Conexao::EmProcesso; }

    std::unique_ptr<rest::Server> servidor;
    std::unique_ptr<rest::Client> cliente;
    std::unique_ptr<TModuloDadosRemoto> remoto;
};
