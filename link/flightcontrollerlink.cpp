#include "flightcontrollerlink.h"

#include "firmwaretypes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>
#include <QtEndian>
#include <cstring>

namespace {

constexpr int kBaudRate = 115200;
// A reply's fields: byte 6 names the command answered, bytes 7-8 the acknowledged block.
constexpr int kReplyBytesToMatch = BootloaderFrame::ReplyCommandOffset + 1;
constexpr int kReplyBytesWithIndex = BootloaderFrame::ReplyIndexOffset + 2;
constexpr int kRetriesBeforeQuestion = 3;

QString trWindow(const char* key)
{
    return QCoreApplication::translate("TKPutMainWindow", key);
}

} // namespace

LinkTiming LinkTiming::scaled(double factor) const
{
    auto scale = [factor](int ms) { return qMax(1, int(ms * factor)); };
    LinkTiming t;
    t.queryDelayMs = scale(queryDelayMs);
    t.restartQuietMs = scale(restartQuietMs);
    t.keyExchangeTimeoutMs = scale(keyExchangeTimeoutMs);
    t.responseTimeoutMs = scale(responseTimeoutMs);
    t.watchdogMs = scale(watchdogMs);
    return t;
}

FlightControllerLink::FlightControllerLink(QObject* parent) : QObject(parent)
{
    // The signal arguments travel by these names.
    qRegisterMetaType<tds4>("tds4");
    qRegisterMetaType<tVersion*>("tVersion*");
}

FlightControllerLink::~FlightControllerLink()
{
    stopTimers();
    if (serialPort) {
        serialPort->close();
        delete serialPort;
    }
}

qint64 FlightControllerLink::nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QStringList FlightControllerLink::availablePortNames()
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}

bool FlightControllerLink::openPort(const QString& name, QString* error)
{
    if (serialPort && currentPortName != name) {
        serialPort->close();
        delete serialPort;
        serialPort = nullptr;
    }
    if (!serialPort) {
        currentPortName = name;
        serialPort = new QSerialPort(name);
        connect(serialPort, &QSerialPort::readyRead, this,
                &FlightControllerLink::onSerialReadyRead);
        connect(serialPort, &QSerialPort::errorOccurred, this,
                [this](QSerialPort::SerialPortError e) { onPortError(int(e)); });
    }
    serialPort->setBaudRate(kBaudRate, QSerialPort::AllDirections);
    serialPort->setDataBits(QSerialPort::Data8);
    serialPort->setParity(QSerialPort::NoParity);
    serialPort->setStopBits(QSerialPort::OneStop);
    if (!serialPort->open(QIODevice::ReadWrite)) {
        if (error)
            *error = serialPort->errorString();
        return false;
    }
    replyCount = 0;
    resetControllerReader();
    return true;
}

bool FlightControllerLink::closeSerial()
{
    if (responseTimer)
        responseTimer->stop();
    if (serialPort) {
        serialPort->close();
        serialPort->deleteLater();
        serialPort = nullptr;
    }
    return true;
}

void FlightControllerLink::closePort()
{
    replyCount = 0;
    closeSerial();
    std::memset(deviceInfo, 0, sizeof deviceInfo);
    deviceVersionNumber = 0;
    versionText.clear();
    dateText.clear();
    stopTimers();
}

bool FlightControllerLink::isPortOpen() const
{
    return serialPort && serialPort->isOpen();
}

void FlightControllerLink::onPortError(int error)
{
    if (error != QSerialPort::ResourceError || !serialPort || !serialPort->isOpen())
        return;
    // The device is gone: writing on would only fail again, as fast as the timers allow.
    const QString why = serialPort->errorString();
    replyCount = 0;
    stopTimers();
    closeSerial();
    emit portLost(why);
}

void FlightControllerLink::scheduleDeviceQuery()
{
    QTimer::singleShot(linkTiming.queryDelayMs, this, &FlightControllerLink::onTimerReadPlane);
}

void FlightControllerLink::stopTimers()
{
    if (watchdogTimer)
        watchdogTimer->stop();
    if (responseTimer)
        responseTimer->stop();
}

void FlightControllerLink::startResponseTimer(int ms)
{
    if (!responseTimer) {
        responseTimer = new QTimer(this);
        responseTimer->setSingleShot(true);
        // Never early: the quiet-line check after the restart compares against this interval.
        responseTimer->setTimerType(Qt::PreciseTimer);
        connect(responseTimer, &QTimer::timeout, this, &FlightControllerLink::onTimeout);
    }
    responseTimer->start(ms);
}

void FlightControllerLink::startWatchdog()
{
    if (!watchdogTimer) {
        watchdogTimer = new QTimer(this);
        connect(watchdogTimer, &QTimer::timeout, this, &FlightControllerLink::onWatchDogTimeout);
    }
    watchdogTimer->start(linkTiming.watchdogMs);
}

