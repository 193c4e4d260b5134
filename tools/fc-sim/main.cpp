// fc-sim: a simulated flight controller on a pseudo-terminal, for tests and the demo.
#include "simulatedcontroller.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

// Filled before the handlers are installed and not changed after.
std::vector<std::string> linksToRemove;

// Signal handler: removes the symbolic links and leaves at once with status 0; _exit skips the
// destructors that would otherwise remove the links.
void onTerminate(int)
{
    for (const std::string& link : linksToRemove)
        ::unlink(link.c_str());
    ::_exit(0);
}

[[noreturn]] void fail(const QString& message)
{
    // Every command-line error ends here, with exit status 2.
    std::fprintf(stderr, "fc-sim: %s\n", qPrintable(message));
    std::exit(2);
}

// An unset rate is 0, which chance treats as off; a set rate must parse as a number from 0 to 1.
double rateOption(const QCommandLineParser& parser, const QString& name)
{
    if (!parser.isSet(name))
        return 0;
    bool ok = false;
    const double rate = parser.value(name).toDouble(&ok);
    if (!ok || rate < 0 || rate > 1)
        fail(QStringLiteral("--%1 takes a rate between 0 and 1, not '%2'")
                 .arg(name, parser.value(name)));
    return rate;
}

// An unset count is -1; the stall and vanish checks treat negative values as off.
int countOption(const QCommandLineParser& parser, const QString& name)
{
    if (!parser.isSet(name))
        return -1;
    bool ok = false;
    const int count = parser.value(name).toInt(&ok);
    if (!ok || count < 0)
        fail(QStringLiteral("--%1 takes a frame count, not '%2'").arg(name, parser.value(name)));
    return count;
}

// The file of controller `index` when one process runs several: the index goes before the
// extension (fc -> fc3, flashed.bin -> flashed3.bin).
QString indexedPath(const QString& path, int index, int count)
{
    // A single controller uses the given paths unchanged, and an empty path stays empty.
    if (path.isEmpty() || count == 1)
        return path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot counts as the extension only if it lies in the last path component and is not its
    // first character: "a.d/fc" becomes "a.d/fc3" and ".rc" becomes ".rc3".
    const int at = dot > slash + 1 ? dot : path.size();
    return path.left(at) + QString::number(index) + path.mid(at);
}

// The identifier plus `index`, read as one 128-bit big-endian number.
QByteArray indexedId(QByteArray id, int index)
{
    // Adds from the last byte upward, carrying into the byte before it: an identifier ending in 0f
    // plus 3 ends in 12, and one ending in ff plus 1 carries into the byte before.
    unsigned carry = unsigned(index);
    // The loop stops as soon as no carry is left; a carry past the first byte is dropped.
    for (int i = id.size() - 1; i >= 0 && carry; --i) {
        carry += quint8(id[i]);
        id[i] = char(carry & 0xFF);
        carry >>= 8;
    }
    return id;
}

