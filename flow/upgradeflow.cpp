#include "upgradeflow.h"

#include "flightcontrollerlink.h"
#include "restartcheck.h"
#include "tkdownloadfiles.h"

#include <QFile>
#include <QFileInfo>

using namespace UpgradePolicy;

UpgradeFlow::UpgradeFlow(FlightControllerLink* l, TKDownloadFiles* s, RestartCheck* c,
                         QObject* parent) :
    QObject(parent), link(l), service(s), check(c)
{
    qRegisterMetaType<UpgradeFlow::Outcome>();
    // What the controller says about itself before the write; after it, the restart check
    // asks again and its answers are the check's (also those still being delivered when the
    // check has ended and the port is closed).
    auto listening = [this] { return !isBusy() && link->isPortOpen(); };
    connect(link, &FlightControllerLink::deviceVersionReceived, this,
            [this, listening](quint8 fid, bool) {
                if (!listening())
                    return;
                device.type = fid;
                device.version = link->deviceVersion();
                device.versionText = link->deviceVersionText();
            });
    connect(link, &FlightControllerLink::deviceIdReceived, this,
            [this, listening](const QString& id) {
                if (!listening())
                    return;
                device.id = id;
                emit identified(device);
            });
    connect(link, &FlightControllerLink::deviceIdUnanswered, this, [this, listening] {
        if (!listening())
            return;
        device.idUnanswered = true;
        emit identified(device);
    });
    connect(link, &FlightControllerLink::upgradeCompleted, this, [this] {
        if (currentPhase == Phase::Writing)
            onWritten();
    });
    connect(link, &FlightControllerLink::sessionAborted, this, [this] {
        if (currentPhase != Phase::Writing)
            return;
        result.leftInBootloader = inBootloader();
        finish(Result::WriteStopped);
    });
    // A controller on USB leaves the bus while it restarts: during the check that is expected.
    connect(link, &FlightControllerLink::portLost, this, [this] {
        if (currentPhase != Phase::Writing)
            return;
        result.leftInBootloader = inBootloader();
        finish(Result::PortLost);
    });
    connect(check, &RestartCheck::answered, this, [this] {
        if (currentPhase == Phase::Checking)
            onChecked(true);
    });
    connect(check, &RestartCheck::failed, this, [this](const QString& why) {
        if (currentPhase != Phase::Checking)
            return;
        result.checkProblem = why;
        onChecked(false);
    });

    connect(service, &TKDownloadFiles::sigFilesDownloaded, this, [this] {
        if (currentPhase != Phase::Fetching)
            return;
        setPhase(Phase::Idle);
        const TKFileInfoList& files = service->files();
        // One file, and it has arrived: anything else is no firmware to adopt.
        if (files.count() != 1 || !files.at(0)->buffer)
            return;
        const TKFileInfo* file = files.at(0);
        offerDownload(*file->buffer, awaitedType, file->hasSignature, file->signature,
                      file->site + QStringLiteral(".sig (") + file->signatureNote +
                          QLatin1Char(')'));
    });
    auto fetchFailed = [this] {
        if (currentPhase == Phase::Fetching)
            setPhase(Phase::Idle);
    };
    connect(service, &TKDownloadFiles::sigFailDownloadList, this, fetchFailed);
    connect(service, &TKDownloadFiles::sigFailDownloadFile, this, fetchFailed);
    connect(service, &TKDownloadFiles::sigDownloadFail, this, fetchFailed);
    connect(service, &TKDownloadFiles::sigVersionReportAnswered, this,
            &UpgradeFlow::onReportAnswered);
    connect(service, &TKDownloadFiles::sigVersionReportFailed, this, &UpgradeFlow::onReportFailed);
}

UpgradeFlow::~UpgradeFlow() = default;

void UpgradeFlow::forgetController()
{
    device = ControllerIdentity();
    chosenFamily = 0;
}

void UpgradeFlow::fetchFirmware(quint8 fid, int channel)
{
    if (isBusy())
        return;
    dropImage(); // asked for other firmware: the image chosen before is not to be written
    awaitedType = fid;
    setPhase(Phase::Fetching);
    service->files().clear();
    service->requestFirmware(fid, channel);
}

void UpgradeFlow::fetchHistoryFirmware(tVeHistoryRecent* record)
{
    if (isBusy() || !record)
        return;
    dropImage();
    awaitedType = record->fid;
    setPhase(Phase::Fetching);
    service->files().clear();
    service->onBtnGetHisclicked(record);
}

