/*
 * Answers each request at once without a person: message works out the default button from the
 * flags, inputBox returns no value, and both report through emitLine to the current sink.
 */
#include "platform/ui/logging_bridge.h"

#include <QDebug>

namespace ui {

LoggingBridge::LoggingBridge(Sink sink) : sink_(std::move(sink)) {}

void LoggingBridge::setSink(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void LoggingBridge::emitLine(const QString& line) {
    Sink sink;
    {
        // Only the copy is made under the lock, so a slow sink does not block setSink; a sink just
        // replaced may still get a last line.
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (sink)
        sink(line);
    else
        qWarning().noquote() << line;
}

int LoggingBridge::message(const QString& text, const QString& caption, int flags) {
    const int answer = defaultButton(flags);
    emitLine(QStringLiteral("Message \"%1\": %2 [answered %3]").arg(caption, text, QString::number(answer)));
    return answer;
}

void LoggingBridge::setBusyCursor(bool) {}

std::optional<QString> LoggingBridge::inputBox(const QString& caption, const QString& prompt, const QString&,
                                               bool) {
    // The default value is left out of the line: it may be a secret.
    emitLine(QStringLiteral("Input box \"%1\": %2 [cancelled]").arg(caption, prompt));
    return std::nullopt;
}

std::shared_ptr<Bridge> defaultBridge() {
    return std::make_shared<LoggingBridge>();
}

} // namespace ui
