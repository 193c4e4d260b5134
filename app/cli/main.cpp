// upgrader-cli: identifies and flashes flight controllers from the command line.
#include "controllerjob.h"
#include "firmwarefile.h"
#include "firmwareimage.h"
#include "fleetsummary.h"
#include "flightcontrollerlink.h"
#include "portselection.h"
#include "servicetrust.h"
#include "station.h"
#include "trustedkeys.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These are the process exit statuses. Station mode can also return 130 after a second interrupt.
enum ExitCode { Success = 0, Failure = 1, UsageError = 2 };

// Progress on standard error: one updating line per port on a terminal, plain lines otherwise.
class ProgressView : public QObject
{
public:
    // tty is read once from descriptor 2 (standard error). It decides for the whole run between
    // timed redraws and lines printed on each change.
    explicit ProgressView(const QList<ControllerJob*>& jobs) : jobs(jobs), tty(isatty(2))
    {
        // Each job's entry starts empty, so in plain mode its first non-empty description differs
        // from it and is printed.
        for (ControllerJob* job : jobs) {
            lastPrinted[job] = QString();
            connect(job, &ControllerJob::changed, this, [this, job] { onChanged(job); });
        }
        // On a terminal every job's line is redrawn every 200 ms whatever the jobs do, and the
        // changed signals are ignored.
        redrawTimer.setInterval(200);
        connect(&redrawTimer, &QTimer::timeout, this, &ProgressView::redraw);
        if (tty)
            redrawTimer.start();
    }

    // On a terminal a last redraw shows each job's final state before the timer stops. Plain
    // output gets nothing more here.
    void finish()
    {
        if (tty)
            redraw();
        redrawTimer.stop();
    }

private:
    QString line(ControllerJob* job) const
    {
        return QStringLiteral("%1: %2").arg(job->port(), job->describe());
    }

    void onChanged(ControllerJob* job)
    {
        if (tty)
            return; // redrawn on the timer
        // Plain output: a line on each phase change and every 10 % while writing. The step is
        // looked at before the line is made: this runs for every frame of every port.
        if (job->phase() == ControllerJob::Phase::Writing) {
            // The write is reported in tenths. At 37 % the step is 3, and later frames up to 39 %
            // return here without building a line.
            const int step = job->percent() / 10;
            if (lastStep.value(job, -1) == step)
                return;
            lastStep[job] = step;
        }
        const QString text = line(job);
        // Outside writing, a description identical to the last one printed is dropped. While
        // writing, a new step always prints, even if the text repeats.
        if (job->phase() != ControllerJob::Phase::Writing && lastPrinted[job] == text)
            return;
        lastPrinted[job] = text;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }

    void redraw()
    {
        // ESC [ n A moves the cursor up over the block drawn last time, so the lines are
        // overwritten in place. The first draw has drawnLines 0 and moves nothing.
        if (drawnLines > 0)
            std::fprintf(stderr, "\x1b[%dA", drawnLines);
        // A carriage return and ESC [ K clear each line before it is rewritten, so a shorter
        // description leaves nothing of a longer one behind.
        for (ControllerJob* job : jobs)
            std::fprintf(stderr, "\r\x1b[K%s\n", qPrintable(line(job)));
        drawnLines = jobs.size();
        std::fflush(stderr);
    }

    QList<ControllerJob*> jobs;
    bool tty;
    QTimer redrawTimer;
    int drawnLines = 0;
    // These are kept per job. lastPrinted holds the last plain line printed. lastStep holds the
    // last tenth of a write printed, with -1 meaning none yet; it is only consulted while writing.
    QMap<ControllerJob*, QString> lastPrinted;
    QMap<ControllerJob*, int> lastStep;
};

// The dictionary is looked for beside the executable. If it cannot be loaded no translator is
// installed, and type names come back as their untranslated keys.
void loadEnglishNames(QTranslator& translator)
{
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/dict/ZodoDeReve_en_US.qm");
    if (translator.load(path))
        QCoreApplication::installTranslator(&translator);
}

