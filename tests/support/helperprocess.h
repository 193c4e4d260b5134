#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// fc-sim, fw-service or net-delay, started from the build's helper folder (or a program given by
// its absolute path, such as ser2net): its output lines (the terminal paths or the base address
// come first) read on request, ended when the object goes. The process ids are also kept where a
// fatal signal or exit() can still end them, once a program has installed the emergency cleanup, so
// that no helper outlives it.
class HelperProcess
{
public:
    HelperProcess(const QString& program, const QStringList& arguments);
    virtual ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // The first line of standard output, or empty when none came within `ms`.
    QString firstLine(int ms = 10000);
    // The next line of standard output after those read, or empty when none came within `ms`.
    QString nextLine(int ms = 10000);
    // Ends the process now and waits for it; returns false when it would not end.
    bool end();
    QString errorOutput() { return QString::fromLocal8Bit(process.readAllStandardError()); }

    // Installs the handlers that end every running helper when the program dies or exits.
    static void installEmergencyCleanup();

    // Open to the tests, which end the helper or watch it finish.
    QProcess process;

private:
    QString line;
    int slot = -1;
};
