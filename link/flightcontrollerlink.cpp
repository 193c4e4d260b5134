#include "flightcontrollerlink.h"

#include "firmwaretypes.h"
#include "networkport.h"
#include "porttransport.h"

#include <QDateTime>
#include <QFileInfo>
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
    t.restartCheckMs = scale(restartCheckMs);
    return t;
}

FlightControllerLink::FlightControllerLink(QObject* parent) : QObject(parent)
{
    // The signal arguments travel by these names.
    qRegisterMetaType<tds4>("tds4");
    qRegisterMetaType<tVersion*>("tVersion*");
    qRegisterMetaType<LinkStatus>();
}

FlightControllerLink::~FlightControllerLink()
{
    stopTimers();
    if (serialPort) {
        serialPort->close();
        delete serialPort;
    }
}

const char* FlightControllerLink::stateName(SessionState state)
{
    switch (state) {
    case SessionState::Idle:
        return "idle";
    case SessionState::Restarting:
        return "restarting";
    case SessionState::Querying:
        return "querying";
    case SessionState::KeyExchange:
        return "key-exchange";
    case SessionState::Transferring:
        return "transferring";
    case SessionState::Completed:
        return "completed";
    case SessionState::ReadingId:
        return "reading-id";
    }
    return "?";
}

void FlightControllerLink::traceEvent(const QString& text)
{
    if (trace)
        trace->event(currentPortName, text, stateName(sessionState));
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
    inUseBy.clear();
    lastLostReason.clear();
    if (serialPort) {
        serialPort->close();
        delete serialPort;
        serialPort = nullptr;
    }
    currentPortName = name;
    if (isNetworkPortName(name)) {
        // A port on another computer: the server there keeps its device to one client.
        NetworkPortAddress address;
        if (!parseNetworkPort(name, &address, error))
            return false;
        auto* network = new NetworkSerialTransport(address, this);
        QString reason;
        if (!network->openLine(kBaudRate, &reason)) {
            delete network;
            traceEvent(QStringLiteral("port %1 not opened: %2").arg(name, reason));
            if (error)
                *error = reason;
            return false;
        }
        serialPort = network;
    } else if (!openLocalPort(name, error))
        return false;
    connect(serialPort, &QIODevice::readyRead, this, &FlightControllerLink::onSerialReadyRead);
    connect(serialPort, &SerialTransport::lost, this, &FlightControllerLink::onPortLost);
    traceEvent(QStringLiteral("port %1 opened at %2 baud").arg(name).arg(kBaudRate));
    replyCount = 0;
    resetControllerReader();
    return true;
}

bool FlightControllerLink::openLocalPort(const QString& name, QString* error)
{
    // One device, one writer: whoever has the device open already, by whatever name, keeps
    // it. Looked at before opening, since opening a port already moves its control lines.
    const QString device = deviceOfPort(name);
    if (refuseIfInUse(name, device, otherPortUsers(device), error))
        return false;
    auto* local = new LocalSerialTransport(name, this);
    QString reason;
    if (!local->openLine(kBaudRate, &reason)) {
        const bool busy = local->refusedAsBusy();
        delete local;
        // Busy, or its lock file taken: name who holds it when that can be seen.
        if (busy && refuseIfInUse(name, device, otherPortUsers(device), error))
            return false;
        traceEvent(QStringLiteral("port %1 not opened: %2").arg(name, reason));
        if (error)
            *error = reason;
        return false;
    }
    // Two openers that both got past the look above: the lock on the device decides.
    if (!lockPortDevice(local->handle())) {
        delete local;
        QList<PortUser> users = otherPortUsers(device);
        if (users.isEmpty())
            users << PortUser{0, QString()};
        refuseIfInUse(name, device, users, error);
        return false;
    }
    serialPort = local;
    return true;
}

