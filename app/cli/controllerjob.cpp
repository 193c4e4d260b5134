/*
 * Runs one job against one controller port: identify it, fetch its upgrade history from the
 * firmware service, or write firmware to it. It also builds the text and JSON that report how the
 * job went. start() opens the port or goes straight to the service. Link signals then carry the
 * job through identification, and UpgradeFlow signals carry it through fetching, writing, the
 * restart check and reporting. Each step calls setPhase(), which records when a phase was first
 * entered and emits changed() so the display can redraw. Every end path goes through finish(),
 * which acts only once, and an empty error text means success.
 */
#include "controllerjob.h"

#include "firmwaretypename.h"
#include "firmwaretypes.h"
#include "networkport.h"
#include "serviceaddress.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSerialPortInfo>
#include <algorithm>

namespace {

// Maps a link question to the key under which ask() counts it in questionsAsked. These keys become
// the member names of the "questions" object in result().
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
    // Reached only by a value outside the three cases; it then counts under the empty key.
    return "";
}

} // namespace

// Wires the link, the upgrade flow and the firmware service to this job, and copies the options
// into each of them. Nothing is sent here; start() begins the work.
ControllerJob::ControllerJob(const QString& port, const Options& options, QObject* parent) :
    QObject(parent), portName(port), opts(options)
{
    link.setTiming(opts.timing);
    // The link calls ask() on this job when it needs a decision about retrying, so retries are
    // judged by retryBudget and opts.retryRounds.
    link.setAnswerer(this);
    link.setTrace(opts.trace);
    // Single-shot, so a missing answer fails the job once; onIdentified() and finish() stop it.
    identifyDeadline.setSingleShot(true);
    UpgradeFlow::Settings settings;
    // The budget is built from the retry rounds before the flow settings are set; ask() and
    // retryNote() read it for the rest of the write.
    retryBudget = UpgradePolicy::RetryBudget(opts.retryRounds);
    settings.recover = opts.recover;
    settings.checkRestart = opts.verify;
    settings.restartCheckMs = opts.verifyTimeoutMs;
    settings.skipCurrent = opts.skipCurrent;
    flow.setSettings(settings);
    flow.setAnswerer(this);
    flow.setTrustedKeys(opts.trustedKeys);

    // Fires only if identification did not finish within opts.identifyTimeoutMs. The delay is
    // shown in seconds, so 2500 ms prints as 2.5 s.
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
        // The link may also ask after a write, when the restart is being checked; only a missing
        // identifier during identification ends the job.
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
        // While the flow checks the restart, a lost port is expected, so it does not fail the job.
        // The flow's own outcome says whether the controller came back.
        if (flow.phase() == UpgradeFlow::Phase::Checking)
            return; // a controller on USB leaves the bus while it restarts
        finish(lostText(why));
    });
    // A progress total means the link has begun a session. The phase moves to KeyExchange, and
    // onProgress() later moves it to Writing.
    connect(&link, &FlightControllerLink::progressTotalChanged, this, [this](int total) {
        progressTotal = total;
        setPhase(Phase::KeyExchange);
    });
    connect(&link, &FlightControllerLink::sigUpRealProcessNum, this, &ControllerJob::onProgress);
    // A resent frame changes only the resend count shown by retryNote(), so a redraw is enough.
    connect(&link, &FlightControllerLink::frameResent, this, &ControllerJob::changed);

    // Starts the write only for an image fetched from the service. A local file is started by
    // getImage() when offerLocalFile() returns true.
    connect(&flow, &UpgradeFlow::imageAdopted, this, [this] {
        if (currentPhase == Phase::Fetching)
            startWrite();
    });
    // The refused signature is kept so that result() reports the verdict of the refused image
    // rather than flow.signature().
    connect(&flow, &UpgradeFlow::imageRefused, this, [this](const UpgradeFlow::Refusal& refusal) {
        refusedSignature = refusal.signature;
        finish(refusalText(refusal));
    });
    // In recovery no restart into the bootloader is needed, so the display goes straight to the
    // key exchange.
    connect(&flow, &UpgradeFlow::writeStarted, this,
            [this] { setPhase(opts.recover ? Phase::KeyExchange : Phase::Restarting); });
    connect(&flow, &UpgradeFlow::writeEnded, this, [this] {
        if (opts.verify)
            setPhase(Phase::Verifying);
    });
    connect(&flow, &UpgradeFlow::restartChecked, this,
            [this](UpgradePolicy::RestartVerdict, UpgradePolicy::ReportDecision decision) {
                if (decision == UpgradePolicy::ReportDecision::Report)
                    setPhase(Phase::Reporting);
            });
    connect(&flow, &UpgradeFlow::finished, this, &ControllerJob::onFlowFinished);

    if (!opts.serviceUrl.isEmpty())
        service.setBaseUrl(opts.serviceUrl);
    // Scales every service timeout by the same factor but keeps each at least 1 ms. For example,
    // 0.5 turns a 30000 ms timeout into 15000 ms, and 0.00001 turns it into 0 and then 1.
    if (opts.serviceTimeScale != 1.0) {
        auto scale = [this](int ms) { return qMax(1, int(ms * opts.serviceTimeScale)); };
        service.setTimeouts(scale(TKDownloadFiles::kRequestTimeoutMs),
                            scale(TKDownloadFiles::kStallTimeoutMs),
                            scale(TKDownloadFiles::kFileDeadlineMs));
    }
    // History requests end in onHistory() or in the server-error handler below, and download
    // failures end in serviceFailure().
    connect(&service, &TKDownloadFiles::sigSendHis, this, &ControllerJob::onHistory);
    connect(&service, &TKDownloadFiles::sigServerError, this, [this] {
        finish(QStringLiteral("The firmware service at %1 did not give the history: %2")
                   .arg(shownAddress(service.baseAddress()), service.errorString()));
    });
    // Download failures; the report's have their own signal and end in the flow's outcome.
    auto failed = [this] { finish(serviceFailure(service.errorString())); };
    connect(&service, &TKDownloadFiles::sigFailDownloadList, this, failed);
    connect(&service, &TKDownloadFiles::sigFailDownloadFile, this, failed);
    connect(&service, &TKDownloadFiles::sigDownloadFail, this, failed);
}

