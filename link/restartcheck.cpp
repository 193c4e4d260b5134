#include "restartcheck.h"

#include "firmwareimage.h"
#include "flightcontrollerlink.h"

namespace {
// Between two tries to open a port that is not (yet) back.
constexpr int kReopenIntervalMs = 500;
} // namespace

RestartCheck::RestartCheck(FlightControllerLink* controllerLink, QObject* parent) :
    QObject(parent), link(controllerLink)
{
    deadline.setSingleShot(true);
    retry.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] {
        active = false;
        retry.stop();
        if (haveVersion) { // the identifier never came: the version is what was asked for
            emit answered(fid, version);
            return;
        }
        emit failed(lastProblem.isEmpty() ? QStringLiteral("no answer to the device query")
                                          : lastProblem);
    });
    connect(&retry, &QTimer::timeout, this, &RestartCheck::attempt);
    connect(link, &FlightControllerLink::deviceVersionReceived, this, &RestartCheck::onVersion);
    connect(link, &FlightControllerLink::deviceIdReceived, this, [this](const QString& text) {
        if (!active || !haveVersion)
            return;
        id = text;
        succeed();
    });
    // Until the time is up every query that gave up is asked again, the identifier's too: the
    // version alone is taken only at the deadline.
    connect(link, &FlightControllerLink::deviceIdUnanswered, this, [this] {
        if (active)
            attempt();
    });
    connect(link, &FlightControllerLink::deviceQueryGaveUp, this, [this] {
        if (!active)
            return;
        if (!haveVersion)
            lastProblem = QStringLiteral("no answer to the device query");
        attempt(); // the link waits its query delay before asking again
    });
    connect(link, &FlightControllerLink::portLost, this, [this](const QString& why) {
        if (!active)
            return;
        lastProblem = QStringLiteral("the port went away (%1) and did not come back").arg(why);
        retryLater();
    });
}

void RestartCheck::start(const QString& port, int timeoutMs, bool withIdentifier)
{
    portName = port;
    withId = withIdentifier;
    active = true;
    haveVersion = false;
    fid = 0;
    version.clear();
    id.clear();
    lastProblem.clear();
    clock.start();
    deadline.start(timeoutMs);
    attempt();
}

void RestartCheck::stop()
{
    active = false;
    deadline.stop();
    retry.stop();
}

void RestartCheck::attempt()
{
    if (!active)
        return;
    if (!link->isPortOpen()) {
        QString why;
        if (!link->openPort(portName, &why)) {
            lastProblem = QStringLiteral("the port could not be opened again (%1)").arg(why);
            retryLater();
            return;
        }
    }
    link->scheduleDeviceQuery();
}

void RestartCheck::retryLater()
{
    if (active)
        retry.start(kReopenIntervalMs);
}

void RestartCheck::onVersion(quint8 type, bool known)
{
    if (!active)
        return;
    haveVersion = true;
    fid = type;
    version = link->deviceVersionText();
    // A type the tool does not know ends the query; nor is its identifier needed then.
    if (!withId || !known)
        succeed();
}

void RestartCheck::succeed()
{
    stop();
    emit answered(fid, version);
}