QString FlightControllerLink::deviceOfPort(const QString& name)
{
    if (isNetworkPortName(name))
        return name;
    // The port's system location, as the serial port resolves a bare name, then the device
    // it leads to.
    const QString location =
        name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./")) ||
                name.startsWith(QLatin1String("../"))
            ? name
            : QStringLiteral("/dev/") + name;
    const QString canonical = QFileInfo(location).canonicalFilePath();
    return canonical.isEmpty() ? location : canonical;
}

bool FlightControllerLink::refuseIfInUse(const QString& name, const QString& device,
                                         const QList<PortUser>& users, QString* error)
{
    if (users.isEmpty())
        return false;
    QList<PortUser> named;
    for (const PortUser& user : users) {
        if (user.pid > 0)
            named << user;
    }
    inUseBy = named.isEmpty() ? QStringLiteral("another program") : describePortUsers(named);
    const QString text = QStringLiteral("the device %1 is in use by %2").arg(device, inUseBy);
    traceEvent(QStringLiteral("port %1 not opened: %2").arg(name, text));
    if (error)
        *error = text;
    return true;
}

bool FlightControllerLink::closeSerial()
{
    if (responseTimer)
        responseTimer->stop();
    if (serialPort) {
        traceEvent(QStringLiteral("port closed"));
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
    deviceIdText.clear(); // a controller on the next port is another one
    stopTimers();
}

bool FlightControllerLink::isPortOpen() const
{
    return serialPort && serialPort->isOpen();
}

void FlightControllerLink::onPortLost(const QString& why)
{
    if (!serialPort || !serialPort->isOpen())
        return;
    // The device or the connection is gone: writing on would only fail again, as fast as the
    // timers allow.
    traceEvent(QStringLiteral("port lost: %1").arg(why));
    lastLostReason = why;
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
    if (!isPortOpen())
        return; // nothing to wait for on a closed or lost port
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
    if (!isPortOpen())
        return;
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
    if (trace)
        trace->frame(currentPortName, LinkTrace::Direction::Sent, frameBuffer, length,
                     stateName(sessionState));
    const qint64 written = serialPort->write(reinterpret_cast<const char*>(frameBuffer), length);
    // Hand the frame to the line now rather than on the next pass of the event loop: every
    // frame waits for its acknowledgement, so each pass would add to every frame. The port may
    // have been lost (and let go) during the write.
    if (serialPort)
        serialPort->sendNow();
    return serialPort ? written : -1;
}

LinkAnswer FlightControllerLink::ask(LinkQuestion question)
{
    // Without anyone to ask, the session goes on as the operator's usual answer would have it.
    if (!questions)
        return question == LinkQuestion::RestartAnswered ? LinkAnswer::No : LinkAnswer::Yes;

    // One question at a time: nothing is resent and no second question comes while it is open.
    static const char* const names[] = {"restart-answered", "update-failed", "transfer-failed"};
    static const char* const answers[] = {"yes", "no", "cancel"};
    traceEvent(QStringLiteral("question %1").arg(QLatin1String(names[int(question)])));
    asking = true;
    stopTimers();
    const LinkAnswer answer = questions->ask(question);
    asking = false;
    traceEvent(QStringLiteral("answer %1").arg(QLatin1String(answers[int(answer)])));
    if (!isPortOpen()) // lost while asking; that was reported on its own
        return question == LinkQuestion::RestartAnswered ? LinkAnswer::Cancel : LinkAnswer::No;
    if (sessionState == SessionState::KeyExchange || sessionState == SessionState::Transferring) {
        sentTimeMs = nowMs();
        startWatchdog();
    }
    return answer;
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
    if (trace)
        trace->frame(currentPortName, LinkTrace::Direction::Received, bytes, count,
                     stateName(sessionState));
    switch (sessionState) {
    case SessionState::Querying:
        // The timer keeps running until the reply asked for is in: a damaged reply is asked
        // for again when it expires.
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
    // Every query gets its own tries, also after an earlier one gave up. A query is no
    // upgrade: an earlier restart command does not make its time-outs a question.
    retries = 0;
    writeOk = false;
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
    retries = 0;
    const uchar data[2] = {0x00, 0x00};
    const int length = buildControllerFrame(frameBuffer, ControllerFrame::ReadDeviceId, data, 2);
    if (isPortOpen()) {
        writeFrame(length);
        // Asked again like the other queries; without an answer the identifier stays unknown.
        startResponseTimer(linkTiming.responseTimeoutMs);
    }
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
            // Not the answer asked for: ask again at once, but only as often as the time-outs
            // would; after that the running timer ends the query.
            if (++retries <= kRetriesBeforeQuestion)
                queryDeviceVersion();
            return;
        }
        std::memcpy(deviceInfo, data, sizeof deviceInfo);
        versionText = QStringLiteral("%1.%2.%3").arg(data[1]).arg(data[2]).arg(data[3]);
        deviceVersionNumber = FirmwareImage::versionNumber(data[1], data[2], data[3]);
        emit statusChanged(LinkStatus::VersionKnown);
        const bool known = findFirmwareType(data[0]) != nullptr;
        if (!known && responseTimer)
            responseTimer->stop(); // the port stays open and the query stops here
        emit deviceVersionReceived(data[0], known);
        if (!known)
            return;
        queryActive = false;
        queryBuildDate();
    } else if (expectedReply == ControllerFrame::ReadBuildDate) {
        const uchar* data = findControllerRecord(frame, length, ControllerFrame::ReadBuildDate,
                                                 ControllerFrame::BuildDateDataSize);
        if (!data)
            return;
        if (responseTimer)
            responseTimer->stop();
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
    if (responseTimer)
        responseTimer->stop();
    deviceIdText = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(id), ControllerFrame::DeviceIdSize).toHex());
    sessionState = SessionState::Idle;
    // A copy: a receiver may close the port, which forgets the identifier, while later
    // receivers still read it.
    const QString named = deviceIdText;
    if (!named.isEmpty())
        emit deviceIdReceived(named);
}

