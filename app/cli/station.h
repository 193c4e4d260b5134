#pragma once

#include "controllerjob.h"
#include "portwatcher.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <memory>

// Station mode: waits for controllers to be plugged in and writes each one once per plugging,
// listing every controller as it ends, until asked to stop; then lets the writes under way end.
// A controller that failed is tried again only after it was pulled and plugged in again. A port
// that leads to another device than before (pulled, and another plugged in at the same path) is
// a new plugging, however fast the change.
class Station : public QObject
{
    Q_OBJECT

public:
    // `pattern`: the ports to watch (paths or patterns separated by ':'); empty: the system's
    // ports and `extraPorts`.
    Station(const QString& pattern, const QString& extraPorts,
            const ControllerJob::Options& options, bool json, QObject* parent = nullptr);
    ~Station() override;

    void start();
    // No new controllers from now on; finished() comes when the writes under way have ended.
    void stop();
    void setInterval(int ms) { watcher.setInterval(ms); }

    int doneCount() const { return done; }
    int failedCount() const { return failed; }
    // The closing lines: counts, and each controller that failed with its message.
    QString summary() const;

signals:
    void finished();

private:
    struct Plugged
    {
        std::unique_ptr<ControllerJob> job;
        PortIdentity identity; // what the port led to when it was plugged in
        bool ended = false;
        bool pulled = false; // gone while its job ran: forgotten when the job ends
        // The port that led to another device while the job ran: the controller back on the
        // bus after its restart, or another one plugged in its place. A job that succeeded
        // found its own controller there after the restart; after one that failed, what is
        // there is a new plugging.
        QString backAsAnother;
    };

    void onPortsChanged(const QStringList& added, const QStringList& removed);
    void plugIn(const QString& port);
    void onJobFinished(const QString& device);
    void checkFinished();

    PortWatcher watcher;
    ControllerJob::Options opts;
    bool jsonLines = false;
    bool stopping = false;
    // By device, so that two names of one controller write it once.
    std::map<QString, Plugged> plugged;
    // The device each port name led to when it was plugged in: a pulled link leads nowhere.
    QMap<QString, QString> deviceOfPort;
    QList<QJsonObject> failures;
    int done = 0;
    int failed = 0;
    int silent = 0;
    int unreported = 0;
};
