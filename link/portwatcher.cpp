#include "portwatcher.h"

#include "flightcontrollerlink.h"
#include "networkport.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <glob.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// A look after a change in a watched folder waits this long, so that a burst is one look.
constexpr int kSettleMs = 20;

bool hasWildcard(const QString& name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')) ||
           name.contains(QLatin1Char('['));
}

// A link that leads nowhere exists too: it is a name, not a pattern.
bool pathExists(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString pathOfPort(const QString& port)
{
    if (port.contains(QLatin1Char('/')) || pathExists(port))
        return port;
    return QStringLiteral("/dev/") + port;
}

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

bool isPortPattern(const QString& name)
{
    if (isNetworkPortName(name) || !hasWildcard(name) || pathExists(name))
        return false;
    return name.contains(QLatin1Char('/')) || !pathExists(QStringLiteral("/dev/") + name);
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

PortIdentity portIdentity(const QString& port)
{
    if (isNetworkPortName(port)) {
        // Nothing here tells whether a controller is at the far end: the address is there as
        // long as it is configured, and a connection that fails is the job's to report.
        PortIdentity identity;
        identity.inode = quint64(qHash(port.toLower())) | 1;
        return identity;
    }
    const QByteArray path = QFile::encodeName(pathOfPort(port));
    PortIdentity identity;
    struct stat info;
    if (::stat(path.constData(), &info) == 0) {
        identity.fileSystem = quint64(info.st_dev);
        identity.inode = quint64(info.st_ino);
        identity.device = quint64(info.st_rdev);
        // A pseudo-terminal's number and inode are taken again by the next one to open: only
        // its change time tells them apart. A device node made anew by the kernel has a new
        // inode, and udev's setting of its owner and mode (which changes the change time just
        // after it appears) must not look like another plugging.
        const unsigned deviceMajor = major(info.st_rdev);
        if (S_ISCHR(info.st_mode) && deviceMajor >= 136 && deviceMajor <= 143)
            identity.changedNs = nanoseconds(info.st_ctim);
    }
    if (::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
        identity.linkInode = quint64(info.st_ino);
        identity.linkChangedNs = nanoseconds(info.st_ctim);
    }
    return identity;
}

PortWatcher::PortWatcher(QObject* parent) : QObject(parent)
{
    timer.setInterval(1000);
    connect(&timer, &QTimer::timeout, this, &PortWatcher::rescan);
    settle.setSingleShot(true);
    settle.setInterval(kSettleMs);
    connect(&settle, &QTimer::timeout, this, &PortWatcher::rescan);
    connect(&folders, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!settle.isActive())
            settle.start();
    });
}

void PortWatcher::start()
{
    current = scan(extraPorts, systemPorts);
    identities = identify(current);
    timer.start();
    watchFolders();
}

void PortWatcher::stop()
{
    timer.stop();
    settle.stop();
    const QStringList watched = folders.directories();
    if (!watched.isEmpty())
        folders.removePaths(watched);
}

QStringList PortWatcher::scan(const QString& extraPorts, bool systemPorts)
{
    QStringList ports = systemPorts ? FlightControllerLink::availablePortNames() : QStringList();
    for (const QString& entry : splitPortList(extraPorts)) {
        const QStringList paths = isPortPattern(entry) ? globPaths(entry) : QStringList{entry};
        for (const QString& path : paths) {
            if (!ports.contains(path))
                ports << path;
        }
    }
    return ports;
}

QHash<QString, PortIdentity> PortWatcher::identify(const QStringList& ports) const
{
    QHash<QString, PortIdentity> found;
    for (const QString& port : ports)
        found.insert(port, portIdentity(port));
    return found;
}

void PortWatcher::rescan()
{
    const QStringList now = scan(extraPorts, systemPorts);
    const QHash<QString, PortIdentity> seen = identify(now);
    QStringList added, removed;
    for (const QString& port : now) {
        auto before = identities.constFind(port);
        if (before == identities.constEnd() || *before != seen.value(port))
            added << port;
    }
    for (const QString& port : current) {
        auto after = seen.constFind(port);
        if (after == seen.constEnd() || *after != identities.value(port))
            removed << port;
    }
    const bool listChanged = now != current;
    current = now;
    identities = seen;
    if (timer.isActive())
        watchFolders(); // a folder such as /dev/serial/by-id comes with the first device
    if (listChanged || !added.isEmpty() || !removed.isEmpty())
        emit portsChanged(added, removed);
}

void PortWatcher::watchFolders()
{
    QSet<QString> wanted;
    if (systemPorts) {
        wanted << QStringLiteral("/dev");
        wanted << QStringLiteral("/dev/serial/by-id");
    }
    for (const QString& entry : splitPortList(extraPorts)) {
        if (isNetworkPortName(entry))
            continue;
        const QString folder =
            QFileInfo(isPortPattern(entry) ? entry : pathOfPort(entry)).absolutePath();
        if (isPortPattern(folder)) {
            for (const QString& match : globPaths(folder))
                wanted << match;
        } else
            wanted << folder;
    }
    const QStringList watched = folders.directories();
    QStringList gone, fresh;
    for (const QString& folder : watched) {
        if (!wanted.contains(folder))
            gone << folder;
    }
    for (const QString& folder : wanted) {
        if (!watched.contains(folder) && QFileInfo(folder).isDir())
            fresh << folder;
    }
    if (!gone.isEmpty())
        folders.removePaths(gone);
    if (!fresh.isEmpty())
        folders.addPaths(fresh);
}
