// untCores: a paleta de cores de exibição do cliente (blocos e contadores da janela principal).
#pragma once

#include <QColor>

// Nove cores, definidas pelo construtor e nunca mudadas.
class TCoresPermitidas {
public:
    TCoresPermitidas();

    const QColor Preto;
    const QColor Branco;
    const QColor Azul;
    const QColor AzulClaro;
    const QColor AzulEscuro;
    const QColor Verde;
    const QColor VerdeClaro;
    const QColor Amarelo;
    const QColor Vermelho;
};
