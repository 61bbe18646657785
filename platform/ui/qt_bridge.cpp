/*
 * Shows message boxes, input boxes and the wait cursor of a Qt Widgets program. The public methods
 * pass the call to the fallback when no QApplication is usable; otherwise they wrap the work in a
 * lambda for onGuiThread(), which runs it at once or queues it and blocks until it is done. The
 * lambdas for the two boxes capture by reference, which holds only because the caller's frame
 * stays alive while it is blocked. The boxes take their parent from dialogParent() and are placed
 * by placeOnScreen() just before they run.
 */
#include "platform/ui/qt_bridge.h"

#include <QApplication>
#include <QCursor>
#include <QInputDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QThread>

#include <exception>
#include <map>

namespace ui {

namespace {

// The cast gives null both when there is no application object and when it is a plain
// QCoreApplication, so a console program takes the fallback path too.
bool widgetsAvailable() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           !QCoreApplication::closingDown();
}

// Runs `work` on the GUI thread and hands back its result (or its exception) to the caller.
template <typename Work> auto onGuiThread(Work work) -> decltype(work()) {
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call from the GUI thread to itself would deadlock, so the work runs
    // directly here and its exceptions propagate in the ordinary way.
    if (QThread::currentThread() == app->thread())
        return work();
    using Result = decltype(work());
    // Written on the GUI thread and read here only after the blocking call has returned, so it
    // needs no lock.
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(
            app,
            [&] {
                try {
                    work();
                } catch (...) {
                    // Exceptions must not pass through Qt's event loop, so this one is stored and
                    // thrown again on the calling thread.
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure)
            std::rethrow_exception(failure);
    } else {
        // The lambda assigns into this object, so a result type must be default constructible and
        // assignable.
        Result result{};
        QMetaObject::invokeMethod(
            app,
            [&] {
                try {
                    result = work();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure)
            std::rethrow_exception(failure);
        return result;
    }
}

// The mask isolates the icon bits, so button or topmost flags in the same number do not disturb
// the comparison.
QMessageBox::Icon iconFor(int flags) {
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The box owns the button it returns; the caller uses the pointer only while the box lives.
QAbstractButton* addButtonFor(QMessageBox& box, int answer) {
    switch (answer) {
    case IDOK:
        return box.addButton(QMessageBox::Ok);
    case IDCANCEL:
        return box.addButton(QMessageBox::Cancel);
    case IDABORT:
        return box.addButton(QMessageBox::Abort);
    case IDRETRY:
        return box.addButton(QMessageBox::Retry);
    case IDIGNORE:
        return box.addButton(QMessageBox::Ignore);
    case IDYES:
        return box.addButton(QMessageBox::Yes);
    case IDNO:
        return box.addButton(QMessageBox::No);
    // Qt has no standard button (and so no translation) for these two: the programs' own words.
    case IDTRYAGAIN:
        return box.addButton(QStringLiteral("&Tentar Novamente"), QMessageBox::AcceptRole);
    case IDCONTINUE:
        return box.addButton(QStringLiteral("&Continuar"), QMessageBox::AcceptRole);
    // An unknown answer still gets a button to press, and showMessage() returns the unknown code
    // itself for it, not IDOK.
    default:
        return box.addButton(QMessageBox::Ok);
    }
}

// The window a box belongs to: the active window, else the modal dialog that runs (a frameless
// dialog may not count as active), else none.
QWidget* dialogParent() {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return QApplication::activeModalWidget();
}

// A box is centred over the window it belongs to, or over the screen under the mouse when it has
// none (window managers put such boxes in a corner, and some ignore a frameless parent).
void placeOnScreen(QDialog& dialog) {
    // The dialog has not been shown yet, so it must take its final size first or the centre would
    // be worked out from a provisional one.
    dialog.adjustSize();
    QRect frame = dialog.frameGeometry();
    if (QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr) {
        frame.moveCenter(owner->frameGeometry().center());
    } else {
        // No screen is found when the mouse position lies outside them all; the primary screen
        // then serves, and without that either the dialog stays where it is.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        frame.moveCenter(screen->availableGeometry().center());
    }
    // For a top-level window move() positions the frame, hence the frame rectangle above. An owner
    // frame of 800x600 at (0,0) puts a 200x100 dialog at (300,250).
    dialog.move(frame.topLeft());
}

// Builds the box from the flags, runs it modally and translates the pressed button back into its
// ID code.
int showMessage(const QString& text, const QString& caption, int flags) {
    QMessageBox box(dialogParent());
    box.setWindowTitle(caption);
    // With Qt's automatic detection, a text that looks like HTML would be rendered as markup
    // instead of being shown as written.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(iconFor(flags));
    if (flags & (MB_TOPMOST | MB_SYSTEMMODAL))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);

    const int defaultAnswer = defaultButton(flags);
    const int escape = escapeAnswer(flags);
    // Keyed by pointer because clickedButton() returns a button, and the two buttons with their
    // own captions have no standard code to translate back.
    std::map<QAbstractButton*, int> answers;
    for (const int answer : buttonsFor(flags)) {
        QAbstractButton* button = addButtonFor(box, answer);
        answers[button] = answer;
        if (answer == defaultAnswer)
            box.setDefaultButton(qobject_cast<QPushButton*>(button));
        if (answer == escape)
            box.setEscapeButton(button);
    }
    placeOnScreen(box);
    box.exec();
    // The clicked button may not be in the map, for example null when none was pressed. The escape
    // answer then stands in, or the default answer when escape is 0.
    const auto chosen = answers.find(box.clickedButton());
    if (chosen != answers.end())
        return chosen->second;
    return escape != 0 ? escape : defaultAnswer;
}

std::optional<QString> showInputBox(const QString& caption, const QString& prompt,
                                    const QString& defaultValue, bool password) {
    QInputDialog dialog(dialogParent());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setTextValue(defaultValue);
    placeOnScreen(dialog);
    // Cancelling gives nullopt, while accepting an empty field gives an optional that holds an
    // empty string; callers can tell the two apart.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void applyBusyCursor(bool on) {
    if (on) {
        // Override cursors form a stack. Replacing the top one keeps repeated calls with true from
        // piling up entries.
        if (QGuiApplication::overrideCursor())
            QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        // Empties the whole stack, so a single call with false ends the busy state however many
        // were set, including override cursors set elsewhere in the program.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
}

} // namespace

// Keeps fallback_ non-null, which the methods below rely on when they use it without a check.
QtBridge::QtBridge(std::shared_ptr<LoggingBridge> fallback)
    : fallback_(fallback ? std::move(fallback) : std::make_shared<LoggingBridge>()) {}

int QtBridge::message(const QString& text, const QString& caption, int flags) {
    // This test must come before onGuiThread(), which uses the application pointer without
    // checking it.
    if (!widgetsAvailable())
        return fallback_->message(text, caption, flags);
    return onGuiThread([&] { return showMessage(text, caption, flags); });
}

void QtBridge::setBusyCursor(bool on) {
    if (!widgetsAvailable())
        return fallback_->setBusyCursor(on);
    onGuiThread([on] { applyBusyCursor(on); });
}

std::optional<QString> QtBridge::inputBox(const QString& caption, const QString& prompt,
                                          const QString& defaultValue, bool password) {
    if (!widgetsAvailable())
        return fallback_->inputBox(caption, prompt, defaultValue, password);
    return onGuiThread([&] { return showInputBox(caption, prompt, defaultValue, password); });
}

} // namespace ui
