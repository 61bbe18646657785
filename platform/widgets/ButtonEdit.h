// A line edit with buttons inside its right edge (lookup, navigate, clear...). Each button is an
// action of the edit; clicking it, or pressing the click key (Alt+Down unless changed) for button
// 0, emits buttonClicked with the button's index. A read-only edit still clicks its buttons.
#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QLineEdit>
#include <QList>

class QAction;

namespace widgets {

class ButtonEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ButtonEdit(QWidget* parent = nullptr);

    // Adds a button at the right end; returns its index.
    int addButton(const QIcon& icon, const QString& toolTip = {});
    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    // nullptr for an index out of range.
    QAction* button(int index) const;
    void setButtonGlyph(int index, const QIcon& icon);
    // The key that clicks button 0 (empty: none).
    void setClickKey(const QKeySequence& key) { clickKey_ = key; }
    QKeySequence clickKey() const { return clickKey_; }
    // Emits buttonClicked(index) as a click would (nothing for an index out of range).
    void clickButton(int index);

Q_SIGNALS:
    void buttonClicked(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<QAction*> buttons_;
    QKeySequence clickKey_{Qt::ALT | Qt::Key_Down};
};

} // namespace widgets
