// Grava o pacote dos relatórios que acompanham o servidor (Relatorios.orig) no caminho dado.
#include "model/dbModelo.h"
#include "platform/orm/Database.h"
#include "server/untRelatorios_Originais.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "uso: gera_relatorios_orig <arquivo>\n");
        return 2;
    }
    // Model construction, report generation and the file write share one handler: a failure prints
    // its message and exits with 1, distinct from 2 for wrong usage.
    try {
        const std::unique_ptr<orm::Model> modelo(CriaModeloDB());
        const TModeloDados dados = TModeloDados::DoBanco(*modelo, orm::Database::protectedTables());
        // The path arrives in the system's local encoding, so it is decoded with fromLocal8Bit to
        // keep accented names intact.
        pacote_relatorios::GravaPacote(RelatoriosOriginais(dados), QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
