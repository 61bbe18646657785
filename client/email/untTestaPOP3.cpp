/*
 * Builds the POP3 test window and wires it to its TTestaPOP3 object. A click on the button starts
 * the test there, and the text that comes back by signal goes to the log or to the state label.
 */
#include "client/email/untTestaPOP3.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The logic object takes the dialog as its parent, so Qt destroys it with the window and no delete
// is needed.
TfrmTestaPOP3::TfrmTestaPOP3(QWidget* Dono) : QDialog(Dono), logica_(new TTestaPOP3(this)) {
    setObjectName(QStringLiteral("frmTestaPOP3"));
    setWindowTitle(QStringLiteral("Testar POP3"));
    auto* v = new QVBoxLayout(this);
    auto* topo = new QHBoxLayout;
    btnConnect = new QPushButton(QStringLiteral("Conectar"), this);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    topo->addWidget(btnConnect);
    topo->addWidget(InfoLabel, 1);
    v->addLayout(topo);
    DisplayMemo = new QPlainTextEdit(this);
    DisplayMemo->setObjectName(QStringLiteral("DisplayMemo"));
    DisplayMemo->setReadOnly(true);
    DisplayMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    v->addWidget(DisplayMemo, 1);
    resize(640, 420);

    connect(btnConnect, &QPushButton::clicked, logica_, &TTestaPOP3::Conectar);
    connect(logica_, &TTestaPOP3::LinhaLog, DisplayMemo, &QPlainTextEdit::appendPlainText);
    connect(logica_, &TTestaPOP3::RotuloMudou, InfoLabel, &QLabel::setText);
}
