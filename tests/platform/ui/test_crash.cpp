// Crash layer: an exception thrown by an event handler does not cross the event loop; std::terminate
// and fatal signals leave a report file. Each case runs in a copy of this test program that acts
// before main (the test program's own QApplication would be in the way) and reports to files.
#include "platform/ui/crash.h"
#include "platform/ui/guarded_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// The parent sets the folder and the mode only in the environment of the copy. Both present means
// "act as the probe"; otherwise the program runs its tests as usual.
constexpr const char* kFolder = "VD_TEST_CRASH_FOLDER";
constexpr const char* kMode = "VD_TEST_CRASH_MODE";
// The secret value and the secret argument are planted in the copy so that a report which dumps
// the environment or the command line can be recognised.
constexpr const char* kSecretEnv = "VD_TEST_CRASH_SECRET";
constexpr const char* kSecretValue = "s3cr3t-env-value";
constexpr const char* kSecretArg = "--s3cr3t-argument";

// Appending makes a repeated call visible: a handler run twice would double message.txt and fail
// the exact comparison in the parent.
void writeFile(const std::string& path, const QString& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text.toStdString();
}

class Thrower : public QObject {
public:
    bool event(QEvent* e) override {
        // Only QEvent::User throws, so other events sent to this object cannot trigger the handler
        // by accident.
        if (e->type() == QEvent::User)
            throw std::runtime_error("handler failed\nsecond line");
        return QObject::event(e);
    }
};

// Recursion that never ends and that the optimiser cannot turn into a loop.
volatile bool g_deeper = true;
// The addition after the recursive call keeps every frame alive, and each one takes at least 1
// KiB. A stack of 8 MiB would thus be gone within 8192 levels.
[[maybe_unused]] int overflow(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return g_deeper ? overflow(depth + 1) + frame[0] : 0;
}

// Runs in the copy before main.
[[maybe_unused]] const bool g_probe = [] {
    // In a normal run the variables are absent, the initialiser returns false and main starts the
    // tests. In the copy every path ends the process here, so main is not reached.
    const char* folder = std::getenv(kFolder);
    const char* mode = std::getenv(kMode);
    if (!folder || !mode)
        return false;
    const std::string dir(folder);
    const std::string m(mode);
    // The handlers go in before the mode is looked at, so all modes share the same report path.
    ui::installCrashHandlers(QString::fromStdString(dir + "/report.txt"));

    if (m == "notify") {
        // The platform must be chosen before the application object is built; offscreen needs no
        // display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt keeps a reference to argc and the argv pointers, so they must outlive the application
        // object.
        static int argc = 1;
        static char name[] = "probe";
        static char* argv[] = {name, nullptr};
        ui::GuardedApplication app(argc, argv);
        ui::setExceptionHandler([dir](const QString& message, const QString& report) {
            writeFile(dir + "/message.txt", message);
            writeFile(dir + "/handled.txt", report);
        });
        Thrower thrower;
        // postEvent takes ownership, hence the event on the heap. The timer below is set
        // afterwards, so continued.txt can only appear if the loop survived the throwing event.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTimer::singleShot(0, &app, [dir] {
            writeFile(dir + "/continued.txt", QStringLiteral("yes"));
            QCoreApplication::quit();
        });
        // After the loop, _exit skips static destructors and leaves with 0. The 3 at the end of
        // the lambda marks an unknown mode or a fatal case that failed to kill the process.
        app.exec();
        ::_exit(0);
    }
    if (m == "terminate") {
        // std::terminate is called inside the catch block because the exception is still the
        // current one there. Outside it there would be no type or text left to report.
        try {
            throw std::logic_error("nobody catches this");
        } catch (...) {
            std::terminate();
        }
    }
    if (m == "signal")
        std::raise(SIGSEGV);
    if (m == "thread-overflow") {
        // A thread other than the one that installed the handlers runs out of stack.
        std::thread t([] {
            // An alternate signal stack belongs to one thread, so this thread must set up its own,
            // and before the recursion: a handler cannot run on a stack that is already full.
            ui::installThreadSignalStack();
            overflow(1);
        });
        t.join();
    }
    ::_exit(3);
}();

// The defaults are a normal exit with code -1, which matches neither the 0 nor the crash the tests
// expect.
struct CopyRun {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
};

// Starts this same executable with the probe variables set and waits for its end. The results come
// back through files in dir and through the exit status.
CopyRun runCopy(const QTemporaryDir& dir, const QString& mode) {
    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kFolder, dir.path());
    env.insert(kMode, mode);
    env.insert(kSecretEnv, kSecretValue);
    copy.setProcessEnvironment(env);
    // The filter matches no test, so a copy that reached main would run nothing and could not
    // start further copies.
    copy.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=None", kSecretArg});
    // EXPECT is needed because ASSERT macros work only in functions returning void. The limit of
    // one minute stops a hung copy from blocking the run forever.
    EXPECT_TRUE(copy.waitForFinished(60000));
    return {copy.exitStatus(), copy.exitCode()};
}

