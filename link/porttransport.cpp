/*
 * Two SerialTransport kinds share one QIODevice face: a local port through QSerialPort, and a
 * remote one over TCP, raw or with RFC 2217's COM port option. Each openLine sets up the line and
 * then opens the QIODevice unbuffered, so reads go straight to readData. The network transport
 * gathers incoming bytes in `received`, which readData drains; with RFC 2217 a telnet codec takes
 * protocol traffic out of the stream, writes its replies, and escapes outgoing data. Both report a
 * vanished line with lost() rather than readyRead.
 */
#include "porttransport.h"

#include <QRegularExpression>

#include <cstring>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

LocalSerialTransport::LocalSerialTransport(const QString& name, QObject* parent) :
    SerialTransport(parent)
{
    port.setPortName(name);
    connect(&port, &QSerialPort::readyRead, this, &SerialTransport::readyRead);
    // Only a resource error while the port is open counts as a lost line; other errors stay with
    // the caller that gets the failed call's result.
    connect(&port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // The device is gone: writing on would only fail again.
        if (e == QSerialPort::ResourceError && port.isOpen())
            emit lost(port.errorString());
    });
}

bool LocalSerialTransport::openLine(qint32 baudRate, QString* error)
{
    // Reset on each open; set again only when the port is refused or unavailable.
    busy = false;
    port.setBaudRate(baudRate, QSerialPort::AllDirections);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError cause = port.error();
        busy = cause == QSerialPort::PermissionError || cause == QSerialPort::ResourceError;
        if (error)
            *error = port.errorString();
        return false;
    }
    // Needs the open port's handle, so it comes after the open.
    askLowLatency();
    // Unbuffered keeps the base class from holding bytes of its own; readData passes each read
    // straight on.
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    return true;
}

void LocalSerialTransport::askLowLatency()
{
#ifdef Q_OS_LINUX
    // A USB adapter's driver otherwise holds received bytes up to its latency timer (16 ms on
    // many), which every acknowledgement of the stop-and-wait write would wait out.
    const int fd = handle();
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY))
        return; // a pseudo-terminal, or a driver without the setting
    info.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &info); // a driver that refuses keeps its own pace
#endif
}

void LocalSerialTransport::close()
{
    port.close();
    QIODevice::close();
}

qint64 LocalSerialTransport::bytesAvailable() const
{
    // The base count is added as well, though the unbuffered device leaves it empty.
    return port.bytesAvailable() + QIODevice::bytesAvailable();
}

qint64 LocalSerialTransport::readData(char* data, qint64 maxSize)
{
    return port.read(data, maxSize);
}

qint64 LocalSerialTransport::writeData(const char* data, qint64 size)
{
    return port.write(data, size);
}

NetworkSerialTransport::NetworkSerialTransport(const NetworkPortAddress& address, QObject* parent) :
    SerialTransport(parent), address(address)
{
    connect(&socket, &QTcpSocket::readyRead, this, &NetworkSerialTransport::onSocketReadyRead);
    // Both a disconnect and an error lead to onSocketGone; it clears lineOpen before emitting, so
    // a connection that ends with both reports lost() once.
    connect(&socket, &QTcpSocket::disconnected, this, &NetworkSerialTransport::onSocketGone);
    connect(&socket, &QTcpSocket::errorOccurred, this, &NetworkSerialTransport::onSocketGone);
}

