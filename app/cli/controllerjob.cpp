#include "controllerjob.h"

#include "firmwaretypename.h"
#include "firmwaretypes.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSerialPortInfo>

namespace {

const char* questionKey(LinkQuestion question)
{
    switch (question) {
    case LinkQuestion::RestartAnswered:
        return "Yes_No_Cancel";
    case LinkQuestion::UpdateFailed:
        return "update_fail";
    case LinkQuestion::TransferFailed:
        return "trans_fail";
    }
    return "";
}

} // namespace

ControllerJob::ControllerJob(const QString& port, const Options& options, QObject* parent) :
    QObject(parent), portName(port), opts(options)
{
    link.setTiming(opts.timing);
    link.setAnswerer(this);
    link.setTrace(opts.trace);
    identifyDeadline.setSingleShot(true);

    connect(&identifyDeadline, &QTimer::timeout, this, [this] {
        finish(QStringLiteral("No complete answer from the controller on %1 within %2 s. Check "
                              "that it is powered and connected, that its firmware is running "
                              "(not the bootloader), and that the port is the right one. A "
                              "controller left in its bootloader by a write that stopped "
                              "part-way answers no query: write it with flash --recover.")
                   .arg(portName)
                   .arg(opts.identifyTimeoutMs / 1000.0));
    });
    connect(&link, &FlightControllerLink::deviceVersionReceived, this, &ControllerJob::onVersion);
    connect(&link, &FlightControllerLink::deviceIdReceived, this, &ControllerJob::onIdentified);
    connect(&link, &FlightControllerLink::deviceIdUnanswered, this, [this] {
        if (currentPhase != Phase::Identifying)
            return;
        finish(QStringLiteral("The controller on %1 gave its type and version but not its "
                              "identifier. Power-cycle it and try again.")
                   .arg(portName));
    });
    connect(&link, &FlightControllerLink::deviceQueryGaveUp, this, [this] {
        if (currentPhase != Phase::Identifying)
            return; // after a write the restart check asks again on its own
        finish(QStringLiteral("The controller on %1 does not answer. Check that it is powered "
                              "and connected, that its firmware is running (not the "
                              "bootloader), and that the port is the right one. A controller "
                              "left in its bootloader by a write that stopped part-way "
                              "answers no query: write it with flash --recover.")
                   .arg(portName));
    });
    connect(&link, &FlightControllerLink::portLost, this, [this](const QString& why) {
        if (currentPhase == Phase::Verifying)
            return; // a controller on USB leaves the bus while it restarts
        finish(QStringLiteral("Lost the connection to the controller on %1 (%2). Check the cable "
                              "and power; if it was being written, flash it again.")
                   .arg(portName, why));
    });
    connect(&link, &FlightControllerLink::progressTotalChanged, this, [this](int total) {
        progressTotal = total;
        setPhase(Phase::KeyExchange);
    });
    connect(&link, &FlightControllerLink::sigUpRealProcessNum, this, &ControllerJob::onProgress);
    connect(&link, &FlightControllerLink::frameResent, this, &ControllerJob::changed);
    connect(&link, &FlightControllerLink::sessionAborted, this, [this] {
        finish(failureOfLastQuestion.isEmpty()
                   ? QStringLiteral("The upgrade on %1 was stopped.").arg(portName)
                   : failureOfLastQuestion);
    });
    connect(&link, &FlightControllerLink::upgradeCompleted, this, [this] {
        link.closePort();
        afterWrite();
    });
    connect(&check, &RestartCheck::answered, this, &ControllerJob::onRunning);
    connect(&check, &RestartCheck::failed, this, [this](const QString& why) {
        verifyDone = true;
        link.closePort();
        verifyError =
            QStringLiteral("The image was written to the controller on %1, but it did not come "
                           "back with its new firmware within %2 s (%3). Check it before use: "
                           "power-cycle it and run upgrader-cli info; if it stays silent, "
                           "write it again with --recover.")
                .arg(portName)
                .arg(opts.verifyTimeoutMs / 1000.0)
                .arg(why);
        afterWrite();
    });

    if (!opts.serviceUrl.isEmpty())
        service.setBaseUrl(opts.serviceUrl);
    if (opts.serviceTimeScale != 1.0) {
        auto scale = [this](int ms) { return qMax(1, int(ms * opts.serviceTimeScale)); };
        service.setTimeouts(scale(TKDownloadFiles::kRequestTimeoutMs),
                            scale(TKDownloadFiles::kStallTimeoutMs),
                            scale(TKDownloadFiles::kFileDeadlineMs));
    }
    connect(&service, &TKDownloadFiles::sigFilesDownloaded, this, [this] {
        const TKFileInfo* file = service.files().at(0);
        opts.imageFile = file && file->buffer ? *file->buffer : QByteArray();
        startFlashing();
    });
    connect(&service, &TKDownloadFiles::sigVersionReported, this, [this] {
        reported = true;
        afterWrite();
    });
    connect(&service, &TKDownloadFiles::sigSendHis, this, &ControllerJob::onHistory);
    connect(&service, &TKDownloadFiles::sigServerError, this, [this](int status) {
        finish(QStringLiteral("The firmware service answered with status %1.").arg(status));
    });
    auto failed = [this] {
        if (currentPhase == Phase::Reporting) {
            // The controller is updated; only the report is missing.
            reportError = service.errorString();
            afterWrite();
            return;
        }
        finish(serviceFailure(service.errorString()));
    };
    connect(&service, &TKDownloadFiles::sigFailDownloadList, this, failed);
    connect(&service, &TKDownloadFiles::sigFailDownloadFile, this, failed);
    connect(&service, &TKDownloadFiles::sigDownloadFail, this, failed);
}