int FlightControllerLink::frameLengthInBuffer() const
{
    // A controller frame carries its length minus 3, a bootloader frame its whole length.
    if (frameBuffer[0] == ControllerFrame::Sync0)
        return frameBuffer[ControllerFrame::LengthOffset] + 3;
    return frameBuffer[BootloaderFrame::LengthOffset];
}

qint64 FlightControllerLink::writeFrame(int length)
{
    if (!serialPort)
        return -1;
    const qint64 written = serialPort->write(reinterpret_cast<const char*>(frameBuffer), length);
    // Hand the frame to the line now rather than on the next pass of the event loop: every
    // frame waits for its acknowledgement, so each pass would add to every frame.
    serialPort->flush();
    return written;
}

LinkAnswer FlightControllerLink::ask(LinkQuestion question)
{
    // Without anyone to ask, the session goes on as the operator's usual answer would have it.
    if (!questions)
        return question == LinkQuestion::RestartAnswered ? LinkAnswer::No : LinkAnswer::Yes;
    return questions->ask(question);
}

void FlightControllerLink::onSerialReadyRead()
{
    if (!serialPort)
        return;
    const QByteArray received = serialPort->readAll();
    if (received.isEmpty())
        return;
    routeSerialBytes(reinterpret_cast<const uchar*>(received.constData()), received.size());
}

void FlightControllerLink::routeSerialBytes(const uchar* bytes, int count)
{
    switch (sessionState) {
    case SessionState::Querying:
        if (responseTimer)
            responseTimer->stop();
        feedControllerBytes(bytes, count);
        break;
    case SessionState::ReadingId:
        feedControllerBytes(bytes, count);
        break;
    default:
        routeBootloaderBytes(bytes, count);
        break;
    }
}

// ---- Device query ----

void FlightControllerLink::onTimerReadPlane()
{
    queryDeviceVersion();
}

void FlightControllerLink::queryDeviceVersion()
{
    sessionState = SessionState::Querying;
    const uchar data = 0x00;
    const int length = buildControllerFrame(frameBuffer, ControllerFrame::ReadVersion, &data, 1);
    expectedReply = ControllerFrame::ReadVersion;
    replyCount = 0;
    queryActive = true;
    if (isPortOpen()) {
        writeFrame(length);
        startResponseTimer(linkTiming.responseTimeoutMs);
    }
}

void FlightControllerLink::queryBuildDate()
{
    sessionState = SessionState::Querying;
    const uchar data = 0x00;
    const int length = buildControllerFrame(frameBuffer, ControllerFrame::ReadBuildDate, &data, 1);
    expectedReply = ControllerFrame::ReadBuildDate;
    replyCount = 0;
    if (isPortOpen()) {
        writeFrame(length);
        startResponseTimer(linkTiming.responseTimeoutMs);
    }
}

void FlightControllerLink::showDeviceFirmware()
{
    emit deviceFirmwareShown();
    if (dateText.isEmpty() || versionText.isEmpty())
        return;
    sessionState = SessionState::ReadingId;
    expectedReply = ControllerFrame::ReadDeviceId;
    replyCount = 0;
    const uchar data[2] = {0x00, 0x00};
    const int length = buildControllerFrame(frameBuffer, ControllerFrame::ReadDeviceId, data, 2);
    if (isPortOpen())
        writeFrame(length);
}

void FlightControllerLink::dispatchControllerFrame(const uchar* frame, int length)
{
    if (sessionState == SessionState::Querying) {
        handleQueryReply(frame, length);
        if (sessionState == SessionState::ReadingId)
            handleIdReply(frame, length);
    } else if (sessionState == SessionState::ReadingId) {
        handleIdReply(frame, length);
    }
}

void FlightControllerLink::handleQueryReply(const uchar* frame, int length)
{
    if (expectedReply == ControllerFrame::ReadVersion) {
        const uchar* data = findControllerRecord(frame, length, ControllerFrame::ReadVersion,
                                                 ControllerFrame::VersionDataSize);
        if (!data) {
            if (responseTimer)
                responseTimer->stop();
            queryDeviceVersion();
            return;
        }
        std::memcpy(deviceInfo, data, sizeof deviceInfo);
        versionText = QStringLiteral("%1.%2.%3").arg(data[1]).arg(data[2]).arg(data[3]);
        deviceVersionNumber = FirmwareImage::versionNumber(data[1], data[2], data[3]);
        emit statusChanged(3);
        const bool known = findFirmwareType(data[0]) != nullptr;
        emit deviceVersionReceived(data[0], known);
        if (!known)
            return; // the port stays open and the query stops here
        queryActive = false;
        queryBuildDate();
    } else if (expectedReply == ControllerFrame::ReadBuildDate) {
        const uchar* data = findControllerRecord(frame, length, ControllerFrame::ReadBuildDate,
                                                 ControllerFrame::BuildDateDataSize);
        if (!data)
            return;
        dateText =
            QString::asprintf("%04d-%02d-%02d", qFromLittleEndian<quint16>(data), data[2], data[3]);
        showDeviceFirmware();
        emit buildDateReceived();
    }
}