// Every usage error prints its reason, then the full help text, and maps to exit code 2.
int usage(const QCommandLineParser& parser, const QString& message)
{
    std::fprintf(stderr, "upgrader-cli: %s\n\n%s", qPrintable(message),
                 qPrintable(parser.helpText()));
    return UsageError;
}

int listPorts()
{
    // availablePorts only gives ports the system enumerates, which is why the empty case points to
    // --port with a path.
    const auto ports = QSerialPortInfo::availablePorts();
    QTextStream out(stdout);
    if (ports.isEmpty()) {
        out << "No serial ports found. Pseudo-terminals and links (such as fc-sim's) are not "
               "listed; give them by path with --port.\n";
        return Success;
    }
    // The columns are tab-separated: short name, device path, description, and the manufacturer in
    // parentheses only when it is known.
    for (const QSerialPortInfo& info : ports) {
        out << info.portName() << '\t' << info.systemLocation() << '\t' << info.description();
        if (!info.manufacturer().isEmpty())
            out << " (" << info.manufacturer() << ')';
        out << '\n';
    }
    return Success;
}

// A trace that stopped part-way is said at the end, beside the outcome it would explain.
void sayTraceFailure(const LinkTrace* trace)
{
    // Nothing is said when no trace was asked for or when it ran to the end.
    if (trace && !trace->failure().isEmpty())
        std::fprintf(stderr, "upgrader-cli: warning: the trace %s stopped at %s: it is "
                             "incomplete\n",
                     qPrintable(trace->path()), qPrintable(trace->failure()));
}

// This is a self-pipe. The signal handler writes to end 1, and the event loop watches end 0; -1
// means not yet created.
int interruptPipe[2] = {-1, -1};

// Only ::write, which may be called from a signal handler, runs here. Its result is ignored: on a
// full non-blocking pipe the byte is dropped, and a byte already waiting still wakes the loop.
void onInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(interruptPipe[1], &byte, 1);
}

// Station mode: controllers are written as they are plugged in, until Ctrl+C; then the writes
// under way end and the summary follows. A second Ctrl+C ends at once.
int runStation(const QString& pattern, ControllerJob::Options options, bool json)
{
    // Station mode always skips a controller that already runs the image, so one that comes back
    // on the bus after its restart is not written again.
    options.skipCurrent = true;
    Station station(pattern, qEnvironmentVariable("UPGRADER_EXTRA_PORTS"), options, json);
    // The look that follows the folders' changes is also made once a second; as much quicker as
    // the link's intervals are in tests.
    station.setInterval(qMax(20, options.timing.responseTimeoutMs * 2));
    // Both ends are non-blocking and closed on exec. Without the pipe an interrupt could not reach
    // the loop, so station mode refuses to start.
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "upgrader-cli: cannot set up Ctrl+C: %s\n", std::strerror(errno));
        return Failure;
    }
    // SIGTERM counts as an interrupt too, so the first one of either kind stops the station
    // gently.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    QSocketNotifier interrupts(interruptPipe[0], QSocketNotifier::Read);
    int interruptCount = 0;
    // The station is the connection's context. The lambda captures interruptCount and station by
    // reference, which stay valid while exec runs in this frame.
    QObject::connect(&interrupts, &QSocketNotifier::activated, &station, [&] {
        char bytes[16];
        // All pending bytes are drained, so several signals that arrive before the loop wakes
        // count as one interrupt.
        while (::read(interruptPipe[0], bytes, sizeof bytes) > 0) {
        }
        // The first interrupt only stops new controllers from being taken. The second leaves the
        // loop with 130, the shell's status for an interrupt (128 + SIGINT's 2).
        if (++interruptCount == 1) {
            std::fprintf(stderr, "upgrader-cli: stopping: no new controllers; the writes under "
                                 "way finish first (Ctrl+C again to stop at once)\n");
            station.stop();
        } else {
            std::fprintf(stderr, "upgrader-cli: stopped at once; a controller being written is "
                                 "not updated and waits in its bootloader (flash --recover)\n");
            QCoreApplication::exit(130);
        }
    });
    // When the station reports finished the loop ends with 0, and the exit status then comes from
    // failedCount below.
    QObject::connect(&station, &Station::finished, [] { QCoreApplication::exit(0); });
    std::fprintf(stderr, "upgrader-cli: waiting for controllers on %s; Ctrl+C ends\n",
                 qPrintable(pattern.isEmpty() ? QStringLiteral("every serial port") : pattern));
    // start is queued to the first turn of the event loop, after every connection above is made.
    QTimer::singleShot(0, &station, &Station::start);
    const int code = QCoreApplication::exec();
    // The summary is printed after either kind of exit, including 130.
    std::fprintf(stderr, "%s", qPrintable(station.summary()));
    sayTraceFailure(options.trace);
    if (code == 130)
        return 130;
    // A run stopped at once returns 130 before failures are counted; otherwise any failed
    // controller gives 1.
    return station.failedCount() > 0 ? Failure : Success;
}

} // namespace