// Builds the error text for a failed download from the kind of failure the service recorded. The
// address is shown through shownAddress(). An empty cause is shown as "no answer".
QString ControllerJob::serviceFailure(const QString& what) const
{
    using Kind = TKDownloadFiles::FailureKind;
    const QString address = shownAddress(service.baseAddress());
    const QString cause = what.isEmpty() ? QStringLiteral("no answer") : what;
    switch (service.failureKind()) {
    // A certificate failure's message is returned unchanged, without the address prefix.
    case Kind::Certificate:
        // The address and the service are right; the message says what to do about it.
        return what;
    case Kind::Connection:
        return QStringLiteral("The firmware service at %1 could not be reached (%2). Check the "
                              "address (--service) and that the service is running.")
            .arg(address, cause);
    case Kind::Proxy:
        return QStringLiteral("The firmware service at %1 could not be reached: %2")
            .arg(address, cause);
    case Kind::Address:
        return QStringLiteral("The firmware service at %1 could not deliver (%2). Check the "
                              "address (--service).")
            .arg(address, cause);
    // Reply and None fall through to the generic text after the switch.
    case Kind::Reply:
    case Kind::None:
        break;
    }
    // The service answered, wrongly: the cause says what is wrong and what to do.
    return QStringLiteral("The firmware service at %1 could not deliver: %2").arg(address, cause);
}

// Builds the text for a lost port. A network port points at the network and its server, and a
// local one at the cable. If the last outcome left the controller in its bootloader, the advice is
// the recovery command instead of a plain re-flash.
QString ControllerJob::lostText(const QString& why) const
{
    return QStringLiteral("Lost the connection to the controller on %1 (%2). Check the %3 "
                          "and power; %4")
        .arg(portName, why,
             isNetworkPortName(portName) ? QStringLiteral("network, the server there")
                                         : QStringLiteral("cable"),
             leftInBootloader() ? recoverStep()
                                : QStringLiteral("if it was being written, flash it again."));
}

// False until the flow has finished at least once, because outcome is empty before
// onFlowFinished() sets it.
bool ControllerJob::leftInBootloader() const
{
    return outcome && outcome->leftInBootloader;
}

// Builds the exact command that writes the same image again in recovery mode. Firmware from the
// service is named by its type and channel, and a local file by its path.
QString ControllerJob::recoverStep() const
{
    // The command that writes it as it waits now, with the image this run wrote.
    QString command = QStringLiteral("upgrader-cli flash --recover --port %1").arg(portName);
    // A non-negative fid means the image came from the service; otherwise opts.imagePath names the
    // local file.
    if (opts.fid >= 0)
        command += QStringLiteral(" --fid %1 --channel %2").arg(opts.fid).arg(opts.channel);
    else
        command += QStringLiteral(" --image %1").arg(opts.imagePath);
    return QStringLiteral("the controller waits in its bootloader and answers no query until an "
                          "image is written whole, so a plain flash cannot reach it: write it "
                          "with %1")
        .arg(command);
}

