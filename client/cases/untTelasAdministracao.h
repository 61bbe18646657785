// untTelasAdministracao: registra as telas de administração (configurações, caixas, usuários e
// grupos de acesso) no registro das telas da janela principal, para que os blocos as abram.
#pragma once

#include "client/logic/untPrincipal_ClienteLogica.h"

#include <functional>

// AplicaConfiguracoes: depois de gravar as configurações, a janela principal aplica efeito,
// duração e skin do usuário.
void RegistraTelasAdministracao(TRegistroTelas& Registro, TSessaoCliente& Sessao,
                                std::function<void()> AplicaConfiguracoes);
