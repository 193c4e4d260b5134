#pragma once

#include "firmwareimage.h"
#include "flightcontrollerlink.h"
#include "restartcheck.h"
#include "tkdownloadfiles.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <optional>

// What the command line does with one port: identify the controller and, when flashing, check
// the image against it and write it. Questions of the session are answered by policy.
class ControllerJob : public QObject, public LinkQuestionAnswerer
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
        bool allowDowngrade = false;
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
        // After the write, wait for the controller to come back and read what it runs.
        bool verify = false;
        int verifyTimeoutMs = 60000;
        LinkTrace* trace = nullptr;
        // A controller that already runs the image is left alone (station mode: a controller
        // that restarts may leave the bus and come back, and is not written twice).
        bool skipCurrent = false;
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
    void onVersion(quint8 fid, bool known);
    void onIdentified();
    void startFlashing();
    void onHistory(QList<tVeHistoryRecent*> recent, QList<tVeHistoryDate*> all);
    QString serviceFailure(const QString& what) const;
    void onProgress(tds4 value);
    void afterWrite();
    void onRunning(quint8 fid, const QString& version);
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
    FirmwareImage image;
    bool reported = false;
    bool reportTried = false;
    QString reportError;
    bool skipped = false;
    bool verifyDone = false;
    bool verified = false;
    QString verifyError;
    // What the controller runs after the write, when it was asked.
    struct Running
    {
        quint8 fid = 0;
        QString version;
    };
    std::optional<Running> running;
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
    int rounds = 0;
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
