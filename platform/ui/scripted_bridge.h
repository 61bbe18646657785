// Bridge for tests: answers from a script, records every call, and turns the process end into
// an exception so that a test can watch a program ask to end without ending.
#pragma once

#include "platform/ui/bridge.h"

#include <QString>

#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ui {

// Thrown by ScriptedBridge::terminate in place of ending the process.
class TerminateRequested : public std::exception {
public:
    TerminateRequested(bool restart, bool programPathOnly)
        : restart(restart), programPathOnly(programPathOnly) {}
    const char* what() const noexcept override { return "process end requested"; }

    bool restart;
    bool programPathOnly;
};

// Thrown when the code under test asks something the script has no answer for.
class ScriptExhausted : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class ScriptedBridge : public Bridge {
public:
    // Scripted message answer meaning "whatever the default button of the flags is".
    static constexpr int DefaultButton = -1;

    struct MessageCall {
        QString text;
        QString caption;
        int flags = 0;
    };
    struct InputCall {
        QString caption;
        QString prompt;
        QString defaultValue;
        bool password = false;
    };
    struct TerminateCall {
        bool restart = false;
        bool programPathOnly = false;
    };

    // Queue the next answers, consumed in order by message() and inputBox() respectively.
    void answerMessage(int answer);
    void answerInput(std::optional<QString> answer);

    std::vector<MessageCall> messages() const;
    std::vector<InputCall> inputs() const;
    std::vector<TerminateCall> terminations() const;
    std::vector<bool> cursorChanges() const;
    bool busyCursor() const;
    // Scripted answers not yet consumed (messages and inputs together).
    std::size_t pendingAnswers() const;

    int message(const QString& text, const QString& caption, int flags) override;
    void setBusyCursor(bool on) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& defaultValue, bool password) override;
    // Records the call and throws TerminateRequested.
    void terminate(bool restart, bool programPathOnly) override;

private:
    mutable std::mutex mutex_;
    std::deque<int> messageAnswers_;
    std::deque<std::optional<QString>> inputAnswers_;
    std::vector<MessageCall> messages_;
    std::vector<InputCall> inputs_;
    std::vector<TerminateCall> terminations_;
    std::vector<bool> cursorChanges_;
};

} // namespace ui
