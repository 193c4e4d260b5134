#include "clirun.h"
#include "fcsimprocess.h"
#include "helperprocess.h"
#include "ser2netprocess.h"
#include "testimage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Scheme = Ser2netProcess::Scheme;

QByteArray imageFile(int dataSize)
{
    return TestImage(dataSize).type(23).version(9, 1, 0).builtOn(2024, 6, 1).random().bytes();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// upgrader-cli at the tests' time scale, read as it runs.
void startCli(QProcess& cli, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("UPGRADER_TEST_TIME_SCALE", "0.1");
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(UPGRADER_RUN_DIR "/upgrader-cli"), arguments);
}

// Standard error, its read channel, up to the first output that holds `text` (or all there is
// after 20 s).
QString readErrorsUntil(QProcess& cli, const QString& text)
{
    QString errors;
    while (!errors.contains(text) && cli.waitForReadyRead(20000))
        errors += QString::fromLocal8Bit(cli.readAllStandardError());
    return errors;
}

QJsonObject nextJsonLine(QProcess& cli, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!cli.canReadLine()) {
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0 || !cli.waitForReadyRead(left))
            return {};
    }
    return QJsonDocument::fromJson(cli.readLine()).object();
}

} // namespace

Q_DECLARE_METATYPE(Ser2netProcess::Scheme)

