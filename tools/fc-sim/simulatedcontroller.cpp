/*
 * Simulates a flight controller on the master side of a pseudo-terminal. Bytes read from the
 * master are parsed as firmware frames or as bootloader frames, depending on the mode, and replies
 * are queued for writing. With pacing on, incoming and outgoing bytes get line-rate due times, and
 * serviceLine drains both queues, sleeping on the LineTimer in between; without pacing, input is
 * processed as soon as it is read. A restart command switches to the bootloader: a key exchange
 * brings a session key and an encrypted header, data frames fill a flash buffer in 16-byte units,
 * and completion writes the results and arms a timer that restarts as the new firmware. Fault
 * switches decide per frame, from seeded generators, whether a reply is dropped, negated, delayed,
 * duplicated or preceded by junk. open must succeed before any input arrives.
 */
#include "simulatedcontroller.h"

#include "linetimer.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The simulator keeps its own CRC and cipher so that it checks the program instead of
// agreeing with it.
quint16 simCrc16(const uchar* data, int length)
{
    // Bitwise reflected CRC with an all-ones start and no final inversion; callers put the low
    // byte first on the wire.
    quint16 crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

// No bounds check: `from + length` must lie inside `bytes`.
quint16 crcOf(const QByteArray& bytes, int from, int length)
{
    return simCrc16(reinterpret_cast<const uchar*>(bytes.constData()) + from, length);
}

QByteArray aesEcbDecrypt(const QByteArray& key, const QByteArray& data)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The extra block of room is for the final call; with padding off the result is cut back to `n
    // + tail`, which is the input length for whole blocks.
    QByteArray out(data.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                       reinterpret_cast<const uchar*>(key.constData()), nullptr);
    // Padding is off because the host's data is already a whole number of blocks and carries no
    // padding bytes.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, reinterpret_cast<uchar*>(out.data()), &n,
                      reinterpret_cast<const uchar*>(data.constData()), data.size());
    EVP_DecryptFinal_ex(ctx, reinterpret_cast<uchar*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    return out.left(n + tail);
}

constexpr uchar kControllerSync0 = 0xAB, kControllerSync1 = 0x0E;
constexpr uchar kBootSync0 = 0xEB, kBootSync1 = 0x90;
constexpr uchar kAck = 0x81, kNak = 0x82;
// A bootloader frame starts with two sync bytes, a length byte counting the whole frame, a
// two-byte CRC and the command at offset 5.
constexpr int kBootHeader = 6;
// The AES block size, and the unit in which written flash is tracked.
constexpr int kUnit = 16;
// 10 bits per byte at 115200 baud.
constexpr qint64 kByteTimeNs = 10LL * 1000000000LL / 115200;

} // namespace

// Each fault draws from its own generator, derived from the seed, so one fault's draws never shift
// another fault's sequence.
SimulatedController::SimulatedController(const SimulatorOptions& options, QObject* parent) :
    QObject(parent),
    opts(options),
    dropRng(options.seed * 4 + 0),
    nakRng(options.seed * 4 + 1),
    garbageRng(options.seed * 4 + 2),
    wrongIndexRng(options.seed * 4 + 3),
    nakDataRng(options.seed * 4 + 5),
    lateRng(options.seed * 4 + 6)
{
    // Every due time and timing in the report is measured on this clock.
    clock.start();
    lineTimer = new LineTimer(this);
    connect(lineTimer, &LineTimer::timeout, this, &SimulatedController::serviceLine);
    restartTimer = new QTimer(this);
    restartTimer->setSingleShot(true);
    // A finished image restarts as firmware two seconds after the last data frame, unless the host
    // speaks firmware protocol first.
    restartTimer->setInterval(2000);
    connect(restartTimer, &QTimer::timeout, this, &SimulatedController::restartAsFirmware);
    if (opts.startInBootloader) {
        mode = Mode::Bootloader;
        // A controller that starts in the bootloader counts its restart from clock start, so the
        // report timings still have a base.
        restartAtMs = 0;
    }
}

SimulatedController::~SimulatedController()
{
    // vanish sets both descriptors to -1, so only the ones still open are closed here.
    if (masterFd >= 0)
        ::close(masterFd);
    if (slaveFd >= 0)
        ::close(slaveFd);
    if (!opts.linkPath.isEmpty())
        QFile::remove(opts.linkPath);
}

