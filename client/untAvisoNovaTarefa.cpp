/*
 * Builds the new-task notice from plain Qt widgets, leaving colours, size and lifetime to
 * PreparaAviso and placement to PoeAvisoNoCanto. A caller creates it with new, sets the
 * description and shows it; closing it deletes the object, so no pointer to it may be used
 * afterwards.
 */
#include "client/untAvisoNovaTarefa.h"

#include "client/untBase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TfrmAvisoNovaTarefa::TfrmAvisoNovaTarefa(const QColor& Fundo, QWidget* Dono)
    : QWidget(Dono, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    PreparaAviso(*this, QStringLiteral("frmAvisoNovaTarefa"), QStringLiteral("Nova tarefa"), Fundo);

    auto* linha = new QHBoxLayout(this);
    auto* imagem = new QLabel(this);
    imagem->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    imagem->setAlignment(Qt::AlignTop);
    linha->addWidget(imagem);
    auto* coluna = new QVBoxLayout;
    auto* titulo = new QLabel(QStringLiteral("Uma nova tarefa foi atribuida a você"), this);
    QFont f = titulo->font();
    f.setBold(true);
    titulo->setFont(f);
    coluna->addWidget(titulo);
    mmoDescricao = new QPlainTextEdit(this);
    mmoDescricao->setObjectName(QStringLiteral("mmoDescricao"));
    mmoDescricao->setReadOnly(true);
    mmoDescricao->setFrameShape(QFrame::NoFrame);
    mmoDescricao->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    coluna->addWidget(mmoDescricao, 1);
    linha->addLayout(coluna, 1);
    btnFechar = new QPushButton(QStringLiteral("Fechar"), this);
    btnFechar->setFlat(true);
    // The notice palette leaves the Button role alone, so the button takes its background from its
    // own style sheet.
    btnFechar->setAutoFillBackground(true);
    btnFechar->setStyleSheet(QStringLiteral("background-color: #AC5959; color: white; padding: 6px 14px;"));
    auto* botoes = new QVBoxLayout;
    botoes->addStretch(1);
    botoes->addWidget(btnFechar);
    linha->addLayout(botoes);
    // close() is enough to free the window and its children, because PreparaAviso set
    // WA_DeleteOnClose.
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);
}

QString TfrmAvisoNovaTarefa::Descricao() const {
    return mmoDescricao->toPlainText();
}

void TfrmAvisoNovaTarefa::SetaDescricao(const QString& Texto) {
    mmoDescricao->setPlainText(Texto);
}

void TfrmAvisoNovaTarefa::showEvent(QShowEvent* Evento) {
    // The corner is recomputed on every show event, including a restore by the window system, so
    // the notice follows the current work area.
    QWidget::showEvent(Evento);
    PoeAvisoNoCanto(*this);
}
