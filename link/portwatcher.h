#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

// True when `name` holds a wildcard (*, ? or [...]).
bool isPortPattern(const QString& name);
// The paths a pattern matches, as the shell would expand it, sorted; none when nothing matches.
QStringList globPaths(const QString& pattern);

// Follows the serial ports there are: the ports the system lists, then the extra paths and
// patterns given (pseudo-terminals and links, which the system does not list). It looks every
// `interval` (a scan takes milliseconds and never waits on a device) and says when the set
// changed.
class PortWatcher : public QObject
{
    Q_OBJECT

public:
    explicit PortWatcher(QObject* parent = nullptr);

    // Paths and patterns separated by ':'; a plain path is listed whether it exists or not, a
    // pattern with what it matches now.
    void setExtraPorts(const QString& extra) { extraPorts = extra; }
    void setInterval(int ms) { timer.setInterval(ms); }
    void start();
    void stop() { timer.stop(); }

    // The ports found by the last look.
    const QStringList& ports() const { return current; }
    // Looks now; emits portsChanged() when the set differs from the last look.
    void rescan();
    // The ports there are now: the system's names, then the extra paths, each once.
    static QStringList scan(const QString& extraPorts);

signals:
    void portsChanged(const QStringList& added, const QStringList& removed);

private:
    QString extraPorts;
    QStringList current;
    QTimer timer;
};
