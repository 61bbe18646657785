// untRelatorios_Originais: os relatórios que acompanham o servidor (o pacote Relatorios.orig que a
// compilação põe ao lado do programa e que o servidor importa uma vez na partida). Cada consulta é
// montada com o modelo do gerador de consultas, e assim abre e se edita no gerador como as outras.
#pragma once

#include "reports/logic/untConsulta.h"
#include "server/untRelatorios_Pacote.h"

#include <vector>

// A pasta dos relatórios que acompanham o servidor.
inline const QString PastaRelatoriosOriginais = QStringLiteral("Vexor Desk@");

std::vector<pacote_relatorios::TRelatorioPacote> RelatoriosOriginais(const TModeloDados& Modelo);
