#include "portselection.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QSerialPortInfo>

#include <glob.h>
#include <memory>
#include <vector>

namespace {

// The paths a shell-style pattern matches, in name order.
QStringList globPaths(const QString& pattern)
{
    QStringList paths;
    glob_t found{};
    if (::glob(QFile::encodeName(pattern).constData(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i)
            paths << QFile::decodeName(found.gl_pathv[i]);
    }
    globfree(&found);
    return paths;
}

// Adds `name` at `location` unless its device is already there; a duplicate gets a note.
void addPort(PortSelection* selection, QMap<QString, QString>* nameByDevice, const QString& name,
             const QString& location)
{
    const QString device = portDevice(location);
    if (nameByDevice->contains(device)) {
        const QString first = nameByDevice->value(device);
        if (first != name)
            selection->notes << QStringLiteral("%1 is the same device as %2 (%3); it is taken "
                                               "once, as %2")
                                    .arg(name, first, device);
        return;
    }
    nameByDevice->insert(device, name);
    selection->ports << location;
}

} // namespace

QString portLocation(const QString& name)
{
    if (name.contains(QLatin1Char('/')) || QFileInfo::exists(name))
        return QFileInfo(name).absoluteFilePath();
    return name;
}

QString portDevice(const QString& location)
{
    const QString path =
        QDir::isAbsolutePath(location) ? location : QStringLiteral("/dev/") + location;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool isPortPattern(const QString& name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')) ||
           name.contains(QLatin1Char('['));
}

PortSelection selectPorts(const QStringList& names)
{
    PortSelection selection;
    QMap<QString, QString> nameByDevice;
    for (const QString& name : names) {
        if (name.isEmpty()) {
            selection.usageError = QStringLiteral("--port takes a port name, path or pattern");
            return selection;
        }
        if (!isPortPattern(name)) {
            addPort(&selection, &nameByDevice, name, portLocation(name));
            continue;
        }
        QStringList matches = globPaths(name);
        if (matches.isEmpty() && !name.contains(QLatin1Char('/')))
            matches = globPaths(QStringLiteral("/dev/") + name);
        if (matches.isEmpty()) {
            selection.failure = QStringLiteral("--port %1 matches no port. Check that the "
                                               "controllers are connected and the pattern.")
                                    .arg(name);
            return selection;
        }
        for (const QString& path : matches)
            addPort(&selection, &nameByDevice, path, QFileInfo(path).absoluteFilePath());
    }
    return selection;
}

PortSelection allPorts(const QString& extraPorts)
{
    PortSelection selection;
    QMap<QString, QString> nameByDevice;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        addPort(&selection, &nameByDevice, info.systemLocation(), info.systemLocation());
    for (const QString& path : extraPorts.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        addPort(&selection, &nameByDevice, path, portLocation(path));
    if (selection.ports.isEmpty())
        selection.failure = QStringLiteral("--all found no serial port: the system lists none "
                                           "and UPGRADER_EXTRA_PORTS names none.");
    return selection;
}

QStringList portsThatAnswer(const QStringList& ports, ControllerJob::Options options,
                            QStringList* notes)
{
    options.mode = ControllerJob::Mode::Identify;
    std::vector<std::unique_ptr<ControllerJob>> jobs;
    QEventLoop loop;
    int running = ports.size();
    for (const QString& port : ports) {
        jobs.push_back(std::make_unique<ControllerJob>(port, options));
        QObject::connect(jobs.back().get(), &ControllerJob::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        jobs.back()->start();
    }
    if (running > 0)
        loop.exec();

    QStringList answered;
    for (const auto& job : jobs) {
        // A controller that answered with a type this tool does not know is kept: its own
        // job then says so.
        if (job->result().contains(QLatin1String("device")))
            answered << job->port();
        else
            *notes << QStringLiteral("%1: left out, no controller answered the device query")
                          .arg(job->port());
    }
    return answered;
}
