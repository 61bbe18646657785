/*
 * Keeps one settings record for the whole process, built on first use, and creates the log folder
 * at startup.
 */
#include "server/untGlobais_Servidor.h"

#include "common/untFuncoesGerais.h"

#include <QDir>

const QString NomesTabelasProtegidas = QStringLiteral("<AuthUser><AuthGroup><Usuarios><GruposAcesso>");

TSQLConfigGlobal& ConfigGlobal() {
    static TSQLConfigGlobal config;
    return config;
}

void InicializaGlobais_Servidor() {
    QDir().mkpath(PathAppData() + QStringLiteral("Logs"));
}
