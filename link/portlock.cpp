/*
 * Finds other processes that hold a character device open by walking /proc and comparing each open
 * descriptor's device number with the target's, and takes a non-blocking flock on a descriptor.
 * For a pseudo-terminal slave, a process that also holds /dev/ptmx with the matching terminal
 * index is taken as the line's far end and left out. describePortUsers words the resulting list.
 */
#include "portlock.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Pseudo-terminal slaves have the majors 136 to 143; /dev/ptmx is 5:2.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
const dev_t kPtmx = makedev(5, 2);

// Turns a slave's device number into its terminal index: major 136 minor 5 gives 5, major 137
// minor 0 gives 256. Any other major gives -1, which turns off the far-end check.
int ptyIndex(dev_t device)
{
    const unsigned major_ = major(device);
    if (major_ < kPtySlaveMajorFirst || major_ > kPtySlaveMajorLast)
        return -1;
    return int((major_ - kPtySlaveMajorFirst) * 256 + minor(device));
}

// The terminal index behind a /dev/ptmx descriptor, from its fdinfo; -1 when not told.
int masterIndex(const QString& fdinfoPath)
{
    QFile info(fdinfoPath);
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    // Only the first "tty-index:" line counts; an unreadable file or no such line gives -1, which
    // never equals a slave's index.
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("tty-index:")) {
            bool ok = false;
            const int index = line.mid(10).trimmed().toInt(&ok);
            return ok ? index : -1;
        }
    }
    return -1;
}

QString commandName(const QString& pidDir)
{
    QFile comm(pidDir + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return QStringLiteral("another program");
    const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    return name.isEmpty() ? QStringLiteral("another program") : name;
}

} // namespace

QList<PortUser> otherPortUsers(const QString& path)
{
    QList<PortUser> users;
    struct stat device{};
    // A missing path, or one that is no character device, reports nobody.
    if (::stat(QFile::encodeName(path).constData(), &device) != 0 || !S_ISCHR(device.st_mode))
        return users;
    const int slaveIndex = ptyIndex(device.st_rdev);
    const qint64 self = ::getpid();

    const QStringList pids =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : pids) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // This process is skipped, so its own open descriptors never count against it.
        if (!numeric || pid == self)
            continue;
        const QString pidDir = QStringLiteral("/proc/") + entry;
        // Another user's descriptors cannot be listed; those processes stay unseen.
        const QStringList fds = QDir(pidDir + QStringLiteral("/fd")).entryList(QDir::System);
        bool holdsDevice = false;
        bool holdsFarEnd = false;
        for (const QString& fd : fds) {
            struct stat opened{};
            const QByteArray fdPath = QFile::encodeName(pidDir + QStringLiteral("/fd/") + fd);
            // stat follows the descriptor's link to the opened object; anything that is not a
            // character device is passed over.
            if (::stat(fdPath.constData(), &opened) != 0 || !S_ISCHR(opened.st_mode))
                continue;
            if (opened.st_rdev == device.st_rdev)
                holdsDevice = true;
            else if (slaveIndex >= 0 && opened.st_rdev == kPtmx &&
                     masterIndex(pidDir + QStringLiteral("/fdinfo/") + fd) == slaveIndex)
                holdsFarEnd = true;
        }
        // A process is listed only when it holds the device and not the matching master.
        if (holdsDevice && !holdsFarEnd)
            users << PortUser{pid, commandName(pidDir)};
    }
    return users;
}

QString describePortUsers(const QList<PortUser>& users)
{
    QStringList parts;
    for (const PortUser& user : users)
        parts << QStringLiteral("%1 (process %2)").arg(user.program).arg(user.pid);
    return parts.join(QStringLiteral(", "));
}

bool lockPortDevice(int fd)
{
    int result;
    do {
        // An interrupted call is tried again instead of being taken as a refusal.
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Only a lock held elsewhere refuses; a device that takes no lock at all is used as before.
    return result == 0 || errno != EWOULDBLOCK;
}
