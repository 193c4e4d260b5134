/*
 * Reads service JSON replies into the program's own types. Service UTC times become local text, a
 * firmware reply becomes a files-list document, and a history reply becomes recent and full record
 * lists sorted newest first. Text that is not JSON gives an empty or default result.
 */
#include "servicerecords.h"

#include "tkfileinfo.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// Newer first: a record comes first when its time text is greater.
template <typename Record> void sortNewestFirst(QList<Record*>& records)
{
    // Text order matches time order because the times are fixed-width; the fallback maximum time
    // sorts ahead of every real time.
    std::sort(records.begin(), records.end(),
              [](const Record* a, const Record* b) { return a->dt.toLower() > b->dt.toLower(); });
}

quint8 lowByte(const QJsonValue& value)
{
    // Keeps the low 8 bits. Example: 300 becomes 44.
    return quint8(value.toInt() & 0xFF);
}

} // namespace

QString convertServiceTime(const QString& dt)
{
    // The format is literal, so other milliseconds or offsets fail and fall back to the maximum.
    QDateTime parsed = QDateTime::fromString(dt, QStringLiteral("yyyy-MM-ddTHH:mm:ss.000+0000"));
    quint32 seconds = 4294967295u;
    if (parsed.isValid()) {
        parsed.setTimeSpec(Qt::UTC);
        seconds = quint32(parsed.toSecsSinceEpoch());
    }
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QByteArray firmwareToFilesXml(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QByteArray();
    // Missing members give empty objects and finally empty strings.
    const QJsonObject result = doc.object()
                                   .value(QStringLiteral("data"))
                                   .toObject()
                                   .value(QStringLiteral("result"))
                                   .toObject();
    return filesListDocument(result.value(QStringLiteral("descriptionEn")).toString(),
                             result.value(QStringLiteral("description")).toString(),
                             result.value(QStringLiteral("firmware")).toString(),
                             result.value(QStringLiteral("path")).toString(), QString())
        .toUtf8();
}

HistoryReply parseHistoryReply(const QByteArray& body)
{
    HistoryReply reply;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return reply;
    // Set whenever the text parses, even when the root is not an object.
    reply.isJson = true;
    const QJsonObject root = doc.object();
    const QJsonValue status = root.value(QStringLiteral("status"));
    // Only the number 200 is the service's yes; "200" as text is not read as one.
    reply.status = status.isDouble() ? status.toInt() : 0;
    if (status.isUndefined())
        reply.statusText = QStringLiteral("missing");
    else
        reply.statusText = QString::fromUtf8(
            QJsonDocument(QJsonArray{status}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
    // Records are read only for a numeric 200.
    if (reply.status != 200)
        return reply;
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    for (const QJsonValue& value : data.value(QStringLiteral("last")).toArray()) {
        const QJsonObject o = value.toObject();
        // Allocated here; the caller of parseHistoryReply owns every record.
        auto* record = new tVeHistoryRecent;
        record->fid = lowByte(o.value(QStringLiteral("fid")));
        record->dt = convertServiceTime(o.value(QStringLiteral("dt")).toString());
        record->path = o.value(QStringLiteral("path")).toString();
        record->version = o.value(QStringLiteral("version")).toString();
        record->description = o.value(QStringLiteral("description")).toString();
        reply.recent << record;
    }
    sortNewestFirst(reply.recent);
    for (const QJsonValue& value : data.value(QStringLiteral("history")).toArray()) {
        const QJsonObject o = value.toObject();
        auto* record = new tVeHistoryDate;
        record->fid = lowByte(o.value(QStringLiteral("fid")));
        record->dt = convertServiceTime(o.value(QStringLiteral("dt")).toString());
        record->version = o.value(QStringLiteral("version")).toString();
        reply.all << record;
    }
    sortNewestFirst(reply.all);
    return reply;
}
