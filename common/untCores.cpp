/*
 * Holds the palette's values and converts between QColor and 0x00BBGGRR numbers.
 */
#include "common/untCores.h"

TCoresPermitidas::TCoresPermitidas()
    : Preto(71, 70, 75), Branco(255, 255, 255), Azul(85, 196, 207), AzulClaro(191, 229, 240),
      AzulEscuro(54, 81, 124), Verde(77, 183, 85), VerdeClaro(165, 207, 73), Amarelo(223, 173, 61),
      Vermelho(220, 85, 81) {}

QColor CorDoWindows(qint64 Cor, const QColor& Padrao) {
    if (Cor < 0 || Cor > 0x00FFFFFF)
        return Padrao;
    // Red is the lowest byte: 0x00CFC455 gives red 85, green 196 and blue 207, the same colour as
    // Azul.
    return QColor(int(Cor & 0xFF), int((Cor >> 8) & 0xFF), int((Cor >> 16) & 0xFF));
}

int CorParaWindows(const QColor& Cor) {
    if (!Cor.isValid())
        return CorWindowsNenhuma;
    return Cor.red() | (Cor.green() << 8) | (Cor.blue() << 16);
}
