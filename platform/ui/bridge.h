// One replaceable bridge for everything that needs a person or ends the program: message boxes,
// the busy cursor, the input box and the process end. GUI programs install a QtBridge, programs
// with no one to ask keep the LoggingBridge, tests install a ScriptedBridge.
#pragma once

#include "platform/ui/message_box.h"

#include <QString>

#include <memory>
#include <optional>

namespace ui {

class Bridge {
public:
    virtual ~Bridge();

    // Shows `text` with `caption`; `flags` are the MB_* values. Answers the ID* of the button chosen.
    virtual int message(const QString& text, const QString& caption, int flags) = 0;

    // The application-wide busy cursor on or off (off always returns to the normal cursor, however
    // many times it was turned on).
    virtual void setBusyCursor(bool on) = 0;

    // Asks for one line of text. std::nullopt when cancelled or when there is no one to ask.
    virtual std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                            const QString& defaultValue, bool password) = 0;

    // Ends the process at once (see endProcess). Test bridges may throw instead; a bridge never
    // returns from here in a program. The default implementation calls endProcess.
    virtual void terminate(bool restart, bool programPathOnly);
};

// Installs the bridge every later call goes through; nullptr reinstalls the default (a
// LoggingBridge writing to qWarning). Safe from any thread.
void setBridge(std::shared_ptr<Bridge> bridge);

// The installed bridge (never null). The caller keeps it alive for the duration of its call, so
// a concurrent setBridge cannot pull it away.
std::shared_ptr<Bridge> bridge();

} // namespace ui
