#include "clirun.h"
#include "fcsimprocess.h"
#include "fwserviceprocess.h"
#include "minisignkeys.h"
#include "testimage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

QByteArray imageFile(int dataSize, quint8 type, quint8 major)
{
    return TestImage(dataSize)
        .type(type)
        .version(major, 0, 0)
        .builtOn(2024, 6, 1)
        .counting(7, TestImage::HeaderSize * 7)
        .bytes();
}

// upgrader-cli in station mode, read line by line as it runs.
struct Station
{
    QProcess cli;
    QStringList errors;

    void start(const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("UPGRADER_TEST_TIME_SCALE", "0.1");
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(UPGRADER_RUN_DIR "/upgrader-cli"), arguments);
        QVERIFY(cli.waitForStarted());
    }

    // The next controller's result line, or an empty object after `timeoutMs`.
    QJsonObject next(int timeoutMs = 15000)
    {
        return QJsonDocument::fromJson(nextRow(timeoutMs).toUtf8()).object();
    }

    // The next line on standard output (a row of the table, or a JSON line with --json), or an
    // empty text after `timeoutMs`.
    QString nextRow(int timeoutMs = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!cli.canReadLine()) {
            const int left = timeoutMs - int(clock.elapsed());
            if (left <= 0 || !cli.waitForReadyRead(left))
                return QString();
        }
        return QString::fromLocal8Bit(cli.readLine()).trimmed();
    }

    bool saidOnStderr(const QString& text, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        QString seen;
        for (;;) {
            seen += QString::fromLocal8Bit(cli.readAllStandardError());
            if (seen.contains(text))
                return true;
            if (clock.elapsed() > timeoutMs)
                return false;
            QTest::qWait(20);
        }
    }
};

} // namespace

// upgrader-cli flash --watch: simulated controllers' links come and go while it runs.
class TestStation : public QObject
{
    Q_OBJECT

private slots:
    // Each controller is written once per plugging; one that failed is tried again only when
    // plugged in again; Ctrl+C lets the write under way end, then sums up.
    void writesEachPluggingOnce()
    {
        QTemporaryDir dir;
        const QString imagePath = dir.filePath("image.bin");
        {
            QFile out(imagePath);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(imageFile(3000, 23, 2));
        }
        Station station;
        station.start({"flash", "--watch", dir.filePath("fc*"), "--image", imagePath, "--json"});
        if (QTest::currentTestFailed())
            return;
        auto plug = [&](const QString& name, const QStringList& faults) {
            auto sim = std::make_unique<FcSimProcess>(
                QStringList{"--link", dir.filePath(name), "--seed", "4"} + faults);
            sim->portPath();
            return sim;
        };

        auto first = plug("fc1", {});
        QJsonObject r = station.next();
        QCOMPARE(r["port"].toString(), dir.filePath("fc1"));
        QVERIFY2(r["ok"].toBool(), qPrintable(r["error"].toString()));

        auto second = plug("fc2", {"--nak-data", "1"});
        r = station.next();
        QCOMPARE(r["port"].toString(), dir.filePath("fc2"));
        QVERIFY(!r["ok"].toBool());
        QVERIFY2(r["error"].toString().contains("keeps refusing"),
                 qPrintable(r["error"].toString()));

        // Nothing in between: fc1, written, and fc2, failed, are not tried again.
        auto third = plug("fc3", {});
        r = station.next();
        QCOMPARE(r["port"].toString(), dir.filePath("fc3"));
        QVERIFY(r["ok"].toBool());

        // fc2 pulled and plugged in again (now a sound one): written.
        second.reset();
        QTest::qWait(300); // the station looks every 100 ms at this time scale
        second = plug("fc2", {});
        r = station.next();
        QCOMPARE(r["port"].toString(), dir.filePath("fc2"));
        QVERIFY(r["ok"].toBool());

        // Ctrl+C while a paced controller is being written: its write ends, then the summary.
        auto fourth = plug("fc4", {"--pace"});
        QVERIFY(station.saidOnStderr("fc4: plugged in"));
        ::kill(pid_t(station.cli.processId()), SIGINT);
        r = station.next();
        QCOMPARE(r["port"].toString(), dir.filePath("fc4"));
        QVERIFY(r["ok"].toBool());
        QVERIFY(station.cli.waitForFinished(10000));
        QCOMPARE(station.cli.exitCode(), 1); // one controller failed on the way
        const QString rest = QString::fromLocal8Bit(station.cli.readAllStandardError());
        QVERIFY2(rest.contains("4 controllers done, 1 failed"), qPrintable(rest));
        QVERIFY(station.cli.readAllStandardOutput().trimmed().isEmpty()); // no further writes
    }

