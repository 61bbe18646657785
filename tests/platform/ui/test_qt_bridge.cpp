// The Qt bridge shows its dialogs on the GUI thread, also when asked from a worker thread, and
// hands the answer back to the thread that asked.
#include "platform/ui/qt_bridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

using namespace ui;

namespace {

// Polls the GUI thread's event loop (also the nested loop of a modal dialog) for a visible
// top-level widget of type T and hands it to `act` once.
template <typename T> class DialogDriver {
public:
    // Polling starts on construction, so a driver is made on the GUI thread before the call that
    // opens the dialog. That call blocks, and the ticks then come from the dialog's nested loop.
    // The slot captures `this`, so the driver must stay where it is while the timer runs.
    explicit DialogDriver(std::function<void(T*)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // A dialog can already be a top-level widget before it is shown, so hidden ones
                // are passed over and looked at again on the next tick.
                if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible()) {
                    // Stopped before `act_` runs, because the action may turn the event loop
                    // itself and another tick would then act on the same dialog twice.
                    timer_.stop();
                    seenOnGuiThread = QThread::currentThread() == qApp->thread();
                    act_(dialog);
                    return;
                }
            }
        });
        timer_.start(5);
    }

    // Stays false until a dialog is found, so a test that expects true also fails when no dialog
    // came up.
    bool seenOnGuiThread = false;

private:
    std::function<void(T*)> act_;
    QTimer timer_;
};

// Runs `work` on a worker thread while the GUI thread keeps its event loop turning.
void runOnWorker(const std::function<void()>& work) {
    // Written by the worker and read by the GUI thread, hence atomic.
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
    });
    // qWaitFor keeps handling events between its checks, for up to 20 seconds. Joining straight
    // away would block the GUI thread, and a dialog the worker asks for could never run there.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 20000);
    // The join comes before the assertion, since ASSERT_TRUE returns on failure and destroying a
    // thread that is still joinable ends the process. It also makes what `work` wrote visible to
    // the caller.
    worker.join();
    ASSERT_TRUE(finished);
}

TEST(QtBridge, MessageFromWorkerThreadRunsOnGuiThreadWithTheFlagsButtons) {
    QtBridge bridge;
    // Starts as a value the test doesn't expect, so the later check for Question can't pass by
    // default.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    QMessageBox::StandardButtons buttons;
    QAbstractButton* defaultButton = nullptr;
    QAbstractButton* noButton = nullptr;
    DialogDriver<QMessageBox> driver([&](QMessageBox* box) {
        icon = box->icon();
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        defaultButton = box->defaultButton();
        noButton = box->button(QMessageBox::No);
        // The click finishes the box, so it comes last, after everything the test wants to know
        // has been copied out.
        box->button(QMessageBox::Yes)->click();
    });

    int answer = 0;
    Qt::HANDLE askingThread = nullptr;
    runOnWorker([&] {
        askingThread = QThread::currentThreadId();
        answer =
            bridge.message("Apagar <b>tudo</b>?", "Confirme", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    });

    EXPECT_NE(askingThread, static_cast<Qt::HANDLE>(QThread::currentThreadId()));
    EXPECT_TRUE(driver.seenOnGuiThread);
    EXPECT_EQ(answer, IDYES);
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(title, "Confirme");
    EXPECT_EQ(text, "Apagar <b>tudo</b>?");
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    // The box may be gone by now: the two pointers are only compared, never followed.
    // MB_DEFBUTTON2 means the second button, which is No in a Yes/No box.
    EXPECT_EQ(defaultButton, noButton);
}

TEST(QtBridge, ClosingAnOkCancelBoxAnswersCancel) {
    QtBridge bridge;
    // Escape presses the box's escape button, which Qt takes to be Cancel when there is one.
    DialogDriver<QMessageBox> driver([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    // Asked directly on the GUI thread, without runOnWorker: the driver's timer ticks inside the
    // modal loop that this call runs.
    EXPECT_EQ(bridge.message("Continuar?", "Aviso", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
    EXPECT_TRUE(driver.seenOnGuiThread);
}

TEST(QtBridge, InputBoxFromWorkerThreadReturnsTheTypedTextOrNothing) {
    QtBridge bridge;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString shownDefault;
    {
        DialogDriver<QInputDialog> driver([&](QInputDialog* dialog) {
            echo = dialog->textEchoMode();
            // Read before setTextValue replaces it: "velha" is the default passed in, "nova" the
            // text that must come back.
            shownDefault = dialog->textValue();
            dialog->setTextValue("nova");
            dialog->accept();
        });
        std::optional<QString> typed;
        runOnWorker([&] { typed = bridge.inputBox("Senha", "Digite a senha:", "velha", true); });
        EXPECT_TRUE(driver.seenOnGuiThread);
        EXPECT_EQ(typed, QString("nova"));
        EXPECT_EQ(echo, QLineEdit::Password);
        EXPECT_EQ(shownDefault, "velha");
    }
    {
        DialogDriver<QInputDialog> driver([](QInputDialog* dialog) { dialog->reject(); });
        // Starts with a text, so nullopt at the end can only be the answer of the rejected dialog
        // and not the variable's initial state.
        std::optional<QString> typed = QString("x");
        runOnWorker([&] { typed = bridge.inputBox("Nome", "Digite:", "", false); });
        EXPECT_EQ(typed, std::nullopt);
    }
}

TEST(QtBridge, BusyCursorFromWorkerThreadAndOffClearsEveryLevel) {
    QtBridge bridge;
    runOnWorker([&] {
        bridge.setBusyCursor(true);
        bridge.setBusyCursor(true);
    });
    // overrideCursor() is null when no override is set, and the next line follows the pointer, so
    // this must be an ASSERT.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // Qt keeps override cursors on a stack and restoring takes off one level. Two calls with true
    // came before, so this single false has to undo both for the cursor to be null.
    bridge.setBusyCursor(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
