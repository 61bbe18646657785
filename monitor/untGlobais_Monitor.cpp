/*
 * Holds state shared across the monitor and creates its log folder.
 */
#include "monitor/untGlobais_Monitor.h"

#include "common/untFuncoesGerais.h"

#include <QDir>

qint64 IDCategoriaListaNegra = 0;

TSQLConfigGlobal& ConfigGlobal() {
    // Built on first call; callers share this instance.
    static TSQLConfigGlobal config;
    return config;
}

void IniciaGlobaisMonitor() {
    QDir().mkpath(PathAppData() + QStringLiteral("Logs"));
}
