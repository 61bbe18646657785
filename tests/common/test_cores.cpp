// A paleta de cores do cliente.
#include "common/untCores.h"

#include <gtest/gtest.h>

#include <utility>

TEST(Cores, AsNoveCoresDaPaleta) {
    const TCoresPermitidas cores;
    const std::pair<QColor, const char*> casos[] = {
        {cores.Preto, "#47464b"},      {cores.Branco, "#ffffff"},     {cores.Azul, "#55c4cf"},
        {cores.AzulClaro, "#bfe5f0"},  {cores.AzulEscuro, "#36517c"}, {cores.Verde, "#4db755"},
        {cores.VerdeClaro, "#a5cf49"}, {cores.Amarelo, "#dfad3d"},    {cores.Vermelho, "#dc5551"},
    };
    for (const auto& [cor, esperado] : casos)
        EXPECT_EQ(cor.name(), QLatin1String(esperado));
}
