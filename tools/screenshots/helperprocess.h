#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// fc-sim or fw-service for the tour: started from the build's helper folder, its first output
// line (the terminal path or the base address) read on request, ended when the object goes. The
// process ids are also kept where a fatal signal or exit() can still end them, so that no helper
// outlives the tool.
class HelperProcess
{
public:
    HelperProcess(const QString& program, const QStringList& arguments);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // The first line of standard output, or empty when none came within `ms`.
    QString firstLine(int ms = 10000);
    // Ends the process now and waits for it; returns false when it would not end.
    bool end();
    QString errorOutput() { return QString::fromLocal8Bit(process.readAllStandardError()); }

    // Installs the handlers that end every running helper when the tool dies or exits.
    static void installEmergencyCleanup();

private:
    QProcess process;
    QString line;
    int slot = -1;
};