QString ControllerJob::serviceFailure(const QString& what) const
{
    // The address and the service are right; the message says what to do about the certificate.
    if (service.failedOnCertificate())
        return what;
    return QStringLiteral("The firmware service at %1 could not deliver (%2). Check the address "
                          "(--service) and that the service is running.")
        .arg(service.baseAddress().toString(), what.isEmpty() ? QStringLiteral("no answer") : what);
}

void ControllerJob::start()
{
    clock.start();
    if (opts.mode == Mode::History && !opts.deviceId.isEmpty()) {
        setPhase(Phase::Fetching);
        service.requestAllInfo(opts.deviceId);
        return;
    }
    if (opts.mode == Mode::Flash && opts.fid < 0) {
        QString why;
        if (!image.load(opts.imageFile, &why)) {
            finish(QStringLiteral("The image cannot be written: %1").arg(why));
            return;
        }
        if (!findFirmwareType(quint8(image.fileType))) {
            finish(QStringLiteral("The image has firmware type %1, which this tool does not "
                                  "know; it is not a firmware image for these controllers.")
                       .arg(image.fileType));
            return;
        }
    }
    QString why;
    if (!link.openPort(portName, &why)) {
        finish(QStringLiteral("Cannot open %1: %2. Check the port name (upgrader-cli ports), "
                              "that no other program uses the port, and that you may use it "
                              "(on Linux: the dialout group).")
                   .arg(portName, why));
        return;
    }
    if (opts.recover) {
        // Nothing to ask: a controller in its bootloader answers no query.
        if (opts.fid >= 0) {
            setPhase(Phase::Fetching);
            service.files().clear();
            service.requestFirmware(uchar(opts.fid), opts.channel);
            return;
        }
        startFlashing();
        return;
    }
    setPhase(Phase::Identifying);
    identifyDeadline.start(opts.identifyTimeoutMs);
    link.scheduleDeviceQuery();
}

void ControllerJob::onVersion(quint8 fid, bool known)
{
    if (currentPhase != Phase::Identifying)
        return;
    device.fid = fid;
    device.version = link.deviceVersionText();
    if (known)
        return;
    finish(QStringLiteral("The controller on %1 reports firmware type %2, which this tool does "
                          "not know. It cannot tell which images fit this board.")
               .arg(portName)
               .arg(fid));
}