namespace {

// Formats a type code with its name, for example "7 (name)", so messages show both the number and
// the name.
QString typeText(int code)
{
    return QStringLiteral("%1 (%2)").arg(code).arg(firmwareTypeName(quint8(code)));
}

} // namespace

// Turns a failed image check into the clause after "cannot be written:". For TrailingBytes with
// 1000 announced and 1200 present, it reports 200 bytes left out. Other faults use the check's own
// detail text.
QString imageFaultText(const UpgradePolicy::ImageCheck& check)
{
    using UpgradePolicy::ImageFault;
    switch (check.fault) {
    case ImageFault::TrailingBytes:
        return QStringLiteral("its header announces %1 bytes of firmware, but %2 bytes follow "
                              "it; the file is damaged or not a firmware image, and writing it "
                              "would leave out %3 bytes")
            .arg(check.announced)
            .arg(check.present)
            .arg(check.present - check.announced);
    case ImageFault::NoData:
        return QStringLiteral("its header announces no firmware at all (a data size of 0); it "
                              "is not a firmware image");
    default:
        return check.detail;
    }
}

// Gives the refusal text for each signature verdict. Most verdicts end with the shared "nothing
// was sent" sentence that lists the trusted key ids.
QString ControllerJob::signatureRefusalText(const UpgradeFlow::Refusal& r,
                                           const QString& what) const
{
    using FirmwareSignature::Verdict;
    const QString nothing = QStringLiteral("; nothing was sent to the controller. Only images "
                                           "signed by a trusted key are written here (keys %1).")
                                .arg(FirmwareSignature::keyIds(opts.trustedKeys));
    switch (r.signature.verdict) {
    case Verdict::Missing:
        return QStringLiteral("%1 is not signed: no signature at %2").arg(what, r.signatureLocation) +
               nothing;
    case Verdict::Malformed:
        return QStringLiteral("%1 has no usable signature: %2 is not a minisign signature (%3)")
                   .arg(what, r.signatureLocation, r.signature.detail) +
               nothing;
    case Verdict::UntrustedKey:
        return QStringLiteral("%1 is signed by key %2, which is not a trusted key")
                   .arg(what, r.signature.keyId) +
               nothing;
    case Verdict::BadSignature:
        return QStringLiteral("%1 does not match its signature by key %2: the image was changed "
                              "after it was signed, or the signature is another image's")
                   .arg(what, r.signature.keyId) +
               nothing;
    // The subject is lowercased here because it stands inside the sentence rather than opening it.
    case Verdict::BadComment:
        return QStringLiteral("The trusted comment of the signature of %1 by key %2 was changed "
                              "after it was signed")
                   .arg(what.toLower(), r.signature.keyId) +
               nothing;
    // Unusable keys get their own ending, without the key list, since no key could be used for the
    // check.
    case Verdict::KeysUnusable:
        return QStringLiteral("%1 cannot be checked: the firmware signing keys cannot be used "
                              "(%2); nothing was sent to the controller.")
            .arg(what, r.signature.detail);
    // Good and Unchecked are not refusals, so an empty string is returned.
    case Verdict::Good:
    case Verdict::Unchecked:
        break;
    }
    return QString();
}

// Adds the key and trusted comment to the version text only when the adopted image's signature
// checked as good; otherwise it adds nothing.
QString ControllerJob::signedText() const
{
    const FirmwareSignature::Check& signature = flow.signature();
    if (signature.verdict != FirmwareSignature::Verdict::Good)
        return QString();
    return QStringLiteral(", signed by key %1 (\"%2\")")
        .arg(signature.keyId, signature.trustedComment);
}

