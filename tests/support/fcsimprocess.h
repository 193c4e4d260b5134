#pragma once

#include "helperprocess.h"

#include <QString>
#include <QStringList>

// The simulated flight controller, started with `arguments`; it prints its terminal's path first.
class FcSimProcess : public HelperProcess
{
public:
    explicit FcSimProcess(const QStringList& arguments);

    // The terminal's path, or empty when the simulator did not come up.
    QString portPath() { return firstLine(); }
    // The terminals of a simulator started with --count: one path a line, in controller order.
    QStringList portPaths(int count);
    QString log() { return errorOutput(); }
};