bool SimulatedController::open(QString* error)
{
    // Non-blocking, so reads and writes on the master never block the event loop; a full buffer
    // shows up as EAGAIN in serviceLine.
    masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (masterFd < 0 || grantpt(masterFd) != 0 || unlockpt(masterFd) != 0) {
        *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(strerror(errno));
        return false;
    }
    slavePath = QString::fromLocal8Bit(ptsname(masterFd));

    // Raw line, and the terminal kept open on our side so that a host closing its end does not
    // hang the line up.
    slaveFd = ::open(slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (slaveFd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(slavePath, strerror(errno));
        return false;
    }
    termios tio{};
    // Raw mode with no echo or line editing, so binary frames pass unchanged.
    tcgetattr(slaveFd, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tcsetattr(slaveFd, TCSANOW, &tio);

    if (!opts.linkPath.isEmpty()) {
        // Any old file or link at the path is replaced.
        QFile::remove(opts.linkPath);
        if (!QFile::link(slavePath, opts.linkPath)) {
            *error = QStringLiteral("cannot make the link %1").arg(opts.linkPath);
            return false;
        }
    }

    // Watches the master, which carries what the host writes to the slave path.
    readNotifier = new QSocketNotifier(masterFd, QSocketNotifier::Read, this);
    connect(readNotifier, &QSocketNotifier::activated, this, &SimulatedController::onReadable);
    return true;
}

void SimulatedController::log(const QString& line) const
{
    // The label is only set when one process runs several controllers, so their lines can be told
    // apart.
    if (opts.label.isEmpty())
        std::fprintf(stderr, "fc-sim: %s\n", qPrintable(line));
    else
        std::fprintf(stderr, "fc-sim %s: %s\n", qPrintable(opts.label), qPrintable(line));
    std::fflush(stderr);
}

bool SimulatedController::chance(double rate, std::mt19937& rng)
{
    // A disabled fault returns before drawing, so its generator stays untouched; a rate of 1
    // always hits, because the draw is below 1.
    if (rate <= 0)
        return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < rate;
}

void SimulatedController::onReadable()
{
    char buffer[4096];
    // One read takes at most 4096 bytes; the notifier fires again for any remainder.
    const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
    // Nothing read (EAGAIN) or an error: there is nothing to process.
    if (n <= 0)
        return;
    const QByteArray bytes(buffer, int(n));
    if (!opts.pace) {
        process(bytes);
        return;
    }
    // The bytes finish arriving one byte time each after the later of now and the previous
    // arrival; for example, 9 bytes on an idle line are due now plus 781245 ns.
    inBusyUntilNs = qMax(clock.nsecsElapsed(), inBusyUntilNs) + n * kByteTimeNs;
    incoming.push_back({inBusyUntilNs, bytes});
    serviceLine();
}

void SimulatedController::process(const QByteArray& bytes)
{
    // After vanish, queued or late input is ignored.
    if (masterFd < 0)
        return;
    input += bytes;
    if (mode == Mode::Firmware)
        processFirmware();
    else
        processBootloader();
}

void SimulatedController::processFirmware()
{
    // A firmware frame is two sync bytes, a length byte counting what follows it, one or more
    // records and a little-endian CRC over everything before it.
    while (input.size() >= 3) {
        if (quint8(input[0]) != kControllerSync0 || quint8(input[1]) != kControllerSync1) {
            // Dropping one byte at a time resynchronises on the next sync pair.
            input.remove(0, 1);
            continue;
        }
        // For example, a length byte of 8 gives an 11-byte frame.
        const int total = quint8(input[2]) + 3;
        // Seven bytes is the smallest frame with one record: three header bytes, record id and
        // length, and the CRC. It also guarantees that frame[3] exists.
        if (total < 7) {
            input.remove(0, 1);
            continue;
        }
        if (input.size() < total)
            return;
        const QByteArray frame = input.left(total);
        const quint16 carried = quint16(quint8(frame[total - 2]) | quint8(frame[total - 1]) << 8);
        // A damaged frame gets no reply; only one byte is skipped, in case a real frame starts
        // inside it.
        if (carried != crcOf(frame, 0, total - 2)) {
            log(QStringLiteral("firmware: frame with a bad CRC dropped"));
            input.remove(0, 1);
            continue;
        }
        input.remove(0, total);
        handleControllerFrame(frame);
        // After the restart command, bytes already buffered belong to the bootloader and are
        // parsed as bootloader frames at once.
        if (mode == Mode::Bootloader) {
            processBootloader();
            return;
        }
    }
}

void SimulatedController::handleControllerFrame(const QByteArray& frame)
{
    // Only the first record's id is looked at; the rest of the frame is not read.
    const quint8 id = quint8(frame[3]);
    switch (id) {
    case 0xE1:
        log(QStringLiteral("firmware: restarting into the bootloader"));
        mode = Mode::Bootloader;
        // The restart time is the base of the report's timings.
        restartAtMs = clock.elapsed();
        // A new bootloader session needs a fresh key exchange before data is accepted.
        keyed = false;
        return;
    case 0xE2: {
        QByteArray data;
        data.append(char(opts.typeCode)).append(char(opts.major));
        data.append(char(opts.minor)).append(char(opts.patch));
        QByteArray answer = controllerReply({{0xE2, data}});
        if (opts.badFirstReply && !firstReplySent) {
            log(QStringLiteral("firmware: first answer sent with a damaged CRC"));
            // Only the last CRC byte is flipped, and only on the first version answer ever sent;
            // later requests get good replies.
            answer[answer.size() - 1] = char(answer[answer.size() - 1] ^ 0x5A);
        }
        firstReplySent = true;
        reply(answer);
        return;
    }
    case 0xE3: {
        QByteArray data(4, '\0');
        // Year as two little-endian bytes, then month and day as one byte each.
        qToLittleEndian<quint16>(quint16(opts.buildDate.year()), data.data());
        data[2] = char(opts.buildDate.month());
        data[3] = char(opts.buildDate.day());
        reply(controllerReply({{0xE3, data}}));
        return;
    }
    case 0xEB:
        if (opts.noDeviceId) {
            log(QStringLiteral("firmware: identifier request left unanswered"));
            return;
        }
        // The identifier travels in the second record, behind a status record.
        reply(controllerReply({{0x01, QByteArray(1, '\0')}, {0xEB, opts.deviceId}}));
        return;
    default:
        log(QStringLiteral("firmware: identifier 0x%1 ignored").arg(id, 2, 16, QLatin1Char('0')));
    }
}

QByteArray
SimulatedController::controllerReply(const QList<QPair<quint8, QByteArray>>& records) const
{
    QByteArray frame;
    frame.append(char(kControllerSync0)).append(char(kControllerSync1)).append('\0');
    for (const auto& record : records)
        frame.append(char(record.first)).append(char(record.second.size())).append(record.second);
    // The length byte counts everything after the first three bytes, including the two CRC bytes
    // still to come: for one record with 4 data bytes, 3 + 6 + 2 = 11 bytes and a length of 8.
    frame[2] = char(frame.size() + 2 - 3);
    const quint16 crc = crcOf(frame, 0, frame.size());
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return frame;
}

void SimulatedController::processBootloader()
{
    while (input.size() >= kBootHeader) {
        // Firmware sync after a finished image means the host has moved on, so the controller
        // restarts without waiting for the timer and parses the input again as firmware frames.
        if (imageComplete && !opts.stayInBootloader && quint8(input[0]) == kControllerSync0 &&
            quint8(input[1]) == kControllerSync1) {
            restartAsFirmware();
            processFirmware();
            return;
        }
        if (quint8(input[0]) != kBootSync0 || quint8(input[1]) != kBootSync1) {
            input.remove(0, 1);
            continue;
        }
        // Here the length byte counts the whole frame, header included.
        const int total = quint8(input[2]);
        // Seven bytes is the header plus the command byte's successor, the smallest frame with a
        // payload.
        if (total < kBootHeader + 1) {
            input.remove(0, 1);
            continue;
        }
        // A partial frame waits in `input` for more bytes.
        if (input.size() < total)
            return;
        const QByteArray frame = input.left(total);
        input.remove(0, total);
        handleBootloaderFrame(frame);
        // Stops if the frame made the controller vanish or restart; any bytes left are parsed on
        // the next call, in the new mode.
        if (masterFd < 0 || mode != Mode::Bootloader)
            return;
    }
}

void SimulatedController::handleBootloaderFrame(const QByteArray& frame)
{
    // A stalled controller swallows every later frame without counting or answering it.
    if (stalled)
        return;
    ++counters.framesReceived;
    const quint8 command = quint8(frame[5]);
    // The CRC covers the bytes from offset 6 to the end; the command byte at offset 5 lies outside
    // it.
    const quint16 carried = quint16(quint8(frame[3]) | quint8(frame[4]) << 8);

    if (carried != crcOf(frame, kBootHeader, frame.size() - kBootHeader)) {
        ++counters.badCrc;
        ++counters.naksSent;
        log(QStringLiteral("bootloader: frame 0x%1 with a bad CRC, negative reply")
                .arg(command, 2, 16, QLatin1Char('0')));
        // Unlike firmware frames, a bootloader frame with a bad CRC is answered negatively,
        // echoing its command.
        reply(bootloaderReply(false, command, 0));
    } else if (command == 0x21 || command == 0x23) {
        handleKeyExchange(frame);
    } else if (command == 0x31 || command == 0x32) {
        handleData(frame);
    } else {
        log(QStringLiteral("bootloader: command 0x%1 ignored")
                .arg(command, 2, 16, QLatin1Char('0')));
    }

    // After a restart into firmware, the stall and vanish counts no longer apply.
    if (mode != Mode::Bootloader)
        return;
    // Checked after the reply, so the frame that reaches the count is still answered: with a count
    // of 3, frames 1 to 3 get answers and later ones are ignored.
    if (opts.stallAfter >= 0 && counters.framesReceived >= opts.stallAfter && !stalled) {
        log(QStringLiteral("bootloader: stalled after %1 frames").arg(counters.framesReceived));
        stalled = true;
    }
    // The reply just queued is flushed by vanish before the terminal closes.
    if (opts.vanishAfter >= 0 && counters.framesReceived >= opts.vanishAfter)
        vanish();
}

void SimulatedController::handleKeyExchange(const QByteArray& frame)
{
    const quint8 command = quint8(frame[5]);
    // Exactly 54 bytes: the header, a 16-byte session key sent in the clear, then a 32-byte header
    // encrypted with that key.
    if (frame.size() != kBootHeader + 48 || chance(opts.nakRate, nakRng)) {
        ++counters.naksSent;
        reply(bootloaderReply(false, command, 0));
        return;
    }
    ++counters.keyExchanges;
    // A new key exchange starts a new image, even over a finished one, and cancels a pending
    // restart.
    imageComplete = false;
    restartTimer->stop();
    keyExchangeAtMs = clock.elapsed();
    sessionKey = frame.mid(kBootHeader, 16);
    header = aesEcbDecrypt(sessionKey, frame.mid(kBootHeader + 16, 32));
    // The first four header bytes give the image size, little-endian.
    dataSize = qFromLittleEndian<qint32>(header.constData());
    if (dataSize < 0 || dataSize > 64 * 1024 * 1024) {
        log(QStringLiteral("bootloader: header gives an impossible data size %1").arg(dataSize));
        ++counters.naksSent;
        reply(bootloaderReply(false, command, 0));
        return;
    }
    // Rounds up to the next multiple of 256: 1000 bytes give 1024, which is tracked as 64 units of
    // 16 bytes.
    paddedSize = dataSize + 256 - dataSize % 256;
    flash = QByteArray(paddedSize, '\0');
    unitsWritten = QVector<bool>(paddedSize / kUnit, false);
    unitsMissing = unitsWritten.size();
    keyed = true;
    burstDrops.clear();
    log(QStringLiteral("bootloader: key exchange, image type %1 version %2.%3.%4, %5 bytes")
            .arg(quint8(header[6]))
            .arg(quint8(header[7]))
            .arg(quint8(header[8]))
            .arg(quint8(header[9]))
            .arg(dataSize));
    // The session is set up even when the acknowledgement is dropped, so a resent exchange simply
    // sets it up again.
    if (chance(opts.dropAckRate, dropRng)) {
        ++counters.acksDropped;
        return;
    }
    reply(bootloaderReply(true, command, 0));
}

void SimulatedController::handleData(const QByteArray& frame)
{
    const quint8 command = quint8(frame[5]);
    // The payload after the header is a two-byte block index followed by the encrypted data.
    const int length = frame.size() - kBootHeader - 2;
    // The two negative-answer rates are drawn in order; the data-only one is drawn only when the
    // general one misses.
    if (!keyed || length <= 0 || length % kUnit != 0 || chance(opts.nakRate, nakRng) ||
        chance(opts.nakDataRate, nakDataRng)) {
        ++counters.naksSent;
        reply(bootloaderReply(false, command, 0));
        return;
    }
    ++counters.dataFrames;
    const quint16 index = quint16(quint8(frame[6]) | quint8(frame[7]) << 8);
    // Indexes count 32-byte blocks: index 5 starts at byte 160, and with 32 bytes of data covers
    // units 10 and 11.
    const int offset = index * 32;
    if (offset + length > paddedSize) {
        ++counters.outOfRange;
        ++counters.naksSent;
        reply(bootloaderReply(false, command, index));
        return;
    }
    const QByteArray plain = aesEcbDecrypt(sessionKey, frame.mid(kBootHeader + 2, length));
    // A frame counts as a retry only when every unit it covers was already written; its data is
    // still copied over the old.
    bool repeated = true;
    for (int u = offset / kUnit; u < (offset + length) / kUnit; ++u) {
        if (!unitsWritten[u]) {
            unitsWritten[u] = true;
            --unitsMissing;
            repeated = false;
        }
    }
    if (repeated)
        ++counters.duplicates;
    std::memcpy(flash.data() + offset, plain.constData(), size_t(length));
    // The results are on disk before the last acknowledgement leaves.
    if (unitsMissing == 0 && !imageComplete) {
        imageComplete = true;
        writeResults();
    }
    // Each data frame after completion restarts the two-second countdown, so retries of the last
    // frames delay the restart.
    if (imageComplete && !opts.stayInBootloader)
        restartTimer->start();

    // Four sends in a row of the same frame go unacknowledged: just enough to make the host
    // ask whether to go on, at one frame in `burstEvery`.
    if (opts.burstEvery > 0 && (offset / length) % opts.burstEvery == 0 &&
        burstDrops[index] < 4) {
        ++burstDrops[index];
        ++counters.burstAcksDropped;
    } else if (chance(opts.dropAckRate, dropRng)) {
        ++counters.acksDropped;
    } else if (chance(opts.wrongIndexRate, wrongIndexRng)) {
        ++counters.wrongIndexAcks;
        // The index arithmetic wraps at 16 bits: index 2 is acknowledged as 65534.
        reply(bootloaderReply(true, command, quint16(index - 4)));
    } else if (chance(opts.lateAckRate, lateRng)) {
        ++counters.lateAcks;
        const QByteArray late = bootloaderReply(true, command, index);
        // The held-back reply goes through reply, so it can still pick up junk bytes, and it is
        // timed from when the timer fires.
        QTimer::singleShot(opts.lateAckMs, this, [this, late] { reply(late); });
    } else {
        reply(bootloaderReply(true, command, index));
        if (chance(opts.duplicateAckRate, duplicateRng)) {
            ++counters.duplicateAcks;
            // The copy trails the original, so it may arrive after the host's next frame.
            const QByteArray copy = bootloaderReply(true, command, index);
            // The copy skips the junk-byte chance.
            QTimer::singleShot(2, this, [this, copy] { send(copy); });
        }
    }
}

void SimulatedController::writeResults()
{
    const qint64 doneMs = clock.elapsed();
    if (!opts.flashOut.isEmpty()) {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a reader
        // never sees a half-written file; a file that cannot be opened is skipped without a
        // message.
        QSaveFile out(opts.flashOut);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(flash);
            out.commit();
        }
    }
    auto dec = [](quint8 b) { return QString::number(b); };
    // Header layout as read here: type at 6, version at 7 to 9, image date at 14 to 17 with a
    // little-endian year, and a programming time at 22 to 29 ending in a count of 40 ms steps.
    QJsonObject headerJson{
        {"dataSize", dataSize},
        {"type", int(quint8(header[6]))},
        {"version",
         dec(quint8(header[7])) + '.' + dec(quint8(header[8])) + '.' + dec(quint8(header[9]))},
        {"imageDate", QStringLiteral("%1-%2-%3")
                          .arg(qFromLittleEndian<quint16>(header.constData() + 14))
                          .arg(quint8(header[16]), 2, 10, QLatin1Char('0'))
                          .arg(quint8(header[17]), 2, 10, QLatin1Char('0'))},
        {"programTime", QStringLiteral("%1-%2-%3 %4:%5:%6 +%7x40ms")
                            .arg(qFromLittleEndian<quint16>(header.constData() + 22))
                            .arg(quint8(header[24]), 2, 10, QLatin1Char('0'))
                            .arg(quint8(header[25]), 2, 10, QLatin1Char('0'))
                            .arg(quint8(header[26]), 2, 10, QLatin1Char('0'))
                            .arg(quint8(header[27]), 2, 10, QLatin1Char('0'))
                            .arg(quint8(header[28]), 2, 10, QLatin1Char('0'))
                            .arg(quint8(header[29]))},
    };
    // The counts cover every frame since the last restart; keyExchanges counts all exchanges, not
    // only the last one.
    QJsonObject report{
        {"complete", true},
        {"paddedSize", paddedSize},
        {"header", headerJson},
        {"frames", QJsonObject{{"received", counters.framesReceived},
                               {"keyExchanges", counters.keyExchanges},
                               {"data", counters.dataFrames},
                               {"badCrc", counters.badCrc},
                               {"retriesSeen", counters.duplicates},
                               {"outOfRange", counters.outOfRange}}},
        {"faults", QJsonObject{{"acksDropped", counters.acksDropped},
                               {"burstAcksDropped", counters.burstAcksDropped},
                               {"naksSent", counters.naksSent},
                               {"wrongIndexAcks", counters.wrongIndexAcks},
                               {"garbageBursts", counters.garbageBursts},
                               {"duplicateAcks", counters.duplicateAcks},
                               {"lateAcks", counters.lateAcks}}},
        {"timings", QJsonObject{{"restartToKeyExchangeMs", keyExchangeAtMs - restartAtMs},
                                {"keyExchangeToCompleteMs", doneMs - keyExchangeAtMs},
                                {"totalMs", doneMs - restartAtMs}}},
    };
    if (!opts.reportPath.isEmpty()) {
        QSaveFile out(opts.reportPath);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QJsonDocument(report).toJson());
            out.commit();
        }
    }
    log(QStringLiteral("bootloader: image complete (%1 bytes)").arg(dataSize));
}