// The same controller with every fault switched off.
SimulatorOptions withoutFaults(SimulatorOptions options)
{
    // Default-constructed options supply the off value of each listed switch; everything else,
    // including identity, paths and pacing, is kept.
    const SimulatorOptions clean;
    options.dropAckRate = clean.dropAckRate;
    options.nakRate = clean.nakRate;
    options.garbageRate = clean.garbageRate;
    options.wrongIndexRate = clean.wrongIndexRate;
    options.duplicateAckRate = clean.duplicateAckRate;
    options.nakDataRate = clean.nakDataRate;
    options.lateAckRate = clean.lateAckRate;
    options.badFirstReply = clean.badFirstReply;
    options.splitReplies = clean.splitReplies;
    options.stallAfter = clean.stallAfter;
    options.vanishAfter = clean.vanishAfter;
    options.startInBootloader = clean.startInBootloader;
    options.keepOldFirmware = clean.keepOldFirmware;
    options.stayInBootloader = clean.stayInBootloader;
    options.noDeviceId = clean.noDeviceId;
    return options;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fc-sim"));
    // The pacing timers fire when due: by default the kernel may let a sleep run 50 us long,
    // which a paced line would count against every frame.
    ::prctl(PR_SET_TIMERSLACK, 1UL);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated flight controller. Opens a pseudo-terminal and prints its path on the first "
        "line; answers as running firmware until told to restart into the bootloader, then "
        "takes an encrypted image and restarts as the new firmware."));
    parser.addHelpOption();
    parser.addOptions({
        {"link", "Also make a symbolic link to the terminal at <path>.", "path"},
        {"type", "Firmware type code reported (default 23).", "code", "23"},
        {"fw-version", "Firmware version reported (default 1.0.0).", "a.b.c", "1.0.0"},
        {"build-date", "Build date reported (default 2019-03-07).", "yyyy-mm-dd", "2019-03-07"},
        {"device-id", "Device identifier, 32 hex digits (default 000102...0f).", "hex",
         "000102030405060708090a0b0c0d0e0f"},
        {"flash-out", "Write the flashed bytes (padded image data) to <file>.", "file"},
        {"report", "Write a JSON report of each completed flash to <file>.", "file"},
        {"seed", "Seed of every random fault (default 1).", "n", "1"},
        {"drop-ack", "Leave out acknowledgements at <rate> (0..1).", "rate"},
        {"nak", "Answer frames negatively at <rate> (0..1).", "rate"},
        {"garbage", "Send random bytes before a reply at <rate> (0..1).", "rate"},
        {"wrong-index", "Acknowledge data with the previous block index at <rate>.", "rate"},
        {"duplicate-ack", "Send an acknowledgement a second time at <rate>.", "rate"},
        {"nak-data", "Answer data frames (not the key exchange) negatively at <rate>.", "rate"},
        {"late-ack", "Hold back data acknowledgements at <rate> for --late-ms.", "rate"},
        {"late-ms", "How long a held-back acknowledgement waits (default 600 ms).", "ms", "600"},
        {"lose-burst",
         "Leave out the acknowledgements of four sends in a row of every <n>th data frame "
         "(the first, the n+1st, ...).",
         "n"},
        {"bad-first-reply", "Damage the CRC of the first version answer."},
        {"split", "Write replies one byte at a time."},
        {"stall-after", "Go silent after answering <n> bootloader frames.", "n"},
        {"vanish-after", "Close the terminal after answering <n> bootloader frames.", "n"},
        {"pace", "Pace both directions at the line rate (10 bits per byte at 115200)."},
        {"count",
         "Simulate <n> controllers (1 to 64), each on its own terminal; the paths are printed "
         "one a line. Controller K (from 0) gets the identifier --device-id plus K and the "
         "seed plus K; --link, --flash-out and --report get K before the file's extension.",
         "n", "1"},
        {"fault-on",
         "Apply the fault switches to controller <k> (from 0) only; repeat for several. "
         "Without it every controller has them.",
         "k"},
        {"in-bootloader", "Start in the bootloader, as a controller whose write stopped part-way: "
                          "no answer to device queries until an image is written."},
        {"keep-old-firmware", "After a write, restart with the firmware from before it."},
        {"stay-in-bootloader", "After a write, stay in the bootloader and answer nothing."},
        {"no-device-id", "Never answer the identifier request."},
    });
    // Prints help and exits, or exits on an unknown option, before any value is read.
    parser.process(app);

    SimulatorOptions options;
    bool ok = false;
    // Base 0 accepts decimal, 0x-prefixed hex or 0-prefixed octal.
    const int type = parser.value("type").toInt(&ok, 0);
    if (!ok || type < 0 || type > 255)
        fail(QStringLiteral("--type takes a code from 0 to 255, not '%1'")
                 .arg(parser.value("type")));
    options.typeCode = quint8(type);

    const auto version = QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)$"))
                             .match(parser.value("fw-version"));
    if (!version.hasMatch() || version.captured(1).toInt() > 255 ||
        version.captured(2).toInt() > 255 || version.captured(3).toInt() > 255)
        fail(QStringLiteral("--fw-version takes a.b.c with parts up to 255, not '%1'")
                 .arg(parser.value("fw-version")));
    options.major = quint8(version.captured(1).toInt());
    options.minor = quint8(version.captured(2).toInt());
    options.patch = quint8(version.captured(3).toInt());

    options.buildDate = QDate::fromString(parser.value("build-date"), Qt::ISODate);
    if (!options.buildDate.isValid())
        fail(QStringLiteral("--build-date takes yyyy-mm-dd, not '%1'")
                 .arg(parser.value("build-date")));

    const QString idText = parser.value("device-id");
    // fromHex skips characters that are not hex digits, so the pattern check is what ensures
    // exactly 32 hex digits.
    options.deviceId = QByteArray::fromHex(idText.toLatin1());
    if (options.deviceId.size() != 16 ||
        !QRegularExpression(QStringLiteral("^[0-9a-fA-F]{32}$")).match(idText).hasMatch())
        fail(QStringLiteral("--device-id takes 32 hex digits, not '%1'").arg(idText));

    options.linkPath = parser.value("link");
    options.flashOut = parser.value("flash-out");
    options.reportPath = parser.value("report");
    options.seed = parser.value("seed").toUInt(&ok);
    if (!ok)
        fail(QStringLiteral("--seed takes a number, not '%1'").arg(parser.value("seed")));
    options.dropAckRate = rateOption(parser, "drop-ack");
    options.nakRate = rateOption(parser, "nak");
    options.garbageRate = rateOption(parser, "garbage");
    options.wrongIndexRate = rateOption(parser, "wrong-index");
    options.duplicateAckRate = rateOption(parser, "duplicate-ack");
    options.nakDataRate = rateOption(parser, "nak-data");
    options.lateAckRate = rateOption(parser, "late-ack");
    options.lateAckMs = parser.value("late-ms").toInt(&ok);
    if (!ok || options.lateAckMs < 0 || options.lateAckMs > 600000)
        fail(QStringLiteral("--late-ms takes milliseconds from 0 to 600000, not '%1'")
                 .arg(parser.value("late-ms")));
    // An unset --lose-burst comes back as -1 and is stored as 0, which turns bursts off.
    options.burstEvery = qMax(0, countOption(parser, "lose-burst"));
    options.badFirstReply = parser.isSet("bad-first-reply");
    options.splitReplies = parser.isSet("split");
    options.stallAfter = countOption(parser, "stall-after");
    options.vanishAfter = countOption(parser, "vanish-after");
    options.pace = parser.isSet("pace");
    options.startInBootloader = parser.isSet("in-bootloader");
    options.keepOldFirmware = parser.isSet("keep-old-firmware");
    options.stayInBootloader = parser.isSet("stay-in-bootloader");
    options.noDeviceId = parser.isSet("no-device-id");

    const int count = parser.value("count").toInt(&ok);
    if (!ok || count < 1 || count > 64)
        fail(QStringLiteral("--count takes a number of controllers from 1 to 64, not '%1'")
                 .arg(parser.value("count")));
    QSet<int> faulty;
    // Repeating an index has no further effect, since the set keeps it once.
    for (const QString& value : parser.values("fault-on")) {
        const int index = value.toInt(&ok);
        if (!ok || index < 0 || index >= count)
            fail(QStringLiteral("--fault-on takes a controller from 0 to %1, not '%2'")
                     .arg(count - 1)
                     .arg(value));
        faulty.insert(index);
    }

    std::vector<std::unique_ptr<SimulatedController>> controllers;
    int running = count;
    for (int index = 0; index < count; ++index) {
        // With no --fault-on, every controller keeps the fault switches; otherwise only the listed
        // ones do.
        SimulatorOptions own =
            faulty.isEmpty() || faulty.contains(index) ? options : withoutFaults(options);
        own.deviceId = indexedId(options.deviceId, index);
        // Consecutive seeds, so each controller draws its own fault sequence.
        own.seed = options.seed + quint32(index);
        own.linkPath = indexedPath(options.linkPath, index, count);
        own.flashOut = indexedPath(options.flashOut, index, count);
        own.reportPath = indexedPath(options.reportPath, index, count);
        // Only a process with several controllers prefixes its log lines with the index.
        if (count > 1)
            own.label = QString::number(index);
        controllers.push_back(std::make_unique<SimulatedController>(own));
        QString error;
        // A controller that cannot open ends the whole process, after earlier ones have been
        // opened.
        if (!controllers.back()->open(&error))
            fail(error);
        // Recorded before the handlers are installed, so the signal handler only ever reads the
        // list.
        if (!own.linkPath.isEmpty())
            linksToRemove.push_back(own.linkPath.toLocal8Bit().toStdString());
        // The process ends when the last of its controllers has vanished.
        QObject::connect(controllers.back().get(), &SimulatedController::vanished, &app,
                         [&running] {
                             // `running` lives in main until app.exec returns, so the lambda's
                             // reference stays valid while signals can arrive.
                             if (--running == 0)
                                 QCoreApplication::quit();
                         });
    }
    // Installed after every terminal and link exists, so an interrupt removes all the links made.
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);
    std::signal(SIGHUP, onTerminate);

    // Paths are printed only after every controller has opened, one per line in index order.
    for (const auto& controller : controllers)
        std::printf("%s\n", qPrintable(controller->portPath()));
    // Flushed so that a parent reading the pipe sees the paths before the event loop starts.
    std::fflush(stdout);
    return app.exec();
}
