#pragma once
// What the whole monitor shares for its run: the installation's settings row and the category
// that black-listed mail gets.
#include "model/dbConfigGlobal.h"

#include <QtGlobal>

// The settings row loaded at start (empty fields until then).
TSQLConfigGlobal& ConfigGlobal();
// Creates the folder of the monitor's logs (at start, before the data module).
void IniciaGlobaisMonitor();

// ID of the category "Lista Negra" (set at start by GaranteCategoriaListaNegra; 0 until then).
extern qint64 IDCategoriaListaNegra;