void SimulatedController::restartAsFirmware()
{
    // Also reached from processBootloader, where the countdown may still be running.
    restartTimer->stop();
    // The reported identity stays as before the write; only the session state and counters are
    // reset.
    if (opts.keepOldFirmware) {
        log(QStringLiteral("bootloader: restarting with the old firmware"));
        mode = Mode::Firmware;
        keyed = false;
        imageComplete = false;
        counters = Counters();
        return;
    }
    log(QStringLiteral("bootloader: restarting as firmware %1.%2.%3")
            .arg(quint8(header[7]))
            .arg(quint8(header[8]))
            .arg(quint8(header[9])));
    // Runs the new image from now on.
    opts.typeCode = quint8(header[6]);
    opts.major = quint8(header[7]);
    opts.minor = quint8(header[8]);
    opts.patch = quint8(header[9]);
    // The image's date replaces the build date only when it forms a valid date.
    const QDate imageDate(qFromLittleEndian<quint16>(header.constData() + 14), quint8(header[16]),
                          quint8(header[17]));
    if (imageDate.isValid())
        opts.buildDate = imageDate;
    mode = Mode::Firmware;
    keyed = false;
    imageComplete = false;
    // Counters start again from zero, so the report of a next flash covers only its own frames.
    counters = Counters();
}

