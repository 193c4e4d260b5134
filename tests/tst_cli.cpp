/*
 * Runs upgrader-cli as a child process against simulated controllers on pseudo-terminals, a
 * firmware service process, and images built by the test. Each test checks the exit code, the JSON
 * results printed with --json, the standard-error text, and what the simulator wrote to its flash
 * file. Most tests go through runCli, which hands back the exit code, the results and the error
 * text together. Tests that must act while the program runs start it with startCli and read its
 * standard error until a given line appears. Every test makes its own temporary folder, image and
 * simulator. The only state the tests share is the process environment and working directory, and
 * relativePort restores the latter.
 */
#include "clirun.h"
#include "fcsimprocess.h"
#include "fwserviceprocess.h"
#include "minisignkeys.h"
#include "ptypair.h"
#include "testimage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// upgrader-cli at the tests' time scale, its standard error to be read while it runs.
void startCli(QProcess& cli, const QStringList& arguments)
{
    // The program scales its time-outs by this factor. That is why --verify-timeout 20 shows up as
    // "within 2 s" in recoverAndVerify.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("UPGRADER_TEST_TIME_SCALE", "0.1");
    cli.setProcessEnvironment(env);
    // Standard error is made the read channel, so that waitForReadyRead in readErrorsUntil wakes
    // on the program's messages.
    cli.setReadChannel(QProcess::StandardError);
    cli.start(QStringLiteral(UPGRADER_RUN_DIR "/upgrader-cli"), arguments);
}

// Standard error up to the first output that holds `text` (or all there is after 20 s of
// silence).
QString readErrorsUntil(QProcess& cli, const QString& text)
{
    QString errors;
    // Each wait lasts up to 20 s for new output. The loop also stops when a wait times out or the
    // process ends, so the result may lack `text`, and callers check for it.
    while (!errors.contains(text) && cli.waitForReadyRead(20000))
        errors += QString::fromLocal8Bit(cli.readAllStandardError());
    return errors;
}

