/*
 * Keeps the buttons as actions in the order they were added; a triggered action, clickButton() and
 * the click key all end in buttonClicked() with the position in that list. Buttons are only ever
 * appended, so an index stays valid.
 */
#include "platform/widgets/ButtonEdit.h"

#include <QAction>
#include <QKeyEvent>

namespace widgets {

ButtonEdit::ButtonEdit(QWidget* parent) : QLineEdit(parent) {}

int ButtonEdit::addButton(const QIcon& icon, const QString& toolTip) {
    QAction* action = addAction(icon, QLineEdit::TrailingPosition);
    action->setToolTip(toolTip);
    const int index = static_cast<int>(buttons_.size());
    buttons_.append(action);
    connect(action, &QAction::triggered, this, [this, index] { Q_EMIT buttonClicked(index); });
    return index;
}

QAction* ButtonEdit::button(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_.at(index) : nullptr;
}

void ButtonEdit::setButtonGlyph(int index, const QIcon& icon) {
    if (QAction* a = button(index))
        a->setIcon(icon);
}

void ButtonEdit::clickButton(int index) {
    if (button(index))
        Q_EMIT buttonClicked(index);
}

void ButtonEdit::keyPressEvent(QKeyEvent* event) {
    // With no click key or no buttons, the key goes on to the line edit as usual.
    if (!clickKey_.isEmpty() && !buttons_.isEmpty() && QKeySequence(event->keyCombination()) == clickKey_) {
        // Marks the key as handled so that it does not travel on to the parent widget.
        event->accept();
        clickButton(0);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace widgets
