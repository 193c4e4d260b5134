#pragma once

#include "firmwareimage.h"
#include "flightcontrollerlink.h"
#include "restartcheck.h"
#include "tkdownloadfiles.h"
#include "upgradeflow.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <optional>

// Why an image is not whole, for a file or a download alike.
QString imageFaultText(const UpgradePolicy::ImageCheck& check);

// What the command line does with one port: identify the controller and, when flashing, hand
// the image to the upgrade flow, which decides; this answers the flow's and the session's
// questions from the options and words what happened.
class ControllerJob : public QObject, public LinkQuestionAnswerer, private FlowAnswerer
{
    Q_OBJECT

public:
    enum class Mode { Identify, Flash, History };
    enum class Phase {
        Opening,
        Identifying,
        Fetching,
        Restarting,
        KeyExchange,
        Writing,
        Reporting,
        Verifying,
        Done,
        Failed
    };

    struct Options
    {
        Mode mode = Mode::Identify;
        QByteArray imageFile;
        QString imagePath;
        bool allowDowngrade = false;
        // Another airframe than the controller runs, or any type into a controller that did not
        // say what it runs (--recover).
        bool changeType = false;
        int retryRounds = 3;
        int identifyTimeoutMs = 10000;
        LinkTiming timing;
        // The firmware service's time-outs and deadline, scaled like the link's in tests.
        double serviceTimeScale = 1.0;
        // Firmware from the service instead of a file: type code and channel (1 stable, 2 dev).
        int fid = -1;
        int channel = 1;
        QUrl serviceUrl;
        QString deviceId; // history without a controller
        // A controller left in its bootloader: no device query and no restart command, the
        // key exchange at once; nothing is checked against the controller.
        bool recover = false;
        // After the write, wait for the controller to come back and read what it runs; without
        // it the new version is not reported.
        bool verify = true;
        int verifyTimeoutMs = 60000;
        LinkTrace* trace = nullptr;
        // A controller that already runs the image is left alone (station mode: a controller
        // that restarts may leave the bus and come back, and is not written twice).
        bool skipCurrent = false;
        // The keys that sign firmware; with any, only images signed by one of them are written.
        QList<SigningKey> trustedKeys;
    };

    ControllerJob(const QString& port, const Options& options, QObject* parent = nullptr);

    void start();
    LinkAnswer ask(LinkQuestion question) override;

    QString port() const { return portName; }
    Phase phase() const { return currentPhase; }
    bool succeeded() const { return currentPhase == Phase::Done; }
    QString error() const { return errorText; }
    // Percentage of the image acknowledged, and bytes per second while writing.
    int percent() const;
    double bytesPerSecond() const;
    double secondsLeft() const;
    QString describe() const;
    QJsonObject result() const;

signals:
    void changed();
    void finished();

private:
    bool confirmUpgrade(const UpgradePolicy::Confirmation& confirmation) override;
    bool reportLocalFile() override { return false; }
    void onVersion(quint8 fid, bool known);
    void onIdentified();
    void getImage();
    void startWrite();
    void onFlowFinished(const UpgradeFlow::Outcome& outcome);
    void onHistory(QList<tVeHistoryRecent*> recent, QList<tVeHistoryDate*> all);
    QString serviceFailure(const QString& what) const;
    QString refusalText(const UpgradeFlow::Refusal& refusal) const;
    QString signatureRefusalText(const UpgradeFlow::Refusal& refusal, const QString& what) const;
    // ", signed by key … ("comment")" for an image whose signature was checked; empty otherwise.
    QString signedText() const;
    QString reportText() const;
    QString lostText(const QString& why) const;
    bool leftInBootloader() const;
    QString recoverStep() const;
    void onProgress(tds4 value);
    void finish(const QString& error = QString());
    void setPhase(Phase phase);
    QString deviceSummary() const;
    QString frameInFlight() const;
    QString retryNote() const;

    QString portName;
    Options opts;
    FlightControllerLink link;
    RestartCheck check{&link};
    TKDownloadFiles service;
    UpgradeFlow flow{&link, &service, &check};
    FirmwareImage image;
    bool skipped = false;
    // How the flow ended, once it has.
    std::optional<UpgradeFlow::Outcome> outcome;
    // The signature's verdict on an image the flow refused.
    std::optional<FirmwareSignature::Check> refusedSignature;
    // Why the options said no to the write.
    QString confirmRefusal;
    QJsonArray historyRecent;
    QJsonArray historyAll;
    Phase currentPhase = Phase::Opening;
    QString errorText;
    QTimer identifyDeadline;
    QElapsedTimer clock;
    QElapsedTimer writeClock;
    // Milliseconds since start at which each phase began, in phase order.
    QMap<Phase, qint64> phaseStartMs;
    int progressTotal = 0;
    int progressValue = 0;
    UpgradePolicy::RetryBudget retryBudget;
    QMap<QString, int> questionsAsked;
    QString failureOfLastQuestion;
    // What the controller said about itself, kept after the port is closed.
    struct Device
    {
        quint8 fid = 0;
        QString version;
        QString buildDate;
        QString id;
    } device;
    bool finishedOnce = false;
    qint64 finishedAtMs = -1;
    // Seconds from the start to the end, or to now while running.
    double seconds() const;
};