QByteArray SimulatedController::bootloaderReply(bool ack, quint8 command, quint16 index) const
{
    // Nine bytes: the header, the acknowledgement byte at 5, the echoed command at 6 and the
    // index, little-endian, at 7 and 8.
    QByteArray frame(9, '\0');
    frame[0] = char(kBootSync0);
    frame[1] = char(kBootSync1);
    frame[2] = char(frame.size());
    frame[5] = char(ack ? kAck : kNak);
    frame[6] = char(command);
    frame[7] = char(index & 0xFF);
    frame[8] = char(index >> 8);
    // As in the incoming frames, the CRC covers bytes 6 to 8, so the acknowledgement byte is
    // outside it.
    const quint16 crc = crcOf(frame, kBootHeader, frame.size() - kBootHeader);
    frame[3] = char(crc & 0xFF);
    frame[4] = char(crc >> 8);
    return frame;
}

void SimulatedController::reply(const QByteArray& frame)
{
    if (chance(opts.garbageRate, garbageRng)) {
        ++counters.garbageBursts;
        // From one to eight random bytes, drawn from the same generator that decided to send them.
        QByteArray garbage(int(1 + garbageRng() % 8), '\0');
        for (auto& b : garbage)
            b = char(garbageRng() & 0xFF);
        send(garbage);
    }
    send(frame);
}

