/*
 * Starts helper programs and records their process ids in a fixed table of 16 slots, so that a
 * fatal signal or exit() can send SIGTERM to each helper still recorded. end() and the destructor
 * stop a helper and free its slot.
 */
#include "helperprocess.h"

#include <QElapsedTimer>
#include <csignal>
#include <cstdlib>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kMaxHelpers = 16;
// Read from signal handlers: plain values only.
volatile sig_atomic_t helperPids[kMaxHelpers] = {};

void endAllHelpers()
{
    for (volatile sig_atomic_t& pid : helperPids) {
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
        // Cleared so that a later call, such as exit() after a handled signal, sends nothing
        // again.
        pid = 0;
    }
}

void onFatalSignal(int signal)
{
    endAllHelpers();
    // With the default action restored, raising the signal again makes the program die as it would
    // have without the handler.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

HelperProcess::HelperProcess(const QString& program, const QStringList& arguments)
{
    process.setProgram(program.startsWith(QLatin1Char('/'))
                           ? program
                           : QStringLiteral(UPGRADER_HELPERS_DIR "/") + program);
    process.setArguments(arguments);
    process.start();
    // A helper that did not start within 5 s is not recorded.
    if (!process.waitForStarted(5000))
        return;
    // With all 16 slots taken, the helper runs unrecorded and only end() or the destructor stops
    // it.
    for (int i = 0; i < kMaxHelpers; ++i) {
        if (helperPids[i] == 0) {
            helperPids[i] = sig_atomic_t(process.processId());
            slot = i;
            break;
        }
    }
}

HelperProcess::~HelperProcess()
{
    end();
}

QString HelperProcess::firstLine(int ms)
{
    if (line.isEmpty())
        line = nextLine(ms);
    return line;
}

QString HelperProcess::nextLine(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // Each wait gets only the time left: with ms at 10000 and 3000 already spent, it waits at most
    // 7000 more.
    while (!process.canReadLine() && process.state() == QProcess::Running && clock.elapsed() < ms)
        process.waitForReadyRead(int(ms - clock.elapsed()));
    return process.canReadLine() ? QString::fromLocal8Bit(process.readLine()).trimmed() : QString();
}

bool HelperProcess::end()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    if (slot >= 0)
        helperPids[slot] = 0;
    slot = -1;
    return process.state() == QProcess::NotRunning;
}

void HelperProcess::installEmergencyCleanup()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
        std::signal(signal, onFatalSignal);
    // Qt's X11 connection ends the program with exit() when the display goes away.
    std::atexit(endAllHelpers);
}
