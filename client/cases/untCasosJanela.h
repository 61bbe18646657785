// untCasosJanela: o que as janelas das telas de casos dividem: o botão e o quadrado de cor das
// telas e o seletor de período (o combo e as duas datas) ligado às datas da lógica.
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

// O seletor de período: o combo (os itens de ItensPeriodo) na linha Rotulo do formulário e as duas
// datas ("Data Inicial" e "Data Final", dd/MM/yyyy com calendário) na linha de baixo. Ao fim da
// edição de uma data, as datas da lógica passam a ser as dos editores e Recarrega é chamado.
void MontaSeletorPeriodo(QWidget* Dono, QFormLayout* Form, const QString& Rotulo, QObject* Contexto,
                         TPeriodoTela& Datas, const std::function<void()>& Recarrega, QComboBox*& Periodo,
                         QDateEdit*& DataI, QDateEdit*& DataF);

// A escolha do período nos editores: só "Personalizado" deixa editar as datas; as datas da lógica
// seguem a escolha (o início atual vem do editor) e os editores mostram o resultado.
void AplicaPeriodo(TPeriodoTela& Datas, int Escolha, QDateEdit* DataI, QDateEdit* DataF);

// O período personalizado de um dia só (o da última atualização de um protocolo): o combo muda
// com Mudando ligado, os editores ficam livres e mostram o dia, e a lógica fica com ele.
void PoePeriodoNoDia(TPeriodoTela& Datas, const QDate& Dia, QComboBox* Periodo, QDateEdit* DataI,
                     QDateEdit* DataF, bool& Mudando);
