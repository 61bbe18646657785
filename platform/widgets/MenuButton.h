// A text button that opens its menu on a click (an instant-popup tool button) and always shows its
// whole text: its size hint leaves room for the menu arrow the style draws in its corner, and a
// layout never makes it narrower than that (a plain tool button gives way first when a row is
// tight, and its text is cut).
#pragma once

#include <QToolButton>

namespace widgets {

class MenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit MenuButton(QWidget* parent = nullptr);
    MenuButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace widgets
