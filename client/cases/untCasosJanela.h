// untCasosJanela: o que as janelas das telas de casos dividem: o botão e o quadrado de cor das
// telas (o seletor de período está em untSeletorPeriodo).
#pragma once

#include "client/cases/logic/untCasosComum.h"

#include <QString>

#include <functional>

class QColor;
class QComboBox;
class QDate;
class QDateEdit;
class QFormLayout;
class QLabel;
class QObject;
class QPushButton;
class QWidget;

// Um botão da tela com o nome de objeto dado.
QPushButton* BotaoTela(QWidget* Dono, const QString& Texto, const char* Nome);
// O quadrado de 14 pixels na cor de um tipo de caso, ao lado da sua escolha.
QLabel* Quadrado(QWidget* Dono, const QColor& Cor);
