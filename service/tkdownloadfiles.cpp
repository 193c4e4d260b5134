#include "tkdownloadfiles.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#ifndef UPGRADER_SERVICE_URL
#define UPGRADER_SERVICE_URL "http://127.0.0.1:8765"
#endif

namespace {

constexpr char kHistoryPath[] = "/app/api/user/firmwareUpgrade/getAllInfo";
constexpr char kFirmwarePath[] = "/app/api/user/firmwareUpgrade/getFirmWareByFidAndVersion";
constexpr char kVersionReportPath[] = "/app/api/user/machineInfo/editVersion";
constexpr char kUserAgent[] = "VeltraOrnUprade 1.0";

QByteArray compact(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted, so the body's keys come out in ascending order.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

TKDownloadFiles::TKDownloadFiles(QObject* parent) :
    QObject(parent),
    manager(new QNetworkAccessManager(this)),
    baseUrl(QStringLiteral(UPGRADER_SERVICE_URL))
{
    qRegisterMetaType<QList<tVeHistoryRecent*>>("QList<tVeHistoryRecent*>");
    qRegisterMetaType<QList<tVeHistoryDate*>>("QList<tVeHistoryDate*>");
    connect(manager, &QNetworkAccessManager::finished, this, &TKDownloadFiles::onDownloaded);
    jsonRequest.setRawHeader("Content-Type", "application/json");
    jsonRequest.setRawHeader("Cache-Control", "no-cache");
    timeoutTimer.setSingleShot(true);
    connect(&timeoutTimer, &QTimer::timeout, this, &TKDownloadFiles::onTimeout);
}

TKDownloadFiles::~TKDownloadFiles() = default;

void TKDownloadFiles::setTimeouts(int requestMs, int stallMs)
{
    requestTimeoutMs = requestMs;
    stallTimeoutMs = stallMs;
}

void TKDownloadFiles::watch(QNetworkReply* reply, int ms)
{
    // One exchange at a time: a reply still running belongs to an exchange given up.
    if (watchedReply && watchedReply->isRunning() && watchedReply != reply) {
        superseded << watchedReply.data();
        watchedReply->abort();
    }
    // A new exchange: whatever timed out before no longer matters.
    timedOut = false;
    watchedReply = reply;
    timeoutTimer.start(ms);
}

void TKDownloadFiles::post(const char* path, const QByteArray& body, int newMode)
{
    QUrl url = baseUrl;
    url.setPath(baseUrl.path() + QLatin1String(path));
    jsonRequest.setUrl(url);
    mode = newMode;
    QNetworkReply* reply = manager->post(jsonRequest, body);
    connect(reply, &QNetworkReply::sslErrors, this, &TKDownloadFiles::onSslErrors);
    watch(reply, requestTimeoutMs);
}

void TKDownloadFiles::requestAllInfo(const QString& id)
{
    deviceID = id;
    post(kHistoryPath, compact({{"deviceID", id}, {"num", 2}}), ModeHistory);
}

bool TKDownloadFiles::requestFirmware(uchar fid, int sign)
{
    // Let the waiting notice paint before the request goes out.
    QEventLoop().processEvents(QEventLoop::AllEvents);
    post(kFirmwarePath, compact({{"fid", QString::number(fid)}, {"sign", sign}}), ModeFilesList);
    return true;
}

bool TKDownloadFiles::downloadFile(int index)
{
    if (index < 0 || index >= fileList.count())
        return false;
    currentIndex = index;
    currentFile = fileList.at(index);
    QNetworkRequest request(QUrl(currentFile->site));
    request.setRawHeader("User-Agent", kUserAgent);
    mode = ModeFile;
    QNetworkReply* reply = manager->get(request);
    connect(reply, &QNetworkReply::sslErrors, this, &TKDownloadFiles::onSslErrors);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) {
                if (received > kMaxFileSize || total > kMaxFileSize) {
                    lastError =
                        tr("download_too_large").arg(qMax(received, total)).arg(kMaxFileSize);
                    reply->abort();
                    return;
                }
                // Bytes are still arriving: the download has not stalled.
                if (reply == watchedReply)
                    timeoutTimer.start(stallTimeoutMs);
            });
    watch(reply, stallTimeoutMs);
    return true;
}

