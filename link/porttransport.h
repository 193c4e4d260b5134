#pragma once

#include "networkport.h"
#include "telnetcomport.h"

#include <QDeadlineTimer>
#include <QIODevice>
#include <QSerialPort>
#include <QTcpSocket>

// Where the link's bytes travel: a serial device on this computer or one served over the
// network. The link reads and writes the same byte stream through either.
class SerialTransport : public QIODevice
{
    Q_OBJECT

public:
    using QIODevice::QIODevice;

    // Opens the line at `baudRate` 8N1 without flow control, for reading and writing. On failure
    // `error` says why.
    virtual bool openLine(qint32 baudRate, QString* error) = 0;
    // Hands what was written to the line now rather than on the next pass of the event loop.
    virtual void sendNow() = 0;
    bool isSequential() const override { return true; }

signals:
    // The line went away while open: a pulled cable, a lost connection. `why` is the reason.
    void lost(const QString& why);
};

// A serial device of this computer, or a pseudo-terminal.
class LocalSerialTransport : public SerialTransport
{
    Q_OBJECT

public:
    explicit LocalSerialTransport(const QString& name, QObject* parent = nullptr);

    bool openLine(qint32 baudRate, QString* error) override;
    void close() override;
    void sendNow() override { port.flush(); }
    qint64 bytesAvailable() const override;
    // The open descriptor, for the device's lock.
    int handle() const { return int(port.handle()); }
    // The last openLine() failed because the device is busy or not to be had.
    bool refusedAsBusy() const { return busy; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void askLowLatency();

    QSerialPort port;
    bool busy = false;
};

// A serial port served over TCP: by telnet with the COM port option (the line set and both
// buffers purged on open, 0xFF escaped both ways) or as raw bytes.
class NetworkSerialTransport : public SerialTransport
{
    Q_OBJECT

public:
    // How long a connection and the server's answers to the line settings may take.
    struct Limits
    {
        int connectMs = 5000;
        int negotiationMs = 3000;
    };

    explicit NetworkSerialTransport(const NetworkPortAddress& address, QObject* parent = nullptr);

    void setLimits(const Limits& l) { limits = l; }
    bool openLine(qint32 baudRate, QString* error) override;
    void close() override;
    void sendNow() override { socket.flush(); }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void onSocketReadyRead();
    void onSocketGone();
    bool negotiate(qint32 baudRate, QString* error);
    // Waits until `done` holds, the deadline passes or the server goes; false unless done.
    template <typename Done> bool waitFor(Done done, const QDeadlineTimer& deadline);
    QString serverText() const;
    // Why the line cannot be used at the rate the server answered; empty while it is right or
    // has not been answered.
    QString rateRefusal();

    NetworkPortAddress address;
    Limits limits;
    QTcpSocket socket;
    TelnetComPortCodec telnet;
    QByteArray received;
    bool negotiating = false;
    bool lineOpen = false;
    quint32 expectedRate = 0;
    bool rateChecked = false;
};
