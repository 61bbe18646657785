// untCasosJanela: o que as janelas das telas de casos dividem: o botão e o quadrado de cor das
// telas, a grade das linhas, o seletor de período com os seus campos, os trabalhos da tela e o
// aviso de uma carga que falhou (o seletor de período está em untSeletorPeriodo).
#pragma once

#include "client/cases/logic/untCasosComum.h"
#include "client/logic/untTrabalhos.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <utility>

class QAbstractItemModel;
class QColor;
class QComboBox;
class QDate;
class QDateEdit;
class QFormLayout;
class QLabel;
class QObject;
class QPushButton;
class QTreeView;
class QWidget;
class TSeletorPeriodo;

// Um botão da tela com o nome de objeto dado.
QPushButton* BotaoTela(QWidget* Dono, const QString& Texto, const char* Nome);
// O quadrado de 14 pixels na cor de um tipo de caso, ao lado da sua escolha.
QLabel* Quadrado(QWidget* Dono, const QColor& Cor);
// A grade só de leitura das linhas de uma tela sobre o modelo da lógica: sem raiz, linhas da mesma
// altura, cores alternadas; Larguras: (coluna, largura).
QTreeView* GradeCasos(QWidget* Dono, QAbstractItemModel* Modelo,
                      std::initializer_list<std::pair<int, int>> Larguras);
// O seletor "Período" da tela sobre as datas da lógica, com os seus campos nos ponteiros da janela.
TSeletorPeriodo* SeletorDaTela(TPeriodoTela& Datas, QWidget* Dono, QComboBox*& Periodo, QDateEdit*& DataI,
                               QDateEdit*& DataF);
// Os trabalhos da tela: da sessão, filhos da janela, com o texto das falhas sem assunto; a janela
// mostra a espera enquanto eles correm.
TTrabalhos* TrabalhosDaTela(TSessaoCliente& Sessao, QWidget* Janela, const QString& Oque);
// A falha da carga da lista da tela, como aviso (sem texto, nada: a carga não foi pedida). Falso
// quando a carga falhou.
bool MostraCarga(const TResultado& Resultado);
