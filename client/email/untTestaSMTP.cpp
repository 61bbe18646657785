/*
 * Builds the SMTP test window and wires it to its TTestaSMTP object: the button starts the test
 * and each line that comes back by signal is appended to a log of limited length.
 */
#include "client/email/untTestaSMTP.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmTestaSMTP::TfrmTestaSMTP(QWidget* Dono) : QDialog(Dono), logica_(new TTestaSMTP(this)) {
    setObjectName(QStringLiteral("frmTestaSMTP"));
    setWindowTitle(QStringLiteral("Testar SMTP"));
    auto* v = new QVBoxLayout(this);
    ConnectButton = new QPushButton(QStringLiteral("Conectar"), this);
    ConnectButton->setObjectName(QStringLiteral("ConnectButton"));
    v->addWidget(ConnectButton, 0, Qt::AlignLeft);
    DisplayMemo = new QPlainTextEdit(this);
    DisplayMemo->setObjectName(QStringLiteral("DisplayMemo"));
    DisplayMemo->setReadOnly(true);
    DisplayMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // As linhas mais antigas saem: no máximo 201, a vista no fim.
    DisplayMemo->setMaximumBlockCount(TTestaSMTP::kMaxLinhasLog + 1);
    // Stretch 1 gives the log the extra height when the window grows, while the button row keeps
    // its own.
    v->addWidget(DisplayMemo, 1);
    resize(640, 420);

    connect(ConnectButton, &QPushButton::clicked, logica_, &TTestaSMTP::Conectar);
    connect(logica_, &TTestaSMTP::LinhaLog, DisplayMemo, &QPlainTextEdit::appendPlainText);
}
