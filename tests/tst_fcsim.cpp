/*
 * Drives the controller simulator directly over its serial link, building frames by hand from
 * their byte layouts, so that its replies, flashing, faults, stalls and disappearance are checked
 * without the program's session code. Helper functions frame the bytes: a CRC, AES-128 in ECB mode
 * through OpenSSL, and the bootloader frame. Host owns the QSerialPort and keeps unread bytes
 * between bootloader replies. Each test starts an FcSimProcess and opens its port through Host. It
 * then checks the replies, the flashed file or the JSON report the simulator leaves behind.
 */
#include "bootloaderlink.h"
#include "crc16.h"
#include "fcsimprocess.h"
#include "testimage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <openssl/evp.h>

namespace {

QByteArray hex(const char* text)
{
    // Spaces only group the bytes for reading and are stripped before decoding, so "AB0E 05" and
    // "AB0E05" give the same three bytes.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray withCrc(QByteArray head, int crcFrom)
{
    // The CRC covers the bytes from crcFrom to the end and is appended low byte first. Every call
    // here passes 0, so the whole head is covered.
    const quint16 crc =
        crc16(reinterpret_cast<const uchar*>(head.constData()) + crcFrom, head.size() - crcFrom);
    head.append(char(crc & 0xFF)).append(char(crc >> 8));
    return head;
}

QByteArray aesEncrypt(const QByteArray& key, const QByteArray& plain)
{
    // Padding is turned off, so the output is exactly as long as the input. Every caller passes a
    // 16-byte key and whole 16-byte blocks: 32 header bytes or 128 data bytes. The buffer keeps 16
    // spare bytes for the final call, and left(n + tail) trims it back.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(plain.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                       reinterpret_cast<const uchar*>(key.constData()), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<uchar*>(out.data()), &n,
                      reinterpret_cast<const uchar*>(plain.constData()), plain.size());
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<uchar*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    return out.left(n + tail);
}

// A bootloader frame as the line carries it: EB 90, length, CRC of the payload, command, payload.
QByteArray bootloaderFrame(quint8 command, const QByteArray& payload)
{
    // Unlike withCrc, this CRC covers only the payload. The length byte counts the six bytes of
    // sync, length, CRC and command plus the payload, so a 48-byte payload gives 54.
    const quint16 crc = crc16(reinterpret_cast<const uchar*>(payload.constData()), payload.size());
    QByteArray frame = hex("EB90");
    frame.append(char(6 + payload.size())).append(char(crc & 0xFF)).append(char(crc >> 8));
    frame.append(char(command)).append(payload);
    return frame;
}

// A host that talks to the simulator straight from the frame layouts, without the program's
// session code: it waits for each reply and resends on silence or a negative reply.
class Host
{
public:
    bool open(const QString& path)
    {
        port.setPortName(path);
        port.setBaudRate(115200);
        return port.open(QIODevice::ReadWrite);
    }

    QByteArray controllerQuery(const QByteArray& frame, int expectedLength)
    {
        // Drops anything left over from earlier exchanges, so only this query's answer is
        // collected.
        port.readAll();
        port.write(frame);
        QByteArray got;
        // Gathers bytes until expectedLength has arrived or the line stays quiet for 2 s. It can
        // return more than asked, and empty when nothing came; the broken-CRC check relies on that
        // with a length of 1.
        while (got.size() < expectedLength &&
               (port.bytesAvailable() || port.waitForReadyRead(2000)))
            got += port.readAll();
        return got;
    }

    // Next bootloader reply, skipping anything before its sync bytes; empty on silence.
    QByteArray bootloaderReply(int waitMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            // Bytes before the sync are thrown away. Without a sync the buffer is kept whole,
            // since its last byte may be the first half of a sync still arriving.
            const int at = pending.indexOf(hex("EB90"));
            if (at > 0)
                pending.remove(0, at);
            // A reply is taken as exactly 9 bytes; whatever follows stays in pending for the next
            // call.
            if (at >= 0 && pending.size() >= 9) {
                const QByteArray reply = pending.left(9);
                pending.remove(0, 9);
                return reply;
            }
            const int left = waitMs - int(timer.elapsed());
            if (left <= 0 || !port.waitForReadyRead(left))
                return QByteArray();
            pending += port.readAll();
        }
    }

    // Sends `frame` until acknowledged for `command` (and `index` for data). Returns the number
    // of sends, or 0 when it never got through.
    int exchange(const QByteArray& frame, quint8 command, int index)
    {
        // Each of up to 20 sends is followed by reading replies until 300 ms of silence. Replies
        // to another command, or with another index, are skipped without resending; only silence
        // or a status byte other than 0x81 causes a resend. Example: a dropped acknowledgement
        // makes the first wait silent, the frame goes out again, and an acknowledgement then
        // returns 2.
        for (int attempt = 1; attempt <= 20; ++attempt) {
            port.write(frame);
            for (;;) {
                const QByteArray reply = bootloaderReply(300);
                if (reply.isEmpty())
                    break; // silence: send again
                if (quint8(reply[6]) != command)
                    continue;
                if (quint8(reply[5]) != 0x81)
                    break; // negative: send again
                // Index -1 skips this check (the key frame). For data frames, bytes 7 and 8 of the
                // reply hold the acknowledged index, little-endian.
                if (index >= 0 && qFromLittleEndian<quint16>(reply.constData() + 7) != index)
                    continue; // a stale or wrong acknowledgement
                return attempt;
            }
        }
        return 0;
    }

