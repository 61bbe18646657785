// O serviço HTTP dos benchmarks: um rest::Server em 127.0.0.1 sobre a base aberta e um cliente
// conectado como "Admin" (senha "bench").
#pragma once

#include "platform/rest/Client.h"
#include "platform/rest/Server.h"

#include <cstdio>
#include <memory>

namespace bench {

class TServicoRest {
public:
    TServicoRest(orm::Database& db, const orm::Model& modelo) : modelo_(modelo), servidor_(db, Opcoes()) {}
    TServicoRest(const TServicoRest&) = delete;
    TServicoRest& operator=(const TServicoRest&) = delete;

    // Sobe o serviço e conecta o cliente; falso (com a mensagem já escrita) quando algo falhou.
    bool Conecta() {
        if (!servidor_.start() || !servidor_.setAccount(QStringLiteral("Admin"), QStringLiteral("bench"))) {
            std::fprintf(stderr, "the service did not start\n");
            return false;
        }
        cliente_ = std::make_unique<rest::Client>(modelo_, QStringLiteral("127.0.0.1"), servidor_.port());
        cliente_->setCredentials(QStringLiteral("Admin"), QStringLiteral("bench"));
        if (!cliente_->connect()) {
            std::fprintf(stderr, "log-on failed\n");
            return false;
        }
        return true;
    }

    rest::Client& Cliente() { return *cliente_; }
    rest::Server& Servidor() { return servidor_; }

private:
    static rest::Server::Options Opcoes() {
        rest::Server::Options o;
        o.bindAddress = QStringLiteral("127.0.0.1");
        o.port = 0;
        return o;
    }

    const orm::Model& modelo_;
    rest::Server servidor_;
    std::unique_ptr<rest::Client> cliente_;
};

} // namespace bench
