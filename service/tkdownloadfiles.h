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
// offered file into memory, and the version report after an upgrade. One exchange at a time;
// every reply is read according to the exchange now awaited.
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
    // How long a catalogue request may go unanswered, and a file download without new bytes.
    void setTimeouts(int requestMs, int stallMs);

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

    // The largest file the bootloader can take, with its header.
    static constexpr qint64 kMaxFileSize = kMaxPaddedImageSize + ImageHeader::Size;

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
    // The service acknowledged the version report.
    void sigVersionReported();

private:
    void post(const char* path, const QByteArray& body, int newMode);
    void watch(QNetworkReply* reply, int ms);
    void acceptFilesList(const QByteArray& document);

    QNetworkAccessManager* manager;
    int mode = ModeIdle;
    TKFileInfoList fileList;
    int currentIndex = 0;
    TKFileInfo* currentFile = nullptr;
    QNetworkRequest jsonRequest;
    QString deviceID;
    QUrl baseUrl;
    QString lastError;

    // Time-outs: the reply being watched, and whether it was given up.
    QTimer timeoutTimer;
    // Replies given up for a newer exchange; their outcome no longer matters.
    QList<QNetworkReply*> superseded;
    QPointer<QNetworkReply> watchedReply;
    bool timedOut = false;
    int requestTimeoutMs = 15000;
    int stallTimeoutMs = 30000;
};
