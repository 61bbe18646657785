// A base de dados dos benchmarks: o modelo do servidor e a base aberta sobre um arquivo, com as
// tabelas que faltam criadas e, quando pedido, os índices do servidor (como na sua partida).
#pragma once

#include "model/dbModelo.h"
#include "platform/orm/Database.h"

#include <QString>

#include <memory>

namespace bench {

enum TIndicesBench { SemIndices, ComIndices };

struct TBaseBench {
    TBaseBench(const QString& Arquivo, TIndicesBench Indices)
        : Modelo(CriaModeloDB()), Banco(Arquivo, *Modelo) {
        Banco.open();
        Banco.createMissingTables();
        if (Indices == ComIndices)
            CriaIndices(Banco);
    }
    TBaseBench(const TBaseBench&) = delete;
    TBaseBench& operator=(const TBaseBench&) = delete;

    std::unique_ptr<orm::Model> Modelo;
    // Declarada depois do modelo: fecha antes que ele saia.
    orm::Database Banco;
};

} // namespace bench