    // A controller pulled and another plugged in at the same path is a new plugging, however
    // fast: after a controller was written, and while one is still waiting for its controller
    // to come back after the restart (that job fails, then the newcomer is written).
    void anotherControllerAtTheSamePath()
    {
        QTemporaryDir dir;
        const QString imagePath = dir.filePath("image.bin");
        {
            QFile out(imagePath);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(imageFile(3000, 23, 2));
        }
        const QString port = dir.filePath("fc");
        Station station;
        station.start({"flash", "--watch", dir.filePath("fc*"), "--image", imagePath, "--json"});
        if (QTest::currentTestFailed())
            return;
        auto plug = [&](const QString& link, const QString& id, const QStringList& faults = {}) {
            auto sim = std::make_unique<FcSimProcess>(
                QStringList{"--link", link, "--device-id", id.repeated(32)} + faults);
            sim->portPath();
            return sim;
        };
        auto expectWritten = [&](const QString& id) {
            const QJsonObject r = station.next();
            QCOMPARE(r["port"].toString(), port);
            QVERIFY2(r["ok"].toBool(), qPrintable(r["error"].toString()));
            QCOMPARE(r["device"].toObject()["id"].toString(), id.repeated(32));
        };

        auto first = plug(port, "a");
        expectWritten("a");
        if (QTest::currentTestFailed())
            return;

        // The first loses power and the path leads to the second at once, the way udev puts a
        // link in place: the name never goes away.
        first->process.kill();
        QVERIFY(first->end());
        auto second = plug(dir.filePath("incoming"), "b");
        QCOMPARE(std::rename(qPrintable(dir.filePath("incoming")), qPrintable(port)), 0);
        QElapsedTimer swapped;
        swapped.start();
        expectWritten("b");
        if (QTest::currentTestFailed())
            return;
        qInfo("the second controller's row %lld ms after the swap", swapped.elapsed());

        // Pulled while its job waits for it after the restart, and another plugged in at once.
        second.reset();
        auto third = plug(port, "c", {"--stay-in-bootloader"});
        QString log;
        QTRY_VERIFY_WITH_TIMEOUT((log += third->log()).contains("image complete"), 15000);
        third.reset();
        auto fourth = plug(port, "d");
        QJsonObject r = station.next();
        QCOMPARE(r["port"].toString(), port);
        QCOMPARE(r["device"].toObject()["id"].toString(), QString("c").repeated(32));
        QVERIFY(!r["ok"].toBool());
        expectWritten("d");
        if (QTest::currentTestFailed())
            return;
        ::kill(pid_t(station.cli.processId()), SIGINT);
        QVERIFY(station.cli.waitForFinished(10000));
        const QString summary = QString::fromLocal8Bit(station.cli.readAllStandardError());
        QVERIFY2(summary.contains("3 controllers done, 1 failed"), qPrintable(summary));
        QCOMPARE(station.cli.exitCode(), 1);
    }