void UpgradeFlow::setTrustedKeys(const QList<SigningKey>& keys, const QString& keysError)
{
    trustedKeys = keys;
    keysProblem = keysError;
    // Only what is needed is asked of the service: without keys, no signature is looked at.
    service->setFetchSignatures(!keys.isEmpty());
}

bool UpgradeFlow::offerLocalFile(const QByteArray& bytes, const QString& path)
{
    Offer offer{bytes, ImageSource::LocalFile, -1, false, QByteArray(), path + ".sig", QString()};
    if (requiresSignature()) {
        // The signature lies beside the file. Only a regular file is opened: a FIFO or a device
        // there would hold the program until someone writes to it. Far more than a signature
        // file is not read.
        const QFileInfo where(offer.signatureLocation);
        QFile signature(offer.signatureLocation);
        if (where.exists() && !where.isFile()) {
            offer.hasSignature = true;
            offer.signatureProblem = QStringLiteral("it is not a regular file");
        } else if (where.exists() && signature.open(QIODevice::ReadOnly)) {
            offer.hasSignature = true;
            offer.signature = signature.read(64 * 1024);
        } else if (where.exists()) {
            offer.hasSignature = true;
            offer.signatureProblem = signature.errorString();
        }
    }
    if (!adopt(offer, true))
        return false;
    // Chosen after a download was asked for: the download, when it comes, does not replace it.
    if (currentPhase == Phase::Fetching)
        setPhase(Phase::Idle);
    localFile = path;
    emit imageAdopted();
    return true;
}

bool UpgradeFlow::offerDownload(const QByteArray& bytes, int requestedType, bool hasSignature,
                                const QByteArray& signature, const QString& signatureFrom)
{
    if (!adopt(Offer{bytes, ImageSource::Service, requestedType, hasSignature, signature,
                     signatureFrom, QString()},
               false))
        return false;
    localFile.clear();
    emit imageAdopted();
    return true;
}

bool UpgradeFlow::adopt(const Offer& offer, bool keepOnRefusal)
{
    if (isBusy())
        return false; // the image being written stays what it is
    const Refusal refusal = inspect(offer);
    if (refusal.refused()) {
        if (!keepOnRefusal)
            dropImage();
        refuse(refusal);
        return false;
    }
    offered = offer;
    adopted = refusal.check.image;
    adoptedSignature = refusal.signature;
    source = offer.from;
    requested = offer.requestedType;
    return true;
}

void UpgradeFlow::setPhase(Phase next)
{
    if (next == currentPhase)
        return;
    currentPhase = next;
    emit phaseChanged(next);
}

void UpgradeFlow::dropImage()
{
    offered = Offer();
    adopted.clear();
    adoptedSignature = FirmwareSignature::Check();
    source = ImageSource::None;
    requested = -1;
    localFile.clear();
}

// Whether `bytes` are a whole image that fits the request and the controller; the answer is
// worded as a refusal, which holds the image read when there is nothing to refuse.
UpgradeFlow::Refusal UpgradeFlow::inspect(const Offer& offer) const
{
    Refusal refusal;
    refusal.source = offer.from;
    refusal.requestedType = offer.requestedType;
    refusal.controllerType = device.type;
    refusal.signatureLocation = offer.signatureLocation;
    refusal.check = checkImage(offer.bytes);
    refusal.fault = refusal.check.fault;
    if (refusal.check.ok()) {
        refusal.imageType = quint8(refusal.check.image.fileType);
        refusal.fit = fit(refusal.imageType, offer.requestedType, device,
                          settings.chooseByHand ? chosenFamily : 0, settings.recover);
        // Signed by a trusted key, the exact bytes that would be written.
        if (!keysProblem.isEmpty()) {
            refusal.signature.verdict = FirmwareSignature::Verdict::KeysUnusable;
            refusal.signature.detail = keysProblem;
        } else if (!isRefused(refusal.fit) && !offer.signatureProblem.isEmpty()) {
            refusal.signature.verdict = FirmwareSignature::Verdict::Malformed;
            refusal.signature.signedAtAll = true;
            refusal.signature.detail = offer.signatureProblem;
        } else if (!isRefused(refusal.fit)) {
            refusal.signature = FirmwareSignature::verify(offer.bytes, offer.hasSignature,
                                                          offer.signature, trustedKeys);
        }
    }
    return refusal;
}

bool UpgradeFlow::Refusal::refused() const
{
    return !check.ok() || isRefused(fit) || !signature.ok();
}

void UpgradeFlow::refuse(const Refusal& refusal)
{
    result.refusal = refusal;
    emit imageRefused(refusal);
}

