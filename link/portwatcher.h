#pragma once

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

// True when `name` is read as a pattern: it holds a wildcard (*, ? or [...]) and no file of that
// name exists (a path such as /tmp/ctl[1] that exists is taken as it is).
bool isPortPattern(const QString& name);
// The paths a pattern matches, as the shell would expand it, sorted; none when nothing matches.
QStringList globPaths(const QString& pattern);

// What a port's path leads to at one look, so that a controller plugged in where another was
// pulled is told from it under the same name.
struct PortIdentity
{
    // The file the path leads to; all 0 when it leads nowhere. A device node made anew differs
    // in its inode; a pseudo-terminal whose number is taken again, in its change time (counted
    // for pseudo-terminals only: udev changes a new node's owner and mode just after it appears).
    quint64 fileSystem = 0;
    quint64 inode = 0;
    quint64 device = 0;
    qint64 changedNs = 0;
    // The path itself when it is a symbolic link, which udev makes anew with its device.
    quint64 linkInode = 0;
    qint64 linkChangedNs = 0;

    bool leadsNowhere() const { return fileSystem == 0 && inode == 0; }
    bool sameTarget(const PortIdentity& other) const
    {
        return fileSystem == other.fileSystem && inode == other.inode && device == other.device &&
               changedNs == other.changedNs;
    }
    bool operator==(const PortIdentity& other) const
    {
        return sameTarget(other) && linkInode == other.linkInode &&
               linkChangedNs == other.linkChangedNs;
    }
    bool operator!=(const PortIdentity& other) const { return !(*this == other); }
};

// The identity of a port now: a name with a slash, or of a file in the working directory, is
// that path; any other name is under /dev. A network address has one identity, always.
PortIdentity portIdentity(const QString& port);

// Follows the serial ports there are: the ports the system lists, then the extra paths and
// patterns given (pseudo-terminals and links, which the system does not list). It looks soon
// after a change in the folders that hold them, and every `interval` in any case (a look takes
// milliseconds and never waits on a device), and says when a port came or went. A port whose
// path leads to another file than at the look before (pulled, and another plugged in) went and
// came.
class PortWatcher : public QObject
{
    Q_OBJECT

public:
    explicit PortWatcher(QObject* parent = nullptr);

    // Paths, patterns and network addresses separated by ':'; a plain path or an address is
    // listed whether it exists or not, a pattern with what it matches now.
    void setExtraPorts(const QString& extra) { extraPorts = extra; }
    // One more path, pattern or address to follow, after those set.
    void addExtraPort(const QString& port)
    {
        extraPorts += extraPorts.isEmpty() ? port : QStringLiteral(":") + port;
    }
    // Whether the system's ports are followed too (the default) or only the extra ones.
    void setSystemPorts(bool follow) { systemPorts = follow; }
    void setInterval(int ms) { timer.setInterval(ms); }
    void start();
    void stop();

    // The ports found by the last look.
    const QStringList& ports() const { return current; }
    // What `port` led to at the last look; leads nowhere for a port not found then.
    PortIdentity identityOf(const QString& port) const { return identities.value(port); }
    // Looks now; emits portsChanged() when the ports or what they lead to differ from the last
    // look.
    void rescan();
    // The ports there are now: the system's names, then the extra paths, each once.
    static QStringList scan(const QString& extraPorts, bool systemPorts = true);

signals:
    // A port that leads to another file than before is in both lists.
    void portsChanged(const QStringList& added, const QStringList& removed);

private:
    QHash<QString, PortIdentity> identify(const QStringList& ports) const;
    void watchFolders();

    QString extraPorts;
    bool systemPorts = true;
    QStringList current;
    QHash<QString, PortIdentity> identities;
    QTimer timer;
    // A burst of changes in the folders (a link removed and made anew) leads to one look.
    QTimer settle;
    QFileSystemWatcher folders;
};