    QSerialPort port;
    QByteArray pending;
};

// Gives an empty object both when the file cannot be opened and when it holds no JSON object, so
// callers see missing members rather than an error.
QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

class TestFcSim : public QObject
{
    Q_OBJECT

private slots:
    void answersAsRunningFirmware()
    {
        // Replies below are compared byte for byte, so their payloads must carry exactly the type,
        // version, build date and identifier given here.
        FcSimProcess sim({"--type", "10", "--fw-version", "1.2.3", "--build-date", "2019-03-07",
                          "--device-id", "000102030405060708090a0b0c0d0e0f"});
        Host host;
        QVERIFY(host.open(sim.portPath()));

        // This first query has its CRC written out; the later ones compute it with withCrc from
        // the frame's start.
        QCOMPARE(host.controllerQuery(hex("AB0E05E20100D16B"), 11),
                 withCrc(hex("AB0E08 E204 0A010203"), 0));
        QCOMPARE(host.controllerQuery(withCrc(hex("AB0E05E30100"), 0), 11),
                 withCrc(hex("AB0E08 E304 E3070307"), 0));
        // The identifier comes as the second record.
        const QByteArray id = host.controllerQuery(withCrc(hex("AB0E06EB020000"), 0), 26);
        QCOMPARE(id, withCrc(hex("AB0E17 010100 EB10 000102030405060708090a0b0c0d0e0f"), 0));
        // A query with a broken CRC gets no answer.
        QCOMPARE(host.controllerQuery(hex("AB0E05E20100D16C"), 1), QByteArray());
    }

    void flashesImage_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("ourBuilders");
        QTest::addColumn<QString>("counterThatMoves"); // a report counter the fault must raise