// Every option is parsed and checked before any port is opened or any file is written. Then one
// ControllerJob per port runs in a single event loop, and the results are printed once all have
// finished.
int main(int argc, char* argv[])
{
    // A reader that goes away (the trace's FIFO, `| head`) must not end a write half-way: the
    // failed write is noticed and said instead.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("upgrader-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.11"));
    QTranslator translator;
    // The translator is installed before any job exists, so type names in every result use the
    // English dictionary.
    loadEnglishNames(translator);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Identifies and flashes flight controllers over a serial port.\n\n"
        "Commands:\n"
        "  ports                                 list the serial ports the system knows\n"
        "  info  --port P [--json]               type, version, build date and identifier\n"
        "  flash --port P [--port P2 ...] --image FILE [--allow-downgrade] [--json]\n"
        "                                        write FILE into each controller, all at once\n"
        "  flash --all --image FILE              write every controller that answers\n"
        "  flash --port P --fid CODE [--channel stable|dev]\n"
        "                                        fetch the firmware from the service, write it\n"
        "                                        and report the new version\n"
        "  flash --recover --port P (--image FILE | --fid CODE [--channel C])\n"
        "                                        write a controller left in its bootloader by\n"
        "                                        a write that stopped part-way\n"
        "  flash ... [--verify-timeout S | --no-verify]\n"
        "                                        after the write the controller is asked, once\n"
        "                                        it has restarted, whether it runs the image;\n"
        "                                        only then is the new version reported\n"
        "  flash ... --change-type               write another airframe's type than the\n"
        "                                        controller runs (or any type with --recover)\n"
        "  flash --watch [PATTERN] (--image FILE | --fid CODE [--channel C])\n"
        "                                        station mode: write each controller plugged\n"
        "                                        in (once per plugging) until Ctrl+C\n"
        "  history --port P | --device-id HEX    the controller's upgrade history\n\n"
        "A port is a system port name (ttyACM0), a path (./fc0, /dev/pts/3) or a pattern\n"
        "('/dev/serial/by-id/*', 'ttyUSB*'); quote patterns so that the shell leaves them.\n"
        "A port on another computer, served by ser2net, is rfc2217://HOST:PORT (the line is\n"
        "set from here) or socket://HOST:PORT (raw bytes; the server sets the line).\n"
        "--all takes every port the system lists and those in UPGRADER_EXTRA_PORTS (separated\n"
        "by ':') whose controller answers the device query within --identify-timeout.\n"
        "One device under two names (a link and its target) is written once.\n"
        "flash ends, on standard error, with a table of every port: result, time, image.\n"
        "--log FILE writes a trace of every frame and time-out for support (no key or image\n"
        "bytes).\n\n"
        "Exit codes:\n"
        "  0  done (every controller, when several are flashed)\n"
        "  1  failed: a controller (any of several), the port, the image file, the firmware\n"
        "     service, or a controller that after its restart does not run the image written\n"
        "  2  usage: an unknown command or option, or a missing or out-of-range value"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("ports, info, flash or history"));
    parser.addOptions({
        {"port", "Serial port name, path or pattern (repeat to flash several controllers).",
         "port"},
        {"all", "Flash every port whose controller answers the device query."},
        {"watch", "Station mode: wait for controllers to be plugged in (on the ports matching the "
                  "PATTERN given after flash, or any port) and write each once, until Ctrl+C."},
        {"image", "Firmware image file to write.", "file"},
        {"allow-downgrade",
         "Write the image even when it is older than the controller's firmware."},
        {"retry-rounds",
         "Rounds of retries at one frame before giving up on a controller, 0 to 100 "
         "(default 3); they start again once the frame is taken, and the whole write answers "
         "at most n + frames/32.",
         "n", "3"},
        {"json", "Print one JSON result object per port on standard output."},
        {"identify-timeout",
         "Seconds to wait for the controller to identify itself, 0.1 to 3600 (default 10).", "s",
         "10"},
        {"fid", "Firmware type code to fetch from the service.", "code"},
        {"channel", "Version channel to fetch: stable or dev (default stable).", "channel",
         "stable"},
        {"service", "Base address of the firmware service (default: the build's).", "url"},
        {"device-id", "Controller identifier (32 hex digits) for history without a controller.",
         "hex"},
        {"recover", "The controller is in its bootloader: skip the device query and the restart "
                    "and write at once (needs --image or --fid)."},
        {"verify", "After the write, wait for the controller to restart and check that it runs "
                   "the image; exit code 0 only then (the default)."},
        {"no-verify", "Do not wait for the controller after the write; the new version is then "
                      "not reported."},
        {"change-type", "Write an image of another airframe type than the controller runs, or "
                        "any type into a controller in its bootloader (--recover)."},
        {"verify-timeout", "Seconds to wait for the restarted controller, 1 to 3600 (default 60).",
         "s", "60"},
        {"log", "Write a trace of every frame sent and received and every time-out to <file>.",
         "file"},
        {"ca-file",
         "Also trust the certificate authority in <file> (PEM or DER) for the service's https.",
         "file"},
        {"trusted-keys",
         "Also trust the minisign public keys in <file> to sign firmware; with any key "
         "configured, only signed images are written.",
         "file"},
    });
    // A mistyped option is a usage error like any other; help and version end the run here.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser, parser.errorText());
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    const bool watch = parser.isSet("watch");
    // flash --watch takes its pattern as a second positional word. Every other call takes exactly
    // one command word.
    if (watch && positional.size() == 2 && positional.first() == QLatin1String("flash")) {
        // flash --watch PATTERN
    } else if (positional.size() != 1)
        return usage(parser, QStringLiteral("give one command: ports, info, flash or history"));
    // positional has at least one element here, since both branches above guarantee it.
    const QString command = positional.first();
    if (command == QLatin1String("ports"))
        return listPorts();
    if (command != QLatin1String("info") && command != QLatin1String("flash") &&
        command != QLatin1String("history"))
        return usage(parser, QStringLiteral("unknown command '%1'").arg(command));

    ControllerJob::Options options;
    // Station mode finds its own ports from the pattern, so explicit ports, --all and --recover
    // contradict it.
    if (watch && (command != QLatin1String("flash") || parser.isSet("port") ||
                  parser.isSet("all") || parser.isSet("recover")))
        return usage(parser, QStringLiteral("--watch goes with flash, without --port, --all or "
                                            "--recover: give the ports to watch as a pattern "
                                            "after it"));
    if (parser.isSet("all") && (command != QLatin1String("flash") || parser.isSet("port")))
        return usage(parser, QStringLiteral("--all goes with flash, without --port"));
    // --all lists the system's ports plus those in UPGRADER_EXTRA_PORTS. Otherwise the --port
    // values are resolved. Usage errors give exit 2, failures give exit 1, and notes are only
    // printed.
    const PortSelection selection = parser.isSet("all")
                                        ? allPorts(qEnvironmentVariable("UPGRADER_EXTRA_PORTS"))
                                        : selectPorts(parser.values("port"));
    if (!selection.usageError.isEmpty())
        return usage(parser, selection.usageError);
    if (!selection.failure.isEmpty()) {
        std::fprintf(stderr, "upgrader-cli: %s\n", qPrintable(selection.failure));
        return Failure;
    }
    for (const QString& note : selection.notes)
        std::fprintf(stderr, "upgrader-cli: %s\n", qPrintable(note));
    QStringList ports = selection.ports;
    // history by --device-id needs no controller. The name "service" is added as the job's port,
    // so one job still runs and its result is labelled with it.
    if (command == QLatin1String("history") && ports.isEmpty() && parser.isSet("device-id")) {
        // The value is lower-cased before the check, so upper-case hex digits are accepted and
        // passed on in lower case.
        options.deviceId = parser.value("device-id").toLower();
        if (!QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                 .match(options.deviceId)
                 .hasMatch())
            return usage(parser, QStringLiteral("--device-id takes 32 hex digits"));
        ports << QStringLiteral("service");
    }
    // Only station mode may go on with no port.
    if (ports.isEmpty() && !watch)
        return usage(parser, QStringLiteral("%1 needs --port").arg(command));
    // Only flash takes several ports, and each one gets its own job.
    if (command != QLatin1String("flash") && ports.size() > 1)
        return usage(parser, QStringLiteral("%1 takes one --port").arg(command));
    if (parser.isSet("service")) {
        options.serviceUrl = QUrl(parser.value("service"));
        // A text that parses to no scheme, such as a bare path, is refused, as is an invalid
        // address.
        if (!options.serviceUrl.isValid() || options.serviceUrl.scheme().isEmpty())
            return usage(parser,
                         QStringLiteral("--service takes an address such as http://host:port"));
    }
    // An empty name (an unset variable in a script) would quietly turn the signature check off.
    if (parser.isSet("trusted-keys") && parser.value("trusted-keys").isEmpty())
        return usage(parser, QStringLiteral("--trusted-keys takes a key file"));
    bool ok = false;
    // The parser supplies the default "3" when the option is absent, so the range check always
    // runs.
    options.retryRounds = parser.value("retry-rounds").toInt(&ok);
    if (!ok || options.retryRounds < 0 || options.retryRounds > 100)
        return usage(parser, QStringLiteral("--retry-rounds takes a number of rounds from 0 to "
                                            "100, not '%1'")
                                 .arg(parser.value("retry-rounds")));
    // Written so that "nan" fails too.
    const double identifySeconds = parser.value("identify-timeout").toDouble(&ok);
    // The negated range test is false for nan, so nan is refused along with out-of-range values.
    if (!ok || !(identifySeconds >= 0.1 && identifySeconds <= 3600))
        return usage(parser, QStringLiteral("--identify-timeout takes a number of seconds from "
                                            "0.1 to 3600, not '%1'")
                                 .arg(parser.value("identify-timeout")));
    // qRound turns seconds into milliseconds: 0.1 s becomes 100 ms. The upper bound keeps 3600 s
    // at 3 600 000 ms, well within int.
    options.identifyTimeoutMs = qRound(identifySeconds * 1000);
    options.allowDowngrade = parser.isSet("allow-downgrade");
    const double verifySeconds = parser.value("verify-timeout").toDouble(&ok);
    // The same negated form refuses nan here, with 1 s as the lower bound.
    if (!ok || !(verifySeconds >= 1 && verifySeconds <= 3600))
        return usage(parser, QStringLiteral("--verify-timeout takes a number of seconds from 1 "
                                            "to 3600, not '%1'")
                                 .arg(parser.value("verify-timeout")));
    options.verifyTimeoutMs = qRound(verifySeconds * 1000);
    // Verification is already the default, so --verify only conflicts when it is given together
    // with --no-verify.
    if (parser.isSet("verify") && parser.isSet("no-verify"))
        return usage(parser, QStringLiteral("give either --verify or --no-verify, not both"));
    options.verify = !parser.isSet("no-verify");
    options.changeType = parser.isSet("change-type");
    options.recover = parser.isSet("recover");
    // This is refused before any port is probed, because --all would drop a controller that stays
    // silent in its bootloader.
    if (options.recover && parser.isSet("all"))
        return usage(parser, QStringLiteral("--all finds controllers by the device query, which a "
                                            "controller in its bootloader does not answer: give "
                                            "its port with --port"));
    // These options mean nothing outside flash, so giving them to info or history is a usage error
    // rather than being ignored.
    for (const char* flashOnly : {"recover", "verify", "no-verify", "change-type"}) {
        if (parser.isSet(flashOnly) && command != QLatin1String("flash"))
            return usage(parser, QStringLiteral("--%1 belongs to flash").arg(flashOnly));
    }

    // Tests shorten the link's intervals; the program's own intervals are the defaults.
    // Tests shorten every interval, of the link and of the service alike.
    const QByteArray scaleText = qgetenv("UPGRADER_TEST_TIME_SCALE");
    if (!scaleText.isEmpty()) {
        // The factor must be above 0 and at most 10; nan fails the negated test.
        const double scale = scaleText.toDouble(&ok);
        if (!ok || !(scale > 0 && scale <= 10))
            return usage(parser, QStringLiteral("UPGRADER_TEST_TIME_SCALE takes a factor above 0 "
                                                "and at most 10, not '%1'")
                                     .arg(QString::fromLocal8Bit(scaleText)));
        options.timing = LinkTiming().scaled(scale);
        options.serviceTimeScale = scale;
        // The verify time-out, already set from the option, is scaled as well. For example, 60000
        // ms at 0.1 becomes 6000 ms, and qMax keeps it at 1 ms or more.
        options.verifyTimeoutMs = qMax(1, int(options.verifyTimeoutMs * scale));
    }

    // The trace lives in main's frame, so the pointer stored in options stays valid for every job,
    // for the station and for the final sayTraceFailure.
    LinkTrace trace;
    if (parser.isSet("log")) {
        QString why;
        if (!trace.open(parser.value("log"), &why)) {
            std::fprintf(stderr, "upgrader-cli: cannot write the trace %s: %s\n",
                         qPrintable(parser.value("log")), qPrintable(why));
            return Failure;
        }
        options.trace = &trace;
    }

    // history switches the mode, while info keeps the default Identify.
    if (command == QLatin1String("history"))
        options.mode = ControllerJob::Mode::History;
    // --fid only matters for flash; with info or history this branch is not taken and the value is
    // ignored.
    if (command == QLatin1String("flash") && parser.isSet("fid")) {
        options.mode = ControllerJob::Mode::Flash;
        const int fid = parser.value("fid").toInt(&ok);
        if (!ok || fid < 0 || fid > 255)
            return usage(parser, QStringLiteral("--fid takes a firmware type code from 0 to 255, "
                                                "not '%1'")
                                     .arg(parser.value("fid")));
        options.fid = fid;
        const QString channel = parser.value("channel");
        if (channel != QLatin1String("stable") && channel != QLatin1String("dev"))
            return usage(parser, QStringLiteral("--channel takes stable or dev"));
        // stable maps to 1 and dev to 2, matching Options::channel.
        options.channel = channel == QLatin1String("stable") ? 1 : 2;
        // This conflict is caught only after the type code and channel have been checked, so a bad
        // --fid is reported first.
        if (parser.isSet("image"))
            return usage(parser, QStringLiteral("give either --image or --fid, not both"));
    } else if (command == QLatin1String("flash")) {
        options.mode = ControllerJob::Mode::Flash;
        if (!parser.isSet("image"))
            return usage(parser, QStringLiteral("flash needs --image FILE or --fid CODE"));
        // Refused before any port is opened; with --json every port still gets its result.
        auto refuseImage = [&](const QString& error) {
            std::fprintf(stderr, "upgrader-cli: %s\n", qPrintable(error));
            // With --json, each port gets a compact JSON object with ok false, so a script reading
            // standard output sees every port it named fail.
            for (const QString& port : ports) {
                if (parser.isSet("json"))
                    std::printf(
                        "%s\n",
                        QJsonDocument(QJsonObject{{"port", port}, {"ok", false}, {"error", error}})
                            .toJson(QJsonDocument::Compact)
                            .constData());
            }
            return Failure;
        };
        QString why;
        options.imagePath = parser.value("image");
        // The file's bytes are passed in options to each job, and the path is kept for messages.
        if (!readFirmwareFile(parser.value("image"), &options.imageFile, &why))
            return refuseImage(
                QStringLiteral("cannot read the image %1: %2").arg(parser.value("image"), why));
        // A file that can never be written is refused before any port is opened.
        const UpgradePolicy::ImageCheck checked = UpgradePolicy::checkImage(options.imageFile);
        if (!checked.ok())
            return refuseImage(QStringLiteral("cannot write the image %1: %2")
                                   .arg(parser.value("image"), imageFaultText(checked)));
    }

    // The keys that sign firmware, wherever they are configured; a key file that cannot be
    // used ends the run before anything is asked or written.
    if (qEnvironmentVariableIsSet(TrustedKeys::kVariable) &&
        qEnvironmentVariableIsEmpty(TrustedKeys::kVariable))
        std::fprintf(stderr, "upgrader-cli: warning: %s is set but empty, so it adds no key\n",
                     TrustedKeys::kVariable);
    // parser.value is empty when --trusted-keys was not given. A load that fails ends the run with
    // 1, before any port or the service is used.
    const TrustedKeys keys = TrustedKeys::load(parser.value("trusted-keys"));
    if (!keys.ok()) {
        std::fprintf(stderr, "upgrader-cli: the firmware signing keys: %s\n",
                     qPrintable(keys.error));
        return Failure;
    }
    // With any key here, jobs write only images signed by one of these keys.
    options.trustedKeys = keys.keys;

    // --ca-file may be repeated. Each authority is added in turn, and the first one that cannot be
    // added ends the run.
    for (const QString& file : parser.values("ca-file")) {
        QString why;
        if (!ServiceTrust::addAuthorityFile(file, &why)) {
            std::fprintf(stderr, "upgrader-cli: %s\n", qPrintable(why));
            return Failure;
        }
    }
    // The address printed drops its user info, path and query, so credentials in the URL are not
    // echoed to the terminal.
    ServiceTrust::setExposedAddressNotice([](const QUrl& url) {
        std::fprintf(
            stderr,
            "upgrader-cli: warning: %s is plain http to another computer; the firmware "
            "could be changed on the way. Use an https address.\n",
            qPrintable(url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)));
    });

    // value(1) is empty when no pattern follows flash, and runStation then speaks of every serial
    // port.
    if (watch)
        return runStation(positional.value(1), options, parser.isSet("json"));

    // --all narrows the candidates to ports whose controller answers the device query. Any notes
    // are printed, and none answering is a failure, with the number of ports tried.
    if (parser.isSet("all")) {
        QStringList notes;
        const QStringList candidates = ports;
        ports = portsThatAnswer(candidates, options, &notes);
        for (const QString& note : notes)
            std::fprintf(stderr, "upgrader-cli: %s\n", qPrintable(note));
        if (ports.isEmpty()) {
            std::fprintf(stderr,
                         "upgrader-cli: --all: no controller answered on any of the %d ports. "
                         "Check that the controllers are powered and connected, and name "
                         "ports the system does not list in UPGRADER_EXTRA_PORTS.\n",
                         int(candidates.size()));
            return Failure;
        }
    }

    // The jobs are owned by unique_ptr in main's frame. jobList holds raw pointers for the view
    // and the lambdas, which stay valid until main returns.
    std::vector<std::unique_ptr<ControllerJob>> jobs;
    QList<ControllerJob*> jobList;
    for (const QString& port : ports) {
        jobs.push_back(std::make_unique<ControllerJob>(port, options));
        jobList << jobs.back().get();
    }
    ProgressView view(jobList);
    // running counts jobs that have not yet signalled finished. The signal that brings it to zero
    // ends the event loop.
    int running = jobList.size();
    for (ControllerJob* job : jobList) {
        QObject::connect(job, &ControllerJob::finished, &app, [&running] {
            if (--running == 0)
                QCoreApplication::exit(0);
        });
    }
    // Jobs start on the first turn of the event loop, after every finished connection is made, so
    // a job that ends at once is still counted.
    QTimer::singleShot(0, &app, [&jobList] {
        for (ControllerJob* job : jobList)
            job->start();
    });
    // The loop only runs if there is a job to wait for.
    if (running > 0)
        app.exec();
    // The view's final redraw comes before any result is printed, so the table and results do not
    // interleave with progress lines.
    view.finish();

    int failed = 0;
    QList<QJsonObject> results;
    // Results are collected in port order, which is the order the summary table uses.
    for (ControllerJob* job : jobList) {
        results << job->result();
        if (!job->succeeded())
            ++failed;
        // With --json, standard output carries one compact JSON line per job, and the
        // human-readable lines below are skipped.
        if (parser.isSet("json")) {
            std::printf("%s\n",
                        QJsonDocument(job->result()).toJson(QJsonDocument::Compact).constData());
        } else if (command == QLatin1String("flash") && job->succeeded() &&
                   job->result().contains("reportError")) {
            // The controller is updated; only the service's record of it is missing.
            std::fprintf(stderr, "%s: %s\n", qPrintable(job->port()),
                         qPrintable(reportLine(job->result())));
        } else if (command == QLatin1String("info") && job->succeeded()) {
            // The info fields are printed under fixed-width labels from the result's device
            // object.
            const QJsonObject device = job->result()["device"].toObject();
            std::printf(
                "port:       %s\ntype:       %d (%s)\nversion:    %s\nbuild date: %s\n"
                "identifier: %s\n",
                qPrintable(job->port()), device["type"].toInt(),
                qPrintable(device["typeName"].toString()), qPrintable(device["version"].toString()),
                qPrintable(device["buildDate"].toString()), qPrintable(device["id"].toString()));
        } else if (command == QLatin1String("history") && job->succeeded()) {
            const QJsonObject history = job->result()["history"].toObject();
            for (const char* list : {"recent", "all"}) {
                // The first letter tells the two lists apart: 'r' for recent, anything else for
                // all.
                std::printf("%s:\n", list[0] == 'r' ? "recent upgrades" : "full history");
                for (const QJsonValue& v : history[QLatin1String(list)].toArray()) {
                    const QJsonObject r = v.toObject();
                    std::printf("  %s  %-22s %s\n", qPrintable(r["dt"].toString()),
                                qPrintable(r["typeName"].toString()),
                                qPrintable(r["version"].toString()));
                }
            }
        }
    }
    // The fleet table goes to standard error for flash only, so standard output keeps nothing but
    // JSON or the info and history text.
    if (command == QLatin1String("flash"))
        std::fprintf(stderr, "\n%s", qPrintable(fleetSummary(results)));
    // The count line appears only when more than one job ran.
    if (jobList.size() > 1)
        std::fprintf(stderr, "%d of %d controllers done, %d failed\n", int(jobList.size()) - failed,
                     int(jobList.size()), failed);
    sayTraceFailure(options.trace);
    // Any job that did not end in Done makes the exit status 1.
    return failed ? Failure : Success;
}
