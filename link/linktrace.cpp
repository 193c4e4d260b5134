#include "linktrace.h"

#include "bootloaderlink.h"

#include <QDateTime>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool LinkTrace::open(const QString& path, QString* error)
{
    if (file.isOpen())
        file.close();
    lostAt.clear();
    auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Not waiting to open: a FIFO nobody reads would hold the run before it began.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int cause = errno;
        if (cause == ENXIO)
            return refuse(QStringLiteral("it is a FIFO that no program reads"));
        return refuse(QString::fromLocal8Bit(std::strerror(cause)));
    }
    // Written line by line from here on, each line whole.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    tracePath = path;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(file.errorString());
    }
    clock.start();
    file.write("# upgrader link trace: time, seconds since start, port, session state, event\n"
               "# -> sent, <- received; key and image bytes are left out, only their length "
               "is given\n");
    // A trace that cannot be written is said now, not found empty after the run.
    if (!file.flush()) {
        const QString why = file.errorString();
        file.close();
        return refuse(why);
    }
    return true;
}

QString LinkTrace::hex(const uchar* bytes, int count)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), count).toHex(' '));
}

QString LinkTrace::describeSent(const uchar* bytes, int count)
{
    using namespace BootloaderFrame;
    if (count < HeaderSize || bytes[0] != Sync0 || bytes[1] != Sync1)
        return hex(bytes, count); // controller frames carry no secret
    const uchar command = bytes[CommandOffset];
    if (command == KeyExchange || command == KeyExchangeVariant) {
        return QStringLiteral("%1 [session key and image header: %2 bytes left out]")
            .arg(hex(bytes, HeaderSize))
            .arg(count - HeaderSize);
    }
    if ((command == Data || command == DataVariant) && count >= DataHeaderSize) {
        const int block = bytes[PayloadOffset] | (bytes[PayloadOffset + 1] << 8);
        return QStringLiteral("%1 [block %2: %3 bytes of image left out]")
            .arg(hex(bytes, DataHeaderSize))
            .arg(block)
            .arg(count - DataHeaderSize);
    }
    // A bootloader frame of another kind: its head only, to be safe.
    return QStringLiteral("%1 [%2 bytes left out]")
        .arg(hex(bytes, HeaderSize))
        .arg(count - HeaderSize);
}

void LinkTrace::frame(const QString& port, Direction direction, const uchar* bytes, int count,
                      const char* state)
{
    if (!file.isOpen())
        return;
    if (direction == Direction::Sent)
        write(port, state, QStringLiteral("-> %1").arg(describeSent(bytes, count)));
    else
        write(port, state, QStringLiteral("<- %1").arg(hex(bytes, count)));
}

void LinkTrace::event(const QString& port, const QString& text, const char* state)
{
    if (file.isOpen())
        write(port, state, QStringLiteral("** %1").arg(text));
}

void LinkTrace::write(const QString& port, const char* state, const QString& text)
{
    const QString line =
        QStringLiteral("%1 %2 %3 %4 %5\n")
            .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
            .arg(clock.elapsed() / 1000.0, 9, 'f', 3)
            .arg(port.isEmpty() ? QStringLiteral("-") : port, QString::fromLatin1(state), text);
    if (!lostAt.isEmpty() || !file.isOpen())
        return;
    file.write(line.toUtf8());
    // Line by line: a trace is most wanted after a crash or a pulled cable.
    if (!file.flush()) {
        // Stops here rather than leave gaps nobody sees: the run says so at its end.
        lostAt = QStringLiteral("%1 s (%2)").arg(clock.elapsed() / 1000.0, 0, 'f', 3)
                     .arg(file.errorString());
        file.close();
    }
}
