#pragma once

#include <QProcess>
#include <QStringList>
#include <QtTest>

// Starts the simulated flight controller and reads the terminal path from its first line.
class FcSimProcess
{
public:
    explicit FcSimProcess(const QStringList& arguments)
    {
        process.setProgram(QStringLiteral(UPGRADER_HELPERS_DIR "/fc-sim"));
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
    }
    ~FcSimProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }

    // The terminal's path, or empty when the simulator did not come up.
    QString portPath()
    {
        if (path.isEmpty()) {
            while (!process.canReadLine() && process.waitForReadyRead(5000)) {
            }
            path = QString::fromLocal8Bit(process.readLine()).trimmed();
        }
        return path;
    }
    // The terminals of a simulator started with --count: one path a line, in controller order.
    QStringList portPaths(int count)
    {
        QStringList paths{portPath()};
        while (paths.size() < count) {
            while (!process.canReadLine() && process.waitForReadyRead(5000)) {
            }
            const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
            if (line.isEmpty())
                break;
            paths << line;
        }
        return paths;
    }
    QString log() { return QString::fromLocal8Bit(process.readAllStandardError()); }

    QProcess process;

private:
    QString path;
};
