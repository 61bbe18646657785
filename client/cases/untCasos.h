// untCasos: as telas de casos no programa: o registro das telas 8 ("Todos os Tickets"), 17
// ("Atendimentos Telefônicos e Presenciais") e 18 ("Chats Online") e a janela de comentários de
// AdicionaComentario. As telas abrem as de outras partes do programa pela navegação da sessão
// (logic/untNavegacao).
#pragma once

#include "client/logic/untPrincipal_ClienteLogica.h"

void RegistraTelasCasos(TRegistroTelas& Registro, TSessaoCliente& Sessao);