// A missing file reads as an empty string, so a report that was never written fails the startsWith
// and contains checks.
QString readFile(const QTemporaryDir& dir, const char* name) {
    QFile f(dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// An empty report passes here as well, so callers also check for text that must be present.
void expectNoSecrets(const QString& report) {
    EXPECT_FALSE(report.contains(kSecretValue)) << "the report holds the environment";
    EXPECT_FALSE(report.contains(kSecretArg)) << "the report holds the command line";
}

TEST(CrashLayer, ExceptionFromAnEventHandlerGoesToTheHandlerAndTheLoopGoesOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CopyRun run = runCopy(dir, "notify");
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(dir, "continued.txt"), "yes");
    // Both lines of the exception text must arrive; the newline inside it may not cut the message
    // short.
    EXPECT_EQ(readFile(dir, "message.txt"), "handler failed\nsecond line");
    const QString report = readFile(dir, "handled.txt");
    EXPECT_TRUE(report.contains("std::runtime_error")) << report.toStdString();
    EXPECT_TRUE(report.contains("delivered to")) << report.toStdString();
    EXPECT_TRUE(report.contains("Stack trace")) << report.toStdString();
    expectNoSecrets(report);
    // Nothing fatal happened: no crash report.
    EXPECT_FALSE(QFile::exists(dir.filePath("report.txt")));
}

TEST(CrashLayer, TerminateWritesTheReportAndAborts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CopyRun run = runCopy(dir, "terminate");
    // QProcess gives CrashExit when a signal ended the process, here the abort after
    // std::terminate.
    EXPECT_EQ(run.status, QProcess::CrashExit);
    const QString report = readFile(dir, "report.txt");
    EXPECT_TRUE(report.startsWith("std::terminate")) << report.toStdString();
    EXPECT_TRUE(report.contains("std::logic_error: nobody catches this")) << report.toStdString();
    EXPECT_TRUE(report.contains("Stack trace")) << report.toStdString();
    expectNoSecrets(report);
    // The mask leaves the group and other read bits; zero means that neither may read the report.
    EXPECT_EQ(QFile(dir.filePath("report.txt")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST(CrashLayer, FatalSignalWritesTheReportAndTheProcessStillDies) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CopyRun run = runCopy(dir, "signal");
    // Writing the report must not swallow the signal: had the handler let the copy go on, it would
    // have left with 3 and a NormalExit.
    EXPECT_EQ(run.status, QProcess::CrashExit);
    const QString report = readFile(dir, "report.txt");
    EXPECT_TRUE(report.startsWith("Fatal signal 11 (SIGSEGV)")) << report.toStdString();
    EXPECT_TRUE(report.contains("Stack trace")) << report.toStdString();
    expectNoSecrets(report);
}

TEST(CrashLayer, StackOverflowOnAnotherThreadStillWritesTheReport) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CopyRun run = runCopy(dir, "thread-overflow");
    EXPECT_EQ(run.status, QProcess::CrashExit);
    const QString report = readFile(dir, "report.txt");
    EXPECT_TRUE(report.startsWith("Fatal signal 11 (SIGSEGV)")) << report.toStdString();
}

TEST(CrashLayer, DeliverGuardedAnswersFalseAndReportsTheEvent) {
    QString got;
    // Message and report are joined with a bar so that one string shows where the message ends:
    // "Unknown exception of type int|" followed by the report.
    ui::setExceptionHandler(
        [&](const QString& message, const QString& report) { got = message + "|" + report; });
    QObject receiver;
    QEvent event(QEvent::Timer);
    // An int has no what(), so the message falls back to the type name. The receiver and the event
    // only supply the "Where" line; the lambda uses neither.
    EXPECT_FALSE(ui::deliverGuarded([]() -> bool { throw 42; }, &receiver, &event));
    EXPECT_TRUE(got.startsWith("Unknown exception of type int|")) << got.toStdString();
    EXPECT_TRUE(got.contains("Where: event Timer delivered to QObject")) << got.toStdString();
    // Without an exception the callable's own result is passed through, so false alone does not
    // prove that something was thrown.
    EXPECT_TRUE(ui::deliverGuarded([] { return true; }, &receiver, &event));
    // The handler refers to the local got and must be removed before that string is destroyed.
    ui::setExceptionHandler(nullptr);
}

} // namespace
