#pragma once

#include "firmwaresignature.h"
#include "upgradepolicy.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class FlightControllerLink;
class RestartCheck;
class TKDownloadFiles;
struct tVeHistoryRecent;

// Answers what the flow must ask before it goes on: the window with message boxes, the command
// line from its options.
class FlowAnswerer
{
public:
    virtual ~FlowAnswerer() = default;
    // Before the write; true to write.
    virtual bool confirmUpgrade(const UpgradePolicy::Confirmation& confirmation) = 0;
    // A file from this computer was written and runs: true to report it to the service.
    virtual bool reportLocalFile() = 0;
};

// One upgrade of one controller, from the image to the version report: it adopts an image only
// when the rules allow it, asks what must be asked, writes, checks what the controller runs
// after its restart and reports only what happened. The faces drive it and show what it says.
// It works on the link, the service client and the restart check of its face (not owned).
class UpgradeFlow : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        // The controller waits in its bootloader: no restart command, the key exchange at once.
        bool recover = false;
        // When the controller does not answer, the operator may choose its board by hand and
        // images are checked against that choice (the window's standard build). Otherwise an
        // unanswered controller takes no image unless it is recovered.
        bool chooseByHand = false;
        // After the write, ask the controller what it runs; without it nothing is reported.
        bool checkRestart = true;
        int restartCheckMs = 30000;
        // A controller that already runs the image is left alone.
        bool skipCurrent = false;
    };

    enum class Phase { Idle, Fetching, Writing, Checking, Reporting };

    enum class Result {
        None,
        Done,         // written and seen running the image
        Skipped,      // it already ran the image
        Refused,      // the image may not go to this controller
        Cancelled,    // the operator, or the command line's options, said no
        WriteStopped, // the write was given up
        PortLost,     // the port went away during the write
        NotRunning,   // written, but it came back with other firmware
        NotConfirmed, // written, but it did not come back in time (or another controller did)
        NotChecked,   // written; nobody asked what it runs
    };

    enum class Report {
        NotTried, // the decision said no (see `reportDecision`)
        Declined, // the operator did not want a file from this computer reported
        Sent,     // the service took it
        Failed,   // the service did not take it (see `reportError`, `judgement`)
    };

    // Why an image was refused.
    struct Refusal
    {
        UpgradePolicy::ImageFault fault = UpgradePolicy::ImageFault::None;
        UpgradePolicy::Fit fit = UpgradePolicy::Fit::Fits;
        UpgradePolicy::ImageCheck check;
        quint8 imageType = 0;
        int requestedType = -1;
        quint8 controllerType = 0;
        ImageSource source = ImageSource::None;
        // The signature's verdict; refused unless ok() (always ok with no key configured).
        FirmwareSignature::Check signature;
        // Where the signature was looked for (the file's address or path with ".sig").
        QString signatureLocation;

        bool refused() const;
    };

    struct Outcome
    {
        Result result = Result::None;
        bool written = false;
        UpgradePolicy::RestartVerdict verdict = UpgradePolicy::RestartVerdict::NotChecked;
        quint8 runningType = 0;
        QString runningVersion;
        // The write stopped after the controller went into its bootloader (or it was written
        // there): it waits there and takes only a recovery write.
        bool leftInBootloader = false;
        QString checkProblem; // what the restart check last saw, when it ended unanswered
        QString answeredId;   // the identifier given after the restart
        UpgradePolicy::ReportDecision reportDecision = UpgradePolicy::ReportDecision::NotChecked;
        Report report = Report::NotTried;
        UpgradePolicy::ReportJudgement judgement;
        QString reportError;
        Refusal refusal;
        UpgradePolicy::Confirmation confirmation;
    };

    UpgradeFlow(FlightControllerLink* link, TKDownloadFiles* service, RestartCheck* check,
                QObject* parent = nullptr);
    ~UpgradeFlow() override;

    void setSettings(const Settings& s) { settings = s; }
    const Settings& currentSettings() const { return settings; }
    void setAnswerer(FlowAnswerer* a) { answerer = a; }

    // The controller, as it answered the device query on the port now open.
    const ControllerIdentity& controller() const { return device; }
    // A new port, or none: what was known of the controller and its image goes.
    void forgetController();
    // The keys that sign firmware: once there are any, only an image signed by one of them is
    // adopted or written, and downloads fetch their signatures.
    // `keysError`: a key file configured could not be used; then every image is refused with it
    // (trusting nothing would let unsigned firmware through).
    void setTrustedKeys(const QList<SigningKey>& keys, const QString& keysError = QString());
    bool requiresSignature() const { return !trustedKeys.isEmpty() || !keysProblem.isEmpty(); }
    // The adopted image's signature: who signed it and their comment (Unchecked: no key is
    // configured, so nothing was checked).
    const FirmwareSignature::Check& signature() const { return adoptedSignature; }
    // The board chosen by hand when the controller did not say what it is; heeded only when
    // the settings allow a choice by hand.
    void setChosenFamily(quint8 family) { chosenFamily = family; }

    // Asks the service for firmware of type `fid` on `channel`; it is adopted when it arrives.
    // The image adopted before is dropped: what is written is what was asked for last.
    void fetchFirmware(quint8 fid, int channel);
    // The firmware of an earlier upgrade, from the history.
    void fetchHistoryFirmware(tVeHistoryRecent* record);
    // A file from this computer, with its signature read from `path` + ".sig" when there is
    // one. A refused file leaves the image adopted before it in place.
    bool offerLocalFile(const QByteArray& bytes, const QString& path);
    // Adopts bytes from the service as firmware of `requestedType`, with the signature fetched
    // beside it (`signatureFrom` says where); a refusal drops the image adopted before.
    bool offerDownload(const QByteArray& bytes, int requestedType, bool hasSignature = false,
                       const QByteArray& signature = QByteArray(),
                       const QString& signatureFrom = QString());

    bool hasImage() const { return source != ImageSource::None; }
    const FirmwareImage& image() const { return adopted; }
    ImageSource imageSource() const { return source; }
    QString localPath() const { return localFile; }
    // The type asked for with the image now adopted or awaited; -1 for a file.
    int requestedType() const { return requested; }

    // Checks the image once more, asks, and writes. False when nothing was written (the
    // outcome says why: refused, cancelled, skipped).
    bool start();
    Phase phase() const { return currentPhase; }
    // From the restart command until the report has ended.
    bool isBusy() const { return currentPhase >= Phase::Writing; }
    const Outcome& outcome() const { return result; }