void FlightControllerLink::handleIdReply(const uchar* frame, int length)
{
    if (expectedReply != ControllerFrame::ReadDeviceId)
        return;
    if (frame[ControllerFrame::IdOffset] == ControllerFrame::ReadDeviceId)
        return; // only a second record carries the identifier
    const uchar* id = findControllerRecord(frame, length, ControllerFrame::ReadDeviceId,
                                           ControllerFrame::DeviceIdSize);
    if (!id) {
        emit deviceIdMissing();
        return;
    }
    deviceIdText = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(id), ControllerFrame::DeviceIdSize).toHex());
    sessionState = SessionState::Idle;
    if (!deviceIdText.isEmpty())
        emit deviceIdReceived(deviceIdText);
}

// ---- Upgrade session ----

void FlightControllerLink::startInitProcess()
{
    retries = 0;
    progress = 0;
    emit progressStarted();
    emit sigUpProcessTextMsg(trWindow(QT_TRANSLATE_NOOP("TKPutMainWindow", "labInitProcess")));
    sessionState = SessionState::Restarting;
    const int length =
        buildControllerFrame(frameBuffer, ControllerFrame::RestartToBootloader, nullptr, 0);
    replyCount = 0;
    writeOk = writeFrame(length) == length;
    if (writeOk)
        sentTimeMs = nowMs();
    startResponseTimer(linkTiming.restartQuietMs);
}

bool FlightControllerLink::startKeyExchange()
{
    if (firmware.fileType == 0)
        return false;
    bootLink.variantFlag = 0;
    progress = 0;
    retries = 0;
    chunkSize = BootloaderFrame::ChunkSize;
    emit progressTotalChanged(firmware.packetCount * kPacketSize / chunkSize + 1);
    emit sigUpRealProcessNum(0);
    sessionState = SessionState::KeyExchange;
    bootLink.buildKeyFrame(frameBuffer, firmware.imageHeader);
    expectedReply = frameBuffer[BootloaderFrame::CommandOffset];
    sentTimeMs = nowMs();
    replyCount = 0;
    if (isPortOpen()) {
        writeFrame(BootloaderFrame::KeyFrameSize);
        startResponseTimer(linkTiming.keyExchangeTimeoutMs);
        startWatchdog();
    }
    return true;
}

bool FlightControllerLink::replyHasFieldsRead() const
{
    // A reply is read only once its own bytes cover the fields read: what is left in the buffer
    // from an earlier reply must not be taken for this one.
    if (replyCount < kReplyBytesToMatch)
        return false;
    if (sessionState == SessionState::Transferring &&
        replyBuffer[BootloaderFrame::ReplyStatusOffset] == BootloaderFrame::Ack)
        return replyCount >= kReplyBytesWithIndex;
    return true;
}

void FlightControllerLink::routeBootloaderBytes(const uchar* bytes, int count)
{
    if (replyCount + count > int(sizeof replyBuffer))
        replyCount = 0;
    const int taken = qMin(count, int(sizeof replyBuffer));
    std::memcpy(replyBuffer + replyCount, bytes, size_t(taken));
    replyCount += taken;

    if (!replyHasFieldsRead() || replyBuffer[BootloaderFrame::ReplyCommandOffset] != expectedReply)
        return;
    if (sessionState == SessionState::Restarting) {
        sentTimeMs = nowMs();
        return;
    }
    if (responseTimer)
        responseTimer->stop();
    if (sessionState == SessionState::KeyExchange)
        handleKeyReply();
    else if (sessionState == SessionState::Transferring)
        handleBlockReply();
    else
        startResponseTimer(linkTiming.responseTimeoutMs);
}

void FlightControllerLink::sendDataFrame(bool refreshSentTime)
{
    const int length = bootLink.buildDataFrame(
        frameBuffer, reinterpret_cast<const uchar*>(firmware.imageData.constData()), offset,
        chunkSize);
    replyCount = 0;
    if (writeFrame(length) < length) {
        // Not on the line whole: the time-out sends it again.
        startResponseTimer(linkTiming.responseTimeoutMs);
        return;
    }
    expectedReply = frameBuffer[BootloaderFrame::CommandOffset];
    if (refreshSentTime)
        sentTimeMs = nowMs();
    startResponseTimer(linkTiming.responseTimeoutMs);
}

