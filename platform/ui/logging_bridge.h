// Bridge for programs with no one to ask (services, headless runs): every message goes to a sink
// and is answered with its default button; the input box answers "cancelled"; the cursor is
// ignored.
#pragma once

#include "platform/ui/bridge.h"

#include <QString>

#include <functional>
#include <mutex>

namespace ui {

class LoggingBridge : public Bridge {
public:
    using Sink = std::function<void(const QString&)>;

    // An empty sink means qWarning.
    explicit LoggingBridge(Sink sink = {});

    // Replaces the sink; safe while other threads are logging. The sink may be called from any
    // thread and must not call back into this bridge.
    void setSink(Sink sink);

    int message(const QString& text, const QString& caption, int flags) override;
    void setBusyCursor(bool on) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& defaultValue, bool password) override;

private:
    void emitLine(const QString& line);

    std::mutex mutex_;
    Sink sink_;
};

} // namespace ui