// Picks one cause for a refused image, in a fixed order. A fault in the file comes first. A bad
// signature comes next, but only when the fit itself is not a refusal. The fit comes last. For
// example, an image from an unknown board with no signature is reported as the board mismatch.
QString ControllerJob::refusalText(const UpgradeFlow::Refusal& r) const
{
    const QString what = r.source == ImageSource::Service
                             ? QStringLiteral("The firmware the service offered")
                             : QStringLiteral("The image");
    if (r.fault != UpgradePolicy::ImageFault::None)
        return QStringLiteral("%1 cannot be written: %2").arg(what, imageFaultText(r.check));
    if (!UpgradePolicy::isRefused(r.fit) && !r.signature.ok())
        return signatureRefusalText(r, what);
    switch (r.fit) {
    case UpgradePolicy::Fit::UnknownType:
        return QStringLiteral("%1 has firmware type %2, which this tool does not know; it is not "
                              "a firmware image for these controllers.")
            .arg(what)
            .arg(r.imageType);
    case UpgradePolicy::Fit::NotRequested:
        return QStringLiteral("%1 is firmware type %2, but type %3 was asked for; nothing was "
                              "written. The service's catalogue is wrong for this type: tell "
                              "its keepers.")
            .arg(what, typeText(r.imageType), typeText(r.requestedType));
    case UpgradePolicy::Fit::NotIdentified:
        return QStringLiteral("The controller on %1 has not said what it is; nothing was written. "
                              "Check that it answers (upgrader-cli info), or write it with "
                              "--recover if it waits in its bootloader.")
            .arg(portName);
    // Lists every known type in the controller's family, sorted by code, so the user sees which
    // images this board takes. If the controller's type is not in the table, the list is empty.
    case UpgradePolicy::Fit::OtherBoard: {
        const FirmwareTypeInfo* own = findFirmwareType(r.controllerType);
        QList<quint8> takes;
        for (const FirmwareTypeInfo& info : firmwareTypes()) {
            if (own && info.family == own->family)
                takes << info.code;
        }
        std::sort(takes.begin(), takes.end());
        QStringList names;
        for (quint8 code : takes)
            names << typeText(code);
        return QStringLiteral("%1 is for firmware type %2, but the controller on %3 runs %4, "
                              "whose board takes: %5.")
            .arg(what, typeText(r.imageType), portName, typeText(r.controllerType),
                 names.join(QStringLiteral(", ")));
    }
    // Any other fit, including one that is not a refusal, gets the bare text.
    default:
        return QStringLiteral("%1 cannot be written.").arg(what);
    }
}

// Decides whether a planned write may go ahead, checking downgrade, change of type and unknown
// controller in that order. The first one the options do not allow stores its text in
// confirmRefusal and returns false. onFlowFinished() shows that text when the result is Cancelled.
bool ControllerJob::confirmUpgrade(const UpgradePolicy::Confirmation& c)
{
    if (c.downgrade && !opts.allowDowngrade) {
        confirmRefusal = QStringLiteral("The image (%1) is older than the firmware on %2 (%3). "
                                        "Add --allow-downgrade to write it anyway.")
                             .arg(flow.image().versionText(), portName, device.version);
        return false;
    }
    if (c.changeOfType && !opts.changeType) {
        confirmRefusal =
            QStringLiteral("The image is firmware type %1, but the controller on %2 runs %3: "
                           "writing it changes the controller's airframe. Add --change-type "
                           "if that is what you want.")
                .arg(typeText(c.toType), portName, typeText(c.fromType));
        return false;
    }
    if (c.unknownController && !opts.changeType) {
        confirmRefusal =
            QStringLiteral("The controller on %1 does not say what it runs (it waits in its "
                           "bootloader); this would make it firmware type %2. Add --change-type "
                           "if that is the controller's airframe.")
                .arg(portName, typeText(c.toType));
        return false;
    }
    return true;
}

// Begins the job and starts the clock that seconds() and the phase timings use. History with a
// given device id needs no port. A local image is checked before the port is opened, so a bad file
// fails without touching the controller.
void ControllerJob::start()
{
    clock.start();
    if (opts.mode == Mode::History && !opts.deviceId.isEmpty()) {
        setPhase(Phase::Fetching);
        service.requestAllInfo(opts.deviceId);
        return;
    }
    if (opts.mode == Mode::Flash && opts.fid < 0) {
        // A file that can never be written fails before the port is touched.
        const UpgradePolicy::ImageCheck checked = UpgradePolicy::checkImage(opts.imageFile);
        UpgradeFlow::Refusal refusal;
        refusal.source = ImageSource::LocalFile;
        refusal.check = checked;
        refusal.fault = checked.fault;
        if (!checked.ok()) {
            finish(refusalText(refusal));
            return;
        }
        image = checked.image;
        // Only the header fields are kept here, such as the type and version used in messages and
        // in result(). The flow holds the bytes that are written.
        image.imageData.clear(); // what is written is the flow's copy; this one names the image
        refusal.imageType = quint8(image.fileType);
        // The fit is judged with no controller known, so only UnknownType can be decided at this
        // point; board matching waits until the controller has answered.
        refusal.fit = UpgradePolicy::fit(refusal.imageType, -1, ControllerIdentity(), 0, true);
        if (refusal.fit == UpgradePolicy::Fit::UnknownType) {
            finish(refusalText(refusal));
            return;
        }
    }
    QString why;
    // The three failure texts are tried in order: a port held by another program, a network port,
    // and then a local serial port.
    if (!link.openPort(portName, &why)) {
        if (!link.portInUseBy().isEmpty()) {
            finish(QStringLiteral("Cannot open %1: %2. One program talks to a controller at a "
                                  "time: let it finish or close it, then try again.")
                       .arg(portName, why));
            return;
        }
        if (isNetworkPortName(portName)) {
            finish(QStringLiteral("Cannot open %1: %2. Check the address, and that ser2net (or "
                                  "another RFC 2217 or TCP serial server) runs there and serves "
                                  "the port.")
                       .arg(portName, why));
            return;
        }
        finish(QStringLiteral("Cannot open %1: %2. Check the port name (upgrader-cli ports), "
                              "that no other program uses the port, and that you may use it "
                              "(on Linux: the dialout group).")
                   .arg(portName, why));
        return;
    }
    // Recovery skips identification and goes straight to the image.
    if (opts.recover) {
        // Nothing to ask: a controller in its bootloader answers no query.
        getImage();
        return;
    }
    setPhase(Phase::Identifying);
    // The deadline runs from here until onIdentified() or finish() stops it.
    identifyDeadline.start(opts.identifyTimeoutMs);
    link.scheduleDeviceQuery();
}

