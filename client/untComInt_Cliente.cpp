/*
 * Shows the messages of a TComIntCliente in a read-only log that stays on top of other windows,
 * with a button that calls ConectaManager and a double click that empties the log.
 */
#include "client/untComInt_Cliente.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmComInt_Cliente::TfrmComInt_Cliente(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Comunicador Interno"));
    resize(560, 360);
    mmo1 = new QPlainTextEdit(this);
    mmo1->setReadOnly(true);
    mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Beyond 10000 lines the oldest are dropped, so a long session does not grow without limit.
    mmo1->setMaximumBlockCount(10000);
    // Mouse events of a text editor arrive at its viewport, so a filter on mmo1 itself would miss
    // the double click.
    mmo1->viewport()->installEventFilter(this);
    btn1 = new QPushButton(QStringLiteral("Reconecta"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mmo1);
    layout->addWidget(btn1, 0, Qt::AlignRight);
    comInt_ = new TComIntCliente(this);
    connect(comInt_, &TComIntCliente::Registro, mmo1, &QPlainTextEdit::appendPlainText);
    connect(btn1, &QPushButton::clicked, comInt_, &TComIntCliente::ConectaManager);
}

bool TfrmComInt_Cliente::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mmo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        mmo1->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmComInt_Cliente::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}
