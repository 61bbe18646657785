#include "common/untCores.h"

TCoresPermitidas::TCoresPermitidas()
    : Preto(71, 70, 75), Branco(255, 255, 255), Azul(85, 196, 207), AzulClaro(191, 229, 240),
      AzulEscuro(54, 81, 124), Verde(77, 183, 85), VerdeClaro(165, 207, 73), Amarelo(223, 173, 61),
      Vermelho(220, 85, 81) {}