void ControllerJob::onIdentified()
{
    if (currentPhase != Phase::Identifying)
        return;
    identifyDeadline.stop();
    device.buildDate = link.buildDateText();
    device.id = link.deviceId();
    if (opts.mode == Mode::Identify) {
        link.closePort();
        finish();
        return;
    }
    if (opts.mode == Mode::History) {
        link.closePort();
        setPhase(Phase::Fetching);
        service.requestAllInfo(device.id);
        return;
    }
    if (opts.fid >= 0) {
        setPhase(Phase::Fetching);
        service.setDeviceId(device.id);
        service.files().clear();
        service.requestFirmware(uchar(opts.fid), opts.channel);
        return;
    }
    startFlashing();
}

void ControllerJob::startFlashing()
{
    if (opts.fid >= 0) {
        QString why;
        if (!image.load(opts.imageFile, &why)) {
            finish(
                QStringLiteral("The firmware the service offered cannot be written: %1").arg(why));
            return;
        }
    }
    if (opts.recover) {
        if (!findFirmwareType(quint8(image.fileType))) {
            finish(QStringLiteral("The firmware has type %1, which this tool does not know.")
                       .arg(image.fileType));
            return;
        }
        link.image() = image;
        setPhase(Phase::KeyExchange);
        link.startRecoveryWrite();
        return;
    }
    const quint8 family = findFirmwareType(link.currentFid())->family;
    const QList<quint8> fitting = familyTypes(family);
    if (!fitting.contains(quint8(image.fileType))) {
        QStringList names;
        for (quint8 code : fitting)
            names << QStringLiteral("%1 (%2)").arg(code).arg(firmwareTypeName(code));
        finish(QStringLiteral("The image is for firmware type %1 (%2), but the controller on %3 "
                              "is a %4 board, which takes: %5.")
                   .arg(image.fileType)
                   .arg(firmwareTypeName(quint8(image.fileType)), portName,
                        QCoreApplication::translate("TKPutMainWindow",
                                                    findFirmwareFamily(family)->nameKey),
                        names.join(QStringLiteral(", "))));
        return;
    }
    if (image.imageVersion < link.deviceVersion() && !opts.allowDowngrade) {
        finish(QStringLiteral("The image (%1) is older than the firmware on %2 (%3). Add "
                              "--allow-downgrade to write it anyway.")
                   .arg(image.versionText(), portName, device.version));
        return;
    }

    if (opts.skipCurrent && quint8(image.fileType) == device.fid &&
        image.imageVersion == link.deviceVersion()) {
        skipped = true;
        link.closePort();
        finish();
        return;
    }
    link.image() = image;
    setPhase(Phase::Restarting);
    link.startInitProcess();
}

void ControllerJob::afterWrite()
{
    const bool fromService = opts.fid >= 0;
    if (opts.verify && !verifyDone) {
        setPhase(Phase::Verifying);
        // Written in recovery, the controller names itself only now; the report needs that.
        check.start(portName, opts.verifyTimeoutMs, fromService && device.id.isEmpty());
        return;
    }
    if (fromService && !reportTried) {
        // Firmware from the service: report the new version there, unless the controller is
        // known not to run it.
        reportTried = true;
        if (running && !verified) {
            reportError = QStringLiteral("not reported: the controller does not run the image");
        } else if (device.id.isEmpty()) {
            reportError = QStringLiteral("the controller's identifier is unknown: it was "
                                         "written in recovery, without --verify");
        } else {
            setPhase(Phase::Reporting);
            service.setDeviceId(device.id);
            service.onUpdateComplete(&link.image().versionWord);
            return;
        }
    }
    finish(verifyError);
}

