#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class FirmwareImage;
class FlightControllerLink;

// After a write the controller restarts into the firmware just written. This asks it, within a
// bounded time, which firmware it runs now: it opens the port again whenever the port went away
// (a controller on USB leaves the bus while it restarts) and repeats the device query until the
// controller answers or the time is up. The port is left open when the check ends.
class RestartCheck : public QObject
{
    Q_OBJECT

public:
    explicit RestartCheck(FlightControllerLink* link, QObject* parent = nullptr);

    // `withIdentifier`: wait for the controller's identifier too, when it gives one.
    void start(const QString& port, int timeoutMs, bool withIdentifier);
    void stop();
    bool isActive() const { return active; }
    // Time left until the check gives up; 0 when it is not running.
    int remainingMs() const { return active ? qMax(0, deadline.remainingTime()) : 0; }
    // What the controller said, once answered() came.
    quint8 runningType() const { return fid; }
    QString runningVersion() const { return version; }
    QString deviceId() const { return id; }

signals:
    void answered(quint8 fid, const QString& version);
    // No answer within the time; `reason` says what was last seen.
    void failed(const QString& reason);

private:
    void attempt();
    void retryLater();
    void succeed();
    void onVersion(quint8 type, bool known);

    FlightControllerLink* link;
    QString portName;
    bool withId = false;
    bool active = false;
    bool haveVersion = false;
    quint8 fid = 0;
    QString version;
    QString id;
    QString lastProblem;
    QTimer deadline;
    QTimer retry;
    QElapsedTimer clock;
};
