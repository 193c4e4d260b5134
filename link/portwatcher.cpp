#include "portwatcher.h"

#include "flightcontrollerlink.h"

#include <QFile>
#include <glob.h>

bool isPortPattern(const QString& name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')) ||
           name.contains(QLatin1Char('['));
}

QStringList globPaths(const QString& pattern)
{
    QStringList paths;
    glob_t found{};
    if (::glob(QFile::encodeName(pattern).constData(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i)
            paths << QFile::decodeName(found.gl_pathv[i]);
    }
    globfree(&found);
    return paths; // glob sorts them
}

PortWatcher::PortWatcher(QObject* parent) : QObject(parent)
{
    timer.setInterval(1000);
    connect(&timer, &QTimer::timeout, this, &PortWatcher::rescan);
}

void PortWatcher::start()
{
    current = scan(extraPorts);
    timer.start();
}

QStringList PortWatcher::scan(const QString& extraPorts)
{
    QStringList ports = FlightControllerLink::availablePortNames();
    for (const QString& entry : extraPorts.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QStringList paths = isPortPattern(entry) ? globPaths(entry) : QStringList{entry};
        for (const QString& path : paths) {
            if (!ports.contains(path))
                ports << path;
        }
    }
    return ports;
}

void PortWatcher::rescan()
{
    const QStringList now = scan(extraPorts);
    if (now == current)
        return;
    QStringList added, removed;
    for (const QString& port : now) {
        if (!current.contains(port))
            added << port;
    }
    for (const QString& port : current) {
        if (!now.contains(port))
            removed << port;
    }
    current = now;
    emit portsChanged(added, removed);
}
