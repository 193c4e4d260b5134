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

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class ReplyBody;

// How many recent upgrades the history request asks for.
inline constexpr int kRecentUpgradesAsked = 2;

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
        ModeHistory = 5,
        ModeSignature = 6
    };

    // What a failed exchange was up against, for the advice that goes with it.
    enum class FailureKind {
        None,
        Connection,  // the service was not reached, or did not answer in time
        Proxy,       // the proxy the environment names could not be used
        Address,     // reached, but the address is not the service's (404, https spoken to http)
        Certificate, // the service's certificate was refused, or the authority file is unusable
        Reply,       // the service answered, wrongly: its message says what is wrong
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
    // Whether each file's detached signature (its address with ".sig") is fetched after it.
    void setFetchSignatures(bool fetch) { fetchSignatures = fetch; }

    int currentMode() const { return mode; }
    TKFileInfoList& files() { return fileList; }
    const TKFileInfoList& files() const { return fileList; }
    QString currentDeviceId() const { return deviceID; }
    // What went wrong with the last failed exchange, for the operator.
    QString errorString() const { return lastError; }
    // The last failure was about certificates (the service's was refused, or the authority file
    // named cannot be used), not about the address or the service being down.
    bool failedOnCertificate() const { return lastKind == FailureKind::Certificate; }
    FailureKind failureKind() const { return lastKind; }
    // The status member of a history reply that was not 200, as the service wrote it.
    QString serverStatusText() const { return serverStatus; }

    // The largest file the bootloader can take, with its header.
    static constexpr qint64 kMaxFileSize = kMaxImageDataSize + ImageHeader::Size;
    // The largest history or firmware reply read; real ones are a few kilobytes.
    static constexpr qint64 kMaxReplySize = 4 * 1024 * 1024;
    // Redirects followed per request, each to the same scheme or a safer one.
    static constexpr int kMaxRedirects = 5;
    static constexpr int kRequestTimeoutMs = 15000;
    static constexpr int kStallTimeoutMs = 30000;
    static constexpr int kFileDeadlineMs = 120000;
    // How long the second handshake that finds out why the first failed may take.
    static constexpr int kHandshakeProbeMs = 5000;
    // The largest signature reply read; a signature file is a few hundred bytes.
    static constexpr qint64 kMaxSignatureSize = 64 * 1024;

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
    void sendPost(const QUrl& url, const QByteArray& body, int purpose, int redirects,
                  const QStringList& visited = QStringList());
    // A redirect of a request with a body: followed when it keeps the method and the body.
    bool followPostRedirect(QNetworkReply* reply, int status);
    // A file or a signature from the service, read as `purpose`, at most `maxSize` bytes.
    void get(const QUrl& url, int purpose, qint64 maxSize);
    void track(QNetworkReply* reply, int purpose, qint64 maxSize);
    // Takes what has come of the current reply into its body; false once the body has a fault.
    bool readBody(QNetworkReply* reply);
    static QString bodyFailure(const ReplyBody& body, int purpose);
    void takeHistory(const QByteArray& body, const QString& address);
    // The file at `index` has arrived: its signature next, or the next file.
    void fileArrived(int index);
    bool downloadSignature(int index);
    // Finds out why a TLS handshake failed and reports the exchange's failure with it.
    void explainHandshake(const QUrl& url, int purpose, int index, const QString& address);
    // `tellReporter`: a version report given up is told as failed (unless the caller tells).
    void abandon(QNetworkReply* reply, bool tellReporter = true);
    void abandonDownload();
    void failReply(QNetworkReply* reply, const QString& why, FailureKind kind);
    void reportFailure(int purpose, int index, const QString& why, FailureKind kind);
    bool trustReady(int purpose, const QUrl& url);
    void acceptFilesList(const QByteArray& document, const QString& source);
    void timeOut(const QString& why);

    QNetworkAccessManager* manager;
    int mode = ModeIdle;
    TKFileInfoList fileList;
    int currentIndex = 0;
    TKFileInfo* currentFile = nullptr;
    QNetworkRequest jsonRequest;
    QString deviceID;
    QUrl baseUrl;
    QString lastError;
    FailureKind lastKind = FailureKind::None;
    QString serverStatus;
    // What the firmware request asked for, to name it when nothing is offered.
    int requestedFid = 0;
    int requestedSign = 0;
    bool destroying = false;
    // What was wrong with the current reply's certificate, when the handshake refused it.
    QList<QSslError> certificateErrors;

    // The reply of the exchange now awaited; null when none is running.
    QPointer<QNetworkReply> current;
    // Its body as far as it has come, and whether its encoding has been read.
    std::unique_ptr<ReplyBody> currentBody;
    bool encodingRead = false;
    // Counts the exchanges begun: a late answer about an earlier one is dropped.
    quint64 exchanges = 0;
    bool fetchSignatures = false;
    // Request time-out or stall of the current reply, and the whole file download's deadline.
    QTimer timeoutTimer;
    QTimer deadlineTimer;
    int requestTimeoutMs = kRequestTimeoutMs;
    int stallTimeoutMs = kStallTimeoutMs;
    int fileDeadlineMs = kFileDeadlineMs;
};
