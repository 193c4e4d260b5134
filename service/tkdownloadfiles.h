#pragma once

#include "firmwareimage.h"
#include "servicerecords.h"
#include "tkfileinfo.h"

#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// The client of the firmware service: the history and firmware requests, the download of the
// offered file into memory, and the version report after an upgrade. One exchange at a time:
// starting one gives up the reply still running, and clearing the files gives up the download.
// Every reply carries the exchange it was sent for and is read as that, or not at all.
class TKDownloadFiles : public QObject
{
    Q_OBJECT

public:
    enum Mode {
        ModeIdle = 0,
        ModeFilesList = 1,
        ModeFile = 2,
        ModeVersionReport = 4,
        ModeHistory = 5
    };

    explicit TKDownloadFiles(QObject* parent = nullptr);
    ~TKDownloadFiles() override;

    // The service's address; the build sets the default.
    void setBaseUrl(const QUrl& url) { baseUrl = url; }
    QUrl baseAddress() const { return baseUrl; }
    // How long a catalogue request may take in all, how long a file download may go without new
    // bytes, and how long it may take in all.
    void setTimeouts(int requestMs, int stallMs, int fileDeadlineMs = kFileDeadlineMs);

    void requestAllInfo(const QString& deviceID);
    // The identifier the version report carries, when no history request has set it.
    void setDeviceId(const QString& id) { deviceID = id; }
    bool requestFirmware(uchar fid, int sign);
    bool downloadFile(int index);

    int currentMode() const { return mode; }
    TKFileInfoList& files() { return fileList; }
    const TKFileInfoList& files() const { return fileList; }
    QString currentDeviceId() const { return deviceID; }
    // What went wrong with the last failed exchange, for the operator.
    QString errorString() const { return lastError; }
    // The last failure was about certificates (the service's was refused, or the authority file
    // named cannot be used), not about the address or the service being down.
    bool failedOnCertificate() const { return lastFailureWasCertificate; }

    // The largest file the bootloader can take, with its header.
    static constexpr qint64 kMaxFileSize = kMaxImageDataSize + ImageHeader::Size;
    // The largest history or firmware reply read; real ones are a few kilobytes.
    static constexpr qint64 kMaxReplySize = 4 * 1024 * 1024;
    // Redirects followed per request, each to the same scheme or a safer one.
    static constexpr int kMaxRedirects = 5;
    static constexpr int kRequestTimeoutMs = 15000;
    static constexpr int kStallTimeoutMs = 30000;
    static constexpr int kFileDeadlineMs = 120000;

public slots:
    void onBtnGetHisclicked(tVeHistoryRecent* Rencent);
    void onUpdateComplete(tVersion* ver);
    void onDownloaded(QNetworkReply* pReply);
    void onDownloadedHistoyDates(QNetworkReply* pReply);
    void onSslErrors(QList<QSslError> onSslErrors);
    void onTimeout();

signals:
    void sigFileListDownloaded();
    void sigFileDownloaded(int fileIndex, char* pBuffer);
    void sigFilesDownloaded();
    void sigFailDownloadList();
    void sigFailDownloadFile(int index);
    void sigDownloadFail(QString str);
    void sigSendHis(QList<tVeHistoryRecent*> listRecent, QList<tVeHistoryDate*> listDate);
    // The history reply carried a status other than 200.
    void sigServerError(int status);
    // The service answered the version report with this HTTP status and body; whether that
    // counts as reported is for the caller to judge. A redirect is followed only when it keeps
    // the method and the body (307, 308); any other ends here with its own status.
    void sigVersionReportAnswered(int httpStatus, const QByteArray& body);
    // The version report got no answer at all (no connection, time-out, certificate refused).
    void sigVersionReportFailed(const QString& why);

private:
    void post(const char* path, const QByteArray& body, int newMode);
    void track(QNetworkReply* reply, int purpose, qint64 maxSize);
    // `tellReporter`: a version report given up is told as failed (unless the caller tells).
    void abandon(QNetworkReply* reply, bool tellReporter = true);
    void abandonDownload();
    void failReply(QNetworkReply* reply, const QString& why);
    void reportFailure(int purpose, int index, const QString& why, bool certificate = false);
    bool trustReady(int purpose, const QUrl& url);
    void acceptFilesList(const QByteArray& document, const QString& source);
    void timeOut(const QString& why);
    void postReport(const QUrl& url, const QByteArray& body, int redirects);
    void onReportFinished(QNetworkReply* reply, const QByteArray& body, int redirects);

    QNetworkAccessManager* manager;
    int mode = ModeIdle;
    TKFileInfoList fileList;
    int currentIndex = 0;
    TKFileInfo* currentFile = nullptr;
    QNetworkRequest jsonRequest;
    QString deviceID;
    QUrl baseUrl;
    QString lastError;
    bool lastFailureWasCertificate = false;
    bool destroying = false;
    // What was wrong with the current reply's certificate, when the handshake refused it.
    QList<QSslError> certificateErrors;

    // The reply of the exchange now awaited; null when none is running.
    QPointer<QNetworkReply> current;
    // Request time-out or stall of the current reply, and the whole file download's deadline.
    QTimer timeoutTimer;
    QTimer deadlineTimer;
    int requestTimeoutMs = kRequestTimeoutMs;
    int stallTimeoutMs = kStallTimeoutMs;
    int fileDeadlineMs = kFileDeadlineMs;
};