bool UpgradeFlow::start()
{
    if (isBusy() || !hasImage())
        return false;
    result = Outcome();
    // A fresh copy of the image, checked against the controller as it is now. The copy made at
    // the adoption goes first: an image is held twice at the most.
    adopted.clear();
    const Refusal refusal = inspect(offered);
    adopted = refusal.check.image;
    if (refusal.refused()) {
        refuse(refusal);
        finish(Result::Refused);
        return false;
    }
    if (settings.skipCurrent && alreadyRuns(adopted, device)) {
        link->closePort();
        finish(Result::Skipped);
        return false;
    }
    result.confirmation = confirmationFor(adopted, device, refusal.fit);
    if (!answerer || !answerer->confirmUpgrade(result.confirmation)) {
        finish(Result::Cancelled);
        return false;
    }
    // The question ran an event loop: the port may have gone meanwhile.
    if (!link->isPortOpen()) {
        finish(Result::PortLost);
        return false;
    }
    link->image() = adopted;
    reportedVersion = adopted.versionWord;
    setPhase(Phase::Writing);
    emit writeStarted();
    if (settings.recover)
        link->startRecoveryWrite();
    else
        link->startInitProcess();
    return true;
}

void UpgradeFlow::onWritten()
{
    result.written = true;
    emit writeEnded();
    if (!settings.checkRestart) {
        link->closePort();
        onChecked(false);
        return;
    }
    setPhase(Phase::Checking);
    // The identifier is asked too: it tells that the controller that answers is the one written,
    // and one written in recovery names itself only now, for the report.
    check->start(link->portName(), settings.restartCheckMs, true);
}

void UpgradeFlow::onChecked(bool answered)
{
    const bool checked = settings.checkRestart;
    link->closePort();
    const QString writtenId = device.id;
    if (checked) {
        result.answeredId = check->deviceId();
        if (device.id.isEmpty())
            device.id = result.answeredId; // written in recovery, it names itself only now
        if (answered) {
            result.runningType = check->runningType();
            result.runningVersion = check->runningVersion();
        }
    }
    result.verdict = restartVerdict(checked, answered, result.runningType, result.runningVersion,
                                    adopted, writtenId, result.answeredId);
    result.reportDecision = reportDecision(source, result.verdict, !device.id.isEmpty());
    // Sent before the faces show anything, so that an operator's acknowledgement does not
    // hold it back.
    if (result.reportDecision == ReportDecision::Report)
        sendReport();
    else
        setPhase(Phase::Idle);
    emit restartChecked(result.verdict, result.reportDecision);
    if (result.reportDecision == ReportDecision::AskOperator && result.result == Result::None) {
        if (answerer && answerer->reportLocalFile())
            sendReport();
        else
            result.report = Report::Declined;
    }
    if (currentPhase != Phase::Reporting) {
        switch (result.verdict) {
        case RestartVerdict::Running:
            finish(Result::Done);
            break;
        case RestartVerdict::OtherFirmware:
            finish(Result::NotRunning);
            break;
        case RestartVerdict::OtherController:
        case RestartVerdict::NotConfirmed:
            finish(Result::NotConfirmed);
            break;
        case RestartVerdict::NotChecked:
            finish(Result::NotChecked);
            break;
        }
    }
}

void UpgradeFlow::sendReport()
{
    setPhase(Phase::Reporting);
    service->setDeviceId(device.id);
    service->onUpdateComplete(&reportedVersion);
}

void UpgradeFlow::onReportAnswered(int httpStatus, const QByteArray& body)
{
    if (currentPhase != Phase::Reporting)
        return;
    result.judgement = judgeReportReply(httpStatus, body);
    result.report = result.judgement.reply == ReportReply::Accepted ? Report::Sent : Report::Failed;
    setPhase(Phase::Idle);
    emit reportEnded(result.report);
    finish(Result::Done);
}

void UpgradeFlow::onReportFailed(const QString& why)
{
    if (currentPhase != Phase::Reporting)
        return;
    result.report = Report::Failed;
    result.reportError = why;
    setPhase(Phase::Idle);
    emit reportEnded(result.report);
    finish(Result::Done);
}

bool UpgradeFlow::inBootloader() const
{
    // Past the restart the bootloader has the controller, and it stays there until an image
    // is written whole: written again, not queried, is how it comes back.
    const SessionState state = link->state();
    return currentPhase == Phase::Writing &&
           (settings.recover || state == SessionState::KeyExchange ||
            state == SessionState::Transferring);
}

void UpgradeFlow::finish(Result r)
{
    if (result.result != Result::None)
        return;
    setPhase(Phase::Idle);
    result.result = r;
    emit finished(result);
}
