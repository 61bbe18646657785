/*
 * Builds a column of buttons, one for each component type that can be placed on a report. A plain
 * click emits componenteEscolhido with the type, while a press followed by enough movement starts
 * a drag carrying the type's layout name. The buttons are created in the order of tipos(), and
 * botao() relies on that order to find a button by its type.
 */
#include "reports/designer/untDesignerPaleta.h"

#include "reports/designer/untDesignerCanvas.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

using report::ComponentType;

namespace {

// Um botão da paleta que também se deixa arrastar até o canvas.
class TBotaoPaleta : public QToolButton {
public:
    TBotaoPaleta(ComponentType Tipo, QWidget* parent) : QToolButton(parent), tipo_(Tipo) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            inicio_ = event->position().toPoint();
        QToolButton::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Move events carry no button of their own, so the held ones are read from buttons().
        // Below the system's drag distance the movement still counts as part of a click.
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - inicio_).manhattanLength() < QApplication::startDragDistance()) {
            QToolButton::mouseMoveEvent(event);
            return;
        }
        // The drag takes over the mouse, so the button would not see the release. Raising it here
        // keeps it from staying pressed.
        setDown(false);
        auto* dados = new QMimeData;
        dados->setData(QLatin1String(TDesignerCanvas::MimeComponente),
                       report::componentTypeName(tipo_).toUtf8());
        // QDrag takes ownership of the mime data, and Qt disposes of the QDrag itself. exec
        // returns only when the drag has ended.
        auto* arrasto = new QDrag(this);
        arrasto->setMimeData(dados);
        arrasto->exec(Qt::CopyAction);
    }

private:
    ComponentType tipo_;
    QPoint inicio_;
};

} // namespace

// The order is also the order of botoes_, filled by the constructor.
QList<ComponentType> TDesignerPaleta::tipos() {
    return {ComponentType::Label,    ComponentType::DataText,       ComponentType::Memo,
            ComponentType::DataMemo, ComponentType::Line,           ComponentType::Shape,
            ComponentType::Image,    ComponentType::SystemVariable, ComponentType::Calc,
            ComponentType::SubReport};
}

QString TDesignerPaleta::nomeDoTipo(ComponentType Tipo) {
    switch (Tipo) {
    case ComponentType::Label:
        return QStringLiteral("Rótulo");
    case ComponentType::DataText:
        return QStringLiteral("Texto de dados");
    case ComponentType::Memo:
        return QStringLiteral("Memo");
    case ComponentType::DataMemo:
        return QStringLiteral("Memo de dados");
    case ComponentType::Line:
        return QStringLiteral("Linha");
    case ComponentType::Shape:
        return QStringLiteral("Forma");
    case ComponentType::Image:
        return QStringLiteral("Imagem");
    case ComponentType::SystemVariable:
        return QStringLiteral("Variável do sistema");
    case ComponentType::Calc:
        return QStringLiteral("Valor calculado");
    case ComponentType::SubReport:
        return QStringLiteral("Sub-relatório");
    }
    return QString();
}

TDesignerPaleta::TDesignerPaleta(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    for (ComponentType t : tipos()) {
        auto* b = new TBotaoPaleta(t, this);
        b->setText(nomeDoTipo(t));
        b->setToolTip(QStringLiteral("Clique e depois clique numa banda, ou arraste até a banda"));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setObjectName(QStringLiteral("btn") + report::componentTypeName(t));
        // The type is captured by value, because the loop variable is gone when the click comes.
        connect(b, &QToolButton::clicked, this, [this, t] { Q_EMIT componenteEscolhido(t); });
        layout->addWidget(b);
        botoes_ << b;
    }
    layout->addStretch(1);
}

// Gives nullptr for a type that is not in the palette.
QToolButton* TDesignerPaleta::botao(ComponentType Tipo) const {
    const int i = tipos().indexOf(Tipo);
    return i < 0 ? nullptr : botoes_.value(i);
}
