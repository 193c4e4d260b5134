#pragma once

#include "controllerjob.h"

#include <QString>
#include <QStringList>

// The ports a command works on, from the names, paths and patterns given with --port or from
// every port there is (--all), each device once.
struct PortSelection
{
    QStringList ports;  // where to open each port, in the order given
    QStringList notes;  // what the operator should know: names left out as duplicates
    QString usageError; // the ports were asked for wrongly
    QString failure;    // the ports were asked for rightly, but there are none
};

// A port given by path, or by the name of a file in the working directory, is opened by that
// path; a network address (rfc2217://HOST:PORT, socket://HOST:PORT) as it is; any other name
// (ttyACM0) is one of the system's ports under /dev.
QString portLocation(const QString& name);
// The device behind a port, so that two names of one device (a link and its target) compare equal.
QString portDevice(const QString& location);

// Expands each name (a pattern matches paths the way the shell does; one without a slash is
// looked for in the working directory, then under /dev) and keeps the first name of each device.
// A name that exists is taken as it is, even with a wildcard character in it (ctl[1]).
PortSelection selectPorts(const QStringList& names);
// Every port the system lists, then the paths of `extraPorts` (separated by ':'), each device
// once; the caller asks each whether a controller answers.
PortSelection allPorts(const QString& extraPorts);

// Asks every port for its controller at once (the device query of `options`, within its
// identify time-out) and returns the ports that answered; the others are named in `notes`.
QStringList portsThatAnswer(const QStringList& ports, ControllerJob::Options options,
                            QStringList* notes);
