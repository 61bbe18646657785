#include "platform/ui/bridge.h"

#include "platform/ui/process_end.h"

#include <mutex>

namespace ui {

// The bridge of a program that installed none: a LoggingBridge writing to qWarning. It is defined
// with LoggingBridge (logging_bridge.cpp), so that the bridge does not include its own default.
std::shared_ptr<Bridge> defaultBridge();

Bridge::~Bridge() = default;

void Bridge::terminate(bool restart, bool programPathOnly) {
    endProcess(restart, programPathOnly);
}

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<Bridge> bridge;
};

// Function-local so that code running from static initialisers (before main) finds it ready.
Installed& installed() {
    static Installed instance;
    return instance;
}

} // namespace

void setBridge(std::shared_ptr<Bridge> bridge) {
    Installed& state = installed();
    std::shared_ptr<Bridge> previous;
    {
        std::lock_guard lock(state.mutex);
        previous = std::exchange(state.bridge, std::move(bridge));
    }
    // `previous` is released here, outside the lock.
}

std::shared_ptr<Bridge> bridge() {
    Installed& state = installed();
    std::lock_guard lock(state.mutex);
    if (!state.bridge)
        state.bridge = defaultBridge();
    return state.bridge;
}

} // namespace ui