bool NetworkSerialTransport::openLine(qint32 baudRate, QString* error)
{
    // A reopen starts from a clean codec, an empty buffer and no old connection.
    lineOpen = false;
    rateChecked = false;
    received.clear();
    telnet = TelnetComPortCodec();
    socket.abort();
    socket.connectToHost(address.host, address.port);
    // Blocks up to limits.connectMs; with 5000 the message says "within 5 s".
    if (!socket.waitForConnected(limits.connectMs)) {
        if (error)
            *error = socket.error() == QAbstractSocket::SocketTimeoutError
                         ? QStringLiteral("no answer from %1 within %2 s")
                               .arg(address.hostAndPort())
                               .arg(limits.connectMs / 1000.0)
                         : QStringLiteral("cannot connect to %1 (%2)")
                               .arg(address.hostAndPort(), socket.errorString());
        socket.abort();
        return false;
    }
    // Every frame waits for its acknowledgement: nothing is to be held back for a fuller packet.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (address.scheme == NetworkPortAddress::Scheme::Rfc2217) {
        // While this is set, onSocketReadyRead only collects bytes, so negotiate() can wait on
        // them without readyRead or the rate check firing.
        negotiating = true;
        const bool agreed = negotiate(baudRate, error);
        negotiating = false;
        if (!agreed) {
            socket.abort();
            return false;
        }
        received.clear(); // what the line held before the purge
    }
    // Set only after success, so a connection that fails while opening returns an error and never
    // emits lost().
    lineOpen = true;
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    return true;
}

