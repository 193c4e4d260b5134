#include "clirun.h"
#include "fcsimprocess.h"
#include "fwserviceprocess.h"
#include "minisignkeys.h"
#include "testcertificates.h"
#include "testimage.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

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
        const QByteArray image = TestImage(1000).type(25).version(3, 0, 2).filledWith('i').bytes();
        FirmwareCatalog catalog(catalogDir.path());
        catalog.addFirmware(25, 1, "fw.bin", image, "x", "y");
        catalog.write();
        QVERIFY(certificateDir.isValid());
        served = std::make_unique<ServiceCertificates>(certificateDir.path());
    }

    // The history over https, as an operator would ask for it: trusted through --ca-file, or
    // refused with the certificate named and what to do; a scheme that does not match the
    // port says which one to use.
    void certificates_data()
    {
        QTest::addColumn<QString>("certificate"); // a certificate of ServiceCertificates, or "none"
        QTest::addColumn<QString>("scheme");      // of --service
        QTest::addColumn<bool>("caFile");         // --ca-file with the trusted authority
        QTest::addColumn<QStringList>("said");    // empty: the history arrives

        QTest::addRow("trusted-through-ca-file") << "good"
                                                 << "https" << true << QStringList();
        QTest::addRow("untrusted-authority")
            << "unknown-authority"
            << "https" << false
            << QStringList{"certificate was refused", "issued by: CN=Test Authority unknown",
                           "--ca-file"};
        QTest::addRow("self-signed")
            << "self-signed"
            << "https" << false << QStringList{"self-signed, and untrusted", "--ca-file"};
        QTest::addRow("host-name-mismatch")
            << "wrong-name"
            << "https" << true
            << QStringList{"did not match", "issued for other.example, not for 127.0.0.1"};
        QTest::addRow("expired") << "expired"
                                 << "https" << true
                                 << QStringList{"has expired", "needs a current certificate"};
        QTest::addRow("http-to-https-port")
            << "good"
            << "http" << false << QStringList{"ended without an answer", "use an https:// address"};
        QTest::addRow("https-to-http-port")
            << "none"
            << "https" << false << QStringList{"does not speak https"};
        QTest::addRow("whole-chain") << "chain-complete"
                                     << "https" << true << QStringList();
        QTest::addRow("chain-without-its-intermediate")
            << "chain-missing-intermediate"
            << "https" << true
            << QStringList{"certificate was refused", "sent its certificate alone",
                           "issued by: CN=Test Authority trusted-intermediate",
                           "must send its whole certificate chain"};
        QTest::addRow("common-name-but-another-alternative-name")
            << "common-name-only"
            << "https" << true
            << QStringList{"certificate was refused", "issued for other.example, not for 127.0.0.1"};
        QTest::addRow("only-tls-1.1") << "good --tls-max 1.1"
                                      << "https" << true
                                      << QStringList{"offers only an old TLS version",
                                                     "TLS 1.2 or newer"};
    }

    void certificates()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, scheme);
        QFETCH(bool, caFile);
        QFETCH(QStringList, said);

        // A certificate's name, and fw-service's further switches after it.
        const QStringList serving = certificate.split(' ');
        FwServiceProcess service(catalogDir.path(),
                                 served->serve(serving.first()) + serving.mid(1));
        QUrl address(service.baseUrl());
        address.setScheme(scheme);
        QStringList arguments{"history",   "--device-id",      "00112233445566778899aabbccddeeff",
                              "--service", address.toString(), "--json"};
        if (caFile)
            arguments << "--ca-file" << served->trusted.certificatePath();
        QElapsedTimer clock;
        clock.start();
        const CliRun run = runCli(arguments);
        qInfo("ended after %.2f s", clock.elapsed() / 1000.0);
        QCOMPARE(run.exitCode, said.isEmpty() ? 0 : 1);
        // Loopback is no place for the plain-http warning.
        QVERIFY2(!run.errors.contains("plain http"), qPrintable(run.errors));
        const QString error = run.results.value(0)["error"].toString();
        for (const QString& part : said)
            QVERIFY2(error.contains(part), qPrintable(part + " not in: " + error));
        // A refused certificate does not send the operator after the address or the service.
        if (error.contains("certificate was refused"))
            QVERIFY2(!error.contains("Check the address"), qPrintable(error));
        // One line for the operator, without the reply's own error code.
        QVERIFY2(!run.errors.contains("found error") && !run.errors.contains("reply error"),
                 qPrintable(run.errors));
    }

    // The whole road over https with a private authority: fetched, written, reported. A file
    // address without https from that service is refused before the controller is touched.
    void flashOverHttpsWithPrivateAuthority_data()
    {
        QTest::addColumn<QStringList>("serviceArgs");
        QTest::addColumn<QString>("cause"); // empty: flashed
        QTest::addRow("https-all-the-way") << QStringList() << "";
        QTest::addRow("file-address-over-plain-http")
            << QStringList{"--file-path-scheme", "http"}
            << "offered the firmware at the plain http address http://127.0.0.1:";
    }

    void flashOverHttpsWithPrivateAuthority()
    {
        QFETCH(QStringList, serviceArgs);
        QFETCH(QString, cause);
        FwServiceProcess service(catalogDir.path(),
                                 ServiceCertificates::serve(served->good) + serviceArgs);
        QTemporaryDir dir;
        FcSimProcess sim({"--type", "25", "--flash-out", dir.filePath("flash.bin")});
        const CliRun run =
            runCli({"flash", "--port", sim.portPath(), "--fid", "25", "--service",
                    service.baseUrl(), "--ca-file", served->trusted.certificatePath(), "--json"});
        if (!cause.isEmpty()) {
            QCOMPARE(run.exitCode, 1);
            const QString error = run.results.value(0)["error"].toString();
            QVERIFY2(error.contains(cause), qPrintable(error));
            QVERIFY(service.requests().filter("/files/").isEmpty());
            QVERIFY(!QFile::exists(dir.filePath("flash.bin")));
            return;
        }
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QVERIFY(run.results.value(0)["reported"].toBool());
        QCOMPARE(service.requests().filter("editVersion").size(), 1);
        QVERIFY(QFile::exists(dir.filePath("flash.bin")));
    }

    // An authority file that is not one ends the run before anything is asked.
    void unusableCaFile()
    {
        FwServiceProcess service(catalogDir.path(), ServiceCertificates::serve(served->good));
        const QString notACertificate = catalogDir.filePath("catalog.json");
        const CliRun run = runCli({"history", "--device-id", "00112233445566778899aabbccddeeff",
                                   "--service", service.baseUrl(), "--ca-file", notACertificate});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains("The certificate authority file " + notACertificate +
                                     " cannot be used (it holds no certificate)"),
                 qPrintable(run.errors));
        QVERIFY(service.requests().isEmpty());
    }

    // Plain http to another computer: warned about once, naming the address.
    void plainHttpToAnotherComputerWarnsOnce()
    {
        // A documentation address: refused here, or never answered within the request time.
        const CliRun run = runCli({"history", "--device-id", "00112233445566778899aabbccddeeff",
                                   "--service", "http://192.0.2.1:9"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errors.count("plain http"), 1);
        QVERIFY2(run.errors.contains("upgrader-cli: warning: http://192.0.2.1:9 is plain http to "
                                     "another computer"),
                 qPrintable(run.errors));
    }

    void flashFails_data()
    {
        QTest::addColumn<QStringList>("serviceArgs");
        QTest::addColumn<QString>("cause");
        // Whether the advice to check the address and that the service runs goes with it: only
        // when the service was not reached.
        QTest::addColumn<bool>("notReached");
        QTest::addColumn<int>("fid");

        QTest::addRow("empty-file") << QStringList{"--empty-file"} << "empty file" << false << 25;
        QTest::addRow("no-content") << QStringList{"--no-content"} << "204 No Content" << false
                                    << 25;
        QTest::addRow("redirect-loop") << QStringList{"--redirect-loop"} << "redirect loop"
                                       << false << 25;
        QTest::addRow("redirect-to-local-file")
            << QStringList{"--redirect-to", "file:///etc/passwd"} << "neither http nor https"
            << false << 25;
        QTest::addRow("file-address") << QStringList{"--file-path-scheme", "file"}
                                      << "not an http or https address" << false << 25;
        QTest::addRow("huge-list") << QStringList{"--huge-list"} << "larger than" << false << 25;
        // A byte a second never stalls, but the file's deadline (12 s at this scale) ends it.
        QTest::addRow("trickling-file")
            << QStringList{"--trickle", "1000"} << "did not arrive within" << false << 25;
        // 1 MB on the wire that would unpack to 1 GiB: ended at the reply limit, read as it came.
        QTest::addRow("gzip-bomb")
            << QStringList{"--gzip-bomb", "1073741824"}
            << "The service's reply is larger than 4194304 bytes once unpacked" << false << 25;
        QTest::addRow("compressed-everything") << QStringList{"--gzip", "--empty-file"}
                                               << "empty file" << false << 25;
        QTest::addRow("reply-cut-short") << QStringList{"--cut-json"}
                                         << "the reply was cut short" << false << 25;
        QTest::addRow("no-firmware-of-the-type")
            << QStringList{} << "has no firmware of type 24 on channel 1 (status 404)" << false
            << 24;
        QTest::addRow("not-reached") << QStringList{"--stop"} << "could not be reached" << true
                                     << 25;
        // Credentials asked for and not in the address.
        QTest::addRow("credentials-needed") << QStringList{"--basic-auth", "alice:pw"}
                                            << "asks for credentials (HTTP 401)" << false << 25;
    }

    void flashFails()
    {
        QFETCH(QStringList, serviceArgs);
        QFETCH(QString, cause);
        QFETCH(bool, notReached);
        QFETCH(int, fid);

        const bool stop = serviceArgs.removeAll("--stop") > 0;
        FwServiceProcess service(catalogDir.path(), serviceArgs);
        const QString address = service.baseUrl();
        if (stop)
            QVERIFY(service.end()); // nothing listens at the address any more
        QTemporaryDir dir;
        FcSimProcess sim({"--flash-out", dir.filePath("flash.bin")});
        QElapsedTimer clock;
        clock.start();
        const CliRun run = runCli({"flash", "--port", sim.portPath(), "--fid",
                                   QString::number(fid), "--service", address, "--json"});
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(run.exitCode, 1);
        const QString error = run.results.value(0)["error"].toString();
        QVERIFY2(error.contains(address) && error.contains(cause), qPrintable(error));
        QCOMPARE(error.contains("Check the address (--service) and that the service is running"),
                 notReached);
        qInfo("failed after %.1f s", elapsed / 1000.0);

        sim.process.terminate();
        sim.process.waitForFinished(3000);
        const QString simLog = sim.log();
        QVERIFY2(!simLog.contains("restarting into the bootloader"), qPrintable(simLog));
        QVERIFY(!QFile::exists(dir.filePath("flash.bin")));
    }

    // What the service offers passes the checks a file passes, and is the type asked for;
    // otherwise nothing is written, nothing reported, and the controller never restarts.
    void downloadRefused_data()
    {
        QTest::addColumn<int>("fid");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addRow("another-type-than-asked")
            << 23 << "is firmware type 24 (HIL fixed wing), but type 23 (HIL multirotor) was asked"
            << QStringList{};
        QTest::addRow("bytes-behind-the-data")
            << 24 << "announces 1000 bytes of firmware, but 1100 bytes follow" << QStringList{};
        QTest::addRow("no-data") << 25 << "announces no firmware at all" << QStringList{};
        QTest::addRow("older-than-the-controller")
            << 26 << "(3.0.0) is older than the firmware on"
            << QStringList{"--fw-version", "9.0.0"};
    }

    void downloadRefused()
    {
        QFETCH(int, fid);
        QFETCH(QString, cause);
        QFETCH(QStringList, simArgs);
        QTemporaryDir dir;
        auto image = [](quint8 type, qint32 announced, int present) {
            return TestImage(announced)
                .type(type)
                .version(3, 0, 0)
                .fileBytes(TestImage::HeaderSize + present)
                .bytes();
        };
        FirmwareCatalog catalog(dir.filePath("catalog"));
        catalog.addFirmware(23, 1, "fw23.bin", image(24, 1000, 1000), "x", "y");
        catalog.addFirmware(24, 1, "fw24.bin", image(24, 1000, 1100), "x", "y");
        catalog.addFirmware(25, 1, "fw25.bin", image(25, 0, 0), "x", "y");
        catalog.addFirmware(26, 1, "fw26.bin", image(26, 1000, 1000), "x", "y");
        FwServiceProcess service(catalog.write());
        FcSimProcess sim(
            QStringList{"--type", QString::number(fid), "--flash-out", dir.filePath("flash.bin")} +
            simArgs);
        const CliRun run = runCli({"flash", "--port", sim.portPath(), "--fid", QString::number(fid),
                                   "--change-type", "--service", service.baseUrl(), "--json"});
        QCOMPARE(run.exitCode, 1);
        const QString error = run.results.value(0)["error"].toString();
        QVERIFY2(error.contains(cause), qPrintable(error));
        QVERIFY(service.requests().filter("editVersion").isEmpty());
        sim.process.terminate();
        sim.process.waitForFinished(3000);
        const QString simLog = sim.log();
        QVERIFY2(!simLog.contains("restarting into the bootloader"), qPrintable(simLog));
        QVERIFY(!QFile::exists(dir.filePath("flash.bin")));
    }

    // With trusted keys the firmware's signature is fetched from beside it (its address with
    // ".sig"), and only firmware it vouches for is written; without keys it is not asked for.
    // In the messages {site} stands for the firmware's address.
    void signedDownloads_data()
    {
        QTest::addColumn<QString>("served");  // what the catalogue holds as fw.bin.sig
        QTest::addColumn<bool>("trusted");    // --trusted-keys with the vendor's key
        QTest::addColumn<QString>("refusal"); // the message's start; empty: written
        QTest::addRow("good") << "good" << true << "";
        QTest::addRow("no-signature-file-404")
            << "none" << true
            << "The firmware the service offered is not signed: no signature at {site}.sig "
               "(HTTP 404)";
        QTest::addRow("html-page-as-signature")
            << "html" << true
            << "The firmware the service offered has no usable signature: {site}.sig (HTTP 200) "
               "is not a minisign signature (";
        QTest::addRow("another-images-signature")
            << "other-image" << true
            << "The firmware the service offered does not match its signature by key {vendor}";
        QTest::addRow("no-keys-signature-not-asked-for") << "good" << false << "";
    }

    void signedDownloads()
    {
        QFETCH(QString, served);
        QFETCH(bool, trusted);
        QFETCH(QString, refusal);
        if (!MinisignKey::available())
            QSKIP("the minisign tool is not installed");
        QTemporaryDir dir;
        const MinisignKey vendor(dir.path(), "vendor");
        QVERIFY(vendor.isValid());
        const QByteArray image = TestImage(3000).type(25).version(3, 0, 2).generated(25).bytes();
        FirmwareCatalog catalog(dir.filePath("catalog"));
        catalog.addFirmware(25, 1, "fw.bin", image, "x", "y");
        const QString comment = "HIL VTOL fixed wing 3.0.2";
        QByteArray signature = vendor.signature(image, comment);
        if (served == "html")
            signature = "<!DOCTYPE html>\n<html><head><title>Firmware</title></head>\n"
                        "<body><p>Sign in to download.</p></body></html>\n";
        else if (served == "other-image")
            signature = vendor.signature(
                TestImage(3000).type(25).version(3, 0, 1).generated(24).bytes(), comment);
        QVERIFY(!signature.isEmpty());
        if (served != "none") {
            QFile sig(dir.filePath("catalog/files/fw.bin.sig"));
            QVERIFY(sig.open(QIODevice::WriteOnly) && sig.write(signature) == signature.size());
        }
        FwServiceProcess service(catalog.write());
        FcSimProcess sim({"--type", "25", "--flash-out", dir.filePath("flash.bin")});
        QStringList arguments{"flash", "--port",    sim.portPath(),    "--fid",
                              "25",    "--service", service.baseUrl(), "--json"};
        if (trusted)
            arguments << "--trusted-keys" << vendor.publicKeyFile();
        const CliRun run = runCli(arguments);
        const QJsonObject result = run.results.value(0);
        qInfo("outcome after %.2f s", result["seconds"].toDouble());
        const QStringList requests = service.requests();
        QCOMPARE(requests.filter("GET /files/fw.bin.sig").size(), trusted ? 1 : 0);

        if (refusal.isEmpty()) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
            QFile flashed(dir.filePath("flash.bin"));
            QVERIFY(flashed.open(QIODevice::ReadOnly));
            QCOMPARE(flashed.read(3000), image.mid(48));
            const QJsonObject signedBy = result["image"].toObject()["signature"].toObject();
            QCOMPARE(signedBy["checked"].toBool(), trusted);
            QCOMPARE(signedBy["keyId"].toString(), trusted ? vendor.id() : QString());
            QCOMPARE(requests.filter("editVersion").size(), 1);
            return;
        }
        QCOMPARE(run.exitCode, 1);
        const QString error = result["error"].toString();
        const QString start = QString(refusal)
                                  .replace("{site}", service.baseUrl() + "/files/fw.bin")
                                  .replace("{vendor}", vendor.id());
        QVERIFY2(error.startsWith(start), qPrintable(error));
        QVERIFY2(error.contains("; nothing was sent to the controller."), qPrintable(error));
        QVERIFY(requests.filter("editVersion").isEmpty());
        QVERIFY(!QFile::exists(dir.filePath("flash.bin")));
        sim.process.terminate();
        sim.process.waitForFinished(3000);
        const QString simLog = sim.log();
        QVERIFY2(!simLog.contains("restarting into the bootloader"), qPrintable(simLog));
    }

    // The new version counts as reported only when the service took it: a 2xx answer with a
    // status member of 200, through no redirect but one that keeps the method and the body.
    // A report that failed is said as that; the controller is updated all the same.
    void versionReport_data()
    {
        QTest::addColumn<QStringList>("serviceArgs");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QString>("said");
        QTest::addRow("taken") << QStringList{} << true << "";
        QTest::addRow("status-member-500")
            << QStringList{"--report-status", "500"} << false << "answered with status 500";
        QTest::addRow("http-503") << QStringList{"--report-http", "503"} << false
                                  << "answered HTTP 503";
        for (const char* code : {"301", "302"})
            QTest::addRow("redirect-%s", code)
                << QStringList{"--report-redirect", code} << false
                << QStringLiteral("redirected the report (HTTP %1)").arg(code);
        for (const char* code : {"307", "308"})
            QTest::addRow("redirect-%s", code)
                << QStringList{"--report-redirect", code} << true << "";
    }

    void versionReport()
    {
        QFETCH(QStringList, serviceArgs);
        QFETCH(bool, reported);
        QFETCH(QString, said);
        FwServiceProcess service(catalogDir.path(), serviceArgs);
        QTemporaryDir dir;
        FcSimProcess sim({"--type", "25", "--device-id", "00112233445566778899aabbccddeeff",
                          "--flash-out", dir.filePath("flash.bin")});
        const CliRun run = runCli(
            {"flash", "--port", sim.portPath(), "--fid", "25", "--service", service.baseUrl()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.errors.contains("report failed"), !reported);
        if (!reported)
            QVERIFY2(run.errors.contains(": written, report failed: ") && run.errors.contains(said),
                     qPrintable(run.errors));
        // Sent once; a redirect that keeps it whole sends it on once, as a POST.
        QCOMPARE(service.requests().filter(" /app/api/user/machineInfo/editVersion").size(), 1);
        const QStringList moved = service.requests().filter("/moved/editVersion");
        QCOMPARE(moved.size(), reported && !serviceArgs.isEmpty() ? 1 : 0);
        for (const QString& request : moved)
            QVERIFY2(request.startsWith("POST ") && request.contains(R"("version":"3.0.2")"),
                     qPrintable(request));
    }

    // A proxy that cannot be used is named as the cause, not the service's address.
    void deadProxyIsNamed()
    {
        QTcpServer closed; // a port that was free a moment ago and is closed now
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        const CliRun run = runCli({"history", "--device-id", "00112233445566778899aabbccddeeff",
                                   "--service", "http://192.0.2.1:8765", "--json"},
                                  60000, {QStringLiteral("http_proxy=127.0.0.1:%1").arg(port)});
        QCOMPARE(run.exitCode, 1);
        const QString error = run.results.value(0)["error"].toString();
        QVERIFY2(error.contains(QStringLiteral("The proxy http://127.0.0.1:%1 could not be used")
                                    .arg(port)),
                 qPrintable(error));
        QVERIFY2(!error.contains("Check the address"), qPrintable(error));
    }

    // A history reply that is not what it should be is said as it is.
    void historyRefused_data()
    {
        QTest::addColumn<QStringList>("serviceArgs");
        QTest::addColumn<QString>("cause");
        QTest::addRow("not-json") << QStringList{"--malformed"} << "not JSON";
        QTest::addRow("status-as-text")
            << QStringList{"--status-text"}
            << "the history reply's status is \"200\", not the number 200";
        QTest::addRow("status-500") << QStringList{"--status-member", "500"}
                                    << "the history reply's status is 500";
    }

    void historyRefused()
    {
        QFETCH(QStringList, serviceArgs);
        QFETCH(QString, cause);
        FwServiceProcess service(catalogDir.path(), serviceArgs);
        const CliRun run = runCli({"history", "--device-id", "00112233445566778899aabbccddeeff",
                                   "--service", service.baseUrl(), "--json"});
        QCOMPARE(run.exitCode, 1);
        const QString error = run.results.value(0)["error"].toString();
        QVERIFY2(error.contains(service.baseUrl()) && error.contains(cause), qPrintable(error));
        QVERIFY2(!error.contains("Check the address"), qPrintable(error));
    }

    // Credentials in the service's address are sent as the service asks for them and never
    // shown, in a success and in a failure alike.
    void credentialsAreNeverShown_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addRow("accepted") << "s3cret-pass" << 0;
        QTest::addRow("refused") << "wr0ng-pass" << 1;
    }

    void credentialsAreNeverShown()
    {
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        FwServiceProcess service(catalogDir.path(), {"--basic-auth", "alice:s3cret-pass"});
        QUrl address(service.baseUrl());
        address.setUserName("alice");
        address.setPassword(password);
        const CliRun run = runCli({"history", "--device-id", "00112233445566778899aabbccddeeff",
                                   "--service", address.toString(), "--json"},
                                  60000, {"QT_LOGGING_RULES=upgrader.service.debug=true"});
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.errors));
        QString everything = run.errors;
        for (const QJsonObject& result : run.results)
            everything += QJsonDocument(result).toJson();
        QVERIFY2(!everything.contains(password), qPrintable(everything));
        if (exitCode != 0) {
            const QString error = run.results.value(0)["error"].toString();
            QVERIFY2(error.contains("http://***@127.0.0.1") && error.contains("401"),
                     qPrintable(error));
        }
    }

private:
    QTemporaryDir catalogDir;
    QTemporaryDir certificateDir;
    std::unique_ptr<ServiceCertificates> served;
};

QTEST_GUILESS_MAIN(TestCliService)
#include "tst_cli_service.moc"
