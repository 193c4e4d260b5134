#pragma once

#include "bootloaderlink.h"
#include "controllerframe.h"
#include "firmwareimage.h"
#include "linktrace.h"
#include "portlock.h"

#include <QObject>
#include <QString>
#include <QStringList>

class SerialTransport;
class QTimer;

// The progress value type carried to the progress bar.
using tds4 = qint32;

// One state drives both the device query and the upgrade session.
enum class SessionState : int {
    Idle = 0,
    Restarting = 5,
    Querying = 6,
    KeyExchange = 7,
    Transferring = 8,
    Completed = 11,
    ReadingId = 12,
};

// Intervals of the link. The program uses the defaults; tests may scale them down.
struct LinkTiming
{
    int queryDelayMs = 1000;          // port opened -> first device query
    int restartQuietMs = 3000;        // quiet line after the restart command
    int keyExchangeTimeoutMs = 15000; // no answer to the key exchange
    int responseTimeoutMs = 500;      // no answer to a data frame or a query
    int watchdogMs = 20000;           // stalled transfer
    int restartCheckMs = 30000;       // the written controller back in its firmware

    LinkTiming scaled(double factor) const;
};

// The questions the session puts to the operator after repeated failures.
enum class LinkQuestion {
    RestartAnswered, // the controller keeps answering after the restart command (Yes/No/Cancel)
    UpdateFailed,    // four timeouts in a row (Yes/No)
    TransferFailed,  // four negative replies in a row (Yes/No)
};
enum class LinkAnswer { Yes, No, Cancel };

// What the link tells about the controller for a status line; each face words it.
enum class LinkStatus {
    VersionKnown, // the controller told its type and version
};
Q_DECLARE_METATYPE(LinkStatus)

// Answers the session's questions: the window with message boxes, the command line by policy.
class LinkQuestionAnswerer
{
public:
    virtual ~LinkQuestionAnswerer() = default;
    virtual LinkAnswer ask(LinkQuestion question) = 0;
};

// The serial link to the flight controller: the port, the device query and the upgrade session.
// Needs no window: it tells what happens through signals and asks through the answerer.
class FlightControllerLink : public QObject, public ControllerFrameReader
{
    Q_OBJECT

public:
    explicit FlightControllerLink(QObject* parent = nullptr);
    ~FlightControllerLink() override;

    void setAnswerer(LinkQuestionAnswerer* answerer) { questions = answerer; }
    void setTiming(const LinkTiming& t) { linkTiming = t; }
    // Writes every frame and timer event to `trace` (not owned; null stops tracing).
    void setTrace(LinkTrace* t) { trace = t; }
    static const char* stateName(SessionState state);
    const LinkTiming& timing() const { return linkTiming; }

    // The port names the system lists.
    static QStringList availablePortNames();
    // Opens `name` (a system port name, a path, or a network address rfc2217://HOST:PORT or
    // socket://HOST:PORT) at 115200 8N1 and takes a local device for this link alone. On failure
    // `error` says why; a device another program has open is refused, whatever name either used,
    // and portInUseBy() then names that program.
    bool openPort(const QString& name, QString* error);
    // Who held the device when the last openPort() was refused for it; empty otherwise.
    QString portInUseBy() const { return inUseBy; }
    // The device a port name leads to: its system location with every link followed.
    static QString deviceOfPort(const QString& name);
    // Stops the response timer and closes the port.
    bool closeSerial();
    // The whole close: the port, both timers and the controller information. The session state
    // stays as it was.
    void closePort();
    bool isPortOpen() const;
    QString portName() const { return currentPortName; }
    // Why the port was last lost (the system's or the network's reason); empty when it was not.
    QString lostReason() const { return lastLostReason; }
    // Starts the device query after the query delay.
    void scheduleDeviceQuery();

    // Device query.
    void onTimerReadPlane();
    void queryDeviceVersion();
    void queryBuildDate();
    // Sends the identifier request once both the version and the build date are known.
    void showDeviceFirmware();

    // Upgrade session.
    FirmwareImage& image() { return firmware; }
    const FirmwareImage& image() const { return firmware; }
    void startInitProcess();
    bool startKeyExchange();
    // Writes the image into a controller that is already in its bootloader (left there by a
    // write that stopped part-way): no restart command, the key exchange at once.
    bool startRecoveryWrite();

