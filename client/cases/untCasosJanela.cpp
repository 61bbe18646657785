#include "client/cases/untCasosJanela.h"

#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

QPushButton* BotaoTela(QWidget* Dono, const QString& Texto, const char* Nome) {
    auto* b = new QPushButton(Texto, Dono);
    b->setObjectName(QString::fromLatin1(Nome));
    return b;
}

QLabel* Quadrado(QWidget* Dono, const QColor& Cor) {
    auto* q = new QLabel(Dono);
    q->setFixedSize(14, 14);
    q->setStyleSheet(QStringLiteral("background:%1;border:1px solid #555;").arg(Cor.name()));
    return q;
}

void MontaSeletorPeriodo(QWidget* Dono, QFormLayout* Form, const QString& Rotulo, QObject* Contexto,
                         TPeriodoTela& Datas, const std::function<void()>& Recarrega, QComboBox*& Periodo,
                         QDateEdit*& DataI, QDateEdit*& DataF) {
    Periodo = new QComboBox(Dono);
    Periodo->setObjectName(QStringLiteral("cbbPeriodo"));
    Periodo->addItems(ItensPeriodo());
    Form->addRow(Rotulo, Periodo);
    auto* datas = new QHBoxLayout;
    DataI = new QDateEdit(QDate::currentDate(), Dono);
    DataI->setObjectName(QStringLiteral("edtDataI"));
    DataF = new QDateEdit(QDate::currentDate(), Dono);
    DataF->setObjectName(QStringLiteral("edtDataF"));
    datas->addWidget(new QLabel(QStringLiteral("Data Inicial"), Dono));
    datas->addWidget(DataI);
    datas->addWidget(new QLabel(QStringLiteral("Data Final"), Dono));
    datas->addWidget(DataF);
    QDateEdit* i = DataI;
    QDateEdit* f = DataF;
    for (QDateEdit* e : {DataI, DataF}) {
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        e->setCalendarPopup(true);
        e->setMinimumWidth(125);
        QObject::connect(e, &QDateEdit::editingFinished, Contexto, [&Datas, i, f, Recarrega] {
            Datas.Inicio = i->date();
            Datas.Fim = f->date();
            Recarrega();
        });
    }
    Form->addRow(datas);
}

void AplicaPeriodo(TPeriodoTela& Datas, int Escolha, QDateEdit* DataI, QDateEdit* DataF) {
    DataI->setEnabled(DatasEditaveis(Escolha));
    DataF->setEnabled(DatasEditaveis(Escolha));
    Datas.Inicio = DataI->date();
    Datas.SetaPeriodo(Escolha, QDate::currentDate());
    DataI->setDate(Datas.Inicio);
    DataF->setDate(Datas.Fim);
}

void PoePeriodoNoDia(TPeriodoTela& Datas, const QDate& Dia, QComboBox* Periodo, QDateEdit* DataI,
                     QDateEdit* DataF, bool& Mudando) {
    Mudando = true;
    Periodo->setCurrentIndex(pPersonalizado);
    Mudando = false;
    DataI->setEnabled(true);
    DataF->setEnabled(true);
    DataI->setDate(Dia);
    DataF->setDate(Dia);
    Datas.Inicio = Datas.Fim = Dia;
}
