#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>
#include <deque>
#include <random>

class LineTimer;
class QSocketNotifier;
class QTimer;

// What the simulated controller is and how it misbehaves.
struct SimulatorOptions
{
    quint8 typeCode = 23;
    quint8 major = 1, minor = 0, patch = 0;
    QDate buildDate{2019, 3, 7};
    QByteArray deviceId = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

    QString linkPath;   // symbolic link to the terminal, if wanted
    QString flashOut;   // where the flashed bytes go
    QString reportPath; // where the flashing report goes
    QString label;      // names this controller in log lines when one process runs several

    quint32 seed = 1;
    double dropAckRate = 0;      // acknowledgements silently not sent
    double nakRate = 0;          // negative replies instead of taking the frame
    double garbageRate = 0;      // random bytes sent before a reply
    double wrongIndexRate = 0;   // data acknowledged with the previous frame's index
    double duplicateAckRate = 0; // an acknowledgement sent twice
    double nakDataRate = 0;      // negative replies to data frames only
    double lateAckRate = 0;      // data acknowledged only after lateAckMs
    int lateAckMs = 600;
    int burstEvery = 0; // every n-th data frame loses the acknowledgements of four sends in a row
    bool badFirstReply = false;     // the first answer of the running firmware has a wrong CRC
    bool splitReplies = false;      // every reply byte written on its own
    int stallAfter = -1;            // bootloader frames answered before going silent
    int vanishAfter = -1;           // bootloader frames answered before the terminal disappears
    bool pace = false;              // both directions take 10 bits per byte at 115200 baud
    bool startInBootloader = false; // left there by a write that stopped part-way
    bool keepOldFirmware = false;   // after a write, restarts with the firmware it had before
    bool stayInBootloader = false;  // after a write, never restarts
    bool noDeviceId = false;        // never answers the identifier request
};

// A flight controller on a pseudo-terminal: running firmware that answers the version, build
// date and identifier queries, and a bootloader that takes an encrypted image.
class SimulatedController : public QObject
{
    Q_OBJECT

public:
    explicit SimulatedController(const SimulatorOptions& options, QObject* parent = nullptr);
    ~SimulatedController() override;

    // Opens the terminal; returns false with a reason in `error`.
    bool open(QString* error);
    QString portPath() const { return slavePath; }

signals:
    void vanished();

private:
    enum class Mode { Firmware, Bootloader };

    void onReadable();
    void readInput();
    bool waitForInput(qint64 ns);
    void process(const QByteArray& bytes);
    void processFirmware();
    void processBootloader();
    void handleControllerFrame(const QByteArray& frame);
    void handleBootloaderFrame(const QByteArray& frame);
    void handleKeyExchange(const QByteArray& frame);
    void handleData(const QByteArray& frame);
    void writeResults();
    void restartAsFirmware();
    void reply(const QByteArray& frame);
    QByteArray controllerReply(const QList<QPair<quint8, QByteArray>>& records) const;
    QByteArray bootloaderReply(bool ack, quint8 command, quint16 index) const;
    void send(const QByteArray& bytes);
    void serviceLine();
    void vanish();
    bool chance(double rate, std::mt19937& rng);
    void log(const QString& line) const;

    SimulatorOptions opts;
    int masterFd = -1;
    int slaveFd = -1;
    QString slavePath;
    QSocketNotifier* readNotifier = nullptr;
    LineTimer* lineTimer = nullptr;
    bool servicingLine = false;
    // After the last block the bootloader lingers, so that a host whose last acknowledgement
    // got lost can resend; a controller frame or a quiet line restarts it as firmware.
    QTimer* restartTimer = nullptr;
    bool imageComplete = false;
    QElapsedTimer clock;

    struct Piece
    {
        qint64 dueNs;
        QByteArray bytes;
    };
    std::deque<Piece> outgoing;
    qint64 outBusyUntilNs = 0;
    std::deque<Piece> incoming;
    qint64 inBusyUntilNs = 0;
    // While arrived bytes are handled: when their last byte came off the line. Replies start
    // from there, so that the simulator's own wake-up delay is not charged to the line.
    qint64 arrivedAtNs = -1;

    Mode mode = Mode::Firmware;
    QByteArray input;

    // Each fault draws from its own stream, so switching one on does not change another's.
    std::mt19937 dropRng, nakRng, garbageRng, wrongIndexRng, duplicateRng, nakDataRng, lateRng;
    bool firstReplySent = false;

    // The session being flashed.
    bool keyed = false;
    QByteArray sessionKey;
    QByteArray header; // image header bytes 16 to 47, decrypted
    qint32 dataSize = 0;
    int paddedSize = 0;
    QByteArray flash;
    QVector<bool> unitsWritten; // per 16-byte unit
    QHash<int, int> burstDrops; // block index -> acknowledgements left out in its burst
    int unitsMissing = 0;

    struct Counters
    {
        int framesReceived = 0;
        int keyExchanges = 0;
        int dataFrames = 0;
        int badCrc = 0;
        int duplicates = 0;
        int outOfRange = 0;
        int acksDropped = 0;
        int burstAcksDropped = 0;
        int naksSent = 0;
        int wrongIndexAcks = 0;
        int garbageBursts = 0;
        int duplicateAcks = 0;
        int lateAcks = 0;
    } counters;
    qint64 restartAtMs = -1;
    qint64 keyExchangeAtMs = -1;
    bool stalled = false;
};
