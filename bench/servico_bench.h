// O serviço HTTP dos benchmarks do cliente: um rest::Server sobre a base aberta, um cliente conectado
// como "Admin" e o módulo de dados e a sessão das telas apontados para ele.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "model/dbModelo.h"
#include "model/dbUsuarios.h"
#include "platform/rest/Client.h"
#include "platform/rest/Server.h"

#include <cstdio>
#include <memory>

namespace bench {

class TServicoBench {
public:
    TServicoBench(orm::Database& db, const orm::Model& modelo) : modelo_(modelo), servidor_(db, Opcoes()) {}
    TServicoBench(const TServicoBench&) = delete;
    TServicoBench& operator=(const TServicoBench&) = delete;

    // Sobe o serviço, conecta o cliente e define o módulo de dados e a sessão do usuário IDUsuario.
    // Falso (com a mensagem já escrita) se o serviço não subiu ou a conexão falhou.
    bool Inicia(qint64 IDUsuario, bool Administrador) {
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
        dm_ = std::make_unique<TModuloDadosEmProcesso>(*cliente_);
        DefineModuloDados(dm_.get());
        Sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        Sessao.UsuarioAtivo->ID = IDUsuario;
        Sessao.UsuarioAtivo->Administrador = Administrador;
        return true;
    }

    rest::Client& Cliente() { return *cliente_; }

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
    std::unique_ptr<TModuloDadosEmProcesso> dm_;

public:
    // Declarada por último: sai antes do módulo de dados e do cliente.
    TSessaoCliente Sessao;
};

} // namespace bench