// Records the reported type and version during identification. Outside that phase the reply is
// ignored, for example when the restart check asks again after a write. An unknown type ends the
// job, because no image could be matched to the board.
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

// Identification is complete only once the identifier arrives. Identify mode ends here. History
// mode closes the port first and then uses the identifier to query the service. Every other mode
// goes on to getImage().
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
    getImage();
}

// Firmware from the service is fetched asynchronously, and its adoption calls startWrite() through
// imageAdopted. A local file is offered directly; if the flow does not accept it, nothing starts
// here.
void ControllerJob::getImage()
{
    if (opts.fid >= 0) {
        setPhase(Phase::Fetching);
        flow.fetchFirmware(quint8(opts.fid), opts.channel);
        return;
    }
    if (flow.offerLocalFile(opts.imageFile, opts.imagePath))
        startWrite();
}

// Empties this job's copy before the flow makes its own, then takes the flow's copy back for
// messages and result().
void ControllerJob::startWrite()
{
    // The flow makes the copy that is written; the one from the file's first check goes first,
    // so that a 2 MiB image is held twice at the most.
    image = FirmwareImage();
    flow.start();
    image = flow.image();
}

// Stores the outcome and the written image, then turns the result into success or an error text.
// If identification was skipped, as in recovery, the identifier comes from the flow. Done and
// NotChecked both count as success.
void ControllerJob::onFlowFinished(const UpgradeFlow::Outcome& o)
{
    outcome = o;
    image = flow.image();
    if (device.id.isEmpty())
        device.id = flow.controller().id;
    using Result = UpgradeFlow::Result;
    switch (o.result) {
    case Result::Done:
    case Result::NotChecked:
        finish();
        return;
    case Result::Skipped:
        skipped = true;
        finish();
        return;
    // imageRefused has already called finish() with the reason, and a second finish() would be
    // ignored anyway.
    case Result::Refused:
        return; // said with the refusal
    case Result::Cancelled:
        finish(confirmRefusal.isEmpty()
                   ? QStringLiteral("The upgrade on %1 was not started.").arg(portName)
                   : confirmRefusal);
        return;
    // ask() stores its cause in failureOfLastQuestion when it stops the retries. Otherwise a
    // generic text is used. Either way the text ends with how to get the controller back.
    case Result::WriteStopped: {
        const QString cause = failureOfLastQuestion.isEmpty()
                                  ? QStringLiteral("The upgrade on %1 was stopped.").arg(portName)
                                  : failureOfLastQuestion;
        finish(cause + QLatin1Char(' ') +
               (o.leftInBootloader ? QStringLiteral("Then ") + recoverStep()
                                   : QStringLiteral("Then power-cycle it and flash again.")));
        return;
    }
    case Result::PortLost:
        finish(lostText(link.lostReason().isEmpty() ? QStringLiteral("the port went away")
                                                    : link.lostReason()));
        return;
    case Result::NotRunning:
        finish(QStringLiteral("The controller on %1 restarted with %2 %3, not the image's %4 %5: "
                              "the new firmware is not running. Write it again; if this repeats, "
                              "the controller may reject this image.")
                   .arg(portName, firmwareTypeName(o.runningType), o.runningVersion,
                        firmwareTypeName(quint8(image.fileType)), image.versionText()));
        return;
    case Result::NotConfirmed:
        // After the restart, a controller with another identifier answered, so the written one is
        // not confirmed. An empty answered identifier is shown as "none".
        if (o.verdict == UpgradePolicy::RestartVerdict::OtherController) {
            finish(QStringLiteral("The image was written to the controller on %1, but the "
                                  "controller that answered after the restart is another one "
                                  "(identifier %2, not %3): the one written is not seen running "
                                  "its new firmware. Check it before use (upgrader-cli info).")
                       .arg(portName,
                            o.answeredId.isEmpty() ? QStringLiteral("none") : o.answeredId,
                            flow.controller().id));
            return;
        }
        finish(QStringLiteral("The image was written to the controller on %1, but it did not come "
                              "back with its new firmware within %2 s (%3). Check it before use: "
                              "power-cycle it and run upgrader-cli info; if it stays silent, "
                              "write it again with --recover.")
                   .arg(portName)
                   .arg(opts.verifyTimeoutMs / 1000.0)
                   .arg(o.checkProblem));
        return;
    // None falls through to the finish() below, which reports success.
    case Result::None:
        break;
    }
    finish();
}

