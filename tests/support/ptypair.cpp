/*
 * Opens a raw pseudo-terminal pair, keeps both ends open, and uses a read notifier on the master
 * end to gather in `written` every byte the program writes to `path`. Nothing is ever answered.
 */
#include "ptypair.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // On any failure the constructor returns early. `path` then stays empty and no notifier
    // exists; the destructor allows for both.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return;
    path = QString::fromLocal8Bit(ptsname(master));
    // Held open so that the line stays up while the program opens and closes its end.
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    notifier = new QSocketNotifier(master, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [this] {
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            written.append(buffer, int(n));
    });
}

PtyPair::~PtyPair()
{
    delete notifier;
    if (slave >= 0)
        ::close(slave);
    if (master >= 0)
        ::close(master);
}
