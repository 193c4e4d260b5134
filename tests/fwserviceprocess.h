/*
 * Builds a catalogue folder for fw-service and runs the service on it. FirmwareCatalog keeps
 * firmware records and per-device histories in memory and writes each firmware's bytes to files/
 * as soon as it is added. write() then saves catalog.json and returns the folder to pass as
 * --catalog. FwServiceProcess takes the base address from the first output line and treats later
 * output as the request log, so baseUrl() must run before requests().
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QtTest>

// A catalogue folder for fw-service: catalog.json and the files it names.
class FirmwareCatalog
{
public:
    // files/ is made up front so addFirmware can write into it; mkpath also makes root and
    // succeeds when the folders already exist.
    explicit FirmwareCatalog(const QString& dir) : root(dir) { QDir().mkpath(root + "/files"); }

    void addFirmware(int fid, int sign, const QString& file, const QByteArray& bytes,
                     const QString& description, const QString& descriptionEn)
    {
        firmware.append(QJsonObject{{"fid", fid},
                                    {"sign", sign},
                                    {"file", file},
                                    {"description", description},
                                    {"descriptionEn", descriptionEn}});
        QFile out(root + "/files/" + file);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
    }
    void setHistory(const QString& deviceId, const QJsonArray& last, const QJsonArray& all)
    {
        // insert replaces any history already set for the same deviceId.
        history.insert(deviceId, QJsonObject{{"last", last}, {"history", all}});
    }
    QString write() const
    {
        QFile out(root + "/catalog.json");
        if (out.open(QIODevice::WriteOnly))
            out.write(
                QJsonDocument(QJsonObject{{"firmware", firmware}, {"history", history}}).toJson());
        return root;
    }

private:
    QString root;
    QJsonArray firmware;
    QJsonObject history;
};

// Runs fw-service on a free loopback port; the base address is its first output line.
class FwServiceProcess
{
public:
    FwServiceProcess(const QString& catalogDir, const QStringList& extra = {})
    {
        process.setProgram(QStringLiteral(UPGRADER_HELPERS_DIR "/fw-service"));
        process.setArguments(QStringList{"--catalog", catalogDir} + extra);
        process.start();
    }
    ~FwServiceProcess()
    {
        process.terminate();
        // terminate only asks the service to stop; after 3 s without an exit it is killed, and the
        // second wait lets the kill take effect.
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
    QString baseUrl()
    {
        if (url.isEmpty()) {
            // Waits in steps of up to 5 s until a whole line is buffered or 5 s pass with no
            // output; a non-empty address is cached, so later calls return at once.
            while (!process.canReadLine() && process.waitForReadyRead(5000)) {
            }
            url = QString::fromLocal8Bit(process.readLine()).trimmed();
        }
        return url;
    }
    // The request lines logged so far.
    QStringList requests()
    {
        // Reads until 50 ms pass with nothing new; log grows across calls because each read drains
        // the process buffer.
        while (process.waitForReadyRead(50))
            log += QString::fromUtf8(process.readAllStandardOutput());
        log += QString::fromUtf8(process.readAllStandardOutput());
        return log.split('\n', Qt::SkipEmptyParts);
    }
    // The headers logged with the last request whose line holds `request`, as "Name=value;"
    // pairs, or empty when there is none.
    QString headersOf(const QString& request)
    {
        const QStringList lines = requests();
        for (int i = lines.size() - 2; i >= 0; --i) {
            if (lines.at(i).contains(request) && lines.at(i + 1).startsWith("  headers:"))
                return lines.at(i + 1).mid(int(qstrlen("  headers:")));
        }
        return QString();
    }

    QProcess process;

private:
    QString url;
    QString log;
};