signals:
    void phaseChanged(UpgradeFlow::Phase phase);
    // The controller has said what it is: its type and version, and its identifier or that it
    // gives none.
    void identified(const ControllerIdentity& controller);
    void imageAdopted();
    void imageRefused(const UpgradeFlow::Refusal& refusal);
    void writeStarted();
    // The whole image was acknowledged; the restart check follows when it is on.
    void writeEnded();
    // What the controller runs after the write; `decision` says whether the report follows
    // (AskOperator: the answerer is asked next).
    void restartChecked(UpgradePolicy::RestartVerdict verdict,
                        UpgradePolicy::ReportDecision decision);
    void reportEnded(UpgradeFlow::Report report);
    void finished(const UpgradeFlow::Outcome& outcome);

private:
    // An image's bytes with its signature, as offered.
    struct Offer
    {
        QByteArray bytes;
        ImageSource from = ImageSource::None;
        int requestedType = -1;
        bool hasSignature = false;
        QByteArray signature;
        QString signatureLocation;
        // What kept the signature from being read, when something is there but cannot be.
        QString signatureProblem;
    };
    bool adopt(const Offer& offer, bool keepOnRefusal);
    Refusal inspect(const Offer& offer) const;
    void dropImage();
    void setPhase(Phase next);
    void refuse(const Refusal& refusal);
    void onWritten();
    void onChecked(bool answered);
    void sendReport();
    void onReportAnswered(int httpStatus, const QByteArray& body);
    void onReportFailed(const QString& why);
    void finish(Result r);
    // The write has taken the controller into its bootloader.
    bool inBootloader() const;

    FlightControllerLink* link;
    TKDownloadFiles* service;
    RestartCheck* check;
    FlowAnswerer* answerer = nullptr;
    Settings settings;

    ControllerIdentity device;
    quint8 chosenFamily = 0;
    Phase currentPhase = Phase::Idle;
    QList<SigningKey> trustedKeys;
    QString keysProblem;
    // The bytes adopted with their signature, checked again at the start of every write.
    Offer offered;
    FirmwareSignature::Check adoptedSignature;
    FirmwareImage adopted;
    ImageSource source = ImageSource::None;
    QString localFile;
    int requested = -1;
    // The type asked for from the service, until its file has arrived.
    int awaitedType = -1;
    tVersion reportedVersion;
    Outcome result;
};

Q_DECLARE_METATYPE(UpgradeFlow::Outcome)
