#include "controllerframe.h"
#include "crc16.h"
#include "flightcontrollerlink.h"
#include "ptypair.h"
#include "testimage.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray controllerFrame(const QList<QPair<quint8, QByteArray>>& records)
{
    QByteArray frame = hex("AB0E00");
    for (const auto& r : records)
        frame.append(char(r.first)).append(char(r.second.size())).append(r.second);
    frame[2] = char(frame.size() + 2 - 3);
    const quint16 crc = crc16(reinterpret_cast<const uchar*>(frame.constData()), frame.size());
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return frame;
}

QByteArray reply(quint8 status, quint8 command, int index = -1)
{
    QByteArray r = hex("EB90000000");
    r.append(char(status)).append(char(command));
    if (index >= 0)
        r.append(char(index & 0xFF)).append(char(index >> 8));
    r[2] = char(r.size());
    return r;
}

// Answers every question with a fixed answer and remembers what was asked.
class ScriptedAnswerer : public LinkQuestionAnswerer
{
public:
    LinkAnswer answer = LinkAnswer::Yes;
    QList<LinkQuestion> asked;
    LinkAnswer ask(LinkQuestion question) override
    {
        asked << question;
        return answer;
    }
};

} // namespace

// The link core driven directly: replies are fed in as received bytes, the writes go to a
// pseudo-terminal that the test holds.
class TestSession : public QObject
{
    Q_OBJECT

private:
    void feed(FlightControllerLink& link, const QByteArray& bytes)
    {
        link.routeSerialBytes(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
    }

    // A link with an open port and an adopted image, its intervals twenty times shorter, its
    // questions answered Yes.
    void readyToUpgrade(FlightControllerLink& link, PtyPair& pty, ScriptedAnswerer& answers)
    {
        link.setTiming(LinkTiming().scaled(0.05));
        answers.answer = LinkAnswer::Yes;
        link.setAnswerer(&answers);
        QVERIFY(link.openPort(pty.path, nullptr));
        QVERIFY(link.image().load(TestImage(1000).filledWith('\x5A').bytes()));
    }

    // A link with an open port, an adopted image and the key exchange acknowledged.
    void startTransfer(FlightControllerLink& link, PtyPair& pty, int dataSize)
    {
        QString error;
        QVERIFY2(link.openPort(pty.path, &error), qPrintable(error));
        QVERIFY(link.image().load(TestImage(dataSize).filledWith('\x5A').bytes()));
        QVERIFY(link.startKeyExchange());
        QCOMPARE(link.state(), SessionState::KeyExchange);
        feed(link, reply(0x81, 0x21));
        QCOMPARE(link.state(), SessionState::Transferring);
    }

private slots:
    void deviceQuery_data()
    {
        QTest::addColumn<QByteArray>("versionReply");
        QTest::addColumn<QString>("versionText");
        QTest::addColumn<quint32>("versionNumber");

        QTest::addRow("first-record") << controllerFrame({{0xE2, hex("0A010203")}}) << "1.2.3"
                                      << quint32(1 << 24 | 2 << 16 | 3);
        QTest::addRow("second-record")
            << controllerFrame({{0x01, hex("00")}, {0xE2, hex("0A01020A")}}) << "1.2.10"
            << quint32(1 << 24 | 2 << 16 | 10);
    }

    void deviceQuery()
    {
        QFETCH(QByteArray, versionReply);
        QFETCH(QString, versionText);
        QFETCH(quint32, versionNumber);

        PtyPair pty;
        FlightControllerLink link;
        QString error;
        QVERIFY(link.openPort(pty.path, &error));
        QSignalSpy version(&link, &FlightControllerLink::deviceVersionReceived);
        QSignalSpy id(&link, &FlightControllerLink::deviceIdReceived);
        QSignalSpy missing(&link, &FlightControllerLink::deviceIdMissing);

        link.queryDeviceVersion();
        QTRY_COMPARE(pty.written, hex("AB0E05E20100D16B"));
        feed(link, versionReply);
        QCOMPARE(version.count(), 1);
        QCOMPARE(version.first().at(1).toBool(), true);
        QCOMPARE(link.deviceVersionText(), versionText);
        QCOMPARE(link.deviceVersion(), versionNumber);
        QCOMPARE(link.currentFid(), quint8(10));
        QVERIFY(!link.isQueryActive());

        // The build date follows at once; its reply asks for the identifier.
        feed(link, controllerFrame({{0xE3, hex("E3070307")}}));
        QCOMPARE(link.buildDateText(), "2019-03-07");
        QCOMPARE(link.state(), SessionState::ReadingId);
        QCOMPARE(missing.count(), 1); // the date reply carries no identifier

        // An identifier in the first record is not taken; in the second record it is.
        feed(link, controllerFrame({{0xEB, hex("000102030405060708090a0b0c0d0e0f")}}));
        QCOMPARE(id.count(), 0);
        feed(link,
             controllerFrame({{0x01, hex("00")}, {0xEB, hex("000102030405060708090a0b0c0d0e0f")}}));
        QCOMPARE(id.count(), 1);
        QCOMPARE(id.first().first().toString(), "000102030405060708090a0b0c0d0e0f");
        QCOMPARE(link.state(), SessionState::Idle);
    }

    void unknownTypeStopsTheQuery()
    {
        PtyPair pty;
        FlightControllerLink link;
        QVERIFY(link.openPort(pty.path, nullptr));
        QSignalSpy version(&link, &FlightControllerLink::deviceVersionReceived);
        link.queryDeviceVersion();
        feed(link, controllerFrame({{0xE2, hex("0C010000")}}));
        QCOMPARE(version.count(), 1);
        QCOMPARE(version.first().at(1).toBool(), false);
        QVERIFY(link.isQueryActive());
        QCOMPARE(link.state(), SessionState::Querying);
        QTRY_COMPARE(pty.written, hex("AB0E05E20100D16B")); // no build-date query
    }

    void silentControllerGivesUp()
    {
        PtyPair pty;
        FlightControllerLink link;
        link.setTiming(LinkTiming().scaled(0.1));
        QVERIFY(link.openPort(pty.path, nullptr));
        QSignalSpy gaveUp(&link, &FlightControllerLink::deviceQueryGaveUp);
        link.queryDeviceVersion();
#ifndef TK_NO_MANUAL_DEVICE_CHOICE
        QVERIFY(gaveUp.wait(2000));
        QCOMPARE(link.retryCount(), 4);
        QVERIFY(!link.isQueryActive());
        // The query and three resends went out.
        QCOMPARE(pty.written, hex("AB0E05E20100D16B").repeated(4));
        // A query started after the give-up gets four tries of its own.
        link.onTimerReadPlane();
        QVERIFY(gaveUp.wait(2000));
        QCOMPARE(pty.written, hex("AB0E05E20100D16B").repeated(8));
#else
        // This build never gives up: the query goes on until the port is closed.
        QTRY_VERIFY_WITH_TIMEOUT(pty.written.size() >= 8 * 8, 3000);
        QCOMPARE(gaveUp.count(), 0);
        link.closePort();
#endif
    }

    // A controller that tells its version but never its build date does not keep the query
    // going without end.
    void unansweredBuildDateGivesUp()
    {
        PtyPair pty;
        FlightControllerLink link;
        link.setTiming(LinkTiming().scaled(0.1));
        QVERIFY(link.openPort(pty.path, nullptr));
        QSignalSpy gaveUp(&link, &FlightControllerLink::deviceQueryGaveUp);
        link.onTimerReadPlane();
        feed(link, controllerFrame({{0xE2, hex("17010000")}}));
#ifndef TK_NO_MANUAL_DEVICE_CHOICE
        QVERIFY(gaveUp.wait(2000));
        QCOMPARE(link.state(), SessionState::Querying);
#else
        QVERIFY(!gaveUp.wait(500)); // this build asks until the port is closed
#endif
        link.closePort();
    }

    // The identifier request is asked again like the other queries, then given up: a controller
    // that never names itself leaves nothing waiting, and no question about an upgrade.
    void unansweredIdentifierGivesUp()
    {
        PtyPair pty;
        FlightControllerLink link;
        link.setTiming(LinkTiming().scaled(0.1));
        ScriptedAnswerer answers;
        link.setAnswerer(&answers);
        QVERIFY(link.openPort(pty.path, nullptr));
        QSignalSpy unanswered(&link, &FlightControllerLink::deviceIdUnanswered);
        link.onTimerReadPlane();
        feed(link, controllerFrame({{0xE2, hex("17010000")}}));
        feed(link, controllerFrame({{0xE3, hex("E3070307")}}));
        QCOMPARE(link.state(), SessionState::ReadingId);
        QVERIFY(unanswered.wait(2000));
        QCOMPARE(link.state(), SessionState::Idle);
        const QByteArray request = hex("AB0E06EB020000");
        QTRY_COMPARE(pty.written.count(request), 4); // the request and three resends
        QVERIFY(answers.asked.isEmpty());
        QVERIFY(!unanswered.wait(300)); // and nothing more
        QCOMPARE(pty.written.count(request), 4);
    }

    void progressAndCompletion()
    {
        PtyPair pty;
        FlightControllerLink link;
        QSignalSpy total(&link, &FlightControllerLink::progressTotalChanged);
        QSignalSpy progress(&link, &FlightControllerLink::sigUpRealProcessNum);
        QSignalSpy done(&link, &FlightControllerLink::sigUpdateComplete);
        startTransfer(link, pty, 256); // padded to 512: four data frames
        QCOMPARE(total.first().first().toInt(), 5);
        for (int index : {0, 4, 8, 12})
            feed(link, reply(0x81, 0x31, index));
        QCOMPARE(link.state(), SessionState::Completed);
        QList<int> values;
        for (const auto& args : progress)
            values << args.first().toInt();
        QCOMPARE(values, (QList<int>{0, 1, 2, 3, 4, 5, 17}));
        QCOMPARE(done.count(), 1);
        const tVersion* version = done.first().first().value<tVersion*>();
        QCOMPARE(version->fid, quint8(23));
    }

    void wrongIndexIsIgnored()
    {
        PtyPair pty;
        FlightControllerLink link;
        startTransfer(link, pty, 1000);
        feed(link, reply(0x81, 0x31, 0));
        QCOMPARE(link.sendOffset(), 128);
        feed(link, reply(0x81, 0x31, 0)); // the previous frame's index
        QCOMPARE(link.sendOffset(), 128);
        QCOMPARE(link.state(), SessionState::Transferring);
    }

    // A reply is read only once its own bytes cover the fields read, so that a reply arriving
    // in pieces is taken once, whole, and leaves nothing behind for the next one.
    void replyInPieces_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("sendOffsetAfter");
        QTest::addColumn<int>("retriesAfter");
        QTest::addRow("ack") << reply(0x81, 0x31, 4) << 256 << 0;
        QTest::addRow("negative") << reply(0x82, 0x31) << 128 << 1;
    }

