/*
 * Drives station mode. A PortWatcher reports ports appearing and disappearing, plugIn starts one
 * ControllerJob per device, and onJobFinished prints a row or JSON line, counts the outcome and
 * decides whether the entry is forgotten. The plugged map, keyed by device, holds each job with
 * the identity its port had, the pulled and ended flags, and a pending backAsAnother path.
 * deviceOfPort remembers which device a port name led to, so a removal can find its entry after
 * the link is gone. After stop no new jobs start, and finished is emitted once every entry has
 * ended.
 */
#include "station.h"

#include "fleetsummary.h"
#include "portselection.h"

#include <QJsonDocument>
#include <cstdio>

namespace {

QString rowOf(const QJsonObject& r)
{
    const QJsonObject device = r["device"].toObject();
    const QJsonObject running = r["running"].toObject();
    // The running firmware's version is shown when present, the image's otherwise; only successful
    // rows show a version.
    const QString version = !running.isEmpty() ? running["version"].toString()
                                               : r["image"].toObject()["version"].toString();
    QString result;
    if (r["ok"].toBool() && r["skipped"].toBool())
        result = QStringLiteral("already up to date; unplug it");
    else if (r["ok"].toBool() && r.contains(QLatin1String("reportError")))
        result = reportLine(r) + QStringLiteral("; unplug it");
    else if (r["ok"].toBool())
        result = QStringLiteral("done; unplug it");
    else
        result = QStringLiteral("FAILED: ") + r["error"].toString();
    // Negative widths left-align, matching the header printed by start: port 24, identifier 32,
    // seconds 6 wide plus " s" to fill the 8-wide time column, and version 8.
    return QStringLiteral("%1  %2  %3 s  %4  %5")
        .arg(r["port"].toString(), -24)
        .arg(device["id"].toString().isEmpty() ? QStringLiteral("-") : device["id"].toString(), -32)
        .arg(r["seconds"].toDouble(), 6, 'f', 1)
        .arg(r["ok"].toBool() ? version : QStringLiteral("-"), -8)
        .arg(result);
}

} // namespace

Station::Station(const QString& pattern, const QString& extraPorts,
                 const ControllerJob::Options& options, bool json, QObject* parent) :
    QObject(parent), opts(options), jsonLines(json)
{
    // With a pattern, only its paths are watched and the system's list is ignored; without one,
    // the system's ports plus extraPorts are watched.
    watcher.setSystemPorts(pattern.isEmpty());
    watcher.setExtraPorts(pattern.isEmpty() ? extraPorts : pattern);
    connect(&watcher, &PortWatcher::portsChanged, this, &Station::onPortsChanged);
}

Station::~Station() = default;

void Station::start()
{
    if (!jsonLines)
        std::printf("%-24s  %-32s  %8s  %-8s  %s\n", "port", "identifier", "time", "version",
                    "result");
    std::fflush(stdout);
    watcher.start();
    // Ports already present at start are treated as just plugged in, so each is written once.
    for (const QString& port : watcher.ports())
        plugIn(port);
}

void Station::stop()
{
    stopping = true;
    watcher.stop();
    // With no job running, this emits finished at once.
    checkFinished();
}

void Station::onPortsChanged(const QStringList& added, const QStringList& removed)
{
    for (const QString& port : removed) {
        const QString location = portLocation(port);
        // The device recorded at plug-in is used because a removed link no longer resolves; take
        // also forgets the name.
        auto it = plugged.find(deviceOfPort.take(location));
        if (it == plugged.end())
            continue;
        if (it->second.ended) {
            plugged.erase(it); // pulled: the next plugging is written again
        } else {
            // The job is still running, so the entry is dropped when it ends, and any path that
            // showed another device meanwhile is discarded.
            it->second.pulled = true;
            it->second.backAsAnother.clear();
        }
    }
    // Removals are still applied while stopping so that ended entries get forgotten, but no new
    // ports are taken.
    if (stopping)
        return;
    for (const QString& port : added)
        plugIn(port);
}

