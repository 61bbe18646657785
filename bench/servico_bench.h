// O serviço HTTP dos benchmarks do cliente: o serviço e o cliente de servico_rest_bench.h, com o
// módulo de dados e a sessão das telas apontados para ele.
#pragma once

#include "servico_rest_bench.h"

#include "client/logic/untGlobais_Cliente.h"
#include "model/dbModelo.h"
#include "model/dbUsuarios.h"

#include <memory>

namespace bench {

class TServicoBench {
public:
    TServicoBench(orm::Database& db, const orm::Model& modelo) : servico_(db, modelo) {}
    TServicoBench(const TServicoBench&) = delete;
    TServicoBench& operator=(const TServicoBench&) = delete;

    // Sobe o serviço, conecta o cliente e define o módulo de dados e a sessão do usuário IDUsuario.
    // Falso (com a mensagem já escrita) se o serviço não subiu ou a conexão falhou.
    bool Inicia(qint64 IDUsuario, bool Administrador) {
        if (!servico_.Conecta())
            return false;
        dm_ = std::make_unique<TModuloDadosEmProcesso>(servico_.Cliente());
        DefineModuloDados(dm_.get());
        Sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        Sessao.UsuarioAtivo->ID = IDUsuario;
        Sessao.UsuarioAtivo->Administrador = Administrador;
        return true;
    }

    rest::Client& Cliente() { return servico_.Cliente(); }
    rest::Server& Servidor() { return servico_.Servidor(); }

private:
    TServicoRest servico_;
    std::unique_ptr<TModuloDadosEmProcesso> dm_;

public:
    // Declarada por último: sai antes do módulo de dados e do cliente.
    TSessaoCliente Sessao;
};

} // namespace bench