void ControllerJob::onRunning(quint8 fid, const QString& version)
{
    verifyDone = true;
    running = Running{fid, version};
    if (device.id.isEmpty())
        device.id = check.deviceId();
    link.closePort();
    verified = check.runs(image);
    if (!verified) {
        verifyError =
            QStringLiteral("The controller on %1 restarted with %2 %3, not the image's %4 %5: "
                           "the new firmware is not running. Write it again; if this repeats, "
                           "the controller may reject this image.")
                .arg(portName, firmwareTypeName(fid), version,
                     firmwareTypeName(quint8(image.fileType)), image.versionText());
    }
    afterWrite();
}

void ControllerJob::onHistory(QList<tVeHistoryRecent*> recent, QList<tVeHistoryDate*> all)
{
    for (const tVeHistoryRecent* r : recent) {
        historyRecent.append(QJsonObject{{"fid", r->fid},
                                         {"typeName", firmwareTypeName(r->fid)},
                                         {"dt", r->dt},
                                         {"version", r->version},
                                         {"path", r->path},
                                         {"description", r->description}});
    }
    for (const tVeHistoryDate* r : all) {
        historyAll.append(QJsonObject{{"fid", r->fid},
                                      {"typeName", firmwareTypeName(r->fid)},
                                      {"dt", r->dt},
                                      {"version", r->version}});
    }
    qDeleteAll(recent);
    qDeleteAll(all);
    finish();
}

void ControllerJob::onProgress(tds4 value)
{
    progressValue = value;
    if (value == 1) {
        writeClock.start();
        setPhase(Phase::Writing);
    } else {
        emit changed();
    }
}

LinkAnswer ControllerJob::ask(LinkQuestion question)
{
    ++questionsAsked[QString::fromLatin1(questionKey(question))];
    ++rounds;
    const bool goOn = rounds <= opts.retryRounds;
    if (goOn)
        return question == LinkQuestion::RestartAnswered ? LinkAnswer::No : LinkAnswer::Yes;

    switch (question) {
    case LinkQuestion::RestartAnswered:
        failureOfLastQuestion =
            QStringLiteral("The controller on %1 kept answering after it was told to restart "
                           "into the bootloader. Power-cycle it and try again.")
                .arg(portName);
        return LinkAnswer::Cancel;
    case LinkQuestion::UpdateFailed: {
        const FlightControllerLink::LineStats& line = link.lineStats();
        if (line.strayReplies > 0 || line.noiseBytes > 0) {
            // Something answered, just not for the frame in flight: the line, not silence.
            failureOfLastQuestion =
                QStringLiteral("The bootloader on %1 never acknowledged %2 correctly (%3 rounds "
                               "of retries): %4 replies were for other frames and %5 bytes of "
                               "noise came in. The controller is not updated: check the cable "
                               "and connectors (short, shielded, no hub), then flash again.")
                    .arg(portName, frameInFlight())
                    .arg(opts.retryRounds)
                    .arg(line.strayReplies)
                    .arg(line.noiseBytes);
        } else if (opts.recover && link.state() == SessionState::KeyExchange) {
            failureOfLastQuestion =
                QStringLiteral("No bootloader answered the session key on %1 (%2 rounds of "
                               "retries). If the controller's firmware is running, flash it "
                               "without --recover; otherwise power-cycle it and try again.")
                    .arg(portName)
                    .arg(opts.retryRounds);
        } else {
            failureOfLastQuestion =
                QStringLiteral("The bootloader on %1 stopped answering at %2 (%3 rounds of "
                               "retries). The controller is not updated: power-cycle it and "
                               "flash again.")
                    .arg(portName, frameInFlight())
                    .arg(opts.retryRounds);
        }
        break;
    }
    case LinkQuestion::TransferFailed:
        failureOfLastQuestion =
            QStringLiteral("The bootloader on %1 keeps refusing %2 (%3 rounds of retries). The "
                           "controller is not updated: check the line and that the image is "
                           "meant for this board, then flash again.")
                .arg(portName, frameInFlight())
                .arg(opts.retryRounds);
        break;
    }
    return LinkAnswer::No;
}

