/*
 * Shows that a window is waiting, either by a busy cursor that follows the state of a TTrabalhos
 * or by a panel centred over the window. Mostra() records the request and starts a one-shot timer;
 * the panel appears only if the request still stands when the timer fires. Esconde() drops the
 * request, the timer and the cancel callback together, so the next wait starts fresh.
 */
#include "client/untOcupado.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

void LigaOcupado(QWidget* Janela, TTrabalhos& Trabalhos) {
    // Janela is the context object, so the connection ends with it and the lambda never touches a
    // destroyed window.
    QObject::connect(&Trabalhos, &TTrabalhos::OcupadoMudou, Janela, [Janela](bool Ocupado) {
        if (Ocupado)
            Janela->setCursor(Qt::BusyCursor);
        else
            Janela->unsetCursor();
    });
}

TPainelOcupado::TPainelOcupado(QWidget* Janela, int AtrasoMs) : QFrame(Janela) {
    setObjectName(QStringLiteral("pnlOcupado"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 12, 16, 12);
    lbTexto = new QLabel(this);
    lbTexto->setObjectName(QStringLiteral("lbOcupado"));
    lbTexto->setAlignment(Qt::AlignCenter);
    Barra = new QProgressBar(this);
    Barra->setRange(0, 0); // sem fim: o servidor não diz quanto falta
    Barra->setTextVisible(false);
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelarOcupado"));
    auto* linha = new QHBoxLayout;
    linha->addStretch(1);
    linha->addWidget(btnCancelar);
    linha->addStretch(1);
    v->addWidget(lbTexto);
    v->addWidget(Barra);
    v->addLayout(linha);
    connect(btnCancelar, &QPushButton::clicked, this, [this] {
        // Copied first because Esconde() empties cancela_. The panel is already hidden when the
        // callback runs, so the callback may call Mostra() again.
        const std::function<void()> cancela = cancela_;
        Esconde();
        if (cancela)
            cancela();
    });
    atraso_ = new QTimer(this);
    atraso_->setSingleShot(true);
    atraso_->setInterval(AtrasoMs);
    connect(atraso_, &QTimer::timeout, this, [this] {
        if (!pedido_)
            return;
        posiciona();
        show();
        raise();
    });
    Janela->installEventFilter(this);
    hide();
}

void TPainelOcupado::Mostra(const QString& Texto, std::function<void()> Cancela) {
    lbTexto->setText(Texto);
    cancela_ = std::move(Cancela);
    btnCancelar->setVisible(bool(cancela_));
    // A new text during a pending wait does not restart the delay: with 400 ms, calls at 0 and 300
    // still show the panel at 400, not 700.
    if (!pedido_) {
        pedido_ = true;
        atraso_->start();
    }
    if (isVisible())
        posiciona();
}

void TPainelOcupado::Esconde() {
    pedido_ = false;
    cancela_ = nullptr;
    atraso_->stop();
    hide();
}

bool TPainelOcupado::PodeCancelar() const {
    return pedido_ && bool(cancela_);
}

void TPainelOcupado::posiciona() {
    QWidget* janela = parentWidget();
    if (!janela)
        return;
    adjustSize();
    // The panel is at least 320 wide; in a window 800 wide, that width gives x = (800 - 320) / 2 =
    // 240.
    const QSize t(qMax(width(), 320), height());
    resize(t);
    move((janela->width() - t.width()) / 2, (janela->height() - t.height()) / 2);
}

bool TPainelOcupado::eventFilter(QObject* Objeto, QEvent* Evento) {
    if (Objeto == parentWidget() && Evento->type() == QEvent::Resize && isVisible())
        posiciona();
    return QFrame::eventFilter(Objeto, Evento);
}