// Whether the new version reached the service, and why not.
QString ControllerJob::reportText() const
{
    if (!outcome || !outcome->written)
        return QString();
    using UpgradePolicy::ReportDecision;
    // Returns empty when there is nothing to add: no outcome, nothing written, or the report was
    // sent.
    switch (outcome->report) {
    case UpgradeFlow::Report::Sent:
        return QString();
    case UpgradeFlow::Report::Declined:
        return QStringLiteral("not reported: a file from this computer");
    case UpgradeFlow::Report::Failed: {
        // An error text from the report request wins over the judgement of the reply.
        if (!outcome->reportError.isEmpty())
            return outcome->reportError;
        const UpgradePolicy::ReportJudgement& j = outcome->judgement;
        switch (j.reply) {
        case UpgradePolicy::ReportReply::HttpStatus:
            // A 3xx status means the report was redirected and not followed. For example, 302
            // gives the redirect text, while 500 gives the plain status text.
            if (j.httpStatus >= 300 && j.httpStatus < 400)
                return QStringLiteral("the service redirected the report (HTTP %1); only 307 "
                                      "and 308 keep a report's method and body, so it was not "
                                      "sent on: give the final address with --service")
                    .arg(j.httpStatus);
            return QStringLiteral("the service answered HTTP %1").arg(j.httpStatus);
        case UpgradePolicy::ReportReply::NotJson:
            return QStringLiteral("the service answered HTTP %1 without a JSON body")
                .arg(j.httpStatus);
        case UpgradePolicy::ReportReply::StatusMember:
            // A negative status member means the answer had none.
            return j.statusMember < 0
                       ? QStringLiteral("the service's answer has no status member")
                       : QStringLiteral("the service answered with status %1").arg(j.statusMember);
        case UpgradePolicy::ReportReply::Accepted:
            break;
        }
        return QString();
    }
    // NotTried falls to the decision below, which says why no report was made.
    case UpgradeFlow::Report::NotTried:
        break;
    }
    switch (outcome->reportDecision) {
    case ReportDecision::NotRunning:
        return QStringLiteral("not reported: the controller does not run the image");
    case ReportDecision::NotChecked:
        return opts.verify ? QStringLiteral("not reported: the controller was not seen running "
                                            "the image")
                           : QStringLiteral("not reported: the restart was not checked "
                                            "(--no-verify)");
    case ReportDecision::NoIdentifier:
        return QStringLiteral("not reported: the controller never gave its identifier");
    default:
        return QString();
    }
}

// Converts both history lists to JSON arrays for result(), with the type name added to each
// record. The records are then deleted here, so they must not be used after this call. Receiving
// the history finishes the job with success.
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

// The link counts frames from 1, and the first frame starts the write clock and the Writing phase.
// Later values only trigger a redraw, and percent(), bytesPerSecond() and secondsLeft() compute
// their figures from progressValue.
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

