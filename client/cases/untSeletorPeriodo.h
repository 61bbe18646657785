// untSeletorPeriodo: o seletor de período das telas de casos: o combo das escolhas (ItensPeriodo)
// na linha do rótulo e, embaixo, as duas datas ("Data Inicial" e "Data Final", dd/MM/yyyy com
// calendário), editáveis só em "Personalizado". O seletor mantém as datas da lógica da tela
// (TPeriodoTela) iguais às que mostra e avisa (Mudou) quando a pessoa muda o período de um jeito
// que pede a lista de novo.
#pragma once

#include "client/cases/logic/untCasosComum.h"

#include <QWidget>

class QComboBox;
class QDateEdit;

class TSeletorPeriodo : public QWidget {
    Q_OBJECT
public:
    TSeletorPeriodo(TPeriodoTela& Datas, const QString& Rotulo, QWidget* Dono = nullptr);

    int Escolha() const;
    // Escolhe o período (as datas seguem a escolha), sem avisar.
    void SetaEscolha(int Periodo);
    // "Personalizado" com as duas datas, sem avisar.
    void SetaPeriodoLivre(const QDate& DataI, const QDate& DataF);
    // "Personalizado" de um dia só (o da última atualização de um protocolo), sem avisar.
    void PoeNoDia(const QDate& Dia);

    QComboBox* cbbPeriodo = nullptr;
    QDateEdit* edtDataI = nullptr;
    QDateEdit* edtDataF = nullptr;

Q_SIGNALS:
    // A pessoa escolheu um período fechado ou terminou de editar uma data: a lista deve ser lida
    // de novo com as datas da lógica (já atualizadas).
    void Mudou();

private:
    void aplica(int Periodo);

    TPeriodoTela& datas_;
    bool mudando_ = false;
};