QString ControllerJob::frameInFlight() const
{
    if (link.state() != SessionState::Transferring)
        return QStringLiteral("the session key");
    const int frames = link.image().packetCount * kPacketSize / BootloaderFrame::ChunkSize;
    return QStringLiteral("block %1 (frame %2 of %3)")
        .arg(link.blockIndex())
        .arg(link.sendOffset() / BootloaderFrame::ChunkSize + 1)
        .arg(frames);
}

QString ControllerJob::retryNote() const
{
    // Resends and rounds are shown when they happen, so a struggling line never looks idle.
    QString note;
    const int resends = link.lineStats().resends;
    if (resends > 0)
        note += QStringLiteral("  %1 resent").arg(resends);
    if (rounds > 0)
        note += QStringLiteral("  round %1 of %2")
                    .arg(qMin(rounds, opts.retryRounds) + 1)
                    .arg(opts.retryRounds + 1);
    return note;
}

void ControllerJob::setPhase(Phase phase)
{
    if (!phaseStartMs.contains(phase))
        phaseStartMs[phase] = clock.elapsed();
    currentPhase = phase;
    emit changed();
}

void ControllerJob::finish(const QString& error)
{
    if (finishedOnce)
        return;
    finishedOnce = true;
    finishedAtMs = clock.isValid() ? clock.elapsed() : 0;
    identifyDeadline.stop();
    errorText = error;
    if (!error.isEmpty())
        link.closePort();
    setPhase(error.isEmpty() ? Phase::Done : Phase::Failed);
    emit finished();
}

double ControllerJob::seconds() const
{
    if (finishedAtMs >= 0)
        return finishedAtMs / 1000.0;
    return clock.isValid() ? clock.elapsed() / 1000.0 : 0.0;
}

int ControllerJob::percent() const
{
    if (progressTotal <= 1)
        return 0;
    return qBound(0, int(qint64(qMax(0, progressValue - 1)) * 100 / (progressTotal - 1)), 100);
}

double ControllerJob::bytesPerSecond() const
{
    if (!writeClock.isValid() || writeClock.elapsed() <= 0)
        return 0;
    const qint64 written = qint64(qMax(0, progressValue - 1)) * BootloaderFrame::ChunkSize;
    return written * 1000.0 / writeClock.elapsed();
}

double ControllerJob::secondsLeft() const
{
    const double rate = bytesPerSecond();
    if (rate <= 0)
        return -1;
    const qint64 left = qint64(qMax(0, progressTotal - progressValue)) * BootloaderFrame::ChunkSize;
    return left / rate;
}

QString ControllerJob::deviceSummary() const
{
    if (device.version.isEmpty())
        return QString();
    return QStringLiteral("%1 %2").arg(firmwareTypeName(device.fid), device.version);
}