        // Fault-free rows leave the counter empty, so no report counter is checked. Each faulty
        // row pairs a simulator option and its value with the counter that shows the fault took
        // effect.
        QTest::addRow("clean") << QStringList() << false << "";
        QTest::addRow("clean-with-program-builders") << QStringList() << true << "";
        QTest::addRow("split-and-paced") << QStringList{"--split", "--pace"} << false << "";
        QTest::addRow("dropped-acks")
            << QStringList{"--drop-ack", "0.2"} << false << "frames/retriesSeen";
        QTest::addRow("negative-replies")
            << QStringList{"--nak", "0.2"} << true << "faults/naksSent";
        QTest::addRow("wrong-index")
            << QStringList{"--wrong-index", "0.2"} << false << "faults/wrongIndexAcks";
        QTest::addRow("garbage") << QStringList{"--garbage", "0.3"} << false
                                 << "faults/garbageBursts";
    }

    void flashesImage()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, ourBuilders);
        QFETCH(QString, counterThatMoves);

        QTemporaryDir dir;
        const QString flashPath = dir.filePath("flash.bin");
        const QString reportPath = dir.filePath("report.json");
        FcSimProcess sim(
            QStringList{"--flash-out", flashPath, "--report", reportPath, "--seed", "7"} + faults);
        Host host;
        QVERIFY(host.open(sim.portPath()));

        const int dataSize = 5000; // padded to 5120: 40 data frames
        const QByteArray file =
            TestImage(dataSize).type(42).version(2, 5, 1).builtOn(2024, 5, 17).random().bytes();
        // The data is everything after the 48-byte header, zero-padded to 5120 so it splits into
        // whole 128-byte frames. The flashed file must equal this padded form.
        QByteArray padded = file.mid(48);
        padded.append(QByteArray(5120 - dataSize, '\0'));

        host.port.write(hex("AB0E04E1000AA1")); // restart into the bootloader
        // The restart query must have left the port before the key frame goes out.
        QVERIFY(host.port.waitForBytesWritten(1000));

        BootloaderLink link;
        uchar frame[256];
        QByteArray header = file.left(48);
        QByteArray keyFrame;
        if (ourBuilders) {
            keyFrame =
                QByteArray(reinterpret_cast<const char*>(frame),
                           link.buildKeyFrame(frame, reinterpret_cast<uchar*>(header.data())));
        } else {
            // A fresh random 16-byte key is sent in clear, followed by header bytes 16 to 47
            // encrypted under it. It is then written over the header's first 16 bytes, where the
            // hand-built data frames take it from.
            const QByteArray key = QUuid::createUuid().toRfc4122();
            keyFrame = bootloaderFrame(0x21, key + aesEncrypt(key, header.mid(16, 32)));
            header.replace(0, 16, key);
        }
        // With index -1, the key frame's acknowledgement is not checked for an index.
        QVERIFY(host.exchange(keyFrame, 0x21, -1) > 0);

        const QByteArray key = header.left(16);
        for (int offset = 0; offset < padded.size(); offset += 128) {
            QByteArray dataFrame;
            if (ourBuilders) {
                dataFrame = QByteArray(
                    reinterpret_cast<const char*>(frame),
                    link.buildDataFrame(frame, reinterpret_cast<const uchar*>(padded.constData()),
                                        offset, 128));
            } else {
                QByteArray payload(2, '\0');
                // The index counts 32-byte units: offset 256 gives 8, and the last frame at 4992
                // gives 156. The acknowledgement must echo it.
                qToLittleEndian<quint16>(quint16(offset / 32), payload.data());
                dataFrame =
                    bootloaderFrame(0x31, payload + aesEncrypt(key, padded.mid(offset, 128)));
            }
            QVERIFY2(host.exchange(dataFrame, 0x31, offset / 32) > 0,
                     qPrintable(QString("offset %1 never acknowledged; simulator said:\n%2")
                                    .arg(offset)
                                    .arg(sim.log())));
        }

        // Waits up to 5 s for the simulator's report file before the flashed bytes are read.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reportPath), 5000);
        QFile flashed(flashPath);
        QVERIFY(flashed.open(QIODevice::ReadOnly));
        QCOMPARE(flashed.readAll(), padded);

        const QJsonObject report = readJson(reportPath);
        QVERIFY(report["complete"].toBool());
        QCOMPARE(report["header"].toObject()["dataSize"].toInt(), dataSize);
        QCOMPARE(report["header"].toObject()["version"].toString(), "2.5.1");
        QCOMPARE(report["header"].toObject()["imageDate"].toString(), "2024-05-17");
        if (!counterThatMoves.isEmpty()) {
            // A name such as "faults/naksSent" gives an object of the report and a member inside
            // it.
            const QStringList path = counterThatMoves.split('/');
            QVERIFY2(report[path[0]].toObject()[path[1]].toInt() > 0, qPrintable(counterThatMoves));
        }

        // It now runs the new image.
        QCOMPARE(host.controllerQuery(hex("AB0E05E20100D16B"), 11).mid(5, 4), hex("2A020501"));
    }

    void badCrcGetsNegativeReply()
    {
        FcSimProcess sim({});
        Host host;
        QVERIFY(host.open(sim.portPath()));
        // The key frame follows the restart query at once, with no wait between them.
        host.port.write(hex("AB0E04E1000AA1"));
        QByteArray frame = bootloaderFrame(0x21, QByteArray(48, '\x01'));
        // Byte 10 lies in the payload, after sync 2, length 1, CRC 2 and command 1. Flipping it
        // breaks the payload CRC while the command byte stays intact for the reply.
        frame[10] = char(frame[10] ^ 0xFF);
        host.port.write(frame);
        const QByteArray reply = host.bootloaderReply(2000);
        QCOMPARE(reply.size(), 9);
        QVERIFY(quint8(reply[5]) != 0x81);
        QCOMPARE(quint8(reply[6]), quint8(0x21));
    }

    void stallsAndVanishes()
    {
        // A key of sixteen 0x11 bytes and a 32-byte header part whose first four bytes hold 1000,
        // little-endian. The same key frame serves both simulator options.
        const QByteArray key = QByteArray(16, '\x11');
        QByteArray header(32, '\0');
        qToLittleEndian<qint32>(1000, header.data());
        const QByteArray keyFrame = bootloaderFrame(0x21, key + aesEncrypt(key, header));

        {
            FcSimProcess sim({"--stall-after", "1"});
            Host host;
            QVERIFY(host.open(sim.portPath()));
            host.port.write(hex("AB0E04E1000AA1"));
            // One frame answered: sent once and waited for, however loaded the machine is.
            host.port.write(keyFrame);
            const QByteArray first = host.bootloaderReply(5000);
            QCOMPARE(first.size(), 9);
            QCOMPARE(quint8(first[5]), quint8(0x81));
            // Once the simulator has stalled, a second send of the same frame must get no reply
            // within 500 ms.
            host.port.write(keyFrame);
            QCOMPARE(host.bootloaderReply(500), QByteArray());
        }
        {
            QTemporaryDir dir;
            const QString link = dir.filePath("fc");
            FcSimProcess sim({"--vanish-after", "1", "--link", link});
            Host host;
            QVERIFY(host.open(sim.portPath()));
            // The link path must be a symbolic link before the simulator goes away.
            QVERIFY(QFileInfo(link).isSymLink());
            // The restart query and the key frame go out in one write. After that one frame, the
            // simulator process must end on its own.
            host.port.write(hex("AB0E04E1000AA1") + keyFrame);
            QVERIFY(host.port.waitForBytesWritten(1000));
            QVERIFY(sim.process.waitForFinished(5000));
            // exists follows the link, so a dangling link left behind would pass that check alone;
            // isSymLink catches it.
            QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
        }
    }
};

QTEST_GUILESS_MAIN(TestFcSim)
#include "tst_fcsim.moc"
