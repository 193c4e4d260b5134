#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// One recent upgrade of a controller, as the service lists it under "last".
struct tVeHistoryRecent
{
    quint8 fid = 0;
    QString dt; // local time, "yyyy-MM-dd HH:mm:ss"
    QString path;
    QString version;
    QString description;
};

// One entry of a controller's full upgrade history ("history").
struct tVeHistoryDate
{
    quint8 fid = 0;
    QString dt;
    QString version;
};

Q_DECLARE_METATYPE(tVeHistoryRecent*)
Q_DECLARE_METATYPE(QList<tVeHistoryRecent*>)
Q_DECLARE_METATYPE(QList<tVeHistoryDate*>)

// The service writes times as UTC "yyyy-MM-ddTHH:mm:ss.000+0000"; they are shown in local time as
// "yyyy-MM-dd HH:mm:ss". A time in another form becomes the largest 32-bit second count.
QString convertServiceTime(const QString& dt);

// The files-list document for a firmware reply, in UTF-8; empty when the reply is not JSON.
QByteArray firmwareToFilesXml(const QByteArray& body);

// A history reply read into records, newest first. The records are allocated here and belong to
// whoever receives them.
struct HistoryReply
{
    bool isJson = false;
    int status = 0;
    // The status member as the service wrote it (200, "200", or "missing"), for messages.
    QString statusText;
    QList<tVeHistoryRecent*> recent;
    QList<tVeHistoryDate*> all;
};
HistoryReply parseHistoryReply(const QByteArray& body);