void FlightControllerLink::handleKeyReply()
{
    if (replyBuffer[BootloaderFrame::ReplyStatusOffset] == BootloaderFrame::Ack) {
        ++progress;
        emit sigUpRealProcessNum(progress);
        offset = 0;
        retries = 0;
        sessionState = SessionState::Transferring;
        sendDataFrame(false);
        return;
    }

    if (++retries > kRetriesBeforeQuestion) {
        emit soundRequested(false);
        if (ask(LinkQuestion::TransferFailed) == LinkAnswer::No) {
            abortSession(true);
            return;
        }
        retries = 0;
    }
    replyCount = 0;
    if (writeFrame(BootloaderFrame::KeyFrameSize) < BootloaderFrame::KeyFrameSize)
        startResponseTimer(linkTiming.responseTimeoutMs);
    else
        startResponseTimer(linkTiming.keyExchangeTimeoutMs);
}

void FlightControllerLink::handleBlockReply()
{
    if (replyBuffer[BootloaderFrame::ReplyStatusOffset] == BootloaderFrame::Ack) {
        if (BootloaderLink::ackBlockIndex(replyBuffer) !=
            quint16(offset / BootloaderFrame::BlockUnit))
            return; // not for the frame in flight; the watchdog resends it
        offset += chunkSize;
        retries = 0;
        ++progress;
        emit sigUpRealProcessNum(progress);
        if (offset < firmware.packetCount * kPacketSize) {
            sendDataFrame(true);
            return;
        }
        if (watchdogTimer)
            watchdogTimer->stop();
        sessionState = SessionState::Completed;
        emit sigUpRealProcessNum(firmware.packetCount * 8 + 1);
        emit soundRequested(true);
        emit upgradeCompleted();
        emit sigUpdateComplete(&firmware.versionWord);
        return;
    }

    if (++retries > kRetriesBeforeQuestion) {
        emit soundRequested(false);
        if (ask(LinkQuestion::TransferFailed) == LinkAnswer::No) {
            abortSession(false);
            return;
        }
    }
    retries = 0;
    replyCount = 0;
    writeFrame(frameLengthInBuffer());
    startResponseTimer(linkTiming.responseTimeoutMs);
}

void FlightControllerLink::abortSession(bool portButtonToo)
{
    if (watchdogTimer)
        watchdogTimer->stop();
    emit sessionAborted(portButtonToo);
}

void FlightControllerLink::onTimeout()
{
    if (responseTimer)
        responseTimer->stop();

    if (++retries > kRetriesBeforeQuestion) {
        if (writeOk) {
            if (sessionState == SessionState::Restarting) {
                const LinkAnswer answer = ask(LinkQuestion::RestartAnswered);
                if (answer == LinkAnswer::Yes) {
                    retries = 0;
                    return;
                }
                if (answer != LinkAnswer::No) {
                    abortSession(true);
                    return;
                }
                retries = 0;
            } else {
                if (ask(LinkQuestion::UpdateFailed) == LinkAnswer::No) {
                    abortSession(true);
                    return;
                }
                retries = 0;
            }
        }
#ifndef TK_NO_MANUAL_DEVICE_CHOICE
        else if (queryActive) {
            queryActive = false;
            emit deviceQueryGaveUp();
            return;
        }
#endif
    }

    if (sessionState == SessionState::Restarting) {
        if (nowMs() - sentTimeMs >= linkTiming.restartQuietMs) {
            startKeyExchange();
            return;
        }
        sentTimeMs = nowMs();
    }
    if (sessionState == SessionState::Idle || sessionState == SessionState::Completed)
        return;

    replyCount = 0;
    if (serialPort)
        writeFrame(frameLengthInBuffer());
    if (sessionState == SessionState::KeyExchange)
        startResponseTimer(linkTiming.keyExchangeTimeoutMs);
    else if (sessionState == SessionState::Restarting)
        startResponseTimer(linkTiming.restartQuietMs);
    else
        startResponseTimer(linkTiming.responseTimeoutMs);
}

void FlightControllerLink::onWatchDogTimeout()
{
    if (sessionState != SessionState::KeyExchange && sessionState != SessionState::Transferring)
        return;
    if (nowMs() - sentTimeMs < linkTiming.watchdogMs)
        return;
    replyCount = 0;
    if (isPortOpen()) {
        writeFrame(frameLengthInBuffer());
        startResponseTimer(sessionState == SessionState::KeyExchange
                               ? linkTiming.keyExchangeTimeoutMs
                               : linkTiming.responseTimeoutMs);
    }
}
