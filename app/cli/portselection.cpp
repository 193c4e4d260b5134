/*
 * Turns the port names an operator gives, or the ports the system lists, into locations to open,
 * with each device taken once. selectPorts and allPorts pass every name through addPort. addPort
 * maps a location to its device with portDevice and keeps only the first name for each device,
 * noting the others. portLocation decides how a name is opened, and portDevice what it resolves
 * to, so a link and its target compare equal. portsThatAnswer then runs an identify job on every
 * selected port at the same time and keeps those whose reply names a device.
 */
#include "portselection.h"

#include "networkport.h"
#include "portwatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>

#include <memory>
#include <vector>

namespace {

// Adds `name` at `location` unless its device is already there; a duplicate gets a note.
void addPort(PortSelection* selection, QMap<QString, QString>* nameByDevice, const QString& name,
             const QString& location)
{
    const QString device = portDevice(location);
    // The map is keyed by device, not by name, so a link and the tty it points to collide here.
    // The same name given twice is dropped without a note, since first equals name.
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
    if (isNetworkPortName(name))
        return name;
    // A name with a slash, or one that exists in the working directory, becomes an absolute path.
    // A bare name like ttyACM0 with no such file is returned unchanged, and portDevice then looks
    // it up under /dev.
    if (name.contains(QLatin1Char('/')) || QFileInfo::exists(name))
        return QFileInfo(name).absoluteFilePath();
    return name;
}

QString portDevice(const QString& location)
{
    NetworkPortAddress address;
    if (isNetworkPortName(location))
        return parseNetworkPort(location, &address, nullptr) ? address.toString() : location;
    const QString path =
        QDir::isAbsolutePath(location) ? location : QStringLiteral("/dev/") + location;
    // canonicalFilePath follows links and is empty when the path does not exist. In that case the
    // cleaned path still lets two spellings of one absent port compare equal.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

PortSelection selectPorts(const QStringList& names)
{
    PortSelection selection;
    QMap<QString, QString> nameByDevice;
    for (const QString& name : names) {
        // Stops at the first empty name; the ports gathered before it stay in the returned
        // selection alongside usageError.
        if (name.isEmpty()) {
            selection.usageError = QStringLiteral("--port takes a port name, path or pattern");
            return selection;
        }
        if (isNetworkPortName(name)) {
            if (!parseNetworkPort(name, nullptr, &selection.usageError))
                return selection;
            addPort(&selection, &nameByDevice, name, name);
            continue;
        }
        if (!isPortPattern(name)) {
            addPort(&selection, &nameByDevice, name, portLocation(name));
            continue;
        }
        QStringList matches = globPaths(name);
        // A pattern with no slash that matches nothing in the working directory is tried again
        // under /dev, so ttyACM* can find /dev/ttyACM0.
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
    // The ports the window would list: the system's, then the extra paths and patterns.
    PortSelection selection;
    QMap<QString, QString> nameByDevice;
    for (const QString& name : PortWatcher::scan(extraPorts))
        addPort(&selection, &nameByDevice, name, portLocation(name));
    if (selection.ports.isEmpty())
        selection.failure = QStringLiteral("--all found no serial port: the system lists none "
                                           "and UPGRADER_EXTRA_PORTS names none.");
    return selection;
}

QStringList portsThatAnswer(const QStringList& ports, ControllerJob::Options options,
                            QStringList* notes)
{
    // Whatever mode the caller passed, only the identify step runs here.
    options.mode = ControllerJob::Mode::Identify;
    std::vector<std::unique_ptr<ControllerJob>> jobs;
    QEventLoop loop;
    // The counter and the loop are captured by reference. They outlive every job, because the jobs
    // are destroyed with the vector when the function returns.
    int running = ports.size();
    for (const QString& port : ports) {
        jobs.push_back(std::make_unique<ControllerJob>(port, options));
        QObject::connect(jobs.back().get(), &ControllerJob::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        jobs.back()->start();
    }
    // With no ports, or with every job already finished during start(), the loop is never entered,
    // so the call does not block.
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
