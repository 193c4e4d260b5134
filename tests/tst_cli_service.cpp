#include "clirun.h"
#include "fcsimprocess.h"
#include "fwserviceprocess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// upgrader-cli against a firmware service that answers wrongly: each run ends with exit code 1
// and a message naming the service and the cause, and the controller is never told to restart.
class TestCliService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(catalogDir.isValid());
        // A firmware image of type 25 (a family of the simulator's type 23), version 3.0.2.
        QByteArray image(48 + 1000, 'i');
        qToLittleEndian<qint32>(1000, image.data() + 16);
        image[22] = 25, image[23] = 3, image[24] = 0, image[25] = 2;
        FirmwareCatalog catalog(catalogDir.path());
        catalog.addFirmware(25, 1, "fw.bin", image, "x", "y");
        catalog.write();
    }

    void flashFails_data()
    {
        QTest::addColumn<QStringList>("serviceArgs");
        QTest::addColumn<QString>("cause");

        QTest::addRow("empty-file") << QStringList{"--empty-file"} << "empty file";
        QTest::addRow("no-content") << QStringList{"--no-content"} << "204 No Content";
        QTest::addRow("redirect-loop") << QStringList{"--redirect-loop"} << "redirect loop";
        QTest::addRow("redirect-to-local-file")
            << QStringList{"--redirect-to", "file:///etc/passwd"} << "neither http nor https";
        QTest::addRow("file-address")
            << QStringList{"--file-path-scheme", "file"} << "not an http or https address";
        QTest::addRow("huge-list") << QStringList{"--huge-list"} << "larger than";
        // A byte a second never stalls, but the file's deadline (12 s at this scale) ends it.
        QTest::addRow("trickling-file")
            << QStringList{"--trickle", "1000"} << "did not arrive within";
    }

    void flashFails()
    {
        QFETCH(QStringList, serviceArgs);
        QFETCH(QString, cause);

        FwServiceProcess service(catalogDir.path(), serviceArgs);
        QTemporaryDir dir;
        FcSimProcess sim({"--flash-out", dir.filePath("flash.bin")});
        QElapsedTimer clock;
        clock.start();
        const CliRun run = runCli({"flash", "--port", sim.portPath(), "--fid", "25", "--service",
                                   service.baseUrl(), "--json"});
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(run.exitCode, 1);
        const QString error = run.results.value(0)["error"].toString();
        QVERIFY2(error.contains(service.baseUrl()) && error.contains(cause), qPrintable(error));
        qInfo("failed after %.1f s", elapsed / 1000.0);

        sim.process.terminate();
        sim.process.waitForFinished(3000);
        const QString simLog = sim.log();
        QVERIFY2(!simLog.contains("restarting into the bootloader"), qPrintable(simLog));
        QVERIFY(!QFile::exists(dir.filePath("flash.bin")));
    }

    void historyNotJson()
    {
        FwServiceProcess service(catalogDir.path(), {"--malformed"});
        const CliRun run = runCli({"history", "--device-id", "00112233445566778899aabbccddeeff",
                                   "--service", service.baseUrl(), "--json"});
        QCOMPARE(run.exitCode, 1);
        const QString error = run.results.value(0)["error"].toString();
        QVERIFY2(error.contains(service.baseUrl()) && error.contains("not JSON"),
                 qPrintable(error));
    }

private:
    QTemporaryDir catalogDir;
};

QTEST_GUILESS_MAIN(TestCliService)
#include "tst_cli_service.moc"
