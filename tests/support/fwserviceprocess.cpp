/*
 * Writes the catalogue folder and its firmware files, warning on a failed or short write, and
 * reads fw-service's standard output after the address line as the request log.
 */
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
    // Said here, or the test would fail later at a download with no hint why.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        qWarning("cannot write %s: %s", qPrintable(out.fileName()), qPrintable(out.errorString()));
}

void FirmwareCatalog::setHistory(const QString& deviceId, const QJsonArray& last,
                                 const QJsonArray& all)
{
    // insert replaces any history already set for the deviceId.
    history.insert(deviceId, QJsonObject{{"last", last}, {"history", all}});
}

QString FirmwareCatalog::write() const
{
    QFile out(root + "/catalog.json");
    const QByteArray json =
        QJsonDocument(QJsonObject{{"firmware", firmware}, {"history", history}}).toJson();
    if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size())
        qWarning("cannot write %s: %s", qPrintable(out.fileName()), qPrintable(out.errorString()));
    return root;
}

FwServiceProcess::FwServiceProcess(const QString& catalogDir, const QStringList& extra) :
    HelperProcess(QStringLiteral("fw-service"), QStringList{"--catalog", catalogDir} + extra)
{}

QStringList FwServiceProcess::requests()
{
    // firstLine() takes the address line with readLine before the rest of the output is drained
    // here.
    baseUrl(); // the address line is not a request
    // Reads until 50 ms pass with nothing new; log keeps the output of every call, because each
    // read drains the process buffer.
    while (process.waitForReadyRead(50))
        log += QString::fromUtf8(process.readAllStandardOutput());
    log += QString::fromUtf8(process.readAllStandardOutput());
    return log.split('\n', Qt::SkipEmptyParts);
}

QString FwServiceProcess::headersOf(const QString& request)
{
    const QStringList lines = requests();
    // Starts at the second-last line so i + 1 stays in range, and walks backwards so the latest
    // match wins; "  headers:Accept=x;" gives "Accept=x;". With fewer than two lines the result is
    // empty.
    for (int i = lines.size() - 2; i >= 0; --i) {
        if (lines.at(i).contains(request) && lines.at(i + 1).startsWith("  headers:"))
            return lines.at(i + 1).mid(int(qstrlen("  headers:")));
    }
    return QString();
}
