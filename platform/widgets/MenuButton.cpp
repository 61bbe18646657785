#include "platform/widgets/MenuButton.h"

#include <QStyle>
#include <QStyleOptionToolButton>

namespace widgets {

MenuButton::MenuButton(QWidget* parent) : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

MenuButton::MenuButton(const QString& text, QWidget* parent) : MenuButton(parent) {
    setText(text);
}

QSize MenuButton::sizeHint() const {
    QSize size = QToolButton::sizeHint();
    // The arrow sits in the bottom right corner, over the centred text unless there is room.
    QStyleOptionToolButton option;
    initStyleOption(&option);
    size.rwidth() += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
    return size;
}

QSize MenuButton::minimumSizeHint() const {
    return sizeHint();
}

} // namespace widgets
