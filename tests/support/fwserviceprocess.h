#pragma once

#include "helperprocess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// A catalogue folder for fw-service: catalog.json and the files it names.
class FirmwareCatalog
{
public:
    explicit FirmwareCatalog(const QString& dir);

    void addFirmware(int fid, int sign, const QString& file, const QByteArray& bytes,
                     const QString& description, const QString& descriptionEn);
    void setHistory(const QString& deviceId, const QJsonArray& last, const QJsonArray& all);
    // Writes catalog.json and returns the folder.
    QString write() const;

private:
    QString root;
    QJsonArray firmware;
    QJsonObject history;
};

// Runs fw-service on a free loopback port; the base address is its first output line, the
// requests it answered follow.
class FwServiceProcess : public HelperProcess
{
public:
    explicit FwServiceProcess(const QString& catalogDir, const QStringList& extra = {});

    QString baseUrl() { return firstLine(); }
    // The request lines logged so far.
    QStringList requests();
    // The headers logged with the last request whose line holds `request`, as "Name=value;"
    // pairs, or empty when there is none.
    QString headersOf(const QString& request);

private:
    QString log;
};