void SimulatedController::send(const QByteArray& bytes)
{
    // A reply produced while serviceLine is delivering input is timed from when that input
    // finished arriving, not from when the timer woke.
    const qint64 now = arrivedAtNs >= 0 ? arrivedAtNs : clock.nsecsElapsed();
    const int pieces = opts.splitReplies ? bytes.size() : 1;
    const int pieceSize = opts.splitReplies ? 1 : bytes.size();
    for (int p = 0; p < pieces; ++p) {
        const QByteArray piece = bytes.mid(p * pieceSize, pieceSize);
        // Pieces leave in order: each is due no earlier than the end of the previous one, plus its
        // own byte time when pacing.
        qint64 due = qMax(now, outBusyUntilNs);
        if (opts.pace)
            due += piece.size() * kByteTimeNs;
        // Split bytes leave at least a millisecond apart, so the host reads them one by one.
        if (opts.splitReplies && !outgoing.empty())
            due = qMax(due, outgoing.back().dueNs + 1000000);
        outBusyUntilNs = due;
        outgoing.push_back({due, piece});
    }
    // Writes whatever is already due; the rest waits on the line timer.
    serviceLine();
}

// Takes in what has arrived by now and sends what is due, then sleeps until the next due time
// on a nanosecond timer: many controllers in one process share the cores without spinning.
void SimulatedController::serviceLine()
{
    // process can reach send and this method again while a pass is running.
    if (servicingLine)
        return; // the running pass picks up what was just queued
    servicingLine = true;
    for (;;) {
        // Input is delivered before output is written, so replies produced by it can go out in the
        // same pass.
        while (!incoming.empty() && incoming.front().dueNs <= clock.nsecsElapsed()) {
            const QByteArray bytes = incoming.front().bytes;
            arrivedAtNs = incoming.front().dueNs;
            incoming.pop_front();
            process(bytes);
            arrivedAtNs = -1;
        }
        bool blocked = false;
        while (!outgoing.empty() && masterFd >= 0 &&
               outgoing.front().dueNs <= clock.nsecsElapsed()) {
            Piece& piece = outgoing.front();
            const ssize_t n =
                ::write(masterFd, piece.bytes.constData(), size_t(piece.bytes.size()));
            // The master's buffer is full or the write was interrupted; the piece stays at the
            // front and is retried in a millisecond.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                blocked = true;
                break;
            }
            if (n < 0) {
                log(QStringLiteral("write failed: %1").arg(strerror(errno)));
                // Any other error drops the piece and goes on with the next.
                outgoing.pop_front();
                continue;
            }
            // A partial write keeps the unwritten rest at the front of the queue.
            piece.bytes.remove(0, int(n));
            if (piece.bytes.isEmpty())
                outgoing.pop_front();
        }
        // Once the terminal has closed, nothing more can be written.
        if (masterFd < 0)
            outgoing.clear();
        if (blocked) {
            lineTimer->startIn(1000000);
            break;
        }
        // The earliest due time in either queue; with both empty, the pass ends without arming the
        // timer.
        qint64 next = -1;
        if (!incoming.empty())
            next = incoming.front().dueNs;
        if (!outgoing.empty() && (next < 0 || outgoing.front().dueNs < next))
            next = outgoing.front().dueNs;
        if (next < 0)
            break;
        const qint64 waitNs = next - clock.nsecsElapsed();
        // Anything already due loops again instead of arming the timer.
        if (waitNs > 0) {
            lineTimer->startIn(waitNs);
            break;
        }
    }
    servicingLine = false;
}

void SimulatedController::vanish()
{
    // Pending pieces are written at once, without pacing and with results ignored.
    log(QStringLiteral("bootloader: vanishing after %1 frames").arg(counters.framesReceived));
    // Whatever was still on its way leaves first.
    for (const Piece& piece : outgoing)
        (void)!::write(masterFd, piece.bytes.constData(), size_t(piece.bytes.size()));
    outgoing.clear();
    // Deleting the notifier stops reads; closing both ends makes the host see the terminal
    // disappear.
    delete readNotifier;
    readNotifier = nullptr;
    ::close(masterFd);
    ::close(slaveFd);
    // With -1, process ignores further input and serviceLine discards output, including late and
    // duplicate replies still on their timers.
    masterFd = slaveFd = -1;
    if (!opts.linkPath.isEmpty())
        QFile::remove(opts.linkPath);
    // main counts these signals to end the process when the last controller is gone.
    emit vanished();
}
