#include "linktrace.h"

#include "bootloaderlink.h"

#include <QDateTime>

bool LinkTrace::open(const QString& path, QString* error)
{
    if (file.isOpen())
        file.close();
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    clock.start();
    file.write("# upgrader link trace: time, seconds since start, port, session state, event\n"
               "# -> sent, <- received; key and image bytes are left out, only their length "
               "is given\n");
    file.flush();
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
    file.write(line.toUtf8());
    // Line by line: a trace is most wanted after a crash or a pulled cable.
    file.flush();
}
