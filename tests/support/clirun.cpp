/*
 * Runs upgrader-cli to the end with the time-scale variable and the extra variables set, and
 * returns its exit code, each non-empty stdout line parsed as a JSON object, and stderr.
 */
#include "clirun.h"

#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

CliRun runCli(const QStringList& arguments, int timeoutMs, const QStringList& environment)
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
    // A crash or a kill reports -1 rather than an exit code.
    run.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    for (const QByteArray& line : cli.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            run.results << QJsonDocument::fromJson(line).object();
    }
    run.errors = QString::fromLocal8Bit(cli.readAllStandardError());
    return run;
}
