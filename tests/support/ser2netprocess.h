#pragma once

#include "helperprocess.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The real ser2net on loopback, serving devices (fc-sim's terminals) each on a free TCP port of
// its own, by telnet with RFC 2217 or as raw TCP. Ended when the object goes.
class Ser2netProcess
{
public:
    enum class Scheme { Rfc2217, Raw };
    struct Served
    {
        QString device;
        Scheme scheme = Scheme::Rfc2217;
        QString line = QStringLiteral("115200n81"); // as ser2net sets the device on its own
    };

    // ser2net's path, or empty when it is not installed.
    static QString program();

    explicit Ser2netProcess(const QList<Served>& devices);
    // True once it listens on every port, within `ms` (started again on other ports when a
    // port was taken meanwhile). The addresses are known after it.
    bool waitListening(int ms = 5000);
    // Where the i-th device is served: rfc2217://127.0.0.1:PORT or socket://127.0.0.1:PORT.
    QString address(int i) const { return addresses.value(i); }
    quint16 tcpPort(int i) const { return ports.value(i); }
    // Ends ser2net now, as a server that goes away does: every connection is dropped.
    bool end() { return process ? process->end() : true; }
    QString log() { return process ? process->errorOutput() : QString(); }

private:
    // (Re)starts ser2net on free ports.
    void start();

    QList<Served> served;
    QTemporaryDir dir;
    QList<quint16> ports;
    QStringList addresses;
    std::unique_ptr<HelperProcess> process;
};
