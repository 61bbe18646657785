#include "platform/ui/process_end.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ui {

namespace {

std::string readWhole(const char* path) {
    std::string data;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

// The running program file. When the file was replaced while running (an update renames the new
// file over the old one), the kernel reports the old path with " (deleted)"; the copy to start is
// the file now at that path.
std::string programPath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    static const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        const std::string current = path.substr(0, path.size() - deleted.size());
        if (::access(current.c_str(), X_OK) == 0)
            path = current;
    }
    return path;
}

// The arguments the process was started with, argv[0] included (Qt removes the options it
// consumes from its own copy, so the kernel's record is used).
std::vector<std::string> originalArguments() {
    std::vector<std::string> arguments;
    const std::string raw = readWhole("/proc/self/cmdline");
    std::size_t start = 0;
    while (start < raw.size()) {
        const std::size_t end = raw.find('\0', start);
        const std::size_t stop = end == std::string::npos ? raw.size() : end;
        arguments.emplace_back(raw, start, stop - start);
        start = stop + 1;
    }
    return arguments;
}

void startCopy(bool programPathOnly) {
    const std::string path = programPath();
    if (path.empty())
        return;
    std::vector<std::string> arguments = originalArguments();
    if (arguments.empty())
        arguments.push_back(path);
    if (programPathOnly)
        arguments.resize(1);

    // Everything the child needs is prepared here: after fork only async-signal-safe calls run.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    rlimit limit{};
    int maxFd = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        maxFd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 16));

    const pid_t pid = ::fork();
    if (pid != 0)
        return; // the copy is on its way (or fork failed: this process ends all the same)

    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGTERM, SIGQUIT})
        ::sigaction(signal, &defaults, nullptr);
    if (::close_range(3, ~0U, 0) != 0) {
        for (int fd = 3; fd < maxFd; ++fd)
            ::close(fd);
    }
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
}

} // namespace

void endProcess(bool restart, bool programPathOnly) {
    if (restart)
        startCopy(programPathOnly);
    ::_exit(1);
}

} // namespace ui
