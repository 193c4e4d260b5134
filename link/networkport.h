#pragma once

#include <QString>
#include <QStringList>

// A serial port on another computer, served over the network (by ser2net, for one):
// rfc2217://HOST:PORT speaks telnet with the COM port option and sets the line itself;
// socket://HOST:PORT carries the bytes as they are, on a line the server has set.
struct NetworkPortAddress
{
    enum class Scheme { Rfc2217, Raw };

    Scheme scheme = Scheme::Raw;
    QString host; // an IPv6 address without its brackets
    quint16 port = 0;

    // The address as the operator writes it, with the scheme in lower case.
    QString toString() const;
    // host:port, with an IPv6 address in brackets.
    QString hostAndPort() const;
};

// True when `name` starts with one of the network schemes: such a name is never a file, a path
// or a pattern.
bool isNetworkPortName(const QString& name);
// Reads rfc2217://HOST:PORT or socket://HOST:PORT; false with `error` saying what is wrong.
bool parseNetworkPort(const QString& name, NetworkPortAddress* address, QString* error);
// Splits a list of ports separated by ':' (UPGRADER_EXTRA_PORTS, --watch patterns), keeping
// each network address whole.
QStringList splitPortList(const QString& list);
