// Immediate end of the process, optionally starting a fresh copy of the program first.
#pragma once

namespace ui {

// When `restart` is set, starts a new copy of the running program in the current folder with the
// original arguments (none when `programPathOnly`), in a session of its own and holding none of
// this process's descriptors beyond standard input, output and error (so a lock file this process
// holds is free for the copy). Then ends this process with exit code 1 through _exit: no
// destructors, no atexit handlers, no flushing of stdio buffers.
[[noreturn]] void endProcess(bool restart, bool programPathOnly);

} // namespace ui