    void replyInPieces()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, sendOffsetAfter);
        QFETCH(int, retriesAfter);

        PtyPair pty;
        FlightControllerLink link;
        ScriptedAnswerer answers;
        link.setAnswerer(&answers);
        startTransfer(link, pty, 1000);
        feed(link, ::reply(0x81, 0x31, 0)); // leaves an acknowledgement in the reply buffer
        QCOMPARE(link.sendOffset(), 128);
        QTRY_COMPARE(pty.written.size(), 54 + 136 * 2);

        for (int i = 0; i < reply.size(); ++i)
            feed(link, reply.mid(i, 1));
        QCOMPARE(link.sendOffset(), sendOffsetAfter);
        QCOMPARE(link.retryCount(), retriesAfter);
        // Exactly one frame went out: the next one, or the resend after the negative reply.
        QTRY_COMPARE(pty.written.size(), 54 + 136 * 3);

        // The next reply, whole, is read as it stands.
        feed(link, ::reply(0x81, 0x31, sendOffsetAfter / 32));
        QCOMPARE(link.sendOffset(), sendOffsetAfter + 128);
        QVERIFY(answers.asked.isEmpty());
    }

    // Refusals of one frame, key or data, count until it is taken: the fourth in a row asks.
    void refusalsAskAfterFourInARow_data()
    {
        QTest::addColumn<bool>("dataFrame");
        QTest::addRow("key-exchange") << false;
        QTest::addRow("data-frame") << true;
    }

    void refusalsAskAfterFourInARow()
    {
        QFETCH(bool, dataFrame);
        PtyPair pty;
        FlightControllerLink link;
        ScriptedAnswerer answers;
        answers.answer = LinkAnswer::No;
        link.setAnswerer(&answers);
        QSignalSpy aborted(&link, &FlightControllerLink::sessionAborted);
        QSignalSpy resent(&link, &FlightControllerLink::frameResent);
        if (dataFrame) {
            startTransfer(link, pty, 1000);
            feed(link, reply(0x81, 0x31, 0));
        } else {
            QVERIFY(link.openPort(pty.path, nullptr));
            QVERIFY(link.image().load(TestImage(1000).filledWith('\x5A').bytes()));
            QVERIFY(link.startKeyExchange());
        }
        const quint8 command = dataFrame ? 0x31 : 0x21;
        for (int i = 1; i <= 3; ++i) {
            feed(link, reply(0x82, command));
            QCOMPARE(link.retryCount(), i);
        }
        QCOMPARE(resent.count(), 3);
        QVERIFY(answers.asked.isEmpty());
        feed(link, reply(0x82, command));
        QCOMPARE(answers.asked, QList<LinkQuestion>{LinkQuestion::TransferFailed});
        QCOMPARE(aborted.count(), 1);
        QCOMPARE(aborted.first().first().toBool(), !dataFrame);
        QCOMPARE(link.state(), dataFrame ? SessionState::Transferring : SessionState::KeyExchange);
        QCOMPARE(link.sendOffset(), dataFrame ? 128 : 0);
        QCOMPARE(link.lineStats().refusals, 4);
    }

    // A reply for another frame is noise: the response timer goes on and resends in its time,
    // not the watchdog. A late acknowledgement costs one resend and no more.
    void lateAndStrayAcknowledgements()
    {
        PtyPair pty;
        FlightControllerLink link;
        LinkTiming timing;
        timing.responseTimeoutMs = 100;
        timing.watchdogMs = 60000;
        link.setTiming(timing);
        ScriptedAnswerer answers;
        link.setAnswerer(&answers);
        QSignalSpy resent(&link, &FlightControllerLink::frameResent);
        startTransfer(link, pty, 1000);

        feed(link, reply(0x81, 0x31, 20)); // for no frame sent yet
        QCOMPARE(link.sendOffset(), 0);
        QVERIFY(resent.wait(1000)); // the response time-out, not the watchdog's minute
        QCOMPARE(link.lineStats().strayReplies, 1);

        // The acknowledgement of the first send arrives after the resend, then that of the
        // resend: the second is for a frame no longer in flight.
        feed(link, reply(0x81, 0x31, 0));
        QCOMPARE(link.sendOffset(), 128);
        feed(link, reply(0x81, 0x31, 0));
        QCOMPARE(link.sendOffset(), 128);
        feed(link, reply(0x81, 0x31, 4));
        QCOMPARE(link.sendOffset(), 256);
        QCOMPARE(resent.count(), 1);
        QCOMPARE(link.lineStats().strayReplies, 2);
        QVERIFY(answers.asked.isEmpty());
        link.closePort();
    }

    // Replies are found where their head is, whatever comes around them, and each is read once.
    void repliesAmongNoise_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<int>("sendOffsetAfter");
        QTest::addColumn<int>("noiseBytes");

        QTest::addRow("noise-before") << hex("00FF13EB") + reply(0x81, 0x31, 0) << 128 << 4;
        QTest::addRow("head-inside-noise")
            << hex("EB9009000081550000") + reply(0x81, 0x31, 0) << 128 << 7;
        QTest::addRow("stray-then-right")
            << reply(0x81, 0x31, 20) + hex("55") + reply(0x81, 0x31, 0) << 128 << 1;
        QTest::addRow("noise-around-stray")
            << hex("77") + reply(0x81, 0x31, 20) + hex("EB11") + reply(0x81, 0x31, 0) << 128 << 3;
        QTest::addRow("ack-then-negative") << reply(0x81, 0x31, 0) + reply(0x82, 0x31) << 128 << 0;
    }

    void repliesAmongNoise()
    {
        QFETCH(QByteArray, received);
        QFETCH(int, sendOffsetAfter);
        QFETCH(int, noiseBytes);

        PtyPair pty;
        FlightControllerLink link;
        startTransfer(link, pty, 1000);
        feed(link, received);
        QCOMPARE(link.sendOffset(), sendOffsetAfter);
        QCOMPARE(link.lineStats().noiseBytes, noiseBytes);

        // Byte by byte, the same bytes give the same result.
        PtyPair pty2;
        FlightControllerLink link2;
        startTransfer(link2, pty2, 1000);
        for (char byte : received)
            feed(link2, QByteArray(1, byte));
        QCOMPARE(link2.sendOffset(), sendOffsetAfter);
    }

    // A damaged answer to the version query is asked for again when the timer expires.
    void damagedQueryReplyIsAskedAgain()
    {
        PtyPair pty;
        FlightControllerLink link;
        LinkTiming timing;
        timing.responseTimeoutMs = 50;
        link.setTiming(timing);
        QVERIFY(link.openPort(pty.path, nullptr));
        QSignalSpy version(&link, &FlightControllerLink::deviceVersionReceived);
        link.onTimerReadPlane();
        QByteArray damaged = controllerFrame({{0xE2, hex("17010000")}});
        damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 0x5A);
        feed(link, damaged);
        const QByteArray query = hex("AB0E05E20100D16B");
        QTRY_COMPARE_WITH_TIMEOUT(pty.written, query.repeated(2), 1000);
        feed(link, controllerFrame({{0xE2, hex("17010000")}}));
        QCOMPARE(version.count(), 1);
        QCOMPARE(link.deviceVersionText(), QStringLiteral("1.0.0"));
        link.closePort();
    }

    void timeoutsAskAfterFourInARow()
    {
        PtyPair pty;
        FlightControllerLink link;
        ScriptedAnswerer answers;
        readyToUpgrade(link, pty, answers);
        link.startInitProcess(); // the restart command is written whole: questions may come
        QTRY_COMPARE_WITH_TIMEOUT(link.state(), SessionState::KeyExchange, 2000);
        feed(link, reply(0x81, 0x21));
        // Nobody answers the data frame: four timeouts, then the question; Yes goes on.
        QTRY_COMPARE_WITH_TIMEOUT(answers.asked.size(), 1, 3000);
        QCOMPARE(answers.asked.first(), LinkQuestion::UpdateFailed);
        QCOMPARE(link.state(), SessionState::Transferring);
        QCOMPARE(link.sendOffset(), 0);
        link.closePort();
    }

    // A controller that keeps talking after the restart command: after four waits the
    // operator is asked; Yes stops waiting and hands over the key, it does not leave the
    // upgrade waiting for nothing.
    void restartQuestionYesGoesOn()
    {
        PtyPair pty;
        FlightControllerLink link;
        ScriptedAnswerer answers;
        readyToUpgrade(link, pty, answers);
        QTimer chatter;
        connect(&chatter, &QTimer::timeout, this, [&] { feed(link, reply(0x81, 0x00)); });
        chatter.start(20);
        link.startInitProcess();
        QTRY_COMPARE_WITH_TIMEOUT(answers.asked.size(), 1, 3000);
        QCOMPARE(answers.asked.first(), LinkQuestion::RestartAnswered);
        chatter.stop();
        QCOMPARE(link.state(), SessionState::KeyExchange);
        link.closePort();
    }

    // While a question is open nothing is resent and no second question comes; after the
    // answer the frame goes out again.
    void oneQuestionAtATime()
    {
        PtyPair pty;
        FlightControllerLink link;
        LinkTiming timing;
        timing.responseTimeoutMs = 10;
        timing.watchdogMs = 40;
        link.setTiming(timing);
        struct SlowAnswerer : LinkQuestionAnswerer
        {
            PtyPair* pty = nullptr;
            int asked = 0, askedDuringWait = 0, writtenDuringWait = -1;
            LinkAnswer ask(LinkQuestion) override
            {
                if (++asked > 1)
                    return LinkAnswer::Yes;
                const int before = pty->written.size();
                QTest::qWait(300); // the operator reads the question; timers would fire meanwhile
                writtenDuringWait = pty->written.size() - before;
                askedDuringWait = asked - 1;
                return LinkAnswer::Yes;
            }
        } answers;
        answers.pty = &pty;
        link.setAnswerer(&answers);
        QSignalSpy resent(&link, &FlightControllerLink::frameResent);
        startTransfer(link, pty, 1000);
        QTRY_VERIFY_WITH_TIMEOUT(answers.asked >= 1, 2000);
        QCOMPARE(answers.writtenDuringWait, 0);
        QCOMPARE(answers.askedDuringWait, 0);
        const int resentBeforeAnswer = 3; // the three time-outs that led to the question
        QTRY_VERIFY(resent.count() > resentBeforeAnswer);
        link.closePort();
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