    // A port whose name holds a wildcard character but exists is that port, not a pattern.
    void literalPathWithWildcardCharacters_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addRow("info-port") << "info";
        QTest::addRow("flash-port") << "flash";
        QTest::addRow("station-watch") << "watch";
    }

    void literalPathWithWildcardCharacters()
    {
        QFETCH(QString, command);
        QTemporaryDir dir;
        const QString imagePath = dir.filePath("image.bin");
        {
            QFile out(imagePath);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(imageFile(3000, 23, 2));
        }
        FcSimProcess sim({});
        const QString port = dir.filePath("ctl[1]");
        QVERIFY(QFile::link(sim.portPath(), port));

        QJsonObject r;
        if (command == "watch") {
            Station station;
            station.start({"flash", "--watch", port, "--image", imagePath, "--json"});
            if (QTest::currentTestFailed())
                return;
            r = station.next();
            ::kill(pid_t(station.cli.processId()), SIGINT);
            QVERIFY(station.cli.waitForFinished(10000));
        } else {
            QStringList arguments{command, "--port", port, "--json"};
            if (command == "flash")
                arguments << "--image" << imagePath;
            const CliRun run = runCli(arguments);
            QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
            r = run.results.value(0);
        }
        QCOMPARE(r["port"].toString(), port);
        QVERIFY2(r.contains("device"), qPrintable(r["error"].toString()));
        if (command != "info")
            QVERIFY2(r["ok"].toBool(), qPrintable(r["error"].toString()));
    }

    // Every controller gets only what fits it: one of another airframe is refused, not made the
    // image's airframe. A report the service did not take is said in the row and the summary.
    void rowsSayWhatWasNotDone()
    {
        QTemporaryDir dir;
        FirmwareCatalog catalog(dir.filePath("catalog"));
        catalog.addFirmware(25, 1, "qp.bin", imageFile(3000, 25, 3), "x", "y");
        FwServiceProcess service(catalog.write(), {"--report-status", "500"});
        Station station;
        station.start({"flash", "--watch", dir.filePath("fc*"), "--fid", "25", "--service",
                       service.baseUrl()});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(station.nextRow().startsWith("port")); // the table's heading
        auto plug = [&](const QString& name, const QString& type) {
            auto sim = std::make_unique<FcSimProcess>(
                QStringList{"--link", dir.filePath(name), "--type", type});
            sim->portPath();
            return sim;
        };
        auto quadplane = plug("fc1", "25");
        QString row = station.nextRow();
        QVERIFY2(row.startsWith(dir.filePath("fc1")) &&
                     row.contains("written, report failed: the service answered with status 500"),
                 qPrintable(row));
        auto multirotor = plug("fc2", "23");
        row = station.nextRow();
        QVERIFY2(row.startsWith(dir.filePath("fc2")) && row.contains("FAILED") &&
                     row.contains("Add --change-type"),
                 qPrintable(row));
        ::kill(pid_t(station.cli.processId()), SIGINT);
        QVERIFY(station.cli.waitForFinished(10000));
        QCOMPARE(station.cli.exitCode(), 1);
        const QString summary = QString::fromLocal8Bit(station.cli.readAllStandardError());
        QVERIFY2(summary.contains("1 controller done, 1 failed, 1 written but not reported"),
                 qPrintable(summary));
        QVERIFY2(summary.contains(dir.filePath("fc1") + ": written, report failed: "),
                 qPrintable(summary));
        // Only the controller written was reported, once.
        QCOMPARE(service.requests().filter("editVersion").size(), 1);
    }

    // With trusted keys every plugging gets firmware whose signature is checked anew: while the
    // service's firmware is signed it is written; once its signature is gone, the next
    // controller's row says so and nothing is sent to it.
    void onlySignedFirmwareIsWritten()
    {
        if (!MinisignKey::available())
            QSKIP("the minisign tool is not installed");
        QTemporaryDir dir;
        const MinisignKey vendor(dir.path(), "vendor");
        QVERIFY(vendor.isValid());
        FirmwareCatalog catalog(dir.filePath("catalog"));
        const QByteArray image = imageFile(3000, 23, 3);
        catalog.addFirmware(23, 1, "mr.bin", image, "x", "y");
        const QString signaturePath = dir.filePath("catalog/files/mr.bin.sig");
        QVERIFY(vendor.sign(dir.filePath("catalog/files/mr.bin"), "HIL multirotor 3.0.0",
                            signaturePath));
        FwServiceProcess service(catalog.write());
        Station station;
        station.start({"flash", "--watch", dir.filePath("fc*"), "--fid", "23", "--service",
                       service.baseUrl(), "--trusted-keys", vendor.publicKeyFile(), "--json"});
        if (QTest::currentTestFailed())
            return;
        // The flashed bytes go where the watched pattern does not look.
        auto plug = [&](const QString& name) {
            auto sim = std::make_unique<FcSimProcess>(QStringList{
                "--link", dir.filePath(name), "--flash-out", dir.filePath("flashed-" + name)});
            sim->portPath();
            return sim;
        };

        auto first = plug("fc1");
        QJsonObject r = station.next();
        QCOMPARE(r["port"].toString(), dir.filePath("fc1"));
        QVERIFY2(r["ok"].toBool(), qPrintable(r["error"].toString()));
        QCOMPARE(r["image"].toObject()["signature"].toObject()["keyId"].toString(), vendor.id());
        qInfo("the signed firmware written after %.2f s", r["seconds"].toDouble());
        QFile flashed(dir.filePath("flashed-fc1"));
        QVERIFY(flashed.open(QIODevice::ReadOnly));
        QCOMPARE(flashed.read(3000), image.mid(48));

        QVERIFY(QFile::remove(signaturePath));
        auto second = plug("fc2");
        r = station.next();
        QCOMPARE(r["port"].toString(), dir.filePath("fc2"));
        QVERIFY(!r["ok"].toBool());
        QVERIFY2(r["error"].toString().startsWith(
                     "The firmware the service offered is not signed: no signature at " +
                     service.baseUrl() + "/files/mr.bin.sig (HTTP 404); nothing was sent"),
                 qPrintable(r["error"].toString()));
        qInfo("the unsigned firmware refused after %.2f s", r["seconds"].toDouble());
        ::kill(pid_t(station.cli.processId()), SIGINT);
        QVERIFY(station.cli.waitForFinished(10000));
        QCOMPARE(station.cli.exitCode(), 1);
        const QString summary = QString::fromLocal8Bit(station.cli.readAllStandardError());
        QVERIFY2(summary.contains("1 controller done, 1 failed"), qPrintable(summary));
        QVERIFY(!QFile::exists(dir.filePath("flashed-fc2")));
        QVERIFY(second->end());
        QVERIFY(!second->log().contains("restarting into the bootloader"));
        QCOMPARE(service.requests().filter("editVersion").size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStation)
#include "tst_cli_station.moc"