template <typename Done>
bool NetworkSerialTransport::waitFor(Done done, const QDeadlineTimer& deadline)
{
    // The socket hands what it reads to onSocketReadyRead() while it waits.
    while (!done()) {
        // A dropped connection ends the wait at once rather than at the deadline.
        if (deadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
            return false;
        // At least 1 ms: a remaining time of 0, or -1 for a deadline without end, would otherwise
        // mean waiting forever.
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

bool NetworkSerialTransport::negotiate(qint32 baudRate, QString* error)
{
    using Codec = TelnetComPortCodec;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The same host and port under the raw scheme, offered in the messages as the form to try.
    const QString rawAddress =
        NetworkPortAddress{NetworkPortAddress::Scheme::Raw, address.host, address.port}.toString();
    // Both waits share this deadline, so the whole negotiation fits in limits.negotiationMs.
    const QDeadlineTimer deadline(limits.negotiationMs);
    socket.write(telnet.greeting());
    // Waits until the codec knows whether the server took the COM port option.
    if (!waitFor([this] { return telnet.comPort() != Codec::ComPortState::Unknown; }, deadline)) {
        if (socket.state() != QAbstractSocket::ConnectedState)
            return fail(QStringLiteral("the server at %1 closed the connection%2")
                            .arg(address.hostAndPort(), serverText()));
        return fail(QStringLiteral("the server at %1 does not speak RFC 2217: no answer to the "
                                   "COM port option within %2 s (a raw TCP port is %3)")
                        .arg(address.hostAndPort())
                        .arg(limits.negotiationMs / 1000.0)
                        .arg(rawAddress));
    }
    if (telnet.comPort() == Codec::ComPortState::Refused)
        return fail(QStringLiteral("the server at %1 refuses RFC 2217's COM port option (a raw "
                                   "TCP port is %2)")
                        .arg(address.hostAndPort(), rawAddress));
    socket.write(Codec::lineSettings(quint32(baudRate)));
    // The purge's answer tells where the stale bytes end. The other answers are not waited for:
    // a server may hold them back for a TCP acknowledgement (Nagle against delayed ACK, 40 ms
    // a port), and each is checked as it comes.
    if (!waitFor([this] { return telnet.answered(Codec::PurgeData); }, deadline)) {
        if (socket.state() != QAbstractSocket::ConnectedState)
            return fail(QStringLiteral("the server at %1 closed the connection%2")
                            .arg(address.hostAndPort(), serverText()));
        return fail(QStringLiteral("the server at %1 did not confirm the line settings within "
                                   "%2 s")
                        .arg(address.hostAndPort())
                        .arg(limits.negotiationMs / 1000.0));
    }
    // Set before the check so a rate answer that comes after the purge's is still compared, in
    // onSocketReadyRead.
    expectedRate = quint32(baudRate);
    const QString wrongRate = rateRefusal();
    if (!wrongRate.isEmpty())
        return fail(wrongRate);
    return true;
}

QString NetworkSerialTransport::rateRefusal()
{
    using Codec = TelnetComPortCodec;
    // Checked once; until the server answers the rate, nothing is said.
    if (rateChecked || !telnet.answered(Codec::SetBaudRate))
        return QString();
    rateChecked = true;
    const QByteArray rate = telnet.answer(Codec::SetBaudRate);
    quint32 rateSet = 0;
    // The answer is big-endian: bytes 00 01 C2 00 give 115200. An answer not four bytes long
    // counts as the wrong rate.
    for (int i = 0; i < 4 && i < rate.size(); ++i)
        rateSet = (rateSet << 8) | quint8(rate.at(i));
    if (rate.size() == 4 && rateSet == expectedRate)
        return QString();
    return QStringLiteral("the server at %1 set the line to %2 baud, not %3")
        .arg(address.hostAndPort())
        .arg(rateSet)
        .arg(expectedRate);
}

QString NetworkSerialTransport::serverText() const
{
    // A server that turns a client away says why in a line (ser2net: the device is in use).
    QString text = QString::fromLatin1(received).simplified();
    // Only printable ASCII is kept, and at most 80 characters are quoted.
    text.remove(QRegularExpression(QStringLiteral("[^ -~]")));
    if (text.isEmpty())
        return QString();
    return QStringLiteral(": \"%1\"").arg(text.left(80));
}

void NetworkSerialTransport::onSocketReadyRead()
{
    const QByteArray bytes = socket.readAll();
    if (address.scheme == NetworkPortAddress::Scheme::Rfc2217) {
        QByteArray replies;
        // Line data goes into `received`; the codec's answers to the server are written back at
        // once.
        telnet.feed(bytes.constData(), bytes.size(), &received, &replies);
        if (!replies.isEmpty())
            socket.write(replies);
    } else
        received += bytes;
    if (!lineOpen || negotiating)
        return;
    const QString wrongRate = rateRefusal();
    if (!wrongRate.isEmpty()) {
        // Closed here so the socket's later disconnect emits no second lost().
        lineOpen = false;
        emit lost(wrongRate);
        return;
    }
    if (!received.isEmpty())
        emit readyRead();
}

void NetworkSerialTransport::onSocketGone()
{
    if (!lineOpen)
        return;
    lineOpen = false;
    const QString why = socket.error() == QAbstractSocket::RemoteHostClosedError ||
                                socket.error() == QAbstractSocket::UnknownSocketError
                            ? QStringLiteral("the server closed the network connection")
                            : QStringLiteral("network connection: %1").arg(socket.errorString());
    emit lost(why);
}

void NetworkSerialTransport::close()
{
    lineOpen = false;
    // Flushed so bytes still queued go out before the disconnect; lineOpen is cleared first, so
    // the resulting disconnected signal emits no lost().
    socket.flush();
    socket.disconnectFromHost();
    QIODevice::close();
}

qint64 NetworkSerialTransport::bytesAvailable() const
{
    return received.size() + QIODevice::bytesAvailable();
}

qint64 NetworkSerialTransport::readData(char* data, qint64 maxSize)
{
    // Gives at most what is buffered; 0 when nothing is.
    const int count = int(qMin<qint64>(maxSize, received.size()));
    std::memcpy(data, received.constData(), size_t(count));
    received.remove(0, count);
    return count;
}

qint64 NetworkSerialTransport::writeData(const char* data, qint64 size)
{
    const QByteArray bytes = QByteArray::fromRawData(data, int(size));
    // Escaped so data bytes are not read as telnet commands by an RFC 2217 server.
    const qint64 written = socket.write(address.scheme == NetworkPortAddress::Scheme::Rfc2217
                                            ? TelnetComPortCodec::escape(bytes)
                                            : bytes);
    // Returns the caller's length, not the socket's count, since escaping can make the two differ.
    return written < 0 ? -1 : size;
}
