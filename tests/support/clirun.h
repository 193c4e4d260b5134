#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One run of upgrader-cli: its exit code, the JSON result lines and what it said on stderr.
struct CliRun
{
    int exitCode = -1;
    QList<QJsonObject> results;
    QString errors;
};

// Runs upgrader-cli with the link's intervals shortened tenfold, and `environment`
// ("NAME=value" each) added.
CliRun runCli(const QStringList& arguments, int timeoutMs = 60000,
              const QStringList& environment = {});
