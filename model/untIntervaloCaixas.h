// untIntervaloCaixas: de quanto em quanto tempo o monitor busca os e-mails de uma caixa. O monitor
// agenda por ele e o cadastro de caixas o mostra.
#pragma once

#include <QtGlobal>

// O monitor busca uma caixa de novo este tanto depois da última atividade POP3 dela (e já ao
// começar e quando a caixa é salva).
constexpr quint32 IntervaloPOP3Ms = 30000;
