/*
 * Reports failures on three paths: exceptions caught around event delivery, std::terminate, and
 * fatal signals. deliverGuarded passes a caught exception to handleCurrentException, which gives a
 * message and a report to the installed handler or logs them. onTerminate and onFatalSignal write
 * to the report file and to stderr, and the process then ends. The signal path cannot build
 * strings, so it depends on the path and header that installCrashHandlers prepares in advance.
 * That call covers the calling thread's signal stack; other threads call installThreadSignalStack
 * themselves.
 */
#include "platform/ui/crash.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QMetaEnum>
#include <QSysInfo>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace ui {

namespace {

// ---------------------------------------------------------------------------------------------
// Handler

std::mutex g_handlerMutex;
// Guarded by g_handlerMutex. While it is empty, handleCurrentException logs with qWarning.
ExceptionHandler g_handler;

// Returns a copy, so the handler runs without the lock held and may itself call
// setExceptionHandler without a deadlock.
ExceptionHandler currentHandler() {
    std::lock_guard lock(g_handlerMutex);
    return g_handler;
}

// Falls back to the name as given when it is not a mangled one, as with "main". __cxa_demangle
// allocates its result with malloc, hence the free.
QString demangle(const char* name) {
    if (!name)
        return QString();
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !readable)
        return QString::fromUtf8(name);
    QString r = QString::fromUtf8(readable);
    std::free(readable);
    return r;
}

// Has an answer only while an exception is being handled, that is, inside a catch block or in the
// terminate handler; otherwise "(none)".
QString currentExceptionType() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? demangle(type->name()) : QStringLiteral("(none)");
}

// applicationFilePath needs the application object, so before it exists the link in /proc is read.
// readlink adds no terminating zero; its length is passed on instead.
QString programFile() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? QString::fromLocal8Bit(buffer, n) : QString();
}

// The lines every report starts with (no command line, no environment).
QString reportHeader() {
    QString h;
    h += QStringLiteral("Program: ") + programFile();
    if (QCoreApplication::instance() && !QCoreApplication::applicationVersion().isEmpty())
        h += QStringLiteral(" (version ") + QCoreApplication::applicationVersion() + QLatin1Char(')');
    h += QLatin1Char('\n');
    h += QStringLiteral("Process: ") + QString::number(::getpid()) + QLatin1Char('\n');
    h += QStringLiteral("Qt: ") + QString::fromLatin1(qVersion()) + QLatin1Char('\n');
    h += QStringLiteral("System: ") + QSysInfo::prettyProductName() + QStringLiteral(", kernel ") +
         QSysInfo::kernelVersion() + QStringLiteral(", ") + QSysInfo::currentCpuArchitecture() +
         QLatin1Char('\n');
    return h;
}

QString threadDescription() {
    QString t = QString::number(::gettid());
    // On Linux the main thread's id equals the process id.
    if (::gettid() == ::getpid())
        t += QStringLiteral(" (main)");
    if (QThread* current = QThread::currentThread(); current && !current->objectName().isEmpty())
        t += QStringLiteral(" \"") + current->objectName() + QLatin1Char('"');
    return t;
}

// ---------------------------------------------------------------------------------------------
// Report file for std::terminate and fatal signals

std::atomic<const char*> g_reportPath{nullptr};
// Like g_reportPath, null until installCrashHandlers stores it. It holds the finished text of
// reportHeader, because building a QString allocates memory, which a signal handler must not do.
std::atomic<const char*> g_signalHeader{nullptr};

// write may take only part of the data, so the loop goes on from where it stopped. A call
// interrupted by a signal is repeated; another error ends the output silently, as there is nowhere
// left to report it.
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void writeText(int fd, const char* text) {
    writeAll(fd, text, std::strlen(text));
}

// Async-signal-safe number formatting.
void writeNumber(int fd, unsigned long long value, unsigned base = 10) {
    // Digits are filled in from the end: 255 in base 16 stores "f", then "f" before it, and the
    // text starts at i = 30. The do loop makes 0 come out as "0". A 64-bit value needs at most 20
    // digits in base 10 and 16 in base 16, so 32 places are enough for both.
    char buffer[32];
    int i = sizeof buffer;
    do {
        const unsigned digit = static_cast<unsigned>(value % base);
        buffer[--i] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value > 0 && i > 0);
    writeAll(fd, buffer + i, sizeof buffer - static_cast<size_t>(i));
}