// upgrader-cli against controllers on another computer: fc-sim's terminals served by the real
// ser2net on loopback, by RFC 2217 and as raw TCP.
class TestRemotePorts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        HelperProcess::installEmergencyCleanup();
        if (Ser2netProcess::program().isEmpty())
            QSKIP("ser2net is not installed (scripts/install-deps.sh installs it)");
    }

    void schemes_data()
    {
        QTest::addColumn<Scheme>("scheme");
        QTest::addRow("rfc2217") << Scheme::Rfc2217;
        QTest::addRow("socket") << Scheme::Raw;
    }

    // The controller is named and written as over a local port; every byte of the image arrives
    // as it was (the encrypted frames hold 0xFF, which telnet escapes), and the controller is
    // found again after its restart on a new connection. By RFC 2217 the line is set from here:
    // a server set to another rate answers with the one asked, or the port would not open.
    void infoAndFlash_data()
    {
        QTest::addColumn<Scheme>("scheme");
        QTest::addColumn<QString>("serverLine");
        QTest::addRow("rfc2217") << Scheme::Rfc2217 << "115200n81";
        QTest::addRow("socket") << Scheme::Raw << "115200n81";
        QTest::addRow("rfc2217-sets-the-line") << Scheme::Rfc2217 << "9600e71";
    }

    void infoAndFlash()
    {
        QFETCH(Scheme, scheme);
        QFETCH(QString, serverLine);
        QTemporaryDir dir;
        const QString flashPath = dir.filePath("flash.bin");
        FcSimProcess sim(
            {"--device-id", "00112233445566778899aabbccddeeff", "--flash-out", flashPath});
        const QString pty = sim.portPath();
        QVERIFY(!pty.isEmpty());
        Ser2netProcess server({{pty, scheme, serverLine}});
        QVERIFY2(server.waitListening(), qPrintable(server.log()));
        const QString port = server.address(0);

        CliRun run = runCli({"info", "--port", port, "--json"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.results.size(), 1);
        QCOMPARE(run.results[0]["port"].toString(), port);
        if (scheme == Scheme::Rfc2217) {
            // ser2net leaves the terminal as the client set it last.
            const int fd = ::open(QFile::encodeName(pty).constData(), O_RDWR | O_NOCTTY);
            QVERIFY(fd >= 0);
            termios line{};
            const bool read = ::tcgetattr(fd, &line) == 0;
            ::close(fd);
            QVERIFY(read);
            QCOMPARE(cfgetospeed(&line), speed_t(B115200));
            QCOMPARE(line.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
        }
        QCOMPARE(run.results[0]["device"].toObject()["id"].toString(),
                 QStringLiteral("00112233445566778899aabbccddeeff"));

        const QByteArray image = imageFile(20000);
        QVERIFY(writeAll(dir.filePath("image.bin"), image));
        run = runCli({"flash", "--port", port, "--image", dir.filePath("image.bin"), "--json"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.results.size(), 1);
        QVERIFY(run.results[0]["verified"].toBool());
        QCOMPARE(run.results[0]["running"].toObject()["version"].toString(),
                 QStringLiteral("9.1.0"));
        QCOMPARE(readAll(flashPath).left(image.size() - TestImage::HeaderSize),
                 image.mid(TestImage::HeaderSize));
    }

    // Station mode watches network addresses as it watches paths: each is there as configured
    // and its controller is written once.
    void stationWritesNetworkPorts()
    {
        QTemporaryDir dir;
        FcSimProcess sim({"--count", "2"});
        const QStringList ptys = sim.portPaths(2);
        QCOMPARE(ptys.size(), 2);
        Ser2netProcess server({{ptys[0], Scheme::Rfc2217}, {ptys[1], Scheme::Raw}});
        QVERIFY2(server.waitListening(), qPrintable(server.log()));
        QVERIFY(writeAll(dir.filePath("image.bin"), imageFile(3000)));

        QProcess cli;
        startCli(cli, {"flash", "--watch", server.address(0) + ":" + server.address(1), "--image",
                       dir.filePath("image.bin"), "--json"});
        QSet<QString> written;
        for (int i = 0; i < 2; ++i) {
            const QJsonObject r = nextJsonLine(cli, 30000);
            QVERIFY2(r["ok"].toBool(), qPrintable(QJsonDocument(r).toJson()));
            written << r["port"].toString();
        }
        QCOMPARE(written, (QSet<QString>{server.address(0), server.address(1)}));
        ::kill(pid_t(cli.processId()), SIGINT);
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 0);
    }

    // --all takes the addresses in UPGRADER_EXTRA_PORTS, whose colons do not split them.
    void allTakesExtraAddresses()
    {
        QTemporaryDir dir;
        FcSimProcess sim({"--count", "2"});
        const QStringList ptys = sim.portPaths(2);
        QCOMPARE(ptys.size(), 2);
        Ser2netProcess server({{ptys[0], Scheme::Rfc2217}, {ptys[1], Scheme::Raw}});
        QVERIFY2(server.waitListening(), qPrintable(server.log()));
        QVERIFY(writeAll(dir.filePath("image.bin"), imageFile(3000)));

        const CliRun run =
            runCli({"flash", "--all", "--identify-timeout", "2", "--image",
                    dir.filePath("image.bin"), "--json"},
                   60000, {"UPGRADER_EXTRA_PORTS=" + server.address(0) + ":" + server.address(1)});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QSet<QString> written;
        for (const QJsonObject& r : run.results) {
            QVERIFY(r["ok"].toBool());
            written << r["port"].toString();
        }
        QCOMPARE(written, (QSet<QString>{server.address(0), server.address(1)}));
    }

    // A port that cannot be had fails at once or within the bounds of the connection, naming
    // the address and what to check.
    void openFailures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("errorPattern");
        QTest::addColumn<int>("withinMs");
        QTest::addRow("nothing-listening")
            << "nothing"
            << "cannot connect to 127\\.0\\.0\\.1:\\d+ \\(Connection refused\\)" << 2000;
        QTest::addRow("raw-server-on-rfc2217")
            << "raw"
            << "the server at 127\\.0\\.0\\.1:\\d+ does not speak RFC 2217.* socket://" << 6000;
        QTest::addRow("blackholed") << "blackholed"
                                    << "no answer from 127\\.0\\.0\\.1:\\d+ within 5 s" << 7000;
        QTest::addRow("device-in-use-by-another-client")
            << "busy"
            << "the server at 127\\.0\\.0\\.1:\\d+ closed the connection: \".*in use" << 2000;
    }

    void openFailures()
    {
        QFETCH(QString, how);
        QFETCH(QString, errorPattern);
        QFETCH(int, withinMs);
        FcSimProcess sim({});
        const QString pty = sim.portPath();
        QVERIFY(!pty.isEmpty());
        Ser2netProcess server({{pty, how == "raw" ? Scheme::Raw : Scheme::Rfc2217}});
        QVERIFY2(server.waitListening(), qPrintable(server.log()));
        QString port = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.tcpPort(0));
        QTcpSocket holder;
        QTcpSocket filler;
        // A listener that never accepts, its queue full: further connections get no answer, as
        // from an address whose packets are dropped.
        const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        auto closeSilent = qScopeGuard([silent] { ::close(silent); });
        if (how == "blackholed") {
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof at;
            QVERIFY(::bind(silent, reinterpret_cast<sockaddr*>(&at), size) == 0);
            QVERIFY(::listen(silent, 0) == 0);
            QVERIFY(::getsockname(silent, reinterpret_cast<sockaddr*>(&at), &size) == 0);
            filler.connectToHost(QHostAddress::LocalHost, ntohs(at.sin_port));
            QVERIFY(filler.waitForConnected(3000));
            port = QStringLiteral("rfc2217://127.0.0.1:%1").arg(ntohs(at.sin_port));
        }
        if (how == "nothing")
            QVERIFY(server.end()); // its port is free again, and nobody listens on it
        else if (how == "busy") {
            holder.connectToHost(QHostAddress::LocalHost, server.tcpPort(0));
            QVERIFY(holder.waitForConnected(3000));
            QVERIFY(holder.waitForReadyRead(3000)); // the server's greeting: the device is taken
        }

        QElapsedTimer clock;
        clock.start();
        const CliRun run = runCli({"info", "--port", port, "--json"});
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.results.size(), 1);
        const QString error = run.results[0]["error"].toString();
        QVERIFY2(error.startsWith("Cannot open " + port), qPrintable(error));
        QVERIFY2(QRegularExpression(errorPattern).match(error).hasMatch(), qPrintable(error));
        QVERIFY2(error.contains("ser2net"), qPrintable(error));
        QVERIFY2(elapsed < withinMs, qPrintable(QString::number(elapsed)));
    }

    // The server going away in the middle of a write is a lost connection, as a pulled cable
    // is: the run ends at once, says that the controller waits in its bootloader, and
    // flash --recover writes it through the server once it is back.
    void serverVanishesMidWrite_data() { schemes_data(); }
    void serverVanishesMidWrite()
    {
        QFETCH(Scheme, scheme);
        QTemporaryDir dir;
        const QString flashPath = dir.filePath("flash.bin");
        FcSimProcess sim({"--pace", "--flash-out", flashPath});
        const QString pty = sim.portPath();
        QVERIFY(!pty.isEmpty());
        const QByteArray image = imageFile(64 * 1024);
        QVERIFY(writeAll(dir.filePath("image.bin"), image));
        auto server =
            std::make_unique<Ser2netProcess>(QList<Ser2netProcess::Served>{{pty, scheme}});
        QVERIFY2(server->waitListening(), qPrintable(server->log()));
        const QString port = server->address(0);

        QProcess cli;
        cli.setReadChannel(QProcess::StandardError);
        startCli(cli, {"flash", "--port", port, "--image", dir.filePath("image.bin"), "--json"});
        QVERIFY(readErrorsUntil(cli, "writing").contains("writing"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(server->end());
        QVERIFY(cli.waitForFinished(10000));
        const qint64 toOutcome = clock.elapsed();
        QCOMPARE(cli.exitCode(), 1);
        const QJsonObject r = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
        const QString error = r["error"].toString();
        QVERIFY2(error.startsWith("Lost the connection to the controller on " + port),
                 qPrintable(error));
        QVERIFY2(error.contains("network connection"), qPrintable(error));
        QVERIFY2(error.contains("flash --recover --port " + port), qPrintable(error));
        QVERIFY2(toOutcome < 2000, qPrintable(QString::number(toOutcome)));

        server = std::make_unique<Ser2netProcess>(QList<Ser2netProcess::Served>{{pty, scheme}});
        QVERIFY2(server->waitListening(), qPrintable(server->log()));
        const CliRun run = runCli({"flash", "--recover", "--change-type", "--port",
                                   server->address(0), "--image", dir.filePath("image.bin")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(readAll(flashPath).left(image.size() - TestImage::HeaderSize),
                 image.mid(TestImage::HeaderSize));
    }

    // Behind a slow network every frame waits one round trip more for its acknowledgement: the
    // write still succeeds without resends, and its data phase takes at least that long.
    void slowNetwork()
    {
        constexpr int kRoundTripMs = 20;
        QTemporaryDir dir;
        FcSimProcess sim({});
        const QString pty = sim.portPath();
        QVERIFY(!pty.isEmpty());
        Ser2netProcess server({{pty, Scheme::Rfc2217}});
        QVERIFY2(server.waitListening(), qPrintable(server.log()));
        HelperProcess relay(QStringLiteral("net-delay"),
                            {"--to", QStringLiteral("127.0.0.1:%1").arg(server.tcpPort(0)),
                             "--rtt-ms", QString::number(kRoundTripMs)});
        const QString relayPort = relay.firstLine();
        QVERIFY(!relayPort.isEmpty());
        QVERIFY(writeAll(dir.filePath("image.bin"), imageFile(4096)));

        const CliRun run = runCli({"flash", "--port", "rfc2217://127.0.0.1:" + relayPort, "--image",
                                   dir.filePath("image.bin"), "--json"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.results.size(), 1);
        const QJsonObject r = run.results[0];
        const int frames = r["image"].toObject()["frames"].toInt();
        QVERIFY(frames > 0);
        QVERIFY2(!run.errors.contains("resent"), qPrintable(run.errors));
        QVERIFY(r["timings"].toObject()["dataMs"].toInt() >= frames * kRoundTripMs);
    }
};

QTEST_GUILESS_MAIN(TestRemotePorts)
#include "tst_cli_remote.moc"