// Answers the link's retry questions. While retryBudget allows more, the answer keeps the write
// going, which is No for RestartAnswered and Yes for the others. Once the budget is spent, the
// cause is stored in failureOfLastQuestion for onFlowFinished(), and the answer is Cancel or No.
LinkAnswer ControllerJob::ask(LinkQuestion question)
{
    ++questionsAsked[QString::fromLatin1(questionKey(question))];
    // The total number of frames in the image, which the budget and the messages use.
    const int frames = link.image().packetCount * kPacketSize / BootloaderFrame::ChunkSize;
    if (retryBudget.goOn(link.progressCount(), frames))
        return question == LinkQuestion::RestartAnswered ? LinkAnswer::No : LinkAnswer::Yes;

    // How far the retries went: at one frame, or over the whole write.
    const QString spent =
        retryBudget.overallSpent()
            ? QStringLiteral("%1 rounds of retries over the write of %2 frames, more than one "
                             "in 32")
                  .arg(retryBudget.questions() - 1)
                  .arg(frames)
            : QStringLiteral("%1 rounds of retries at it").arg(opts.retryRounds);
    switch (question) {
    case LinkQuestion::RestartAnswered:
        failureOfLastQuestion =
            QStringLiteral("The controller on %1 kept answering after it was told to restart "
                           "into the bootloader. Power-cycle it and try again.")
                .arg(portName);
        return LinkAnswer::Cancel;
    case LinkQuestion::UpdateFailed: {
        const FlightControllerLink::LineStats& line = link.lineStats();
        // Stray replies or noise mean something did answer, so the text points at the line. Only
        // when there were neither does it fall to a recovery key exchange with no answer, or to a
        // plain stop.
        if (line.strayReplies > 0 || line.noiseBytes > 0) {
            // Something answered, just not for the frame in flight: the line, not silence.
            failureOfLastQuestion =
                QStringLiteral("The bootloader on %1 never acknowledged %2 correctly (%3): %4 "
                               "replies were for other frames and %5 bytes of noise came in. "
                               "The controller is not updated: check the cable and connectors "
                               "(short, shielded, no hub).")
                    .arg(portName, frameInFlight(), spent)
                    .arg(line.strayReplies)
                    .arg(line.noiseBytes);
        } else if (opts.recover && link.state() == SessionState::KeyExchange) {
            failureOfLastQuestion =
                QStringLiteral("No bootloader answered the session key on %1 (%2). If the "
                               "controller's firmware is running, flash it without --recover.")
                    .arg(portName, spent);
        } else {
            failureOfLastQuestion =
                QStringLiteral("The bootloader on %1 stopped answering at %2 (%3). The "
                               "controller is not updated.")
                    .arg(portName, frameInFlight(), spent);
        }
        break;
    }
    case LinkQuestion::TransferFailed:
        failureOfLastQuestion =
            QStringLiteral("The bootloader on %1 keeps refusing %2 (%3). The controller is not "
                           "updated: check the line and that the image is meant for this "
                           "board.")
                .arg(portName, frameInFlight(), spent);
        break;
    }
    return LinkAnswer::No;
}

// Names what was being sent when the retries ran out. Outside the transfer it is the session key.
// During the transfer it is the block and a frame number counted from 1, so an offset of 0 is
// frame 1.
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

// Builds the suffix with the resend count and the round of retries for the frame in flight. The
// round is shown only while the budget's last question is still at the current progress count.
QString ControllerJob::retryNote() const
{
    // Resends and rounds are shown when they happen, so a struggling line never looks idle.
    QString note;
    const int resends = link.lineStats().resends;
    if (resends > 0)
        note += QStringLiteral("  %1 resent").arg(resends);
    // The rounds of the frame in flight; they start again once it is taken.
    if (retryBudget.roundsHere() > 0 && retryBudget.placeOfLast() == link.progressCount())
        note += QStringLiteral("  round %1 of %2")
                    .arg(qMin(retryBudget.roundsHere(), opts.retryRounds) + 1)
                    .arg(opts.retryRounds + 1);
    return note;
}

void ControllerJob::setPhase(Phase phase)
{
    // Only the first entry into a phase is timed, so a phase entered again keeps its first start.
    if (!phaseStartMs.contains(phase))
        phaseStartMs[phase] = clock.elapsed();
    currentPhase = phase;
    emit changed();
}

// Ends the job once; later calls do nothing, so the first cause reported is the one kept. The port
// is closed here only on error; success paths close it themselves where they need to. The final
// phase is set before finished is emitted, so listeners see Done or Failed.
void ControllerJob::finish(const QString& error)
{
    if (finishedOnce)
        return;
    finishedOnce = true;
    // Freezes the elapsed time so that seconds() stops counting. If start() never ran, the time is
    // 0.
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
    // While finishedAtMs is negative, the job is still running and the live clock is used.
    if (finishedAtMs >= 0)
        return finishedAtMs / 1000.0;
    return clock.isValid() ? clock.elapsed() / 1000.0 : 0.0;
}

// Frame 1 marks the start, so progress runs from value 1 to total. With a total of 101, value 51
// gives 50 * 100 / 100 = 50%. A total of 0 or 1 gives 0.
int ControllerJob::percent() const
{
    if (progressTotal <= 1)
        return 0;
    return qBound(0, int(qint64(qMax(0, progressValue - 1)) * 100 / (progressTotal - 1)), 100);
}

// Counts frames after the first at ChunkSize bytes each, divided by the time since the first
// frame. It is 0 before the write clock starts or before a millisecond has passed.
double ControllerJob::bytesPerSecond() const
{
    if (!writeClock.isValid() || writeClock.elapsed() <= 0)
        return 0;
    const qint64 written = qint64(qMax(0, progressValue - 1)) * BootloaderFrame::ChunkSize;
    return written * 1000.0 / writeClock.elapsed();
}

