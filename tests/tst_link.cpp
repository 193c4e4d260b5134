/*
 * Checks the bootloader link's building blocks against fixed vectors and reference code: CRC16,
 * AES (held against OpenSSL), controller and bootloader frame layouts, the controller-frame
 * reassembler, firmware image loading, network port names and the Telnet COM port codec. Most
 * checks are Qt Test data-driven pairs: a `_data` slot fills rows and the slot of the same name
 * without that suffix fetches and compares them. The helpers in the anonymous namespace turn hex
 * text and byte arrays into the raw pointers the code under test takes, and they build the frames
 * and image files the rows need.
 */
#include "aes.h"
#include "bootloaderlink.h"
#include "controllerframe.h"
#include "crc16.h"
#include "firmwareimage.h"
#include "linktrace.h"
#include "networkport.h"
#include "telnetcomport.h"
#include "testimage.h"

#include <QRandomGenerator>
#include <QUuid>
#include <QtTest>
#include <openssl/evp.h>

namespace {

// Spaces are stripped first so vectors can be written in readable groups such as "E307 03 07";
// fromHex then turns the rest into bytes.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Gives the unsigned byte pointer the link code takes; this const overload is for reading, and the
// mutable one below lets the code under test write in place.
const uchar* bytes(const QByteArray& a)
{
    return reinterpret_cast<const uchar*>(a.constData());
}

uchar* bytes(QByteArray& a)
{
    return reinterpret_cast<uchar*>(a.data());
}

// AES-128-ECB by OpenSSL: the reference the cipher is held against.
QByteArray opensslEcb(const QByteArray& key, const QByteArray& plain, bool encrypt = true)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(plain.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, bytes(key), nullptr, encrypt ? 1 : 0);
    // Padding is off so the output is exactly as long as a whole-block input, the same plain ECB
    // the code under test does; the buffer is 16 bytes longer only to leave room for the final
    // call, and left(n + tail) trims it to what was written.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, bytes(out), &n, bytes(plain), plain.size());
    EVP_CipherFinal_ex(ctx, bytes(out) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    return out.left(n + tail);
}

// Builds into a zeroed buffer of ControllerFrame::BufferSize bytes and keeps only the n bytes the
// builder reports. Going by the rows below, a frame is AB 0E, a byte holding the frame size minus
// 3, the identifier, the data count, the data, and a CRC16 of everything before it, low byte
// first.
QByteArray controllerFrame(uchar id, const QByteArray& data)
{
    uchar buffer[ControllerFrame::BufferSize] = {};
    const int n = buildControllerFrame(buffer, id, bytes(data), data.size());
    return QByteArray(reinterpret_cast<const char*>(buffer), n);
}

// The header declares dataSize bytes of data, with type 23 and version 1.4.2 unless told
// otherwise; fileBytes sets the real file length, so it can fall short of 48 + dataSize for a
// truncated file or exceed it for trailing bytes.
QByteArray imageFile(qint32 dataSize, int fileBytes, uchar type = 23)
{
    return TestImage(dataSize).type(type).version(1, 4, 2).fileBytes(fileBytes).bytes();
}

// Records what the reassembler delivers.
class RecordingReader : public ControllerFrameReader
{
public:
    // Every delivered frame in delivery order, which the reassembler rows compare against their
    // expected list.
    QList<QByteArray> frames;

protected:
    void dispatchControllerFrame(const uchar* frame, int length) override
    {
        // The frame is copied into a QByteArray, so the list holds its own bytes whatever later
        // happens to the buffer the pointer refers to.
        frames << QByteArray(reinterpret_cast<const char*>(frame), length);
    }
};

// A reader for a link whose frames start with AB 0F instead: the hooks are virtual.
class OtherSyncReader : public RecordingReader
{
protected:
    // Only the two head bytes are looked at; reassemblerHooksAreVirtual shows the reader calls
    // this override when it looks for a head.
    bool isFrameHead(const uchar* data) override { return data[0] == 0xAB && data[1] == 0x0F; }
};

} // namespace

