/*
 * Plays back queued answers to message and input boxes and keeps a record of the calls. A test
 * queues answers first, the code under test takes them from the front, and the test then reads the
 * records. One mutex guards the queues and records, so the calls may come from another thread. A
 * box is recorded before its answer is looked up, so an unscripted one still appears in the record
 * when ScriptExhausted is thrown.
 */
#include "platform/ui/scripted_bridge.h"

namespace ui {

void ScriptedBridge::answerMessage(int answer) {
    std::lock_guard lock(mutex_);
    messageAnswers_.push_back(answer);
}

void ScriptedBridge::answerInput(std::optional<QString> answer) {
    std::lock_guard lock(mutex_);
    inputAnswers_.push_back(std::move(answer));
}

// Returns a copy made under the lock, so the caller can walk through it while further calls are
// being recorded.
std::vector<ScriptedBridge::MessageCall> ScriptedBridge::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<ScriptedBridge::InputCall> ScriptedBridge::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

std::vector<ScriptedBridge::TerminateCall> ScriptedBridge::terminations() const {
    std::lock_guard lock(mutex_);
    return terminations_;
}

std::vector<bool> ScriptedBridge::cursorChanges() const {
    std::lock_guard lock(mutex_);
    return cursorChanges_;
}

bool ScriptedBridge::busyCursor() const {
    std::lock_guard lock(mutex_);
    // Only the last change counts, with no nesting: true, true, false reads as not busy, as does
    // an empty record.
    return !cursorChanges_.empty() && cursorChanges_.back();
}

std::size_t ScriptedBridge::pendingAnswers() const {
    std::lock_guard lock(mutex_);
    return messageAnswers_.size() + inputAnswers_.size();
}

int ScriptedBridge::message(const QString& text, const QString& caption, int flags) {
    std::lock_guard lock(mutex_);
    messages_.push_back({text, caption, flags});
    if (messageAnswers_.empty())
        throw ScriptExhausted(
            QStringLiteral("unscripted message \"%1\": %2").arg(caption, text).toStdString());
    const int answer = messageAnswers_.front();
    messageAnswers_.pop_front();
    // DefaultButton can only be resolved here, since the flags are not known when the answer is
    // queued.
    return answer == DefaultButton ? defaultButton(flags) : answer;
}

void ScriptedBridge::setBusyCursor(bool on) {
    std::lock_guard lock(mutex_);
    cursorChanges_.push_back(on);
}

std::optional<QString> ScriptedBridge::inputBox(const QString& caption, const QString& prompt,
                                                const QString& defaultValue, bool password) {
    std::lock_guard lock(mutex_);
    inputs_.push_back({caption, prompt, defaultValue, password});
    if (inputAnswers_.empty())
        throw ScriptExhausted(
            QStringLiteral("unscripted input box \"%1\": %2").arg(caption, prompt).toStdString());
    // An empty optional in the queue is a scripted cancel, which is different from an empty queue.
    // The answer is moved out before pop_front() destroys its slot.
    std::optional<QString> answer = std::move(inputAnswers_.front());
    inputAnswers_.pop_front();
    return answer;
}

void ScriptedBridge::terminate(bool restart, bool programPathOnly) {
    {
        std::lock_guard lock(mutex_);
        terminations_.push_back({restart, programPathOnly});
    }
    // Never returns normally. The call is already recorded, so a test that catches the exception
    // can also find it in terminations().
    throw TerminateRequested(restart, programPathOnly);
}

} // namespace ui
