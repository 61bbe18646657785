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
