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

// Cores gravadas nas linhas (Cor das tarefas e afins) são números de cor do Windows: 0x00BBGGRR.
// 536870911 (0x1FFFFFFF) é "sem cor"; números negativos (cores do sistema) e acima de 0x00FFFFFF
// também não são uma cor.
inline constexpr int CorWindowsNenhuma = 536870911;

// A cor do número; Padrao quando o número não é uma cor.
QColor CorDoWindows(qint64 Cor, const QColor& Padrao = QColor());
// O número de uma cor (a transparência é ignorada); CorWindowsNenhuma para uma cor inválida.
int CorParaWindows(const QColor& Cor);