QString ControllerJob::describe() const
{
    switch (currentPhase) {
    case Phase::Opening:
        return QStringLiteral("opening the port");
    case Phase::Identifying:
        return QStringLiteral("asking the controller who it is");
    case Phase::Fetching:
        return QStringLiteral("asking the firmware service");
    case Phase::Reporting:
        return QStringLiteral("reporting the new version to the firmware service");
    case Phase::Verifying:
        return QStringLiteral("written; waiting for the controller to restart with it");
    case Phase::Restarting:
        return QStringLiteral("%1: restarting into the bootloader").arg(deviceSummary()) +
               retryNote();
    case Phase::KeyExchange:
        return QStringLiteral("%1: handing over the session key")
                   .arg(opts.recover ? QStringLiteral("bootloader") : deviceSummary()) +
               retryNote();
    case Phase::Writing: {
        QString text = QStringLiteral("writing %1%  %2 KiB/s")
                           .arg(percent(), 3)
                           .arg(bytesPerSecond() / 1024.0, 0, 'f', 1);
        const double left = secondsLeft();
        if (left >= 0)
            text += QStringLiteral("  %1 s left").arg(left, 0, 'f', 0);
        return text + retryNote();
    }
    case Phase::Done:
        if (opts.mode == Mode::Identify)
            return QStringLiteral("%1, built %2, id %3")
                .arg(deviceSummary(), device.buildDate, device.id);
        if (opts.mode == Mode::History)
            return QStringLiteral("%1 recent upgrades, %2 in the full history")
                .arg(historyRecent.size())
                .arg(historyAll.size());
        if (skipped)
            return QStringLiteral("%1 already runs the image; not written").arg(deviceSummary());
        if (opts.recover)
            return QStringLiteral("recovered: wrote %1 %2 in %3 s%4")
                .arg(firmwareTypeName(quint8(image.fileType)), image.versionText())
                .arg(seconds(), 0, 'f', 1)
                .arg(QLatin1String(verified ? ", now running it; you may unplug it"
                                            : "; you may unplug it"));
        return QStringLiteral("updated %1 -> %2 in %3 s%4")
            .arg(deviceSummary(),
                 (image.fileType == device.fid
                      ? QString()
                      : firmwareTypeName(quint8(image.fileType)) + QLatin1Char(' ')) +
                     image.versionText())
            .arg(seconds(), 0, 'f', 1)
            .arg(QLatin1String(verified ? ", now running it; you may unplug it"
                                        : "; you may unplug it"));
    case Phase::Failed:
        return QStringLiteral("failed: %1").arg(errorText);
    }
    return QString();
}

QJsonObject ControllerJob::result() const
{
    QJsonObject out{{"port", portName}, {"ok", succeeded()}};
    if (!errorText.isEmpty())
        out["error"] = errorText;
    if (!device.version.isEmpty()) {
        out["device"] = QJsonObject{{"type", device.fid},
                                    {"typeName", firmwareTypeName(device.fid)},
                                    {"version", device.version},
                                    {"buildDate", device.buildDate},
                                    {"id", device.id}};
    }
    if (opts.mode == Mode::History)
        out["history"] = QJsonObject{{"recent", historyRecent}, {"all", historyAll}};
    if (opts.mode == Mode::Flash && opts.recover)
        out["recovered"] = true;
    if (skipped)
        out["skipped"] = true;
    if (opts.mode == Mode::Flash && opts.verify)
        out["verified"] = verified;
    if (running) {
        out["running"] = QJsonObject{{"type", running->fid},
                                     {"typeName", firmwareTypeName(running->fid)},
                                     {"version", running->version}};
    }
    if (opts.mode == Mode::Flash && opts.fid >= 0 && reportTried) {
        out["reported"] = reported;
        if (!reported)
            out["reportError"] = reportError;
    }
    if (opts.mode == Mode::Flash && image.fileType != 0) {
        out["image"] = QJsonObject{{"type", image.fileType},
                                   {"version", image.versionText()},
                                   {"bytes", image.imageSize},
                                   {"frames", image.packetCount * 2}};
        QJsonObject asked;
        for (auto it = questionsAsked.cbegin(); it != questionsAsked.cend(); ++it)
            asked[it.key()] = it.value();
        out["questions"] = asked;
    }
    // A port that ended early keeps its own time, not that of the slowest of several.
    out["seconds"] = seconds();

    // How long each phase took: identifying, the quiet restart, the key exchange, the data.
    static const QList<QPair<Phase, const char*>> names = {
        {Phase::Identifying, "identifyMs"},
        {Phase::Restarting, "restartMs"},
        {Phase::KeyExchange, "keyExchangeMs"},
        {Phase::Writing, "dataMs"},
    };
    QJsonObject timings;
    for (const auto& [phase, name] : names) {
        if (!phaseStartMs.contains(phase))
            continue;
        auto next = phaseStartMs.upperBound(phase);
        if (next != phaseStartMs.end())
            timings[name] = next.value() - phaseStartMs.value(phase);
    }
    out["timings"] = timings;
    return out;
}
