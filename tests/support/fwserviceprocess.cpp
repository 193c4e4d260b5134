#include "fwserviceprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

FirmwareCatalog::FirmwareCatalog(const QString& dir) : root(dir)
{
    QDir().mkpath(root + "/files");
}

void FirmwareCatalog::addFirmware(int fid, int sign, const QString& file, const QByteArray& bytes,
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

void FirmwareCatalog::setHistory(const QString& deviceId, const QJsonArray& last,
                                 const QJsonArray& all)
{
    history.insert(deviceId, QJsonObject{{"last", last}, {"history", all}});
}

QString FirmwareCatalog::write() const
{
    QFile out(root + "/catalog.json");
    if (out.open(QIODevice::WriteOnly))
        out.write(
            QJsonDocument(QJsonObject{{"firmware", firmware}, {"history", history}}).toJson());
    return root;
}

FwServiceProcess::FwServiceProcess(const QString& catalogDir, const QStringList& extra) :
    HelperProcess(QStringLiteral("fw-service"), QStringList{"--catalog", catalogDir} + extra)
{}

QStringList FwServiceProcess::requests()
{
    baseUrl(); // the address line is not a request
    while (process.waitForReadyRead(50))
        log += QString::fromUtf8(process.readAllStandardOutput());
    log += QString::fromUtf8(process.readAllStandardOutput());
    return log.split('\n', Qt::SkipEmptyParts);
}

QString FwServiceProcess::headersOf(const QString& request)
{
    const QStringList lines = requests();
    for (int i = lines.size() - 2; i >= 0; --i) {
        if (lines.at(i).contains(request) && lines.at(i + 1).startsWith("  headers:"))
            return lines.at(i + 1).mid(int(qstrlen("  headers:")));
    }
    return QString();
}