void TKDownloadFiles::onBtnGetHisclicked(tVeHistoryRecent* Rencent)
{
    mode = ModeFilesList;
    timedOut = false;
    const QString document = filesListDocument(QStringLiteral("EnglishDesc"), Rencent->description,
                                               QString(), Rencent->path, QString());
    acceptFilesList(document.toUtf8());
}

void TKDownloadFiles::acceptFilesList(const QByteArray& document)
{
    if (fileList.loadFromXml(document)) {
        emit sigFileListDownloaded();
        downloadFile(0);
    } else {
        lastError = tr("files_list_unreadable");
        emit sigFailDownloadList();
    }
}

void TKDownloadFiles::onUpdateComplete(tVersion* ver)
{
    const QString version =
        QStringLiteral("%1.%2.%3").arg(ver->major).arg(ver->minor).arg(ver->patch);
    post(
        kVersionReportPath,
        compact({{"deviceID", deviceID}, {"fid", QString::number(ver->fid)}, {"version", version}}),
        ModeVersionReport);
}

void TKDownloadFiles::onDownloaded(QNetworkReply* pReply)
{
    if (!pReply)
        return;
    pReply->deleteLater();
    if (superseded.removeOne(pReply))
        return;
    if (pReply == watchedReply)
        timeoutTimer.stop();
    if (timedOut && pReply == watchedReply)
        return; // already reported as timed out

    if (pReply->error() != QNetworkReply::NoError) {
        const int status = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        qWarning("found error ....code: %d %d, %s\n", status, int(pReply->error()),
                 pReply->errorString().toLatin1().constData());
        if (pReply->error() != QNetworkReply::OperationCanceledError || lastError.isEmpty())
            lastError = status
                            ? QStringLiteral("HTTP %1: %2").arg(status).arg(pReply->errorString())
                            : pReply->errorString();
        if (mode == ModeFilesList)
            emit sigFailDownloadList();
        else
            emit sigFailDownloadFile(currentIndex);
        return;
    }

    switch (mode) {
    case ModeVersionReport:
        mode = ModeIdle;
        emit sigVersionReported();
        break;
    case ModeHistory:
        onDownloadedHistoyDates(pReply);
        break;
    case ModeFilesList:
        acceptFilesList(firmwareToFilesXml(pReply->readAll()));
        break;
    case ModeFile: {
        const QByteArray body = pReply->readAll();
        if (body.isEmpty())
            break;
        if (body.size() > kMaxFileSize) {
            lastError = tr("download_too_large").arg(body.size()).arg(kMaxFileSize);
            emit sigFailDownloadFile(currentIndex);
            break;
        }
        delete currentFile->buffer;
        currentFile->buffer = new QByteArray(body);
        if (currentIndex < fileList.count() - 1) {
            emit sigFileDownloaded(currentIndex, currentFile->buffer->data());
            ++currentIndex;
            downloadFile(currentIndex);
        } else {
            emit sigFilesDownloaded();
        }
        break;
    }
    default:
        break;
    }
}

void TKDownloadFiles::onDownloadedHistoyDates(QNetworkReply* pReply)
{
    HistoryReply reply = parseHistoryReply(pReply->readAll());
    if (!reply.isJson)
        return;
    if (reply.status != 200) {
        emit sigServerError(reply.status);
        return;
    }
    emit sigSendHis(reply.recent, reply.all);
}

void TKDownloadFiles::onSslErrors(QList<QSslError>)
{
    // Not ignored: the reply ends with an error and is reported as a failure.
}

void TKDownloadFiles::onTimeout()
{
    timedOut = true;
    lastError = tr("request_timed_out");
    if (watchedReply)
        watchedReply->abort();
    if (mode == ModeFilesList)
        emit sigDownloadFail(QStringLiteral("FilesList"));
    else
        emit sigDownloadFail(currentFile ? currentFile->name : QString());
}
