// untTrabalhos: os trabalhos das telas do cliente vão pelo mecanismo único (common/untTrabalhos),
// com a sessão como ambiente (a conexão da sessão é o módulo de dados dos trabalhos).
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "common/untTrabalhos.h"
