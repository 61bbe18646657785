// untOcupado: o estado ocupado de uma janela enquanto a sua tela espera o servidor. O cursor de
// espera fica só sobre a janela (não sobre o programa): ela continua atendendo teclado e mouse,
// fecha, troca de bloco; o resultado do trabalho chega por sinal e é mostrado por MostraResultado.
#pragma once

#include "client/logic/untTrabalhos.h"

class QWidget;

// Liga o cursor de espera da Janela ao estado dos Trabalhos (enquanto os dois existirem).
void LigaOcupado(QWidget* Janela, TTrabalhos& Trabalhos);
