// Bridge for Qt Widgets programs: QMessageBox, QInputDialog and the application override cursor.
// A call from another thread is carried to the GUI thread and waits there for the answer, so the
// GUI thread must not be waiting for the calling thread at that moment. Without a QApplication
// (or while it is being destroyed) every call goes to the fallback LoggingBridge.
#pragma once

#include "platform/ui/bridge.h"
#include "platform/ui/logging_bridge.h"

#include <memory>

namespace ui {

class QtBridge : public Bridge {
public:
    // `fallback` answers when there is no QApplication; nullptr means a LoggingBridge to qWarning.
    explicit QtBridge(std::shared_ptr<LoggingBridge> fallback = nullptr);

    int message(const QString& text, const QString& caption, int flags) override;
    void setBusyCursor(bool on) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& defaultValue, bool password) override;

private:
    std::shared_ptr<LoggingBridge> fallback_;
};

} // namespace ui