void Station::plugIn(const QString& port)
{
    const PortIdentity identity = watcher.identityOf(port);
    if (identity.leadsNowhere())
        return; // a path watched by name, with nothing plugged in there now
    const QString location = portLocation(port);
    const QString device = portDevice(location);
    deviceOfPort.insert(location, device);
    auto it = plugged.find(device);
    // Example: controller A is written and ended at /dev/ttyACM0, then B is plugged in at the same
    // path. The identity differs, so A's entry is erased and B gets a new job.
    if (it != plugged.end() && it->second.ended && !it->second.identity.sameTarget(identity)) {
        plugged.erase(it); // its job has ended, and the port leads to another device now
        it = plugged.end();
    }
    // Ended with the same target means the controller never left, so it is not written again. A
    // running job with the same target is the same controller showing up again.
    if (it != plugged.end() && (it->second.ended || it->second.identity.sameTarget(identity))) {
        // Back while its job still ran (a restart leaves and joins the bus), or another name
        // of a controller already taken.
        it->second.pulled = false;
        return;
    }
    // Another device where a job still runs, on this device or on this path (its check after the
    // restart opens the path again): a new plugging once that job has ended.
    for (auto& [key, entry] : plugged) {
        // A different identity behind a device or path that a running job still uses is kept in
        // backAsAnother. onJobFinished decides then whether it is the same controller or a new
        // one.
        if (!entry.ended && (key == device || entry.job->port() == location)) {
            if (key == device)
                entry.pulled = false;
            entry.backAsAnother = location;
            return;
        }
    }
    Plugged& entry = plugged[device];
    entry.identity = identity;
    entry.job = std::make_unique<ControllerJob>(location, opts);
    connect(entry.job.get(), &ControllerJob::finished, this,
            [this, device] { onJobFinished(device); });
    std::fprintf(stderr, "%s: plugged in\n", qPrintable(location));
    entry.job->start();
}

void Station::onJobFinished(const QString& device)
{
    auto it = plugged.find(device);
    if (it == plugged.end())
        return;
    Plugged& entry = it->second;
    entry.ended = true;
    const QJsonObject r = entry.job->result();
    // Failed, with neither device nor image in the result and an error mentioning an answer: such
    // ports count as silent rather than failed.
    const bool noAnswer = !r["ok"].toBool() && !r.contains("device") && !r.contains("image") &&
                          r["error"].toString().contains(QLatin1String("answer"));
    if (r["ok"].toBool()) {
        ++done;
        // Written but the report step failed: this counts as done and is also listed in the
        // summary.
        if (reportFailed(r)) {
            ++unreported;
            failures << r;
        }
    } else if (noAnswer)
        ++silent; // not a controller, or one that stays silent: listed, not counted as failed
    else {
        ++failed;
        failures << r;
    }
    if (jsonLines)
        std::printf("%s\n", QJsonDocument(r).toJson(QJsonDocument::Compact).constData());
    else
        std::printf("%s\n", qPrintable(rowOf(r)));
    std::fflush(stdout);
    const QString again = entry.backAsAnother;
    entry.backAsAnother.clear();
    // After a failure, whatever appeared on the path is a new plugging. After a success, it is the
    // written controller returning from its restart.
    const bool pluggedAgain = !again.isEmpty() && !r["ok"].toBool();
    if (!again.isEmpty() && !pluggedAgain)
        entry.identity = watcher.identityOf(again); // the controller written, back on the bus
    if (entry.pulled || pluggedAgain) {
        // Its finished() is still being delivered: the job goes once that is over.
        entry.job->setParent(this);
        entry.job.release()->deleteLater();
        plugged.erase(it);
    }
    // The old entry is already erased here, so plugIn treats the path like any fresh plugging.
    if (pluggedAgain && !stopping)
        plugIn(again);
    checkFinished();
}

void Station::checkFinished()
{
    // This only matters after stop. Ended entries kept for controllers still plugged in do not
    // hold it back.
    if (!stopping)
        return;
    for (const auto& [device, entry] : plugged) {
        if (!entry.ended)
            return;
    }
    emit finished();
}

QString Station::summary() const
{
    // Example: done 1, failed 2, unreported 1, silent 0 gives "1 controller done, 2 failed, 1
    // written but not reported". Then comes one line per failure: the report line for controllers
    // that were written, the error otherwise.
    QString text = QStringLiteral("%1 %2 done, %3 failed")
                       .arg(done)
                       .arg(QLatin1String(done == 1 ? "controller" : "controllers"))
                       .arg(failed);
    if (unreported > 0)
        text += QStringLiteral(", %1 written but not reported").arg(unreported);
    if (silent > 0)
        text += QStringLiteral(", %1 ports without an answer").arg(silent);
    text += QLatin1Char('\n');
    for (const QJsonObject& r : failures)
        text += QStringLiteral("%1: %2\n")
                    .arg(r["port"].toString(),
                         r["ok"].toBool() ? reportLine(r) : r["error"].toString());
    return text;
}
