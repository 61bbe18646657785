// Crash layer: keeps exceptions from crossing the Qt event loop and writes a report when the
// process dies of a fatal error.
//
// - deliverGuarded catches every exception that leaves an event handler, builds a report and
//   hands message and report to the installed exception handler; the event loop goes on
//   (GuardedApplication, in guarded_application.h, wraps every event delivery with it).
// - handleCurrentException does the same inside a catch block at the top of a thread.
// - installCrashHandlers writes a report to a file on std::terminate and on fatal signals
//   (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), then lets the process die as it would have.
//
// Reports hold the time, the program file, the Qt and system versions, the thread, the exception
// and a stack trace. They never hold the command line or the environment (either may carry
// secrets).
#pragma once

#include <QString>

#include <functional>

class QEvent;
class QObject;

namespace ui {

// Receives the message of an exception that reached the top and its report. Called on the thread
// where the exception was caught. The default handler writes both to qWarning.
using ExceptionHandler = std::function<void(const QString& message, const QString& report)>;

// Installs the handler (nullptr: the default). Safe from any thread.
void setExceptionHandler(ExceptionHandler handler);

// Inside a catch block: the message and the report of the exception being handled. `where` says
// what was running (an event delivery, a thread's name ...); it goes into the report.
QString currentExceptionMessage();
QString currentExceptionReport(const QString& where);

// Inside a catch block: hands message and report to the handler. Never throws: an exception from
// the handler itself is written to qWarning.
void handleCurrentException(const QString& where) noexcept;

// Runs `deliver` (an event delivery); an exception it raises goes to handleCurrentException and the
// answer is false (the event was not handled). GuardedApplication::notify is this around
// QApplication::notify.
bool deliverGuarded(const std::function<bool()>& deliver, QObject* receiver, QEvent* event) noexcept;

// From now on, std::terminate and fatal signals write a report to `reportFile` (created or
// overwritten, readable by its owner only) before the process ends. Call once, early, from the
// main thread; a later call changes the file.
void installCrashHandlers(const QString& reportFile);

// Gives the calling thread a stack of its own for the fatal-signal handler (each thread needs one;
// installCrashHandlers gives the calling thread its own), so that a stack overflow on it is still
// reported. Freed when the thread ends; a second call does nothing.
void installThreadSignalStack();

// The stack of the calling thread, one frame per line (innermost first), without this routine.
QString stackTrace();

} // namespace ui
