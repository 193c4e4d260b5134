#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The closing table of a flash over several ports: one row per port with its result, its time,
// the image version written and the version the controller now runs (with --verify), then the
// message of each port that failed.
QString fleetSummary(const QList<QJsonObject>& results);