// Gives -1 when no path is set or the file cannot be opened, and callers skip the file then. The
// caller closes the descriptor. Each opening empties the file, so it holds just the latest report,
// readable by its owner only.
int openReport() {
    const char* path = g_reportPath.load();
    if (!path)
        return -1;
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Only async-signal-safe calls here (backtrace was called once at installation, so that it does
// not load anything now).
void onFatalSignal(int sig, siginfo_t* info, void*) {
    // The file comes first, then stderr; without a report file the -1 is skipped and stderr still
    // gets the report.
    for (const int fd : {openReport(), int(STDERR_FILENO)}) {
        if (fd < 0)
            continue;
        writeText(fd, "Fatal signal ");
        writeNumber(fd, static_cast<unsigned>(sig));
        writeText(fd, " (");
        writeText(fd, signalName(sig));
        writeText(fd, ")\n");
        if ((sig == SIGSEGV || sig == SIGBUS) && info && info->si_code > 0) { // a fault, not a raise()
            writeText(fd, "Address: 0x");
            writeNumber(fd, reinterpret_cast<unsigned long long>(info->si_addr), 16);
            writeText(fd, "\n");
        }
        writeText(fd, "Time: ");
        writeNumber(fd, static_cast<unsigned long long>(::time(nullptr)));
        writeText(fd, " (seconds since 1970-01-01 UTC)\nThread: ");
        writeNumber(fd, static_cast<unsigned long long>(::gettid()));
        writeText(fd, "\n");
        if (const char* header = g_signalHeader.load())
            writeText(fd, header);
        writeText(fd, "\nStack trace:\n");
        void* frames[64];
        // backtrace_symbols_fd writes straight to the descriptor, whereas the backtrace_symbols
        // used by stackTrace calls malloc, which could hang if the signal arrived inside malloc.
        // Names therefore stay mangled here.
        const int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, fd);
        if (fd != STDERR_FILENO)
            ::close(fd);
    }
    // The handler was reset on entry (SA_RESETHAND): the signal, delivered again once this
    // handler returns, ends the process as it would have without us.
    ::raise(sig);
}

void writeReportFile(const QString& report) {
    const int fd = openReport();
    if (fd < 0)
        return;
    const QByteArray bytes = report.toUtf8();
    writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    ::close(fd);
}

// Runs as ordinary code, not in a signal handler, so it may build strings. The flag lets just the
// first entry write a report: a second one, from another thread or from a failure while the report
// is being built, goes straight to the abort.
void onTerminate() {
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        QString report = QStringLiteral("std::terminate\n");
        // terminate can also be called with no exception, for example when a joinable std::thread
        // is destroyed; the line is left out then.
        if (std::current_exception()) {
            report += QStringLiteral("Exception: ") + currentExceptionType() + QStringLiteral(": ") +
                      currentExceptionMessage() + QLatin1Char('\n');
        }
        report += QStringLiteral("Time: ") + QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
                  QLatin1Char('\n') + QStringLiteral("Thread: ") + threadDescription() + QLatin1Char('\n') +
                  reportHeader() + QStringLiteral("\nStack trace:\n") + stackTrace();
        writeReportFile(report);
        const QByteArray bytes = report.toUtf8();
        writeAll(STDERR_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    // The report is written: abort without the signal handler writing over it.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

} // namespace

// ---------------------------------------------------------------------------------------------

void setExceptionHandler(ExceptionHandler handler) {
    // An empty handler brings back the logging with qWarning.
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(handler);
}

// Throws the current exception again to learn its type: what() for anything derived from
// std::exception, the type's name for the rest. Outside a catch block the result is an empty
// string.
QString currentExceptionMessage() {
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return QString();
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception of type ") + currentExceptionType();
    }
}

// Call it from within the catch block, since the type and message come from the exception being
// handled. The stack has already been unwound by then, so the trace leads to the catch and not to
// the throw.
QString currentExceptionReport(const QString& where) {
    QString r;
    r += QStringLiteral("Time: ") + QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
         QLatin1Char('\n');
    r += reportHeader();
    r += QStringLiteral("Thread: ") + threadDescription() + QLatin1Char('\n');
    if (!where.isEmpty())
        r += QStringLiteral("Where: ") + where + QLatin1Char('\n');
    r += QStringLiteral("Exception: ") + currentExceptionType() + QLatin1Char('\n');
    r += QStringLiteral("Message: ") + currentExceptionMessage() + QLatin1Char('\n');
    r += QStringLiteral("\nStack trace (where the exception was caught):\n") + stackTrace();
    return r;
}

// Message and report are complete before the handler runs. Whatever the handler throws stops here,
// because an exception leaving a noexcept function would call std::terminate.
void handleCurrentException(const QString& where) noexcept {
    try {
        const QString message = currentExceptionMessage();
        const QString report = currentExceptionReport(where);
        if (ExceptionHandler handler = currentHandler()) {
            handler(message, report);
        } else {
            qWarning().noquote() << "Unhandled exception:" << message;
            qWarning().noquote() << report;
        }
    } catch (...) {
        qWarning("The exception handler failed while handling an exception");
    }
}

bool deliverGuarded(const std::function<bool()>& deliver, QObject* receiver, QEvent* event) noexcept {
    // Taken before the delivery: the receiver may be gone once its handler has thrown. The class
    // name lives in the class's static meta-object.
    const char* receiverClass = receiver ? receiver->metaObject()->className() : nullptr;
    const int eventType = event ? static_cast<int>(event->type()) : -1;
    try {
        // The receiver's own result passes through; after an exception the result is false
        // instead.
        return deliver();
    } catch (...) {
        QString where = QStringLiteral("event ");
        // valueToKey gives null for a value with no name in the enum, so the number is used:
        // "event MouseButtonPress", but "event 1001" for a custom type.
        const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(eventType);
        where += typeName ? QString::fromLatin1(typeName) : QString::number(eventType);
        if (receiverClass)
            where += QStringLiteral(" delivered to ") + QString::fromLatin1(receiverClass);
        handleCurrentException(where);
        return false;
    }
}

namespace {

// The signal stack of one thread, given back when the thread ends.
class ThreadSignalStack {
public:
    // If the allocation or sigaltstack fails, memory_ stays null and the thread goes on without a
    // signal stack of its own.
    ThreadSignalStack() {
        stack_t alt{};
        alt.ss_size = 256 * 1024;
        alt.ss_sp = std::malloc(alt.ss_size);
        if (alt.ss_sp && ::sigaltstack(&alt, nullptr) == 0)
            memory_ = alt.ss_sp;
        else
            std::free(alt.ss_sp);
    }
    ~ThreadSignalStack() {
        if (!memory_)
            return;
        // Switched off before the memory is freed; otherwise a later signal on this thread would
        // run its handler on freed memory.
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(memory_);
    }
    // A copy would free the same memory twice.
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* memory_ = nullptr;
};

} // namespace

void installThreadSignalStack() {
    // The signal stack belongs to one thread, so each thread that should be able to report a stack
    // overflow has to call this. The first call in a thread creates the object; later ones do
    // nothing.
    static thread_local ThreadSignalStack stack;
    (void)stack;
}

// The header is a snapshot: the application object and its version have to be set before this call
// to appear in signal reports. A later call replaces the path and the header.
void installCrashHandlers(const QString& reportFile) {
    // Strings read by the signal handler are made now and never freed (a handler may be reading an
    // earlier one).
    g_reportPath.store(::strdup(QFile::encodeName(reportFile).constData()));
    g_signalHeader.store(::strdup(reportHeader().toUtf8().constData()));

    // backtrace loads its unwinder on first use; do that now, not inside a signal handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);

    // A stack of its own for the handler, so that a stack overflow can still be reported.
    installThreadSignalStack();

    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    // SA_SIGINFO supplies the fault address, SA_ONSTACK selects the separate stack, and
    // SA_RESETHAND restores the default action on entry, without which the raise at the end of
    // onFatalSignal would call the handler again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int sig : kFatalSignals)
        ::sigaction(sig, &action, nullptr);

    std::set_terminate(&onTerminate);
}

QString stackTrace() {
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, n);
    QString r;
    // Frame 0 is this function itself, so the list starts at its caller, printed as #0.
    for (int i = 1; i < n; ++i) {
        QString line = symbols ? QString::fromLocal8Bit(symbols[i]) : QString();
        // "module(mangled+0x12) [0x...]": the function name made readable.
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype plus = line.indexOf(QLatin1Char('+'), open);
        // "app(_ZN2ui1fEv+0x12)" becomes "app(ui::f()+0x12)". In "app(+0x12)" the plus directly
        // follows the bracket, so there is no name to convert and the line stays as it is.
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLatin1();
            line = line.left(open + 1) + demangle(mangled.constData()) + line.mid(plus);
        }
        // Reached when backtrace_symbols returned null; the bare address can still be looked up
        // later.
        if (line.isEmpty())
            line = QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(frames[i]), 16);
        r += QStringLiteral("  #") + QString::number(i - 1) + QLatin1Char(' ') + line + QLatin1Char('\n');
    }
    // The strings share one block with the array, so a single free releases them all.
    std::free(symbols);
    return r;
}

} // namespace ui