// ---- Upgrade session ----

void FlightControllerLink::startInitProcess()
{
    retries = 0;
    progress = 0;
    stats = LineStats();
    emit progressStarted();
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

bool FlightControllerLink::startRecoveryWrite()
{
    if (firmware.fileType == 0)
        return false;
    retries = 0;
    stats = LineStats();
    writeOk = true;
    traceEvent(QStringLiteral("recovery: the controller is taken to be in its bootloader"));
    emit progressStarted();
    return startKeyExchange();
}

int FlightControllerLink::replyFieldsNeeded() const
{
    // An acknowledgement of a data frame is read up to its block index; anything else up to the
    // command it answers.
    if (sessionState == SessionState::Transferring &&
        replyCount > BootloaderFrame::ReplyStatusOffset &&
        replyBuffer[BootloaderFrame::ReplyStatusOffset] == BootloaderFrame::Ack)
        return kReplyBytesWithIndex;
    return kReplyBytesToMatch;
}

void FlightControllerLink::dropReplyBytes(int count)
{
    count = qMin(count, replyCount);
    std::memmove(replyBuffer, replyBuffer + count, size_t(replyCount - count));
    replyCount -= count;
}

// After the restart command the running firmware may still talk; any reply to what was last
// asked keeps the line from counting as quiet.
void FlightControllerLink::routeRestartBytes(const uchar* bytes, int count)
{
    if (replyCount + count > int(sizeof replyBuffer))
        replyCount = 0;
    const int taken = qMin(count, int(sizeof replyBuffer));
    std::memcpy(replyBuffer + replyCount, bytes, size_t(taken));
    replyCount += taken;
    if (replyCount >= kReplyBytesToMatch &&
        replyBuffer[BootloaderFrame::ReplyCommandOffset] == expectedReply)
        sentTimeMs = nowMs();
}

void FlightControllerLink::routeBootloaderBytes(const uchar* bytes, int count)
{
    // While the operator is asked, the answer decides what is sent next; replies meanwhile
    // are to frames that will be sent again or not at all.
    if (asking)
        return;
    if (sessionState == SessionState::Restarting) {
        routeRestartBytes(bytes, count);
        return;
    }
    while (count > 0) {
        const int taken = qMin(count, int(sizeof replyBuffer) - replyCount);
        if (taken <= 0) {
            replyCount = 0; // cannot happen: the scan below leaves at most a partial reply
            continue;
        }
        std::memcpy(replyBuffer + replyCount, bytes, size_t(taken));
        replyCount += taken;
        bytes += taken;
        count -= taken;

        // Each reply is cut out where its head is and read once; bytes around it are noise.
        for (;;) {
            int head = 0;
            while (head < replyCount &&
                   !(replyBuffer[head] == BootloaderFrame::Sync0 &&
                     (head + 1 == replyCount || replyBuffer[head + 1] == BootloaderFrame::Sync1)))
                ++head;
            if (head > 0) {
                stats.noiseBytes += head;
                dropReplyBytes(head);
            }
            const int needed = replyFieldsNeeded();
            if (replyCount < needed)
                break;
            if (replyBuffer[BootloaderFrame::ReplyCommandOffset] != expectedReply) {
                // A head inside noise, or a reply to another command.
                ++stats.strayReplies;
                dropReplyBytes(2);
                continue;
            }
            uchar reply[kReplyBytesWithIndex] = {};
            std::memcpy(reply, replyBuffer, size_t(needed));
            dropReplyBytes(needed);
            takeReply(reply);
            if (asking)
                return;
        }
    }
}

void FlightControllerLink::takeReply(const uchar* reply)
{
    if (sessionState == SessionState::KeyExchange) {
        handleKeyReply(reply);
    } else if (sessionState == SessionState::Transferring) {
        handleBlockReply(reply);
    } else {
        startResponseTimer(linkTiming.responseTimeoutMs);
    }
}

void FlightControllerLink::resendFrame(int timeoutMs)
{
    replyCount = 0;
    ++stats.resends;
    traceEvent(QStringLiteral("resend %1").arg(stats.resends));
    emit frameResent(stats.resends);
    const int length = frameLengthInBuffer();
    // A frame not on the line whole goes again at the next response time-out.
    if (writeFrame(length) < length)
        timeoutMs = qMin(timeoutMs, linkTiming.responseTimeoutMs);
    startResponseTimer(timeoutMs);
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

void FlightControllerLink::handleKeyReply(const uchar* reply)
{
    if (reply[BootloaderFrame::ReplyStatusOffset] == BootloaderFrame::Ack) {
        ++progress;
        emit sigUpRealProcessNum(progress);
        offset = 0;
        retries = 0;
        sessionState = SessionState::Transferring;
        sendDataFrame(false);
        return;
    }

    ++stats.refusals;
    if (++retries > kRetriesBeforeQuestion) {
        if (ask(LinkQuestion::TransferFailed) == LinkAnswer::No) {
            abortSession(true);
            return;
        }
        retries = 0;
    }
    resendFrame(linkTiming.keyExchangeTimeoutMs);
}

void FlightControllerLink::handleBlockReply(const uchar* reply)
{
    if (reply[BootloaderFrame::ReplyStatusOffset] == BootloaderFrame::Ack) {
        if (BootloaderLink::ackBlockIndex(reply) != quint16(blockIndex())) {
            // Late or wrong: not for the frame in flight. The response timer keeps running.
            ++stats.strayReplies;
            return;
        }
        offset += chunkSize;
        retries = 0;
        ++progress;
        if (offset < firmware.packetCount * kPacketSize) {
            // The next frame goes on the line before the progress is told: whatever the
            // listeners do with it (the window's bar, the command line's progress) then runs
            // while the frame is on its way instead of before it, on every frame.
            sendDataFrame(true);
            if (isPortOpen()) // a port lost in the write has been reported instead
                emit sigUpRealProcessNum(progress);
            return;
        }
        emit sigUpRealProcessNum(progress);
        stopTimers();
        sessionState = SessionState::Completed;
        traceEvent(QStringLiteral("every block acknowledged"));
        emit sigUpRealProcessNum(firmware.packetCount * 8 + 1);
        emit upgradeCompleted();
        emit sigUpdateComplete(&firmware.versionWord);
        return;
    }

    // Refusals of the same frame count until it is taken; the fourth in a row asks.
    ++stats.refusals;
    if (++retries > kRetriesBeforeQuestion) {
        if (ask(LinkQuestion::TransferFailed) == LinkAnswer::No) {
            abortSession(false);
            return;
        }
        retries = 0;
    }
    resendFrame(linkTiming.responseTimeoutMs);
}

void FlightControllerLink::abortSession(bool portButtonToo)
{
    traceEvent(QStringLiteral("upgrade stopped"));
    if (watchdogTimer)
        watchdogTimer->stop();
    emit sessionAborted(portButtonToo);
}

void FlightControllerLink::onTimeout()
{
    if (asking)
        return;
    if (!isPortOpen()) {
        stopTimers(); // lost or closed: nothing to resend and nobody to ask about it
        return;
    }
    if (responseTimer)
        responseTimer->stop();
    traceEvent(QStringLiteral("response time-out, try %1").arg(retries + 1));

    const bool upgrading = sessionState == SessionState::Restarting ||
                           sessionState == SessionState::KeyExchange ||
                           sessionState == SessionState::Transferring;
    if (upgrading)
        ++stats.timeouts;
    if (sessionState == SessionState::ReadingId && retries >= kRetriesBeforeQuestion) {
        // The identifier request went four times unanswered: the controller stays unnamed.
        sessionState = SessionState::Idle;
        emit deviceIdUnanswered();
        return;
    }
    if (++retries > kRetriesBeforeQuestion) {
        // During an upgrade the operator is always asked, also when the restart command did
        // not go out whole: resending without end would leave the operator nothing to decide.
        if (writeOk || upgrading) {
            if (sessionState == SessionState::Restarting) {
                const LinkAnswer answer = ask(LinkQuestion::RestartAnswered);
                if (answer == LinkAnswer::Yes) {
                    // Stop waiting for a quiet line: hand over the key now. Returning with no
                    // timer running would leave the upgrade waiting for nothing.
                    retries = 0;
                    if (!startKeyExchange())
                        abortSession(true);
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
        else if (queryActive || sessionState == SessionState::Querying) {
            // The build-date query gives up too rather than asking without end.
            queryActive = false;
            emit deviceQueryGaveUp();
            return;
        }
#else
        else if ((queryActive || sessionState == SessionState::Querying) &&
                 retries == kRetriesBeforeQuestion + 1) {
            // Asked on until the port closes; the operator hears once that nothing answers.
            emit deviceQueryUnanswered();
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

    const int timeoutMs = sessionState == SessionState::KeyExchange
                              ? linkTiming.keyExchangeTimeoutMs
                          : sessionState == SessionState::Restarting ? linkTiming.restartQuietMs
                                                                     : linkTiming.responseTimeoutMs;
    if (!upgrading) {
        replyCount = 0;
        if (serialPort)
            writeFrame(frameLengthInBuffer());
        startResponseTimer(timeoutMs);
        return;
    }
    if (sessionState == SessionState::Restarting && !writeOk) {
        // The restart command did not go out whole before: this send may.
        replyCount = 0;
        const int length = frameLengthInBuffer();
        writeOk = writeFrame(length) == length;
        startResponseTimer(timeoutMs);
        return;
    }
    resendFrame(timeoutMs);
}

void FlightControllerLink::onWatchDogTimeout()
{
    if (asking)
        return;
    if (sessionState != SessionState::KeyExchange && sessionState != SessionState::Transferring)
        return;
    if (nowMs() - sentTimeMs < linkTiming.watchdogMs)
        return;
    if (!isPortOpen())
        return;
    traceEvent(
        QStringLiteral("watchdog: nothing acknowledged for %1 ms").arg(nowMs() - sentTimeMs));
    // A resend by the watchdog is a time-out like any other: it counts towards the question.
    onTimeout();
}