// Assumes the rest of the frames go at the current rate; -1 means no rate is known yet, and
// describe() then leaves the estimate out.
double ControllerJob::secondsLeft() const
{
    const double rate = bytesPerSecond();
    if (rate <= 0)
        return -1;
    const qint64 left = qint64(qMax(0, progressTotal - progressValue)) * BootloaderFrame::ChunkSize;
    return left / rate;
}

// Empty until the controller has reported a version, which is the case in recovery.
QString ControllerJob::deviceSummary() const
{
    if (device.version.isEmpty())
        return QString();
    return QStringLiteral("%1 %2").arg(firmwareTypeName(device.fid), device.version);
}

// Gives a one-line status for the current phase. The transfer phases add retryNote(), so a slow
// line still shows activity.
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
        // In Done, a skip takes precedence; otherwise the line names the written image.
        if (skipped)
            return QStringLiteral("%1 already runs the image; not written").arg(deviceSummary());
        {
            // Verified only if the restart check found the image running.
            const bool verified =
                outcome && outcome->verdict == UpgradePolicy::RestartVerdict::Running;
            const QString tail =
                verified ? QStringLiteral(", now running it; you may unplug it")
                         : QStringLiteral("; not checked after its restart (--no-verify), so not "
                                          "reported");
            const QString report = reportText();
            const bool reportFailed = outcome && outcome->report == UpgradeFlow::Report::Failed;
            // The report note is added only after a verified restart, because an unverified write
            // is never reported and the tail already says so.
            const QString reportTail =
                report.isEmpty() || !verified
                    ? QString()
                    : (reportFailed ? QStringLiteral("; report failed: ") : QStringLiteral("; ")) +
                          report;
            if (opts.recover)
                return QStringLiteral("recovered: wrote %1 %2 in %3 s%4%5")
                    .arg(firmwareTypeName(quint8(image.fileType)),
                         image.versionText() + signedText())
                    .arg(seconds(), 0, 'f', 1)
                    .arg(tail, reportTail);
            // The image's type name is shown only when it differs from the controller's type
            // before the write.
            return QStringLiteral("updated %1 -> %2 in %3 s%4%5")
                .arg(deviceSummary(),
                     (image.fileType == device.fid
                          ? QString()
                          : firmwareTypeName(quint8(image.fileType)) + QLatin1Char(' ')) +
                         image.versionText() + signedText())
                .arg(seconds(), 0, 'f', 1)
                .arg(tail, reportTail);
        }
    case Phase::Failed:
        return QStringLiteral("failed: %1").arg(errorText);
    }
    return QString();
}

// Builds the machine-readable result. Each member appears only when the job reached the stage that
// produces it, so a failure early on gives little more than port, ok, error, seconds and timings.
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
    if (outcome && outcome->written) {
        out["verified"] = outcome->verdict == UpgradePolicy::RestartVerdict::Running;
        if (!outcome->runningVersion.isEmpty()) {
            out["running"] = QJsonObject{{"type", outcome->runningType},
                                         {"typeName", firmwareTypeName(outcome->runningType)},
                                         {"version", outcome->runningVersion}};
        }
        // Only firmware from the service is reported; a file from this computer never is.
        if (opts.fid >= 0) {
            out["reported"] = outcome->report == UpgradeFlow::Report::Sent;
            if (outcome->report != UpgradeFlow::Report::Sent)
                out["reportError"] = reportText();
            // Sent, and not taken (rather than not sent at all).
            if (outcome->report == UpgradeFlow::Report::Failed)
                out["reportFailed"] = true;
        }
    }
    // Image details, its signature and the question counts appear only in flash mode once an image
    // type is known.
    if (opts.mode == Mode::Flash && image.fileType != 0) {
        QJsonObject imageObject{{"type", image.fileType},
                                {"version", image.versionText()},
                                {"bytes", image.imageSize},
                                {"frames", image.packetCount * 2}};
        // Who vouched for the image: a good signature's key and comment; "checked" false when
        // no key is configured, so nothing was checked.
        // A refused image's verdict, or the adopted one's.
        const FirmwareSignature::Check& signature =
            refusedSignature ? *refusedSignature : flow.signature();
        QJsonObject signatureObject{{"checked", signature.verdict !=
                                                    FirmwareSignature::Verdict::Unchecked}};
        if (signature.verdict == FirmwareSignature::Verdict::Good) {
            signatureObject["keyId"] = signature.keyId;
            signatureObject["trustedComment"] = signature.trustedComment;
        }
        imageObject["signature"] = signatureObject;
        out["image"] = imageObject;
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
    // A phase's time runs from its start to the start of the next key after it in phaseStartMs,
    // which is in enum order. A phase with no later entry, such as one that was still running when
    // the job failed, gets no timing.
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
