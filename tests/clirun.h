#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One run of upgrader-cli: its exit code, the JSON result lines and what it said on stderr.
struct CliRun
{
    int exitCode = -1;
    QList<QJsonObject> results;
    QString errors;
};

// Runs upgrader-cli with the link's intervals shortened tenfold, and `environment` added.
inline CliRun runCli(const QStringList& arguments, int timeoutMs = 60000,
                     const QStringList& environment = {})
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("UPGRADER_TEST_TIME_SCALE", "0.1");
    for (const QString& variable : environment)
        env.insert(variable.section('=', 0, 0), variable.section('=', 1));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(UPGRADER_RUN_DIR "/upgrader-cli"), arguments);
    CliRun run;
    if (!cli.waitForFinished(timeoutMs)) {
        cli.kill();
        cli.waitForFinished();
        run.errors = "upgrader-cli did not finish";
        return run;
    }
    run.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    for (const QByteArray& line : cli.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            run.results << QJsonDocument::fromJson(line).object();
    }
    run.errors = QString::fromLocal8Bit(cli.readAllStandardError());
    return run;
}
