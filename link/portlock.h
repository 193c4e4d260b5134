#pragma once

#include <QList>
#include <QString>

// Keeps a second program away from a controller the first one talks to, whatever name each
// opened it by and whoever runs them. The exclusive mode a serial port takes keeps out other
// users but not root, and a lock file per name does not see the device's other names; what
// holds is the device itself: who has it open, and a lock on the open descriptor.

// A process that has a device open.
struct PortUser
{
    qint64 pid = 0;
    QString program; // the process's command name, as the system lists it
};

// The other processes that have the device at `path` open, as far as this user may see them
// (root sees every one). The process holding a pseudo-terminal's other side, the line's far
// end, is not among them even when it keeps this side open too.
QList<PortUser> otherPortUsers(const QString& path);

// "picocom (process 4711)", several joined by commas; empty when there are none.
QString describePortUsers(const QList<PortUser>& users);

// Takes the device's exclusive lock on the open descriptor `fd` without waiting: false when
// another descriptor of the same device holds it. Closing the descriptor lets it go.
// A device that cannot be locked at all counts as free.
bool lockPortDevice(int fd);