// Each slot named with _data supplies rows that Qt Test feeds, one at a time, to the slot of the
// same name without that suffix.
class TestLink : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs bytes computed here with the bytes they must equal; vectors() below does the
    // comparing.
    void vectors_data()
    {
        QTest::addColumn<QByteArray>("actual");
        QTest::addColumn<QByteArray>("expected");

        // Returns the CRC as two bytes, low byte first, so "374B" below means crc16 returned
        // 0x4B37.
        auto crc = [](const QByteArray& data, int length) {
            const quint16 c = crc16(bytes(data), length);
            QByteArray out;
            out.append(char(c & 0xFF)).append(char(c >> 8));
            return out;
        };
        QTest::addRow("crc-123456789") << crc("123456789", 9) << hex("374B");
        // An empty buffer and a negative length both give 0xFFFF, so a negative length is treated
        // like no data.
        QTest::addRow("crc-nothing") << crc("", 0) << hex("FFFF");
        QTest::addRow("crc-negative-length") << crc("1", -1) << hex("FFFF");
        // Worked sizes: head 2 + length 1 + identifier 1 + count 1 + data + CRC 2, so one data
        // byte makes 8 bytes (length byte 05), none makes 7 (04), and two make 9.
        QTest::addRow("frame-query-version")
            << controllerFrame(ControllerFrame::ReadVersion, hex("00")) << hex("AB0E05E20100D16B");
        QTest::addRow("frame-restart")
            << controllerFrame(ControllerFrame::RestartToBootloader, {}) << hex("AB0E04E1000AA1");
        QTest::addRow("frame-read-id-length")
            << QByteArray::number(
                   controllerFrame(ControllerFrame::ReadDeviceId, hex("0000")).size())
            << QByteArray("9");

        // One AES object serves both blocks, and setKey is called again before the second, so the
        // second row also shows that a new key replaces the old one.
        AES aes;
        QByteArray block = hex("00112233445566778899aabbccddeeff");
        aes.setKey(bytes(hex("000102030405060708090a0b0c0d0e0f")));
        aes.encryptBlock(bytes(block));
        QTest::addRow("aes-fips197-c1") << block << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
        block = hex("3243f6a8885a308d313198a2e0370734");
        aes.setKey(bytes(hex("2b7e151628aed2a6abf7158809cf4f3c")));
        aes.encryptBlock(bytes(block));
        QTest::addRow("aes-fips197-b") << block << hex("3925841d02dc09fbdc118597196a0b32");

        BootloaderLink link;
        QByteArray key(16, '\0');
        // setSessionKey writes the UUID's 16 bytes in the order its text form shows them, both
        // into the caller's buffer and into link.sessionKey; the two rows check each copy.
        link.setSessionKey(QUuid("{00112233-4455-6677-8899-aabbccddeeff}"), bytes(key));
        QTest::addRow("uuid-to-key") << key << hex("00112233445566778899aabbccddeeff");
        QTest::addRow("uuid-to-session-key")
            << QByteArray(reinterpret_cast<const char*>(link.sessionKey), 16)
            << hex("00112233445566778899aabbccddeeff");

        QByteArray stamp(8, '\0');
        // The year goes in little-endian (2019 as E3 07), then month, day, hour, minute and second
        // one byte each; the eighth byte is checked as given, 0x18 for this time.
        stampProgramTime(bytes(stamp), QDateTime(QDate(2019, 3, 7), QTime(14, 5, 9, 999)));
        QTest::addRow("program-time") << stamp << hex("E307 03 07 0E 05 09 18");
    }

    void vectors()
    {
        QFETCH(QByteArray, actual);
        QFETCH(QByteArray, expected);
        // Comparing hex text with spaces makes a failing row print both values byte by byte
        // instead of raw binary.
        QCOMPARE(actual.toHex(' '), expected.toHex(' '));
    }

    void aesMatchesOpenssl()
    {
        auto* rng = QRandomGenerator::global();
        for (int round = 0; round < 200; ++round) {
            // Key and data are random each round; the data size cycles from 16 to 128 bytes in
            // 16-byte steps as round % 8 runs, and fillRange counts 32-bit words, hence 4 for the
            // key and size / 4 for the data.
            QByteArray key(16, '\0'), data(16 * (1 + round % 8), '\0');
            rng->fillRange(reinterpret_cast<quint32*>(key.data()), 4);
            rng->fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
            const QByteArray expected = opensslEcb(key, data);
            AESCrypt crypt;
            crypt.setKey(bytes(key));
            // encrypt works in place and returns the pointer it was given; the buffer must then
            // equal OpenSSL's ECB output for the same key.
            QCOMPARE(crypt.encrypt(bytes(data), data.size()), bytes(data));
            QCOMPARE(data.toHex(), expected.toHex());
        }
    }

    // Each row gives the 64-byte input, the length passed to encrypt and how many leading bytes
    // must come out encrypted.
    void encryptLengthRules_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("changedBytes"); // the rest of the 64-byte buffer stays

        QByteArray text(64, '\x55');
        text[0] = 'A', text[1] = 'B', text[2] = 0;
        QTest::addRow("32-is-two-blocks") << QByteArray(64, '\x11') << 32 << 32;
        // A 17-byte length is rounded up to whole blocks, so two blocks, 32 bytes, change.
        QTest::addRow("17-is-two-blocks") << QByteArray(64, '\x11') << 17 << 32;
        QTest::addRow("16-is-one-block") << QByteArray(64, '\x11') << 16 << 16;
        // With length 0 the text ends at its first zero, at byte 2, and that short run still
        // changes one whole 16-byte block.
        QTest::addRow("0-runs-to-first-zero") << text << 0 << 16;
        // A negative length leaves the whole buffer as it was.
        QTest::addRow("negative-does-nothing") << QByteArray(64, '\x11') << -5 << 0;
    }

    void encryptLengthRules()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, length);
        QFETCH(int, changedBytes);
        const QByteArray key = hex("000102030405060708090a0b0c0d0e0f");
        AES aes;
        aes.setKey(bytes(key));
        QByteArray buffer = data;
        // The first changedBytes bytes must equal OpenSSL's ECB of the same input, so rounding up
        // is checked against real ciphertext, not just against change.
        aes.encrypt(bytes(buffer), length);
        const QByteArray expectedHead =
            changedBytes ? opensslEcb(key, data.left(changedBytes)) : QByteArray();
        QCOMPARE(buffer.left(changedBytes).toHex(), expectedHead.toHex());
        QCOMPARE(buffer.mid(changedBytes), data.mid(changedBytes));
    }

    void cryptWithoutKeyLeavesDataAlone()
    {
        AESCrypt crypt;
        QByteArray data(16, '\x42');
        // Without setKey, encrypt returns a null pointer and the data keeps its 0x42 bytes.
        QCOMPARE(crypt.encrypt(bytes(data), 16), static_cast<uchar*>(nullptr));
        QCOMPARE(data, QByteArray(16, '\x42'));
    }

    void keyFrame()
    {
        QByteArray header(48, '\0');
        for (int i = 0; i < 48; ++i)
            header[i] = char(0xA0 + i);
        const QByteArray original = header;
        BootloaderLink link;
        uchar frame[256] = {};

        // A key frame is 54 bytes: EB 90, the size 0x36, a CRC16 of the 48-byte payload low byte
        // first, the command 0x21, then the payload. The payload starts with the new session key
        // in the clear, followed by header bytes 16 to 47 encrypted under that key.
        QCOMPARE(link.buildKeyFrame(frame, bytes(header)), 54);
        const QByteArray wire(reinterpret_cast<const char*>(frame), 54);
        QCOMPARE(wire.left(3), hex("EB9036"));
        QCOMPARE(quint8(wire[5]), quint8(0x21));
        const QByteArray payload = wire.mid(6);
        QCOMPARE(quint16(quint8(wire[3]) | quint8(wire[4]) << 8), crc16(bytes(payload), 48));
        const QByteArray key = payload.left(16);
        QCOMPARE(key, QByteArray(reinterpret_cast<const char*>(link.sessionKey), 16));
        QCOMPARE(opensslEcb(key, payload.mid(16), false), original.mid(16));
        // buildKeyFrame overwrites the caller's header with the payload it sent, key included,
        // which is why header2.left(16) below is the second key.
        QCOMPARE(header, payload); // the header copy now holds what was sent

        // A second exchange draws another key; data frames then use only that one.
        QByteArray header2 = original;
        // With variantFlag set, the key frame's command byte becomes 0x23 instead of 0x21.
        link.variantFlag = 1;
        link.buildKeyFrame(frame, bytes(header2));
        QCOMPARE(quint8(frame[5]), quint8(0x23));
        const QByteArray key2 = header2.left(16);
        // Each key frame draws a new session key, so the two must differ; the data frame below
        // must decrypt with key2.
        QVERIFY(key2 != key);

        QByteArray image(8192, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 31);
        // A data frame for 128 bytes at offset 4096 is 136 bytes: EB 90 88, a CRC16 low byte first
        // over the 130 bytes from offset 6, the command 0x32, a 16-bit little-endian field that
        // reads 128 here, then the block encrypted with the current session key.
        QCOMPARE(link.buildDataFrame(frame, bytes(image), 4096, 128), 136);
        const QByteArray data(reinterpret_cast<const char*>(frame), 136);
        QCOMPARE(data.left(3), hex("EB9088"));
        QCOMPARE(quint8(data[5]), quint8(0x32));
        QCOMPARE(data.mid(6, 2), hex("8000"));
        QCOMPARE(quint16(quint8(data[3]) | quint8(data[4]) << 8),
                 crc16(reinterpret_cast<const uchar*>(data.constData()) + 6, 130));
        QCOMPARE(opensslEcb(key2, data.mid(8), false), image.mid(4096, 128));
    }

    // The trace shows a sent key or data frame by its head only: neither the session key, nor
    // the encrypted header, nor image bytes reach the file.
    void traceLeavesOutKeyAndImage()
    {
        QByteArray header(48, '\0');
        BootloaderLink link;
        uchar frame[256] = {};
        link.buildKeyFrame(frame, bytes(header));
        // The key frame's line shows its first 6 bytes and a note about the 48 payload bytes; the
        // check on the first 4 key bytes shows the key itself never appears in the line.
        const QString keyLine = LinkTrace::describeSent(frame, 54);
        QCOMPARE(keyLine,
                 LinkTrace::hex(frame, 6) + " [session key and image header: 48 bytes left out]");
        QVERIFY(!keyLine.contains(LinkTrace::hex(link.sessionKey, 4)));

        QByteArray image(256, '\x5A');
        link.buildDataFrame(frame, bytes(image), 128, 128);
        // A data frame at offset 128 shows its first 8 bytes and names its block, 4 here, while
        // the 128 encrypted image bytes are left out.
        QCOMPARE(LinkTrace::describeSent(frame, 136),
                 LinkTrace::hex(frame, 8) + " [block 4: 128 bytes of image left out]");
        // Controller frames carry no secret and are shown whole.
        const int length = buildControllerFrame(frame, 0xE2, bytes(QByteArray(1, '\0')), 1);
        // A controller frame's line is the hex of all its bytes.
        QCOMPARE(LinkTrace::describeSent(frame, length), LinkTrace::hex(frame, length));
    }

    void dataFrameRefusesBadArguments_data()
    {
        QTest::addColumn<int>("length");
        // Lengths the builder turns away: zero, one that is not a multiple of 16, and 256, which
        // the row calls too long for a frame.
        QTest::addRow("zero") << 0;
        QTest::addRow("not-multiple-of-16") << 100;
        QTest::addRow("too-long-for-a-frame") << 256;
    }

    void dataFrameRefusesBadArguments()
    {
        QFETCH(int, length);
        BootloaderLink link;
        uchar key[16];
        // A session key is set first, so only the length can cause the refusal.
        link.newSessionKey(key);
        QByteArray image(512, '\x01');
        uchar frame[256] = {};
        QCOMPARE(link.buildDataFrame(frame, bytes(image), 0, length), 0);
        // A refusal returns 0 and writes nothing: the first frame byte is still the 0 it started
        // as.
        QCOMPARE(frame[0], uchar(0));
    }

    void ackBlockIndex_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("index");
        // A reply here is EB 90, the size 09, two more bytes, then 0x81 for an acknowledgement,
        // the echoed command and a 16-bit little-endian index: 80 00 gives 128 and 02 01 gives
        // 0x0102. An acknowledged key exchange (0x21), a 0x82 reply and a null pointer all give 0.
        QTest::addRow("ack-data") << hex("EB9009000081318000") << 128;
        QTest::addRow("ack-data-variant") << hex("EB9009000081320201") << 0x0102;
        QTest::addRow("ack-key-exchange") << hex("EB9009000081218000") << 0;
        QTest::addRow("negative-reply") << hex("EB9009000082318000") << 0;
        QTest::addRow("null") << QByteArray() << 0;
    }

    void ackBlockIndex()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, index);
        // An empty row stands for no reply at all, so nullptr is passed rather than a pointer to
        // no bytes.
        QCOMPARE(int(BootloaderLink::ackBlockIndex(reply.isEmpty() ? nullptr : bytes(reply))),
                 index);
    }

    // Each row gives the chunks fed in order, the frames that must be delivered, and what each
    // feed call must return, one entry per chunk.
    void reassembler_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("dispatched");
        QTest::addColumn<QList<bool>>("returns");

        const QByteArray a = controllerFrame(0xE2, hex("17010203"));
        const QByteArray b = controllerFrame(0xE3, hex("E3070307"));
        QByteArray bad = a;
        // Flipping one bit of a data byte makes the frame fail its CRC while its head and length
        // byte stay valid.
        bad[6] = char(bad[6] ^ 0x01);

        QList<QByteArray> single;
        QList<bool> lastOnly;
        // Feeds frame a one byte per chunk; only the call with the last byte must return true.
        for (int i = 0; i < a.size(); ++i) {
            single << a.mid(i, 1);
            lastOnly << (i == a.size() - 1);
        }

        QTest::addRow("one-chunk")
            << QList<QByteArray>{a} << QList<QByteArray>{a} << QList<bool>{true};
        QTest::addRow("byte-by-byte") << single << QList<QByteArray>{a} << lastOnly;
        QTest::addRow("two-frames-one-chunk")
            << QList<QByteArray>{a + b} << QList<QByteArray>{a, b} << QList<bool>{true};
        // The corrupted frame is dropped and b, which follows it in the same chunk, is still
        // delivered, yet the call for this chunk must return false.
        QTest::addRow("bad-crc-then-good")
            << QList<QByteArray>{bad + b} << QList<QByteArray>{b} << QList<bool>{false};
        // The AB in the noise is followed by 11 rather than 0E, so the reader must move past it
        // and find the real head afterwards.
        QTest::addRow("garbage-before-head")
            << QList<QByteArray>{hex("00AB11FF") + a} << QList<QByteArray>{a} << QList<bool>{true};
        // A head split between chunks is kept: the calls return false until the chunk that
        // completes the frame.
        QTest::addRow("head-split-after-one-byte")
            << QList<QByteArray>{a.left(1), a.mid(1)} << QList<QByteArray>{a}
            << QList<bool>{false, true};
        QTest::addRow("head-split-after-two-bytes")
            << QList<QByteArray>{a.left(2), a.mid(2, 3), a.mid(5)} << QList<QByteArray>{a}
            << QList<bool>{false, false, true};
        // Noise, then the frame a byte at a time: the head is found across the chunks.
        QList<QByteArray> noisyBytes{hex("5A"), hex("AB"), hex("11")};
        QList<bool> noisyReturns{false, false, false};
        for (int i = 0; i < a.size(); ++i) {
            noisyBytes << a.mid(i, 1);
            noisyReturns << (i == a.size() - 1);
        }
        QTest::addRow("noise-then-byte-by-byte")
            << noisyBytes << QList<QByteArray>{a} << noisyReturns;
        // The head is the last two bytes of a chunk that starts with noise, and the rest of the
        // frame arrives in the next chunk.
        QTest::addRow("head-at-end-of-noisy-chunk")
            << QList<QByteArray>{hex("0011") + a.left(2), a.mid(2)} << QList<QByteArray>{a}
            << QList<bool>{false, true};
        // The longest accepted frame below is 256 bytes with length byte 253, so a length byte of
        // 254 (FE) or 255 (FF) must be dropped and b found in the bytes that follow, even when the
        // length arrives in a later chunk than the head.
        QTest::addRow("oversized-length-dropped")
            << QList<QByteArray>{hex("AB0EFE") + QByteArray(300, '\x5A') + b}
            << QList<QByteArray>{b} << QList<bool>{true};
        QTest::addRow("oversized-length-split")
            << QList<QByteArray>{hex("AB0E"), hex("FF") + QByteArray(40, '\x5A'), b}
            << QList<QByteArray>{b} << QList<bool>{false, false, true};
        // 249 data bytes make 2 + 1 + 1 + 1 + 249 + 2 = 256 bytes, the largest frame these rows
        // accept.
        QTest::addRow("longest-frame-accepted")
            << QList<QByteArray>{controllerFrame(0x10, QByteArray(249, '\x33'))}
            << QList<QByteArray>{controllerFrame(0x10, QByteArray(249, '\x33'))}
            << QList<bool>{true};
    }

    void reassembler()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, dispatched);
        QFETCH(QList<bool>, returns);
        RecordingReader reader;
        QList<bool> results;
        // Every chunk goes to the same reader, so a frame may span several calls.
        for (const QByteArray& chunk : chunks)
            results << reader.feedControllerBytes(bytes(chunk), chunk.size());
        QCOMPARE(reader.frames, dispatched);
        QCOMPARE(results, returns);
    }

    void reassemblerHooksAreVirtual()
    {
        QByteArray frame = controllerFrame(0xE2, hex("17010203"));
        // Changing the second head byte to 0F and refreshing the CRC over everything before it
        // gives a well-formed frame headed AB 0F; its delivery shows the reader used
        // OtherSyncReader's head check.
        frame[1] = 0x0F;
        const quint16 crc = crc16(bytes(frame), frame.size() - 2);
        frame[frame.size() - 2] = char(crc & 0xFF);
        frame[frame.size() - 1] = char(crc >> 8);
        OtherSyncReader reader;
        QVERIFY(reader.feedControllerBytes(bytes(frame), frame.size()));
        QCOMPARE(reader.frames, QList<QByteArray>{frame});
    }

    void findRecord_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("identifier");
        QTest::addColumn<int>("dataBytes");
        QTest::addColumn<QByteArray>("data"); // empty: not found

        // After the three head bytes come two records, 01 with one data byte 00, then E2 with
        // four; the trailing 00 00 sits where the CRC goes. Byte 2 is recomputed from the size, 14
        // - 3 = 0B.
        QByteArray twoRecords = hex("AB0E0B 0101 00 E204 17010203 0000");
        twoRecords[2] = char(twoRecords.size() - 3);
        QTest::addRow("first-record")
            << controllerFrame(0xE2, hex("17010203")) << 0xE2 << 4 << hex("17010203");
        QTest::addRow("second-record") << twoRecords << 0xE2 << 4 << hex("17010203");
        QTest::addRow("absent") << twoRecords << 0xE3 << 4 << QByteArray();
        // The record holds one data byte, so reading four would run into the CRC, and the lookup
        // returns null instead.
        QTest::addRow("short-record-not-read-past-crc")
            << controllerFrame(0xE2, hex("17")) << 0xE2 << 4 << QByteArray();
    }

    void findRecord()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, identifier);
        QFETCH(int, dataBytes);
        QFETCH(QByteArray, data);
        // found points at the record's data inside frame, so dataBytes read from it must equal the
        // expected data.
        const uchar* found =
            findControllerRecord(bytes(frame), frame.size(), uchar(identifier), dataBytes);
        if (data.isEmpty()) {
            QVERIFY(!found);
        } else {
            QVERIFY(found);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(found), dataBytes), data);
        }
    }

    void imageAdoption_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("paddedSize"); // 0: refused
        QTest::addColumn<QString>("reason");

        // The padded size is the data size rounded down to a multiple of 256, plus one more
        // 256-byte packet: 1000 gives 1024, 1024 gives 1280, and both 0 and 10 give 256.
        QTest::addRow("1000-bytes") << imageFile(1000, 48 + 1000) << 1024 << "";
        QTest::addRow("1024-bytes-gains-a-packet") << imageFile(1024, 48 + 1024) << 1280 << "";
        QTest::addRow("empty-data") << imageFile(0, 48) << 256 << "";
        QTest::addRow("trailing-bytes-ignored") << imageFile(10, 48 + 100) << 256 << "";
        QTest::addRow("largest-that-fits")
            << imageFile(kMaxPaddedImageSize - 1, 48 + kMaxPaddedImageSize - 1)
            << kMaxPaddedImageSize << "";
        // 47 bytes is one short of the 48-byte header.
        QTest::addRow("shorter-than-header") << imageFile(0, 47) << 0 << "too short";
        QTest::addRow("negative-size") << imageFile(-5, 100) << 0 << "negative";
        QTest::addRow("size-beyond-file") << imageFile(1000, 48 + 999) << 0 << "incomplete";
        // kMaxPaddedImageSize bytes of data would pad to one packet past kMaxPaddedImageSize, so
        // the file is refused, while one byte less pads exactly to it.
        QTest::addRow("index-would-wrap")
            << imageFile(kMaxPaddedImageSize, 48 + kMaxPaddedImageSize) << 0 << "too large";
    }

    void imageAdoption()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, paddedSize);
        QFETCH(QString, reason);

        FirmwareImage image;
        // Loading a valid image first shows that a failed load empties fileType, packetCount and
        // imageData rather than keeping the old image, and that a successful one replaces it.
        QVERIFY(image.load(imageFile(1000, 2000))); // a previous image is replaced or cleared
        QString error;
        QCOMPARE(image.load(file, &error), paddedSize != 0);
        if (paddedSize == 0) {
            QVERIFY2(error.contains(reason), qPrintable(error));
            QCOMPARE(image.fileType, 0);
            QCOMPARE(image.packetCount, 0);
            QVERIFY(image.imageData.isEmpty());
            return;
        }
        // The header declares the data size as a little-endian 32-bit value at offset 16.
        const int dataSize = qFromLittleEndian<qint32>(bytes(file) + 16);
        QCOMPARE(image.imageSize, dataSize);
        QCOMPARE(image.imageData.size(), paddedSize);
        QCOMPARE(image.packetCount, paddedSize / 256);
        QCOMPARE(image.imageData.left(dataSize), file.mid(48, dataSize));
        // The bytes between the end of the data and the padded size are zeros.
        QCOMPARE(image.imageData.mid(dataSize), QByteArray(paddedSize - dataSize, '\0'));
        QCOMPARE(image.fileType, 23);
        // Version 1.4.2 is packed one field per byte from the top, 1 << 24 | 4 << 16 | 2;
        // versionWord holds the type 23 (0x17), then major, minor and patch, in memory order.
        QCOMPARE(image.imageVersion, quint32(1 << 24 | 4 << 16 | 2));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&image.versionWord), 4), hex("17010402"));
        // The first 38 header bytes are kept from the file and the next two hold the current year,
        // little-endian, so this check follows the clock.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(image.imageHeader), 38), file.left(38));
        QCOMPARE(qFromLittleEndian<quint16>(image.imageHeader + 38),
                 quint16(QDate::currentDate().year()));
    }

    // Network addresses as the operator writes them; anything else is refused with the form.
    void networkPortNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("normalized"); // empty: refused
        // Only the rfc2217 and socket schemes pass; the scheme is lowercased, an IPv6 host needs
        // brackets, a trailing slash is dropped, and the port must be 1 to 65535.
        QTest::addRow("rfc2217") << "rfc2217://10.0.0.5:4000"
                                 << "rfc2217://10.0.0.5:4000";
        QTest::addRow("socket-host-name") << "socket://rack-3.lan:2001"
                                          << "socket://rack-3.lan:2001";
        QTest::addRow("scheme-in-capitals") << "RFC2217://host:1"
                                            << "rfc2217://host:1";
        QTest::addRow("ipv6") << "rfc2217://[::1]:4000"
                              << "rfc2217://[::1]:4000";
        QTest::addRow("trailing-slash") << "socket://host:4000/"
                                        << "socket://host:4000";
        QTest::addRow("no-port") << "rfc2217://host"
                                 << "";
        QTest::addRow("port-0") << "rfc2217://host:0"
                                << "";
        QTest::addRow("port-too-high") << "rfc2217://host:65536"
                                       << "";
        QTest::addRow("ipv6-without-brackets") << "rfc2217://::1:4000"
                                               << "";
        QTest::addRow("no-host") << "socket://:4000"
                                 << "";
        QTest::addRow("path-after") << "socket://host:4000/dev/ttyUSB0"
                                    << "";
        QTest::addRow("another-scheme") << "telnet://host:23"
                                        << "";
    }

    void networkPortNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, normalized);
        NetworkPortAddress address;
        QString error;
        QCOMPARE(parseNetworkPort(name, &address, &error), !normalized.isEmpty());
        if (normalized.isEmpty())
            QVERIFY2(error.contains(name) && error.contains("rfc2217://HOST:PORT"),
                     qPrintable(error));
        else
            QCOMPARE(address.toString(), normalized);
    }

    // A list separated by ':' keeps each network address whole, whatever colons it holds.
    void portListSplitting_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("entries");
        QTest::addRow("paths") << "/dev/pts/3:./fc0" << QStringList{"/dev/pts/3", "./fc0"};
        QTest::addRow("mixed") << "/dev/ttyUSB0:rfc2217://10.0.0.5:4000:socket://[::1]:4001:ttyACM*"
                               << QStringList{"/dev/ttyUSB0", "rfc2217://10.0.0.5:4000",
                                              "socket://[::1]:4001", "ttyACM*"};
        QTest::addRow("address-last")
            << "fc1:socket://host:7" << QStringList{"fc1", "socket://host:7"};
        // Empty entries between separators are dropped, and an empty list gives no entries.
        QTest::addRow("empty-entries") << "::rfc2217://h:1::" << QStringList{"rfc2217://h:1"};
        QTest::addRow("nothing") << "" << QStringList{};
    }

    void portListSplitting()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, entries);
        QCOMPARE(splitPortList(list), entries);
    }

    // The server's stream taken apart: line data (0xFF doubled by the server), option requests
    // answered once and only when they change something, COM port replies, in pieces anywhere.
    void telnetComPortReading_data()
    {
        // Each row feeds its chunks after greeting() and checks the line data passed through,
        // every reply the codec wrote back, and the COM port state it ends in.
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<int>("comPort"); // TelnetComPortCodec::ComPortState
        // ser2net's opening, as it sends it: agrees to what was offered, asks for echo.
        QTest::addRow("ser2net-greeting")
            << QByteArrayList{hex("fffb03 fffd03 fffb01 fffe01 fffd00 fffb00 fffd2c")}
            << QByteArray() << hex("fffe01") << int(TelnetComPortCodec::ComPortState::Accepted);
        // 41 FF FF 42 FF FF arrives split at both doubled FFs, and each pair still comes out as
        // one FF, giving 41 FF 42 FF.
        QTest::addRow("data-with-escaped-ff-split")
            << QByteArrayList{hex("41ff"), hex("ff42ff"), hex("ff")} << hex("41ff42ff")
            << QByteArray() << int(TelnetComPortCodec::ComPortState::Unknown);
        // The server declining option 0x2C with FF FE 2C gets FF FC 2C back and leaves the COM
        // port Refused; in the greeting row, FF FD 2C leaves it Accepted.
        QTest::addRow("com-port-refused")
            << QByteArrayList{hex("fffe2c")} << QByteArray() << hex("fffc2c")
            << int(TelnetComPortCodec::ComPortState::Refused);
        // The repeated FF FD 18 is answered only once, with FF FC 18, and FF FB 05 with FF FE 05.
        QTest::addRow("unknown-option-refused-once")
            << QByteArrayList{hex("fffd18 fffd18 fffb05")} << QByteArray() << hex("fffc18 fffe05")
            << int(TelnetComPortCodec::ComPortState::Unknown);
        // The subnegotiation FF FA 2C ... FF F0 starts in one chunk and ends in the next, and the
        // doubled FF inside it does not end it; only the 01 and 02 around it count as line data.
        QTest::addRow("subnegotiation-between-data")
            << QByteArrayList{hex("01fffa2c"), hex("65 0001c2ffff fff0 02")} << hex("0102")
            << QByteArray() << int(TelnetComPortCodec::ComPortState::Unknown);
        // Two FF FC 00 in a row draw a single FF FE 00.
        QTest::addRow("binary-withdrawn")
            << QByteArrayList{hex("fffc00 fffc00")} << QByteArray() << hex("fffe00")
            << int(TelnetComPortCodec::ComPortState::Unknown);
    }

    void telnetComPortReading()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, replies);
        QFETCH(int, comPort);
        TelnetComPortCodec codec;
        // The return value of greeting() is not looked at; the rows judge the codec only by what
        // feed writes and by comPort().
        codec.greeting();
        QByteArray gotData, gotReplies;
        for (const QByteArray& chunk : chunks)
            codec.feed(chunk.constData(), chunk.size(), &gotData, &gotReplies);
        QCOMPARE(gotData.toHex(' '), data.toHex(' '));
        QCOMPARE(gotReplies.toHex(' '), replies.toHex(' '));
        QCOMPARE(int(codec.comPort()), comPort);
    }

    // What goes to the server: the line settings as RFC 2217 spells them, a reply's value with
    // its 0xFF restored, line data with 0xFF doubled.
    void telnetComPortWriting()
    {
        // The rate goes in as four bytes, most significant first, 115200 as 00 01 C2 00, followed
        // by subnegotiations for commands 2, 3, 4, 5 and 12 with one byte each.
        QCOMPARE(TelnetComPortCodec::lineSettings(115200).toHex(' '),
                 hex("fffa2c01 0001c200 fff0 fffa2c02 08 fff0 fffa2c03 01 fff0 fffa2c04 01 fff0 "
                     "fffa2c05 01 fff0 fffa2c0c 03 fff0")
                     .toHex(' '));
        // A rate whose bytes hold 0xFF is escaped inside the subnegotiation too.
        QVERIFY(TelnetComPortCodec::lineSettings(0xFF).startsWith(hex("fffa2c01 000000ffff fff0")));
        // escape doubles every FF and leaves other bytes alone.
        QCOMPARE(TelnetComPortCodec::escape(hex("ff00ffff")).toHex(' '),
                 hex("ffff00ffffffff").toHex(' '));

        TelnetComPortCodec codec;
        QByteArray data, replies;
        const QByteArray reply = hex("fffa2c65 0001c2ffff fff0 fffa2c70 03 fff0");
        codec.feed(reply.constData(), reply.size(), &data, &replies);
        // The server's reply code 0x65 is stored under SetBaudRate and 0x70 under PurgeData, with
        // the doubled FF in the value undone, so 00 01 C2 FF FF comes back as 00 01 C2 FF;
        // SetParity got no reply.
        QCOMPARE(codec.answer(TelnetComPortCodec::SetBaudRate).toHex(' '),
                 hex("0001c2ff").toHex(' '));
        QVERIFY(codec.answered(TelnetComPortCodec::PurgeData));
        QVERIFY(!codec.answered(TelnetComPortCodec::SetParity));
    }
};

// Runs the tests with a core application and no GUI; the moc include supplies the Q_OBJECT code
// for a class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
