#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The closing table of a flash over several ports: one row per port with its result, its time,
// the image version written and the version the controller now runs (with --verify), then the
// message of each port that failed.
QString fleetSummary(const QList<QJsonObject>& results);

// What became of a written controller's version report (`result` of a controller written), as
// one line.
QString reportLine(const QJsonObject& result);
// Whether a result is a written controller whose report the service did not take.
bool reportFailed(const QJsonObject& result);
