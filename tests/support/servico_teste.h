// O serviço REST do projeto numa porta livre de 127.0.0.1 sobre o banco do teste, com a conta com
// que os testes entram, e os clientes dele.
#pragma once

#include "platform/orm/Database.h"
#include "platform/rest/Client.h"
#include "platform/rest/Server.h"

#include <gtest/gtest.h>

#include <memory>

namespace servicoteste {

inline const QString kUsuario = QStringLiteral("Admin");
inline const QString kSenha = QStringLiteral("senha-do-teste");

// Inicia o serviço sobre db com a conta kUsuario/senha; threads 0 fica com o padrão do serviço.
// Falha fatal quando não inicia (chame dentro de ASSERT_NO_FATAL_FAILURE).
inline void Inicia(std::unique_ptr<rest::Server>& servidor, orm::Database& db, const QString& senha = kSenha,
                   int threads = 0) {
    rest::Server::Options o;
    o.bindAddress = QStringLiteral("127.0.0.1");
    o.port = 0;
    if (threads > 0)
        o.threads = threads;
    servidor = std::make_unique<rest::Server>(db, o);
    ASSERT_TRUE(servidor->start());
    ASSERT_TRUE(servidor->setAccount(kUsuario, senha));
}

// Um cliente com a conta do teste para a porta dada de 127.0.0.1, ainda não conectado.
inline std::unique_ptr<rest::Client> NovoCliente(const orm::Model& modelo, quint16 porta,
                                                 const QString& senha = kSenha) {
    auto c = std::make_unique<rest::Client>(modelo, QStringLiteral("127.0.0.1"), porta);
    c->setCredentials(kUsuario, senha);
    return c;
}

} // namespace servicoteste