// The program and arguments that run `program` as the user "nobody" (the runner is root), or
// as the runner itself; empty when that user cannot be taken.
QStringList asUser(bool nobody, const QString& program, const QStringList& arguments)
{
    if (!nobody)
        return QStringList{program} + arguments;
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        return {};
    // Both real and effective user and group become 65534, and supplementary groups are dropped.
    // setpriv comes first, so the caller starts it with the rest as its arguments.
    return QStringList{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", program} +
           arguments;
}

// A 48-byte header followed by dataSize bytes of fresh random data, with the given type, a fixed
// build date, and the version taken from the first three bytes of `version`, which must hold at
// least three.
QByteArray imageFile(int dataSize, quint8 type, const QByteArray& version)
{
    return TestImage(dataSize)
        .type(type)
        .version(quint8(version[0]), quint8(version[1]), quint8(version[2]))
        .builtOn(2024, 6, 1)
        .random()
        .bytes();
}

// False when the file cannot be opened or is written short.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Gives an empty array when the file cannot be opened, so comparing it with the expected bytes
// fails.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The command-line flasher against the simulated controller, fault by fault.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    // Each row plays one simulator fault against a whole write. simArgs turn the fault on and
    // cliArgs tune the program. A failing row gives a pattern its error must match. A passing row
    // may name the report counter that proves the fault really happened.
    void flash_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("cliArgs");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("question");     // asked at least once, when not empty
        QTest::addColumn<QString>("errorPattern"); // when it fails
        QTest::addColumn<QString>("injected");     // the simulator's count of the fault, when ok

        const QStringList none;
        QTest::addRow("clean") << none << none << true << ""
                               << ""
                               << "";
        QTest::addRow("dropped-acks") << QStringList{"--drop-ack", "0.1"} << none << true << ""
                                      << ""
                                      << "faults/acksDropped";
        QTest::addRow("negative-replies") << QStringList{"--nak", "0.2"} << none << true << ""
                                          << ""
                                          << "faults/naksSent";
        // Every reply is refused and only one retry round is allowed, so the write cannot finish.
        // The row also expects the trans_fail question to have been asked.
        QTest::addRow("negative-reply-storm")
            << QStringList{"--nak", "1"} << QStringList{"--retry-rounds", "1"} << false
            << "trans_fail"
            << "keeps refusing"
            << "";
        QTest::addRow("duplicated-acks")
            << QStringList{"--duplicate-ack", "0.03"} << none << true << ""
            << ""
            << "faults/duplicateAcks";
        QTest::addRow("garbage-between-replies")
            << QStringList{"--garbage", "0.2"} << none << true << ""
            << ""
            << "faults/garbageBursts";
        QTest::addRow("split-replies") << QStringList{"--split"} << none << true << ""
                                       << ""
                                       << "";
        QTest::addRow("paced-line") << QStringList{"--pace"} << none << true << ""
                                    << ""
                                    << "";
        QTest::addRow("some-acks-for-another-block")
            << QStringList{"--wrong-index", "0.01"} << none << true << ""
            << ""
            << "faults/wrongIndexAcks";
        // Only data frames are refused. The message places block 0 as frame 1 of 158, the same
        // frame count that passing rows check in result image.frames.
        QTest::addRow("data-refusal-storm")
            << QStringList{"--nak-data", "1"} << QStringList{"--retry-rounds", "1"} << false
            << "trans_fail"
            << "keeps refusing block 0 \\(frame 1 of 158\\)"
            << "";
        QTest::addRow("every-ack-for-another-block")
            << QStringList{"--wrong-index", "1"} << QStringList{"--retry-rounds", "1"} << false
            << "update_fail"
            << "never acknowledged block 0 .*replies were for other frames"
            << "";
        QTest::addRow("late-acks")
            << QStringList{"--late-ack", "0.1", "--late-ms", "80"} << none << true << ""
            << ""
            << "faults/lateAcks";
        QTest::addRow("heavy-garbage") << QStringList{"--garbage", "0.4"} << none << true << ""
                                       << ""
                                       << "faults/garbageBursts";
        QTest::addRow("damaged-first-query-reply")
            << QStringList{"--bad-first-reply"} << none << true << ""
            << ""
            << "";
        // Stopped part-way, the controller waits in its bootloader: the way out is named at once.
        QTest::addRow("stall") << QStringList{"--stall-after", "10"}
                               << QStringList{"--retry-rounds", "1"} << false << "update_fail"
                               << "stopped answering.* write it with upgrader-cli flash "
                                  "--recover --port \\S+ --image \\S+image.bin$"
                               << "";
        QTest::addRow("controller-vanishes")
            << QStringList{"--vanish-after", "10"} << none << false << ""
            << "Lost the connection.*flash --recover --port"
            << "";
        // Retries are counted per frame: a line that needs a question now and then, at frames
        // far apart, is written whole with the default rounds.
        QTest::addRow("a-question-at-four-frames")
            << QStringList{"--lose-burst", "40"} << none << true << "update_fail"
            << ""
            << "faults/burstAcksDropped";
        QTest::addRow("lossy-line-30-percent") << QStringList{"--drop-ack", "0.3"} << none << true
                                               << ""
                                               << ""
                                               << "faults/acksDropped";
        QTest::addRow("stale-acks-and-drops")
            << QStringList{"--late-ack", "0.1", "--late-ms", "80", "--drop-ack", "0.1"} << none
            << true << ""
            << ""
            << "faults/lateAcks";
        // ... but the whole write is bounded: a question at every frame ends it.
        QTest::addRow("a-question-at-every-frame")
            << QStringList{"--lose-burst", "1"} << none << false << "update_fail"
            << "8 rounds of retries over the write of 158 frames, more than one in 32"
            << "";
        QTest::addRow("unknown-type") << QStringList{"--type", "12"} << none << false << ""
                                      << "does not know"
                                      << "";
        // The message lists the types the controller's board takes. For a type 10 controller these
        // are 9, 10 and 11, and the image's type 24 is not among them.
        QTest::addRow("image-for-another-board")
            << QStringList{"--type", "10"} << none << false << ""
            << "board takes: 9 .*, 10 .*, 11 "
            << "";
        // A controller already running 3.0.0 refuses the image's 2.5.1 as older, unless
        // --allow-downgrade is given, as in the next row.
        QTest::addRow("downgrade-refused")
            << QStringList{"--fw-version", "3.0.0"} << none << false << ""
            << "older than the firmware.*--allow-downgrade"
            << "";
        QTest::addRow("downgrade-allowed") << QStringList{"--fw-version", "3.0.0"}
                                           << QStringList{"--allow-downgrade"} << true << ""
                                           << ""
                                           << "";
    }

    void flash()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, cliArgs);
        QFETCH(bool, ok);
        QFETCH(QString, question);
        QFETCH(QString, errorPattern);
        QFETCH(QString, injected);

        QTemporaryDir dir;
        const QString flashPath = dir.filePath("flashed.bin");
        const QString reportPath = dir.filePath("report.json");
        const QString imagePath = dir.filePath("image.bin");
        // An image of type 24 with version 2.5.1 and 20000 data bytes. The simulator starts at
        // 1.0.0, so the write is an upgrade.
        const QByteArray image = imageFile(20000, 24, QByteArray("\x02\x05\x01", 3));
        QVERIFY(writeAll(imagePath, image));

        // The simulator writes what it received to flashPath and its counters to reportPath; both
        // are checked below.
        FcSimProcess sim(QStringList{"--type", "24", "--fw-version", "1.0.0", "--seed", "5",
                                     "--flash-out", flashPath, "--report", reportPath} +
                         simArgs);
        const QString port = sim.portPath();
        QVERIFY(!port.isEmpty());

        const CliRun run =
            runCli(QStringList{"flash", "--port", port, "--image", imagePath, "--json"} + cliArgs);
        QCOMPARE(run.results.size(), 1);
        const QJsonObject result = run.results.first();
        qInfo("outcome after %.1f s", result["seconds"].toDouble());
        // On a mismatch, both the program's errors and the simulator's log are printed.
        QVERIFY2(result["ok"].toBool() == ok,
                 qPrintable(run.errors + "\nsimulator:\n" + sim.log()));
        // A done write exits with 0 and a failed one with 1.
        QCOMPARE(run.exitCode, ok ? 0 : 1);
        if (!question.isEmpty())
            QVERIFY(result["questions"].toObject()[question].toInt() > 0);

        if (ok) {
            // Every byte of the image arrived, decrypted, in its place; padding is zero.
            QByteArray expected = image.mid(48);
            // The expected flash is the data followed by zeros up to 20224 bytes, which is 79 ×
            // 256. Other tests pad 3000 to 3072 and 8000 to 8192 the same way.
            expected.append(QByteArray(20224 - 20000, '\0'));
            QCOMPARE(readAll(flashPath), expected);
            const QJsonObject report = QJsonDocument::fromJson(readAll(reportPath)).object();
            QCOMPARE(report["header"].toObject()["dataSize"].toInt(), 20000);
            QCOMPARE(report["header"].toObject()["type"].toInt(), 24);
            QCOMPARE(report["header"].toObject()["version"].toString(), "2.5.1");
            // Exactly one key exchange is reported, however many retries the fault caused.
            QCOMPARE(report["frames"].toObject()["keyExchanges"].toInt(), 1);
            QCOMPARE(result["image"].toObject()["frames"].toInt(), 158);
            // `injected` names a report field as group/counter. For example, faults/acksDropped is
            // report["faults"]["acksDropped"], and a count above zero shows the fault was actually
            // played.
            if (!injected.isEmpty()) {
                const QStringList path = injected.split('/');
                QVERIFY2(report[path[0]].toObject()[path[1]].toInt() > 0, qPrintable(injected));
            }
        } else {
            const QString error = result["error"].toString();
            QVERIFY2(QRegularExpression(errorPattern).match(error).hasMatch(), qPrintable(error));
            QVERIFY(!QFile::exists(reportPath)); // nothing half-written was reported as done
        }
    }

    // One device, one writer, whatever its name and whoever runs: a second program on the
    // device is refused at once, naming the device and who holds it, and the write under way
    // ends whole. Root passes the port's exclusive mode, so both users are tried.
    void oneWriterPerDevice_data()
    {
        // other-name, same-name, holder (a program), or together (two started at once)
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("asRoot");
        // Gives eight rows: each of the four kinds of second writer, once with root's rights and
        // once as an ordinary user.
        for (bool root : {true, false}) {
            for (const char* second : {"other-name", "same-name", "holder", "together"})
                QTest::addRow("%s-%s", second, root ? "root" : "user") << QString(second) << root;
        }
    }

    void oneWriterPerDevice()
    {
        QFETCH(QString, second);
        QFETCH(bool, asRoot);
        const bool runnerIsRoot = ::geteuid() == 0;
        // The root rows need a runner that is root, so on any other runner they are skipped.
        if (asRoot && !runnerIsRoot)
            QSKIP("root's way past the exclusive mode needs a runner that is root");
        // A root runner drops to the ordinary user for the user rows. A non-root runner is already
        // an ordinary user and runs the program as itself.
        const bool asNobody = !asRoot && runnerIsRoot;
        const QString cli = QStringLiteral(UPGRADER_RUN_DIR "/upgrader-cli");
        // This call only learns whether setpriv is present when it is needed. The empty command is
        // never run.
        if (asUser(asNobody, cli, {}).isEmpty())
            QSKIP("setpriv is not installed: cannot run as an ordinary user");

        QTemporaryDir dir;
        // An ordinary user reaches the image, the link and the terminal.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther | QFile::WriteOther));
        const QString imagePath = dir.filePath("image.bin");
        const QString flashPath = dir.filePath("flashed.bin");
        const QString link = dir.filePath("by-id-controller");
        const QByteArray image = imageFile(20000, 24, QByteArray("\x02\x05\x01", 3));
        QVERIFY(writeAll(imagePath, image));
        FcSimProcess sim(QStringList{"--type", "24", "--pace", "--link", link, "--flash-out",
                                     flashPath});
        const QString pts = sim.portPath();
        QVERIFY(!pts.isEmpty());
        // The terminal is made readable and writable by everyone, so the program can open it when
        // run as the ordinary user.
        QVERIFY(::chmod(QFile::encodeName(pts).constData(), 0666) == 0);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("UPGRADER_TEST_TIME_SCALE", "0.1");
        // HOME is the temporary folder, which every user here may write to.
        env.insert("HOME", dir.path());
        // Starts `program` as the row's user with the scaled environment. Returns true once the
        // process has started.
        auto start = [&](QProcess& process, const QString& program, const QStringList& args) {
            const QStringList command = asUser(asNobody, program, args);
            process.setProcessEnvironment(env);
            process.start(command.first(), command.mid(1));
            return process.waitForStarted();
        };

        if (second == "together") {
            // Both get past the look for other holders; the lock on the device picks one.
            QProcess a, b;
            QVERIFY(start(a, cli, {"flash", "--port", link, "--image", imagePath, "--json"}));
            // One program names the link and the other the terminal it points to, so the two meet
            // only through the device they both resolve to.
            QVERIFY(start(b, cli, {"flash", "--port", pts, "--image", imagePath, "--json"}));
            QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
            // Either program may win. The one that exited with 0 is the winner, and the other must
            // exit with 1, its message naming the terminal's own path rather than the link.
            QProcess& winner = a.exitCode() == 0 ? a : b;
            QProcess& loser = a.exitCode() == 0 ? b : a;
            QCOMPARE(winner.exitCode(), 0);
            QCOMPARE(loser.exitCode(), 1);
            // The loser's JSON result is the first line of its standard output.
            const QString error =
                QJsonDocument::fromJson(loser.readAllStandardOutput().split('\n').first())
                    .object()["error"]
                    .toString();
            QVERIFY2(error.contains(QStringLiteral("the device %1 is in use by upgrader-cli")
                                        .arg(pts)),
                     qPrintable(error));
            // The winner's write is whole even though a rival started alongside it.
            QCOMPARE(readAll(flashPath), image.mid(48) + QByteArray(20224 - 20000, '\0'));
            return;
        }

        QProcess first;
        QProcess holder;
        QString holderName;
        qint64 holderPid = 0;
        if (second == "holder") {
            // A terminal program that keeps the port open and takes no lock.
            QVERIFY(start(holder, "/bin/sh", {"-c", "exec sleep 60 3<>\"$0\"", pts}));
            // The shell replaces itself with sleep while holding descriptor 3 open read-write on
            // the terminal. That is why the holder's name is "sleep" and its process id is the one
            // QProcess reports.
            holderPid = holder.processId();
            // Polls /proc until descriptor 3 of that process points at the terminal, so the holder
            // is in place before the second program looks.
            QTRY_VERIFY(QFileInfo(QStringLiteral("/proc/%1/fd/3").arg(holderPid)).exists() &&
                        QFileInfo(QStringLiteral("/proc/%1/fd/3").arg(holderPid))
                                .symLinkTarget() == pts);
            holderName = "sleep";
        } else {
            first.setReadChannel(QProcess::StandardError);
            // The test waits until the first writer reports "writing", so that the second program
            // arrives while the device is held and the write is under way.
            QVERIFY(start(first, cli, {"flash", "--port", link, "--image", imagePath}));
            QString errors;
            while (!errors.contains("writing") && first.waitForReadyRead(20000))
                errors += QString::fromLocal8Bit(first.readAllStandardError());
            QVERIFY2(errors.contains("writing"), qPrintable(errors));
            holderPid = first.processId();
            holderName = "upgrader-cli";
        }

        QProcess other;
        QElapsedTimer clock;
        clock.start();
        // other-name gives the terminal path while the first program used the link. same-name and
        // holder give the link.
        QVERIFY(start(other, cli,
                      {"flash", "--port", second == "other-name" ? pts : link, "--image",
                       imagePath, "--json"}));
        // Refused at once: the second program must end within 20 s, and the time it took is
        // logged.
        QVERIFY(other.waitForFinished(20000));
        qInfo("second program refused after %lld ms", clock.elapsed());
        QCOMPARE(other.exitCode(), 1);
        const QJsonObject result =
            QJsonDocument::fromJson(other.readAllStandardOutput().split('\n').first()).object();
        // The message names the device by its resolved terminal path, the holder's program name
        // and its process id.
        const QString expected = QStringLiteral("the device %1 is in use by %2 (process %3)")
                                     .arg(pts, holderName)
                                     .arg(holderPid);
        QVERIFY2(result["error"].toString().contains(expected),
                 qPrintable(result["error"].toString()));

        if (second == "holder") {
            holder.kill();
            holder.waitForFinished();
            QVERIFY(!QFile::exists(flashPath)); // nothing reached the controller
            return;
        }
        // The write the second program would have disturbed ends whole.
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(readAll(flashPath), image.mid(48) + QByteArray(20224 - 20000, '\0'));
    }

    // A controller left in its bootloader is written with --recover, and names no type: the
    // image's is written only with --change-type. After the write the controller is asked what
    // it runs (unless --no-verify), and the run fails when it is not the image.
    void recoverAndVerify_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("cliArgs");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("flashed");
        QTest::addColumn<QString>("running");      // the version read back, when asked
        QTest::addColumn<QString>("errorPattern"); // when it fails

        const QStringList inBootloader{"--in-bootloader"};
        QTest::addRow("recover-without-checking")
            << inBootloader << QStringList{"--recover", "--change-type", "--no-verify"} << 0 << true
            << ""
            << "";
        QTest::addRow("recover") << inBootloader << QStringList{"--recover", "--change-type"} << 0
                                 << true << "2.5.1"
                                 << "";
        // A controller in its bootloader does not say what it runs, so without --change-type the
        // image's type 24 is refused.
        QTest::addRow("recover-needs-change-type")
            << inBootloader << QStringList{"--recover"} << 1 << false << ""
            << "does not say what it runs .* type 24 .* Add --change-type";
        QTest::addRow("checked-by-default")
            << QStringList{} << QStringList{} << 0 << true << "2.5.1"
            << "";
        QTest::addRow("verify-is-the-default")
            << QStringList{} << QStringList{"--verify"} << 0 << true << "2.5.1"
            << "";
        QTest::addRow("restarts-with-the-old-firmware")
            << QStringList{"--keep-old-firmware"} << QStringList{} << 1 << true << "1.0.0"
            << "restarted with .* 1\\.0\\.0, not the image's .* 2\\.5\\.1";
        // --verify-timeout 20 at the time scale of 0.1 is the 2 s that the message names.
        QTest::addRow("never-comes-back")
            << QStringList{"--stay-in-bootloader"} << QStringList{"--verify-timeout", "20"} << 1
            << true << ""
            << "did not come back with its new firmware within 2 s";
        QTest::addRow("never-comes-back-unchecked")
            << QStringList{"--stay-in-bootloader"} << QStringList{"--no-verify"} << 0 << true << ""
            << "";
        // Without --recover, a controller waiting in its bootloader answers no query. The run
        // fails after the identify wait and names the way out.
        QTest::addRow("left-in-bootloader-without-recover")
            << inBootloader << QStringList{"--identify-timeout", "3"} << 1 << false << ""
            << "answers no query: write it with flash --recover";
        // --recover against a controller that is running normally is refused. With --retry-rounds
        // 0 there are no retries.
        QTest::addRow("recover-a-running-controller")
            << QStringList{} << QStringList{"--recover", "--change-type", "--retry-rounds", "0"}
            << 1 << false << ""
            << "without --recover";
    }

    void recoverAndVerify()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, cliArgs);
        QFETCH(int, exitCode);
        QFETCH(bool, flashed);
        QFETCH(QString, running);
        QFETCH(QString, errorPattern);

        QTemporaryDir dir;
        const QString imagePath = dir.filePath("image.bin");
        const QByteArray image = imageFile(5000, 24, QByteArray("\x02\x05\x01", 3));
        QVERIFY(writeAll(imagePath, image));
        FcSimProcess sim(QStringList{"--type", "24", "--fw-version", "1.0.0", "--flash-out",
                                     dir.filePath("flash.bin")} +
                         simArgs);
        const CliRun run =
            runCli(QStringList{"flash", "--port", sim.portPath(), "--image", imagePath, "--json"} +
                   cliArgs);
        QCOMPARE(run.results.size(), 1);
        const QJsonObject result = run.results.first();
        qInfo("outcome after %.1f s", result["seconds"].toDouble());
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.errors + "\nsimulator:\n" + sim.log()));
        // The first 5000 bytes of flash equal the image's data exactly when `flashed` is true. A
        // missing flash file reads as empty and compares unequal.
        QCOMPARE(readAll(dir.filePath("flash.bin")).left(5000) == image.mid(48), flashed);
        // The result carries "verified" only when a write happened. It is true only for an exit
        // code of 0 with a version read back.
        QCOMPARE(result.contains("verified"), flashed);
        QCOMPARE(result["verified"].toBool(), exitCode == 0 && !running.isEmpty());
        // An empty `running` means no version was read, which matches a missing field read as an
        // empty string.
        QCOMPARE(result["running"].toObject()["version"].toString(), running);
        const QString error = result["error"].toString();
        QVERIFY2(QRegularExpression(errorPattern).match(error).hasMatch(), qPrintable(error));
        // An error is given exactly when the run fails.
        QCOMPARE(error.isEmpty(), exitCode == 0);
    }

    // The image written is the controller's own type; another airframe of its board only when
    // asked for with --change-type; another board's never. A refusal comes before the
    // controller is told anything.
    void typeRules_data()
    {
        // The rows show which types share a board. Types 23 to 26 sit on one board, 21 on another,
        // and 10 on a third.
        QTest::addColumn<int>("controllerType");
        QTest::addColumn<int>("imageType");
        QTest::addColumn<QStringList>("cliArgs");
        QTest::addColumn<QString>("errorPattern"); // empty: written
        // An image of the controller's own type is written without --change-type.
        QTest::addRow("helicopter-own-type") << 26 << 26 << QStringList{} << "";
        QTest::addRow("zq1-helicopter-own-type") << 21 << 21 << QStringList{} << "";
        // Another airframe on the same board needs --change-type. The message names both types and
        // their names.
        QTest::addRow("multirotor-into-fixed-wing")
            << 24 << 23 << QStringList{}
            << "is firmware type 23 \\(HIL multirotor\\), but the controller .* runs 24 "
               "\\(HIL fixed wing\\): writing it changes the controller's airframe. Add "
               "--change-type";
        QTest::addRow("multirotor-into-helicopter")
            << 26 << 23 << QStringList{} << "changes the controller's airframe";
        QTest::addRow("change-asked-for") << 25 << 23 << QStringList{"--change-type"} << "";
        QTest::addRow("helicopter-into-multirotor")
            << 23 << 26 << QStringList{"--change-type"} << "";
        // --change-type does not reach across boards. The message lists the types the controller's
        // board takes.
        QTest::addRow("helicopter-of-another-board")
            << 23 << 21 << QStringList{"--change-type"} << "board takes: 23 .*, 24 .*, 25 .*, 26 ";
        QTest::addRow("other-board") << 23 << 10 << QStringList{"--change-type"}
                                     << "is for firmware type 10 \\(R1 fixed wing\\)";
    }

    void typeRules()
    {
        QFETCH(int, controllerType);
        QFETCH(int, imageType);
        QFETCH(QStringList, cliArgs);
        QFETCH(QString, errorPattern);
        QTemporaryDir dir;
        const QString imagePath = dir.filePath("image.bin");
        // Version 2.0.0, with 3000 data bytes of the row's type.
        const QByteArray image = imageFile(3000, quint8(imageType), QByteArray("\x02\x00\x00", 3));
        QVERIFY(writeAll(imagePath, image));
        FcSimProcess sim(
            {"--type", QString::number(controllerType), "--flash-out", dir.filePath("flash.bin")});
        const CliRun run =
            runCli(QStringList{"flash", "--port", sim.portPath(), "--image", imagePath, "--json"} +
                   cliArgs);
        // value(0) gives an empty object when nothing was printed, so the checks below fail on
        // their own instead of indexing past the end.
        const QJsonObject result = run.results.value(0);
        qInfo("outcome after %.1f s", result["seconds"].toDouble());
        const QString error = result["error"].toString();
        QCOMPARE(run.exitCode, errorPattern.isEmpty() ? 0 : 1);
        QVERIFY2(QRegularExpression(errorPattern).match(error).hasMatch(), qPrintable(error));
        if (errorPattern.isEmpty()) {
            QCOMPARE(readAll(dir.filePath("flash.bin")).left(3000), image.mid(48));
            // After the write, the controller reports the image's type as the one it runs.
            QCOMPARE(result["running"].toObject()["type"].toInt(), imageType);
        } else {
            // A refusal leaves no flash file. The simulator is then stopped so that its whole log
            // can be read, and the log must show it was never told to restart into its bootloader.
            QVERIFY(!QFile::exists(dir.filePath("flash.bin")));
            sim.process.terminate();
            sim.process.waitForFinished(3000);
            QVERIFY(!sim.log().contains("restarting into the bootloader"));
        }
    }

    // With trusted keys only an image whose FILE.sig verifies with one of them is written; any
    // other is refused, saying why, before the controller is told anything. Without keys a
    // signature is neither needed nor looked at. In the messages {vendor} and {stranger} stand
    // for the keys' ids and {image} for the image's path.
    void signedImages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("trusted");    // --trusted-keys with the vendor's key
        QTest::addColumn<QString>("refusal"); // the message's start; empty: written
        const QString mismatch = "The image does not match its signature by key {vendor}: the "
                                 "image was changed after it was signed";
        const QString malformed =
            "The image has no usable signature: {image}.sig is not a minisign signature (";
        QTest::addRow("good") << "good" << true << "";
        QTest::addRow("one-byte-changed") << "changed-byte" << true << mismatch;
        QTest::addRow("signed-by-another-key")
            << "other-key" << true
            << "The image is signed by key {stranger}, which is not a trusted key";
        QTest::addRow("no-signature-file")
            << "missing" << true << "The image is not signed: no signature at {image}.sig";
        // Truncated and garbage signatures share the same start. The reason in brackets differs
        // and is not compared.
        QTest::addRow("truncated-signature") << "truncated" << true << malformed;
        QTest::addRow("garbage-signature") << "garbage" << true << malformed;
        QTest::addRow("another-images-signature") << "other-image" << true << mismatch;
        // Without trusted keys, a missing or broken signature is ignored and the image is written.
        QTest::addRow("no-keys-no-signature-file") << "missing" << false << "";
        QTest::addRow("no-keys-garbage-signature") << "garbage" << false << "";
    }

    void signedImages()
    {
        QFETCH(QString, kind);
        QFETCH(bool, trusted);
        QFETCH(QString, refusal);
        if (!MinisignKey::available())
            QSKIP("the minisign tool is not installed");
        QTemporaryDir dir;
        const MinisignKey vendor(dir.path(), "vendor");
        const MinisignKey stranger(dir.path(), "stranger");
        QVERIFY(vendor.isValid() && stranger.isValid());
        const QString imagePath = dir.filePath("image.bin");
        const QString signaturePath = imagePath + ".sig";
        // The vendor signs the untouched image. Each kind then damages either the image or the
        // signature.
        QByteArray image = imageFile(5000, 24, QByteArray("\x02\x05\x01", 3));
        const QString comment = "HIL fixed wing 2.5.1, release";
        QByteArray signature = vendor.signature(image, comment);
        // changed-byte flips the lowest bit of data byte 3000 after signing. other-image is a
        // correct vendor signature of an image that differs only in its patch version.
        if (kind == "changed-byte")
            image[3000] = char(image[3000] ^ 0x01);
        else if (kind == "other-key")
            signature = stranger.signature(image, comment);
        else if (kind == "truncated")
            signature.chop(40);
        else if (kind == "garbage")
            signature = QByteArray(200, 'x');
        else if (kind == "other-image")
            signature =
                vendor.signature(imageFile(5000, 24, QByteArray("\x02\x05\x02", 3)), comment);
        // Signing must have produced something. For the missing kind the signature is made but
        // never written.
        QVERIFY(!signature.isEmpty());
        QVERIFY(writeAll(imagePath, image));
        if (kind != "missing")
            QVERIFY(writeAll(signaturePath, signature));

        const QString flashPath = dir.filePath("flash.bin");
        FcSimProcess sim({"--type", "24", "--fw-version", "1.0.0", "--flash-out", flashPath});
        QStringList arguments{"flash", "--port", sim.portPath(), "--image", imagePath, "--json"};
        // A signature is required only with --trusted-keys, which here names the vendor's public
        // key file.
        if (trusted)
            arguments << "--trusted-keys" << vendor.publicKeyFile();
        const CliRun run = runCli(arguments);
        QCOMPARE(run.results.size(), 1);
        const QJsonObject result = run.results.first();
        qInfo("outcome after %.2f s", result["seconds"].toDouble());
        const QJsonObject signedBy = result["image"].toObject()["signature"].toObject();

        if (refusal.isEmpty()) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
            // "checked" is true only when keys were given. keyId and trustedComment are empty
            // otherwise.
            QCOMPARE(signedBy["checked"].toBool(), trusted);
            QCOMPARE(readAll(flashPath).left(5000), image.mid(48));
            const QString keyId = trusted ? vendor.id() : QString();
            QCOMPARE(signedBy["keyId"].toString(), keyId);
            QCOMPARE(signedBy["trustedComment"].toString(), trusted ? comment : QString());
            // The done line names who vouched for the image, and only a checked signature.
            if (trusted)
                QVERIFY2(
                    run.errors.contains(
                        QStringLiteral("-> 2.5.1, signed by key %1 (\"%2\")").arg(keyId, comment)),
                    qPrintable(run.errors));
            else
                QVERIFY2(!run.errors.contains("signed by"), qPrintable(run.errors));
            return;
        }
        QCOMPARE(run.exitCode, 1);
        // A refusal never names a verified key, yet it reports that the signature was checked.
        QVERIFY(!signedBy.contains("keyId"));
        QCOMPARE(signedBy["checked"].toBool(), true);
        const QString error = result["error"].toString();
        // The placeholders are filled with both keys' ids and the image path. The error must start
        // with this text and end with the fixed sentence naming the trusted keys.
        const QString start = QString(refusal)
                                  .replace("{vendor}", vendor.id())
                                  .replace("{stranger}", stranger.id())
                                  .replace("{image}", imagePath);
        QVERIFY2(error.startsWith(start), qPrintable(error));
        QVERIFY2(error.endsWith("; nothing was sent to the controller. Only images signed by a "
                                "trusted key are written here (keys " +
                                vendor.id() + ")."),
                 qPrintable(error));
        // Nothing reached the flash file. The simulator's full log, read after stopping it, shows
        // the controller was never sent to its bootloader.
        QVERIFY(!QFile::exists(flashPath));
        sim.process.terminate();
        sim.process.waitForFinished(3000);
        const QString simLog = sim.log();
        QVERIFY2(!simLog.contains("restarting into the bootloader"), qPrintable(simLog));
    }

    // A FILE.sig that is a FIFO nobody writes is no signature: the run ends at once, refused,
    // rather than wait for a writer.
    void signatureThatIsAFifo()
    {
        if (!MinisignKey::available())
            QSKIP("the minisign tool is not installed");
        QTemporaryDir dir;
        const MinisignKey vendor(dir.path(), "vendor");
        QVERIFY(vendor.isValid());
        const QString imagePath = dir.filePath("image.bin");
        QVERIFY(writeAll(imagePath, imageFile(3000, 23, QByteArray("\x02\x00\x00", 3))));
        // A FIFO with no writer. Opening it for reading would block until a writer comes, so the
        // program has to look at the file's kind before reading it.
        QCOMPARE(::mkfifo(QFile::encodeName(imagePath + ".sig").constData(), 0600), 0);
        FcSimProcess sim({"--flash-out", dir.filePath("flash.bin")});
        QElapsedTimer clock;
        clock.start();
        // A refusal takes a tenth of a second; 5 s is ample.
        const CliRun run = runCli({"flash", "--port", sim.portPath(), "--image", imagePath,
                                   "--trusted-keys", vendor.publicKeyFile(), "--json"},
                                  5000);
        // The elapsed time is only logged. The 5000 ms given to runCli bounds the run.
        qInfo("ended after %.1f s", clock.elapsed() / 1000.0);
        QVERIFY(!QFile::exists(dir.filePath("flash.bin")));
        QCOMPARE(run.exitCode, 1);
        const QString error = run.results.value(0)["error"].toString();
        // The error must give the file's kind as the reason.
        QVERIFY2(error.contains(".sig is not a minisign signature (it is not a regular file)"),
                 qPrintable(error));
    }

    // Recovered with firmware from the service, the controller is named only after its restart:
    // the report goes out with that identifier once it was seen running the image; with
    // --no-verify nothing is reported.
    void recoverFromTheService()
    {
        QTemporaryDir dir;
        const QByteArray image = imageFile(3000, 25, QByteArray("\x03\x00\x02", 3));
        FirmwareCatalog catalog(dir.filePath("catalog"));
        // The service offers type 25 at version 3.0.2. The simulator waits in its bootloader with
        // a known identifier.
        catalog.addFirmware(25, 1, "hil-qp-3.0.2.bin", image, "x", "y");
        FwServiceProcess service(catalog.write());
        // Runs once with --no-verify and once verifying. Each run gets a new simulator that writes
        // the same flash file.
        for (const bool verify : {false, true}) {
            FcSimProcess sim({"--in-bootloader", "--device-id", "00112233445566778899aabbccddeeff",
                              "--flash-out", dir.filePath("flash.bin")});
            QStringList args{
                "flash", "--recover", "--change-type", "--port",          sim.portPath(),
                "--fid", "25",        "--service",     service.baseUrl(), "--json"};
            if (!verify)
                args << "--no-verify";
            const CliRun run = runCli(args);
            QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
            const QJsonObject result = run.results.value(0);
            QCOMPARE(readAll(dir.filePath("flash.bin")).left(3000), image.mid(48));
            // The version is reported only when the controller was seen running the image.
            QCOMPARE(result["reported"].toBool(), verify);
            QVERIFY(!result["reportFailed"].toBool()); // never sent is not a failed report
            // The report body as the service receives it: device identifier, fid and the image's
            // version. The one service lives through both runs, so after the second run the count
            // is 1, and 0 after the first.
            const QString report =
                R"({"deviceID":"00112233445566778899aabbccddeeff","fid":"25","version":"3.0.2"})";
            QCOMPARE(service.requests().filter(report).size(), verify ? 1 : 0);
            if (!verify)
                QVERIFY2(result["reportError"].toString().contains("not checked (--no-verify)"),
                         qPrintable(result["reportError"].toString()));
        }
    }

    // The trace names every frame and time-out, but never a key or image byte.
    void traceForSupport()
    {
        QTemporaryDir dir;
        const QString imagePath = dir.filePath("image.bin");
        QVERIFY(writeAll(imagePath, imageFile(3000, 23, QByteArray("\x02\x00\x00", 3))));
        // Dropped acknowledgements make a response time-out appear in the trace, and the list
        // below requires one.
        FcSimProcess sim({"--drop-ack", "0.1", "--seed", "3"});
        const QString tracePath = dir.filePath("trace.txt");
        const CliRun run = runCli({"flash", "--port", sim.portPath(), "--image", imagePath, "--log",
                                   tracePath, "--json"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        const QStringList lines = QString::fromUtf8(readAll(tracePath)).split('\n');
        const QString all = lines.join('\n');
        // The list holds hex heads of frames sent and received, the notes that stand in for key,
        // header and block bytes, and the lines for a time-out and for the end.
        for (const char* expected : {"-> ab 0e 05 e2", "<- ab 0e 08 e2", "-> ab 0e 04 e1",
                                     "[session key and image header: 48 bytes left out]",
                                     "[block 0: 128 bytes of image left out]", "response time-out",
                                     "every block acknowledged"})
            QVERIFY2(all.contains(expected), expected);
        // A sent bootloader frame shows at most its head and block index.
        const QRegularExpression sent("-> eb 90 (([0-9a-f]{2} ?)+)");
        // Any sent bootloader frame shows at most six bytes after its two-byte start. That is
        // enough for its head and index, but never for a block's data.
        for (const QString& line : lines) {
            const QRegularExpressionMatch m = sent.match(line);
            if (m.hasMatch())
                QVERIFY2(m.captured(1).trimmed().split(' ').size() <= 6, qPrintable(line));
        }
    }

    // A trace that cannot be written is refused before anything starts, and one that fails
    // later is said at the end without ending the run.
    void traceThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("target");  // fifo-without-reader, /dev/full, reader-goes-away
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addRow("fifo-without-reader")
            << "fifo-without-reader" << 1 << "cannot write the trace .*: it is a FIFO that no "
                                             "program reads";
        // /dev/full refuses every write for lack of space, so the very first trace write fails.
        QTest::addRow("full-device") << "/dev/full" << 1
                                     << "cannot write the trace /dev/full: No space left on device";
        // Here the run still exits with 0. It warns with the time the trace stopped and the
        // system's error text.
        QTest::addRow("reader-goes-away")
            << "reader-goes-away" << 0
            << "warning: the trace .* stopped at [0-9.]+ s \\(Broken pipe\\): it is incomplete";
    }

    void traceThatCannotBeWritten()
    {
        QFETCH(QString, target);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        FcSimProcess sim({});
        QString trace = target;
        int reader = -1;
        // Both FIFO rows use a FIFO in the temporary folder. Only reader-goes-away opens it, and
        // it does so non-blocking, so the open returns even though no writer exists yet.
        if (target != "/dev/full") {
            trace = dir.filePath("trace.fifo");
            QVERIFY(::mkfifo(QFile::encodeName(trace).constData(), 0600) == 0);
            if (target == "reader-goes-away")
                reader = ::open(QFile::encodeName(trace).constData(),
                                O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        QProcess cli;
        startCli(cli, {"info", "--port", sim.portPath(), "--log", trace});
        // Once the reader closes, later writes to the FIFO fail with a broken pipe, which is what
        // the expected warning names.
        if (reader >= 0) {
            // The reader takes the first lines and goes.
            readErrorsUntil(cli, "asking the controller");
            ::close(reader);
        }
        QVERIFY(cli.waitForFinished(20000));
        const QString errors = QString::fromLocal8Bit(cli.readAllStandardError());
        // A normal exit shows the program was not killed by the signal that writing to a
        // readerless FIFO raises.
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), exitCode);
        QVERIFY2(QRegularExpression(message).match(errors).hasMatch(), qPrintable(errors));
    }

    void info()
    {
        // The simulator is given its type, version and identifier. The JSON device object must
        // echo all of them, plus the type's name and the build date.
        FcSimProcess sim({"--type", "10", "--fw-version", "1.2.3", "--device-id",
                          "00112233445566778899aabbccddeeff"});
        const CliRun run = runCli({"info", "--port", sim.portPath(), "--json"});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject device = run.results.value(0)["device"].toObject();
        QCOMPARE(device["type"].toInt(), 10);
        QCOMPARE(device["typeName"].toString(), "R1 fixed wing");
        QCOMPARE(device["version"].toString(), "1.2.3");
        QCOMPARE(device["buildDate"].toString(), "2019-03-07");
        QCOMPARE(device["id"].toString(), "00112233445566778899aabbccddeeff");
    }

    void noController()
    {
        // A terminal that swallows everything: the program waits out its identify time-out and
        // fails, saying that nothing answered.
        PtyPair silent;
        const CliRun run =
            runCli({"info", "--port", silent.path, "--json", "--identify-timeout", "3"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.results.value(0)["error"].toString().contains("answer"),
                 qPrintable(run.errors));
    }

    void portErrors_data()
    {
        // Exit code 2 is for mistakes in the arguments, and 1 for failures met while running.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addRow("missing-port")
            << QStringList{"info", "--port", "/dev/no-such-port", "--json"} << 1
            << "Cannot open /dev/no-such-port";
        QTest::addRow("no-command") << QStringList{} << 2 << "give one command";
        QTest::addRow("flash-without-image")
            << QStringList{"flash", "--port", "x"} << 2 << "needs --image";
        QTest::addRow("unreadable-image")
            << QStringList{"flash", "--port", "x", "--image", "/no/such/file"} << 1
            << "cannot read the image";
    }

    void portErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const CliRun run = runCli(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // The message may come as text or as the JSON error, so both are searched together.
        const QString said = run.errors + run.results.value(0)["error"].toString();
        QVERIFY2(said.contains(message), qPrintable(said));
    }

    void busyPort()
    {
        FcSimProcess sim({});
        // This test opens the terminal first. The program's own open must then fail, with an error
        // that starts "Cannot open".
        QSerialPort holder(sim.portPath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        const CliRun run = runCli({"info", "--port", sim.portPath(), "--json"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.results.value(0)["error"].toString().startsWith("Cannot open"),
                 qPrintable(run.results.value(0)["error"].toString()));
    }

    // Firmware fetched from the service, written, and the new version reported back.
    void flashFromService()
    {
        QTemporaryDir dir;
        const QByteArray image = imageFile(7000, 25, QByteArray("\x03\x00\x02", 3));
        FirmwareCatalog catalog(dir.filePath("catalog"));
        catalog.addFirmware(25, 2, "hil-qp-3.0.2.bin", image, "x", "y");
        // A history entry for the device. The history command below must return it as the one
        // recent entry, with version 3.0.1.
        catalog.setHistory("00112233445566778899aabbccddeeff",
                           QJsonArray{QJsonObject{{"fid", 25},
                                                  {"dt", "2017-05-03T08:12:45.000+0000"},
                                                  {"path", "p"},
                                                  {"version", "3.0.1"},
                                                  {"description", "d"}}},
                           QJsonArray());
        FwServiceProcess service(catalog.write());
        FcSimProcess sim({"--type", "25", "--device-id", "00112233445566778899aabbccddeeff",
                          "--flash-out", dir.filePath("flash.bin")});
        const CliRun run = runCli({"flash", "--port", sim.portPath(), "--fid", "25", "--channel",
                                   "dev", "--service", service.baseUrl(), "--json"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.results.value(0)["reported"].toBool(), true);
        QCOMPARE(readAll(dir.filePath("flash.bin")).left(7000), image.mid(48));
        const QStringList requests = service.requests();
        // Exactly one firmware request and exactly one version report carrying the new version
        // 3.0.2.
        QVERIFY(requests.filter(R"({"fid":"25","sign":2})").size() == 1);
        QVERIFY2(
            requests.filter(
                        R"({"deviceID":"00112233445566778899aabbccddeeff","fid":"25","version":"3.0.2"})")
                    .size() == 1,
            qPrintable(requests.join('\n')));

        const CliRun history = runCli({"history", "--device-id", "00112233445566778899aabbccddeeff",
                                       "--service", service.baseUrl(), "--json"});
        QCOMPARE(history.exitCode, 0);
        const QJsonArray recent =
            history.results.value(0)["history"].toObject()["recent"].toArray();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent[0].toObject()["version"].toString(), "3.0.1");
    }

    void serviceDown()
    {
        FcSimProcess sim({});
        // An address where the tests run no service, so the firmware fetch fails and the error
        // names the firmware service.
        const CliRun run = runCli({"flash", "--port", sim.portPath(), "--fid", "23", "--service",
                                   "http://127.0.0.1:1", "--json"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.results.value(0)["error"].toString().contains("firmware service"),
                 qPrintable(run.results.value(0)["error"].toString()));
    }

    void twoPortsAtOnce()
    {
        QTemporaryDir dir;
        const QString imagePath = dir.filePath("image.bin");
        const QByteArray image = imageFile(3000, 25, QByteArray("\x01\x02\x03", 3));
        QVERIFY(writeAll(imagePath, image));
        FcSimProcess a({"--type", "25", "--flash-out", dir.filePath("a.bin")});
        FcSimProcess b({"--type", "25", "--flash-out", dir.filePath("b.bin")});
        const CliRun run = runCli({"flash", "--port", a.portPath(), "--port", b.portPath(),
                                   "--image", imagePath, "--json"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.results.size(), 2);
        QVERIFY(run.results[0]["ok"].toBool() && run.results[1]["ok"].toBool());
        // The summary line counts both controllers as done.
        QVERIFY(run.errors.contains("2 of 2 controllers done, 0 failed"));
        QByteArray expected = image.mid(48) + QByteArray(3072 - 3000, '\0');
        // QTRY_COMPARE polls, so the comparison waits a little for each flash file to reach its
        // final contents.
        QTRY_COMPARE(readAll(dir.filePath("a.bin")), expected);
        QTRY_COMPARE(readAll(dir.filePath("b.bin")), expected);
    }

    // Only a regular file of at most the header and 2 MiB less one byte is read (the padding
    // would take a whole 2 MiB past what the bootloader addresses), and only when it holds no
    // more than its header announces; the refusal comes before any port is opened.
    void imageRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addRow("device-without-end") << "/dev/zero"
                                            << "not a regular file";
        QTest::addRow("fifo-without-writer") << "fifo"
                                             << "not a regular file";
        // 2097199 is 48 + 2 MiB - 1, the largest file that is read.
        QTest::addRow("2-MiB-of-data") << "large"
                                       << "larger than 2097199 bytes";
        // One byte more than the 20000 bytes the header announces.
        QTest::addRow("bytes-behind-the-data")
            << "trailing"
            << "announces 20000 bytes of firmware, but 20001 bytes follow";
        QTest::addRow("no-data") << "empty"
                                 << "announces no firmware at all";
    }

    void imageRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString path = dir.filePath("image.bin");
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind.startsWith('/')) {
            path = kind;
        } else {
            // One byte more than the largest image, or than the header announces.
            QByteArray file = imageFile(kind == "large" ? 2 * 1024 * 1024 : 20000, 24,
                                        QByteArray("\x02\x05\x01", 3));
            // For large, the file is 48 + 2 MiB + 1 = 2097201 bytes. For trailing, the header
            // announces 20000 bytes but 20001 follow.
            file.append('\0');
            // empty replaces the file with a bare header that announces 0 bytes.
            if (kind == "empty")
                file = imageFile(0, 24, QByteArray("\x02\x05\x01", 3)); // a bare header
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        // Port "x" does not exist. A run that got as far as the port would fail with a different
        // message.
        const CliRun run = runCli({"flash", "--port", "x", "--image", path, "--json"}, 10000);
        QCOMPARE(run.exitCode, 1);
        // A script reading the results learns it too.
        QCOMPARE(run.results.size(), 1);
        QVERIFY(!run.results[0]["ok"].toBool());
        QVERIFY(run.results[0]["error"].toString().contains(message));
        // The text output names the image's path as well as the reason.
        QVERIFY2(run.errors.contains("upgrader-cli: cannot ") &&
                     run.errors.contains("the image " + path) && run.errors.contains(message),
                 qPrintable(run.errors));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QStringList info{"info", "--port", "x"};
        QTest::addRow("unknown-option") << QStringList{"info", "--bogus"} << "Unknown option";
        // An unset variable in a script must not turn the signature check off.
        QTest::addRow("trusted-keys-empty")
            << QStringList{"flash", "--port", "x", "--image", "x", "--trusted-keys", ""}
            << "--trusted-keys takes a key file";
        // 3e6 s is 3e9 ms, past the largest 32-bit int, 2147483647. NaN compares false against any
        // bound. The range check must catch both.
        QTest::addRow("identify-timeout-overflows-milliseconds")
            << info + QStringList{"--identify-timeout", "3e6"} << "from 0.1 to 3600";
        QTest::addRow("identify-timeout-nan")
            << info + QStringList{"--identify-timeout", "nan"} << "from 0.1 to 3600";
        QTest::addRow("retry-rounds-negative")
            << info + QStringList{"--retry-rounds", "-1"} << "from 0 to 100";
        // 99999999999 does not fit in a 32-bit int.
        QTest::addRow("retry-rounds-huge")
            << info + QStringList{"--retry-rounds", "99999999999"} << "from 0 to 100";
        QTest::addRow("fid-out-of-range")
            << QStringList{"flash", "--port", "x", "--fid", "256"} << "from 0 to 255";
        // --all cannot be combined with --port.
        QTest::addRow("all-with-a-port")
            << QStringList{"flash", "--all", "--port", "x", "--image", "x"} << "--all goes with";
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const CliRun run = runCli(arguments, 10000);
        // Every row is a usage error and exits with code 2.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    }

    // A port named relative to the working directory, and taken once when it is given a second
    // time by another path to the same terminal.
    void relativePort()
    {
        QTemporaryDir dir;
        FcSimProcess sim({"--link", dir.filePath("fc0")});
        const QString target = sim.portPath();
        QVERIFY(!target.isEmpty());
        // The working directory belongs to the whole process. It is restored right after the two
        // runs, before any check below can return early and leave it changed.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const CliRun run = runCli({"info", "--port", "fc0", "--json"});
        // fc0 and the terminal it links to are one device. The second name is dropped with a note,
        // leaving one result.
        const CliRun twice = runCli({"info", "--port", "fc0", "--port", target, "--json"});
        QDir::setCurrent(previous);

        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        // The simulator, started with no --type, reports type 23.
        QCOMPARE(run.results.value(0)["device"].toObject()["type"].toInt(), 23);
        QVERIFY2(twice.exitCode == 0, qPrintable(twice.errors));
        QCOMPARE(twice.results.size(), 1);
        QVERIFY2(twice.errors.contains(target + " is the same device as fc0 (" + target +
                                       "); it is taken once"),
                 qPrintable(twice.errors));
    }

    // Several controllers written at once, one of which fails part-way: it fails alone, with
    // its own message, and the others are written whole.
    void oneBadControllerFailsAlone_data()
    {
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QString>("errorPattern");
        // Each pattern captures the port its message names, which must be the bad controller's
        // own.
        QTest::addRow("vanishes") << QStringList{"--vanish-after", "8"}
                                  << "Lost the connection to the controller on (\\S+) ";
        QTest::addRow("stalls") << QStringList{"--stall-after", "8"}
                                << "The bootloader on (\\S+) stopped answering at block";
        QTest::addRow("refuses") << QStringList{"--nak-data", "0.7"}
                                 << "The bootloader on (\\S+) keeps refusing block";
    }

    void oneBadControllerFailsAlone()
    {
        QFETCH(QStringList, fault);
        QFETCH(QString, errorPattern);
        // Four simulated controllers, with the fault only on the one at index 2.
        constexpr int count = 4, bad = 2;
        QTemporaryDir dir;
        const QString imagePath = dir.filePath("image.bin");
        const QByteArray image = imageFile(8000, 24, QByteArray("\x02\x05\x01", 3));
        QVERIFY(writeAll(imagePath, image));
        // Paced, so that the bad one fails while the others are writing.
        FcSimProcess sim(QStringList{"--count", QString::number(count), "--fault-on",
                                     QString::number(bad), "--type", "24", "--pace", "--device-id",
                                     "000000000000000000000000000000fe", "--flash-out",
                                     dir.filePath("flashed.bin"), "--report",
                                     dir.filePath("report.json")} +
                         fault);
        // One terminal per controller. The flash and report files carry the index in their names,
        // such as flashed0.bin and report2.json.
        const QStringList ports = sim.portPaths(count);
        QCOMPARE(ports.size(), count);
        QStringList args{"flash", "--image", imagePath, "--json", "--verify"};
        for (const QString& port : ports)
            args << "--port" << port;
        const CliRun run = runCli(args);

        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.results.size(), count);
        // 8000 data bytes padded with zeros to 8192.
        const QByteArray expected = image.mid(48) + QByteArray(8192 - 8000, '\0');
        QSet<QString> ids;
        for (int i = 0; i < count; ++i) {
            const QJsonObject result = run.results[i];
            // Results come back in the order the ports were given.
            QCOMPARE(result["port"].toString(), ports[i]);
            QCOMPARE(result["image"].toObject()["version"].toString(), "2.5.1");
            // The identifiers count up from the given one by index: …fe, …ff, …100, …101, in hex.
            ids << result["device"].toObject()["id"].toString();
            const QString flashed = dir.filePath(QStringLiteral("flashed%1.bin").arg(i));
            const QString report = dir.filePath(QStringLiteral("report%1.json").arg(i));
            if (i != bad) {
                QVERIFY2(result["ok"].toBool(), qPrintable(result["error"].toString()));
                QCOMPARE(readAll(flashed), expected);
                QCOMPARE(result["running"].toObject()["version"].toString(), "2.5.1");
                QVERIFY(QFile::exists(report));
                continue;
            }
            QVERIFY(!result["ok"].toBool());
            qInfo("the bad controller failed after %.1f s", result["seconds"].toDouble());
            const auto match = QRegularExpression(errorPattern).match(result["error"].toString());
            QVERIFY2(match.hasMatch(), qPrintable(result["error"].toString()));
            QCOMPARE(match.captured(1), ports[bad]); // its own message, naming its own port
            QVERIFY(!QFile::exists(report));
        }
        // Each controller has its own identifier: the given one plus its index.
        QCOMPARE(ids, (QSet<QString>{
                          "000000000000000000000000000000fe", "000000000000000000000000000000ff",
                          "00000000000000000000000000000100", "00000000000000000000000000000101"}));

        // The closing table: a row per port with its result, time, image version and the version
        // it runs now, then the failure's message.
        for (int i = 0; i < count; ++i) {
            // A row per port: the port, its status, the seconds with one decimal as in the JSON,
            // the image's version, and the version it runs now, or "-" for the failed one.
            const QRegularExpression row(
                QStringLiteral("\n%1 +%2 +%3 s +2\\.5\\.1 +%4\n")
                    .arg(QRegularExpression::escape(ports[i]), i == bad ? "FAILED" : "updated")
                    .arg(run.results[i]["seconds"].toDouble(), 0, 'f', 1)
                    .arg(i == bad ? "-" : "2\\.5\\.1"));
            QVERIFY2(row.match(run.errors).hasMatch(), qPrintable(run.errors));
        }
        // The failure's message follows the table, after its port name.
        QVERIFY(
            run.errors.contains("\n" + ports[bad] + ": " + run.results[bad]["error"].toString()));
        QVERIFY(run.errors.contains("3 of 4 controllers done, 1 failed"));
    }

    // Ports by pattern: every match is written, a second name of a matched device is left out
    // with a note, and a pattern that matches nothing fails before anything is written.
    void portsByPattern()
    {
        QTemporaryDir dir;
        const QString imagePath = dir.filePath("image.bin");
        QVERIFY(writeAll(imagePath, imageFile(3000, 25, QByteArray("\x01\x02\x03", 3))));
        // Three controllers, linked as fc0, fc1 and fc2 in the folder.
        FcSimProcess sim({"--count", "3", "--type", "25", "--link", dir.filePath("fc"),
                          "--flash-out", dir.filePath("f.bin")});
        const QStringList targets = sim.portPaths(3);
        QCOMPARE(targets.size(), 3);

        // The pattern matches all three links. targets[1] is the terminal behind fc1, so it is
        // left out as a second name.
        const CliRun run = runCli({"flash", "--port", dir.filePath("fc*"), "--port", targets[1],
                                   "--image", imagePath, "--json"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.results.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(run.results[i]["port"].toString(),
                     dir.filePath(QStringLiteral("fc%1").arg(i)));
            QVERIFY(run.results[i]["ok"].toBool());
        }
        QVERIFY2(run.errors.contains(targets[1] + " is the same device as " + dir.filePath("fc1")),
                 qPrintable(run.errors));

        // A pattern that matches nothing fails with exit code 1.
        const CliRun none =
            runCli({"flash", "--port", dir.filePath("nothing*"), "--image", imagePath});
        QCOMPARE(none.exitCode, 1);
        QVERIFY2(none.errors.contains("matches no port"), qPrintable(none.errors));
    }

    // --all: the ports the system lists and the extra ones, each device once; those where no
    // controller answers are left out with a note.
    void allPortsThatAnswer()
    {
        QTemporaryDir dir;
        const QString imagePath = dir.filePath("image.bin");
        QVERIFY(writeAll(imagePath, imageFile(3000, 25, QByteArray("\x01\x02\x03", 3))));
        FcSimProcess sim({"--count", "2", "--type", "25", "--link", dir.filePath("fc")});
        const QStringList targets = sim.portPaths(2);
        PtyPair silent;
        // A pattern, a port where nothing answers, and a second name of a matched port.
        const QString extra = QStringList{dir.filePath("fc*"), silent.path, targets[0]}.join(':');
        const CliRun run =
            runCli({"flash", "--all", "--image", imagePath, "--json", "--identify-timeout", "2"},
                   60000, {"UPGRADER_EXTRA_PORTS=" + extra});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QStringList written;
        for (const QJsonObject& result : run.results) {
            QVERIFY(result["ok"].toBool());
            written << result["port"].toString();
        }
        // Only the two links are written, in order. The silent terminal is left out after its
        // identify time-out, and targets[0] is left out as a second name of fc0.
        QCOMPARE(written, (QStringList{dir.filePath("fc0"), dir.filePath("fc1")}));
        QVERIFY2(run.errors.contains(silent.path + ": left out, no controller answered"),
                 qPrintable(run.errors));
        QVERIFY2(run.errors.contains(targets[0] + " is the same device as " + dir.filePath("fc0")),
                 qPrintable(run.errors));
    }

    void helpListsCommandsAndExitCodes()
    {
        QProcess cli;
        cli.start(QStringLiteral(UPGRADER_RUN_DIR "/upgrader-cli"), {"--help"});
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 0);
        const QString help = QString::fromLocal8Bit(cli.readAllStandardOutput());
        // Each command appears on its own line, indented two spaces, with a space after its name.
        for (const char* command : {"ports", "info", "flash", "history"})
            QVERIFY2(help.contains(QStringLiteral("\n  %1 ").arg(command)), command);
        QVERIFY(help.contains("Exit codes:") && help.contains("\n  2  usage"));
    }

    // A controller put on the port while the written one restarts is not taken for it: the
    // identifier is compared, the run fails and nothing is reported.
    void anotherControllerAfterTheRestart()
    {
        QTemporaryDir dir;
        FirmwareCatalog catalog(dir.filePath("catalog"));
        catalog.addFirmware(23, 1, "mr.bin", imageFile(3000, 23, QByteArray("\x02\x00\x00", 3)),
                            "x", "y");
        FwServiceProcess service(catalog.write());
        const QString link = dir.filePath("fc");
        // This simulator stays in its bootloader after the write, so the program is left waiting
        // for a restart.
        auto written =
            std::make_unique<FcSimProcess>(QStringList{"--link", link, "--stay-in-bootloader"});
        QVERIFY(!written->portPath().isEmpty());
        QProcess cli;
        // --verify-timeout 100 keeps that wait open long enough to swap in another controller.
        startCli(cli, {"flash", "--port", link, "--fid", "23", "--verify-timeout", "100",
                       "--service", service.baseUrl(), "--json"});
        const QString errors = readErrorsUntil(cli, "waiting for the controller to restart");
        QVERIFY2(errors.contains("waiting for the controller"), qPrintable(errors));
        // Destroying the first simulator ends it. Another takes the same link, with a different
        // identifier and version 2.0.0.
        written.reset();
        FcSimProcess other({"--link", link, "--fw-version", "2.0.0", "--device-id",
                            "ffeeddccbbaa99887766554433221100"});
        QVERIFY(!other.portPath().isEmpty());
        QVERIFY(cli.waitForFinished(30000));
        // With one port, standard output holds a single JSON result.
        const QJsonObject result = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(result["error"].toString().contains(
                     "is another one (identifier ffeeddccbbaa99887766554433221100, not "),
                 qPrintable(result["error"].toString()));
        QCOMPARE(result["verified"].toBool(), false);
        // No version report was sent: "editVersion" appears in none of the service's requests.
        QVERIFY(service.requests().filter("editVersion").isEmpty());
    }

    // The controller is written, but the service is gone when the new version is reported: the
    // run succeeds, and its text output says what is missing.
    void versionReportFails()
    {
        QTemporaryDir dir;
        FirmwareCatalog catalog(dir.filePath("catalog"));
        catalog.addFirmware(25, 2, "hil-qp-3.0.2.bin",
                            imageFile(30000, 25, QByteArray("\x03\x00\x02", 3)), "x", "y");
        auto service = std::make_unique<FwServiceProcess>(catalog.write());
        // A type 23 controller and a type 25 image, let through by --change-type.
        FcSimProcess sim({"--type", "23", "--pace"}); // about 3 s of writing
        QProcess cli;
        startCli(cli, {"flash", "--port", sim.portPath(), "--fid", "25", "--channel", "dev",
                       "--change-type", "--service", service->baseUrl()});
        QString errors = readErrorsUntil(cli, "writing");
        QVERIFY2(errors.contains("writing"), qPrintable(errors));
        // The service is stopped once writing has begun. The firmware is already fetched, but the
        // report after the write fails.
        service.reset();

        QVERIFY(cli.waitForFinished(60000));
        errors += QString::fromLocal8Bit(cli.readAllStandardError());
        QVERIFY2(cli.exitCode() == 0, qPrintable(errors));
        // The done line names the old type and version and the new ones.
        QVERIFY2(errors.contains("updated HIL multirotor 1.0.0 -> HIL VTOL fixed wing 3.0.2"),
                 qPrintable(errors));
        QVERIFY2(errors.contains(": written, report failed: "), qPrintable(errors));
        QVERIFY2(errors.contains("updated, report failed"), qPrintable(errors));
    }
};

// A main without a GUI. It still gives the event loop that QProcess and the socket notifiers need.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