    SessionState state() const { return sessionState; }
    void setState(SessionState s) { sessionState = s; }
    bool isQueryActive() const { return queryActive; }
    quint8 currentFid() const { return deviceInfo[0]; }
    void setCurrentFid(quint8 fid) { deviceInfo[0] = fid; }
    quint8 deviceMajor() const { return deviceInfo[1]; }
    quint8 deviceMinor() const { return deviceInfo[2]; }
    quint8 devicePatch() const { return deviceInfo[3]; }
    quint32 deviceVersion() const { return deviceVersionNumber; }
    QString deviceVersionText() const { return versionText; }
    QString buildDateText() const { return dateText; }
    QString deviceId() const { return deviceIdText; }
    int retryCount() const { return retries; }
    // The block index of the data frame in flight (32-byte units of the image).
    int blockIndex() const { return offset / BootloaderFrame::BlockUnit; }
    // What the line did during the current upgrade, for messages that name the real cause.
    struct LineStats
    {
        int resends = 0;      // frames sent again, for whatever reason
        int timeouts = 0;     // response time-outs and watchdog expiries
        int refusals = 0;     // negative replies
        int strayReplies = 0; // replies for another frame or command, ignored
        int noiseBytes = 0;   // received bytes that were not part of a reply
    };
    const LineStats& lineStats() const { return stats; }
    bool isAsking() const { return asking; }
    int progressCount() const { return progress; }
    int sendOffset() const { return offset; }

    // Feeds received bytes as if read from the port.
    void routeSerialBytes(const uchar* bytes, int count);

public slots:
    void onSerialReadyRead();
    void onTimeout();
    void onWatchDogTimeout();

signals:
    void sigUpdateComplete(tVersion* ver);
    void sigUpRealProcessNum(tds4 barNum);
    // The upgrade began.
    void progressStarted();
    // Number of progress steps of the transfer (data frames + 1).
    void progressTotalChanged(int total);
    // Something a status line says came in.
    void statusChanged(LinkStatus status);
    // The controller reported its type and version; `known` tells whether the type is in the table.
    void deviceVersionReceived(quint8 fid, bool known);
    // The controller firmware line changed (version and build date, or one of them missing).
    void deviceFirmwareShown();
    // The build date arrived: the service controls may be used.
    void buildDateReceived();
    void deviceIdReceived(const QString& id);
    // A reply came without the identifier record: the history shown no longer applies.
    void deviceIdMissing();
    // The identifier request went unanswered four times; the controller stays unnamed.
    void deviceIdUnanswered();
    // The controller did not answer: the operator may choose the device by hand.
    void deviceQueryGaveUp();
    // The build without a manual choice asks on, but says once that nobody answers so far.
    void deviceQueryUnanswered();
    // The operator ended the upgrade; `portButtonToo` when the port controls are released too.
    void sessionAborted(bool portButtonToo);
    // The whole image was acknowledged; sigUpdateComplete follows.
    void upgradeCompleted();
    // The port went away or failed while open. The link has already stopped its timers and
    // closed the port; `message` is the system's reason.
    void portLost(const QString& message);
    // A frame of the upgrade was sent again (time-out, refusal or watchdog); `resends` counts
    // them since the upgrade started.
    void frameResent(int resends);

protected:
    void dispatchControllerFrame(const uchar* frame, int length) override;

private:
    void handleQueryReply(const uchar* frame, int length);
    void handleIdReply(const uchar* frame, int length);
    void routeBootloaderBytes(const uchar* bytes, int count);
    void routeRestartBytes(const uchar* bytes, int count);
    int replyFieldsNeeded() const;
    void takeReply(const uchar* reply);
    void dropReplyBytes(int count);
    void resendFrame(int timeoutMs);
    // Sends the data frame at `offset`; the first one after the key leaves the send time alone.
    void sendDataFrame(bool refreshSentTime);
    void handleKeyReply(const uchar* reply);
    void handleBlockReply(const uchar* reply);
    void abortSession(bool portButtonToo);
    qint64 writeFrame(int length);
    int frameLengthInBuffer() const;
    void startResponseTimer(int ms);
    void startWatchdog();
    void stopTimers();
    void onPortLost(const QString& why);
    bool openLocalPort(const QString& name, QString* error);
    LinkAnswer ask(LinkQuestion question);
    bool refuseIfInUse(const QString& name, const QString& device,
                       const QList<PortUser>& users, QString* error);
    void traceEvent(const QString& text);
    static qint64 nowMs();

    LinkQuestionAnswerer* questions = nullptr;
    LinkTiming linkTiming;
    LinkTrace* trace = nullptr;

    SerialTransport* serialPort = nullptr;
    QString currentPortName;
    QString inUseBy;
    QString lastLostReason;

    uchar frameBuffer[ControllerFrame::BufferSize] = {};
    BootloaderLink bootLink;
    uchar replyBuffer[256] = {};
    int replyCount = 0;
    FirmwareImage firmware;

    SessionState sessionState = SessionState::Idle;
    uchar expectedReply = 0;
    int retries = 0;
    int progress = 0;
    int offset = 0;
    int chunkSize = BootloaderFrame::ChunkSize;
    bool writeOk = false;
    qint64 sentTimeMs = 0;
    QTimer* responseTimer = nullptr;
    QTimer* watchdogTimer = nullptr;

    // The 0xE2 reply: type code, major, minor, patch.
    quint8 deviceInfo[4] = {};
    quint32 deviceVersionNumber = 0;
    QString versionText;
    QString dateText;
    QString deviceIdText;
    bool queryActive = false;
    bool asking = false;
    LineStats stats;
};
