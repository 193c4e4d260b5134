#include "tkdownloadfiles.h"

#include "servicetrust.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>

#ifndef UPGRADER_SERVICE_URL
#define UPGRADER_SERVICE_URL "http://127.0.0.1:8765"
#endif

// The replies' own error codes and texts, for whoever looks into a failure:
// QT_LOGGING_RULES="upgrader.service.debug=true".
Q_LOGGING_CATEGORY(lcService, "upgrader.service", QtInfoMsg)

namespace {

constexpr char kHistoryPath[] = "/app/api/user/firmwareUpgrade/getAllInfo";
constexpr char kFirmwarePath[] = "/app/api/user/firmwareUpgrade/getFirmWareByFidAndVersion";
constexpr char kVersionReportPath[] = "/app/api/user/machineInfo/editVersion";
constexpr char kUserAgent[] = "VeltraOrnUprade 1.0";
// What a reply was sent for, and for a file the entry it fills; set on the reply itself.
constexpr char kPurposeProperty[] = "servicePurpose";
constexpr char kIndexProperty[] = "serviceIndex";
// A version report's body and the redirects it has been through, to send it on.
constexpr char kReportBodyProperty[] = "reportBody";
constexpr char kRedirectsProperty[] = "reportRedirects";

QByteArray compact(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted, so the body's keys come out in ascending order.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Firmware is fetched over HTTP only: any other scheme would read whatever the address names,
// a local file included.
bool isFetchable(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

void followSafeRedirects(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(TKDownloadFiles::kMaxRedirects);
}

QString addressOf(const QNetworkReply* reply)
{
    return reply->request().url().toString(QUrl::RemoveUserInfo);
}

// "CN=…, O=…" of a certificate's subject or issuer.
QString nameOf(const QSslCertificate& certificate, bool issuer)
{
    static const QList<QPair<QSslCertificate::SubjectInfo, QLatin1String>> attributes{
        {QSslCertificate::CommonName, QLatin1String("CN")},
        {QSslCertificate::Organization, QLatin1String("O")},
        {QSslCertificate::OrganizationalUnitName, QLatin1String("OU")}};
    QStringList parts;
    for (const auto& attribute : attributes) {
        const QStringList values = issuer ? certificate.issuerInfo(attribute.first)
                                          : certificate.subjectInfo(attribute.first);
        for (const QString& value : values)
            parts << attribute.second + QLatin1Char('=') + value;
    }
    return parts.isEmpty() ? TKDownloadFiles::tr("certificate_unnamed")
                           : parts.join(QLatin1String(", "));
}

// The names a server certificate is good for.
QStringList namesIn(const QSslCertificate& certificate)
{
    QStringList names = certificate.subjectInfo(QSslCertificate::CommonName);
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it) {
        if (!names.contains(it.value()))
            names << it.value();
    }
    return names;
}

QString utcMinutes(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Which certificate was refused, for what, and what the operator can do about it.
QString certificateFailure(const QList<QSslError>& errors, const QSslCertificate& peer,
                           const QUrl& url)
{
    QSslCertificate certificate = peer;
    QStringList reasons;
    bool untrusted = false, wrongName = false, outOfDate = false, other = false;
    for (const QSslError& error : errors) {
        if (certificate.isNull() && !error.certificate().isNull())
            certificate = error.certificate();
        if (!reasons.contains(error.errorString()))
            reasons << error.errorString();
        switch (error.error()) {
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
        case QSslError::NoPeerCertificate:
            untrusted = true;
            break;
        case QSslError::HostNameMismatch:
            wrongName = true;
            break;
        case QSslError::CertificateExpired:
        case QSslError::CertificateNotYetValid:
            outOfDate = true;
            break;
        default:
            other = true;
            break;
        }
    }
    QString text = TKDownloadFiles::tr("certificate_refused")
                       .arg(reasons.join(QLatin1String("; ")), nameOf(certificate, false),
                            nameOf(certificate, true));
    if (untrusted)
        text += QLatin1Char(' ') + TKDownloadFiles::tr("certificate_untrusted_advice");
    if (wrongName)
        text +=
            QLatin1Char(' ') + TKDownloadFiles::tr("certificate_name_advice")
                                   .arg(namesIn(certificate).join(QLatin1String(", ")), url.host());
    if (outOfDate)
        text += QLatin1Char(' ') + TKDownloadFiles::tr("certificate_dates_advice")
                                       .arg(utcMinutes(certificate.effectiveDate()),
                                            utcMinutes(certificate.expiryDate()));
    if (other && !untrusted && !wrongName && !outOfDate)
        text += QLatin1Char(' ') + TKDownloadFiles::tr("certificate_other_advice");
    return text;
}

QString networkFailure(const QNetworkReply* reply, int status)
{
    const bool https = reply->url().scheme() == QLatin1String("https");
    switch (reply->error()) {
    // No certificate error came first: the other end does not speak TLS at all.
    case QNetworkReply::SslHandshakeFailedError:
        return TKDownloadFiles::tr("https_not_spoken");
    // Closed or reset before any answer: what a TLS server does with plain http.
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::UnknownNetworkError:
        if (!https && status == 0)
            return TKDownloadFiles::tr("closed_without_answer");
        break;
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("redirected more than %1 times (a redirect loop); gave up")
            .arg(TKDownloadFiles::kMaxRedirects);
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("redirected from https to http; not followed");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("redirected to an address that is neither http nor https; not "
                              "followed");
    default:
        break;
    }
    if (status == 0)
        return reply->errorString();
    return QStringLiteral("HTTP %1 %2")
        .arg(status)
        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

} // namespace

TKDownloadFiles::TKDownloadFiles(QObject* parent) :
    QObject(parent),
    manager(new QNetworkAccessManager(this)),
    baseUrl(QStringLiteral(UPGRADER_SERVICE_URL))
{
    qRegisterMetaType<QList<tVeHistoryRecent*>>("QList<tVeHistoryRecent*>");
    qRegisterMetaType<QList<tVeHistoryDate*>>("QList<tVeHistoryDate*>");
    jsonRequest.setRawHeader("Content-Type", "application/json");
    jsonRequest.setRawHeader("Cache-Control", "no-cache");
    followSafeRedirects(jsonRequest);
    fileList.setBeforeClear([this] { abandonDownload(); });
    timeoutTimer.setSingleShot(true);
    connect(&timeoutTimer, &QTimer::timeout, this, &TKDownloadFiles::onTimeout);
    deadlineTimer.setSingleShot(true);
    connect(&deadlineTimer, &QTimer::timeout, this, [this] {
        timeOut(QStringLiteral("the file did not arrive within %1 s").arg(fileDeadlineMs / 1000.0));
    });
}

TKDownloadFiles::~TKDownloadFiles()
{
    destroying = true;
    fileList.setBeforeClear({});
    abandon(current);
}

void TKDownloadFiles::setTimeouts(int requestMs, int stallMs, int fileDeadline)
{
    requestTimeoutMs = requestMs;
    stallTimeoutMs = stallMs;
    fileDeadlineMs = fileDeadline;
}

void TKDownloadFiles::track(QNetworkReply* reply, int purpose, qint64 maxSize)
{
    // One exchange at a time: a reply still running belongs to an exchange given up.
    if (current && current != reply)
        abandon(current);
    reply->setProperty(kPurposeProperty, purpose);
    reply->setProperty(kIndexProperty, currentIndex);
    current = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onDownloaded(reply); });
    certificateErrors.clear();
    connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError>& errors) {
        if (reply == current)
            certificateErrors = errors;
        onSslErrors(errors);
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply, purpose, maxSize](qint64 received, qint64 total) {
                if (received > maxSize || total > maxSize) {
                    failReply(reply,
                              purpose == ModeFile
                                  ? tr("download_too_large").arg(qMax(received, total)).arg(maxSize)
                                  : QStringLiteral("the reply is larger than %1 bytes; "
                                                   "not read")
                                        .arg(maxSize));
                    return;
                }
                // Bytes are still arriving: the download has not stalled.
                if (purpose == ModeFile)
                    timeoutTimer.start(stallTimeoutMs);
            });
    timeoutTimer.start(purpose == ModeFile ? stallTimeoutMs : requestTimeoutMs);
    if (purpose == ModeFile)
        deadlineTimer.start(fileDeadlineMs);
    else
        deadlineTimer.stop();
}

void TKDownloadFiles::abandon(QNetworkReply* reply, bool tellReporter)
{
    if (!reply)
        return;
    // Disconnected first: the abort finishes the reply at once, and nobody is to read it.
    disconnect(reply, nullptr, this, nullptr);
    if (reply == current) {
        current = nullptr;
        timeoutTimer.stop();
        deadlineTimer.stop();
    }
    const bool report = reply->property(kPurposeProperty).toInt() == ModeVersionReport;
    const QString address = addressOf(reply);
    reply->abort();
    reply->deleteLater();
    // A report given up for another request has still not been taken: whoever sent it is told.
    if (report && tellReporter && !destroying)
        emit sigVersionReportFailed(
            address + QStringLiteral(": given up for another request to the service"));
}

void TKDownloadFiles::abandonDownload()
{
    if (current) {
        const int purpose = current->property(kPurposeProperty).toInt();
        if (purpose == ModeFilesList || purpose == ModeFile)
            abandon(current);
    }
    currentFile = nullptr;
}

void TKDownloadFiles::failReply(QNetworkReply* reply, const QString& why)
{
    const int purpose = reply->property(kPurposeProperty).toInt();
    const int index = reply->property(kIndexProperty).toInt();
    const QString address = addressOf(reply);
    abandon(reply, false);
    reportFailure(purpose, index, address + QStringLiteral(": ") + why);
}

void TKDownloadFiles::reportFailure(int purpose, int index, const QString& why, bool certificate)
{
    lastError = why;
    lastFailureWasCertificate = certificate;
    if (purpose == ModeVersionReport)
        emit sigVersionReportFailed(why);
    else if (purpose == ModeFilesList)
        emit sigFailDownloadList();
    else
        emit sigFailDownloadFile(index);
}

bool TKDownloadFiles::trustReady(int purpose, const QUrl& url)
{
    ServiceTrust::noticeIfExposed(url);
    QString why;
    if (ServiceTrust::addAuthorityFromEnvironment(&why))
        return true;
    // Without the authority the operator named, the service's certificate would be refused for
    // a reason that hides the real one.
    if (current)
        abandon(current);
    reportFailure(purpose, currentIndex,
                  url.toString(QUrl::RemoveUserInfo) + QStringLiteral(": ") + why, true);
    return false;
}

void TKDownloadFiles::post(const char* path, const QByteArray& body, int newMode)
{
    QUrl url = baseUrl;
    url.setPath(baseUrl.path() + QLatin1String(path));
    jsonRequest.setUrl(url);
    mode = newMode;
    if (!trustReady(newMode, url))
        return;
    track(manager->post(jsonRequest, body), newMode, kMaxReplySize);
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
    mode = ModeFile;
    const QUrl url(currentFile->site);
    if (!isFetchable(url)) {
        reportFailure(ModeFile, index,
                      QStringLiteral("the firmware service at %1 offered the firmware at \"%2\", "
                                     "which is not an http or https address; not fetched")
                          .arg(baseUrl.toString(), currentFile->site));
        return false;
    }
    if (!trustReady(ModeFile, url))
        return false;
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", kUserAgent);
    followSafeRedirects(request);
    track(manager->get(request), ModeFile, kMaxFileSize);
    return true;
}

void TKDownloadFiles::onBtnGetHisclicked(tVeHistoryRecent* Rencent)
{
    if (current)
        abandon(current);
    mode = ModeFilesList;
    // A history record has one description; it is shown whatever the language.
    const QString document = filesListDocument(Rencent->description, Rencent->description,
                                               QString(), Rencent->path, QString());
    acceptFilesList(document.toUtf8(), QStringLiteral("history record"));
}

void TKDownloadFiles::acceptFilesList(const QByteArray& document, const QString& source)
{
    if (fileList.loadFromXml(document)) {
        emit sigFileListDownloaded();
        downloadFile(0);
    } else {
        reportFailure(ModeFilesList, 0,
                      source + QStringLiteral(": ") + tr("files_list_unreadable"));
    }
}

void TKDownloadFiles::onUpdateComplete(tVersion* ver)
{
    const QString version =
        QStringLiteral("%1.%2.%3").arg(ver->major).arg(ver->minor).arg(ver->patch);
    QUrl url = baseUrl;
    url.setPath(baseUrl.path() + QLatin1String(kVersionReportPath));
    postReport(
        url,
        compact({{"deviceID", deviceID}, {"fid", QString::number(ver->fid)}, {"version", version}}),
        0);
}

void TKDownloadFiles::postReport(const QUrl& url, const QByteArray& body, int redirects)
{
    mode = ModeVersionReport;
    if (!trustReady(ModeVersionReport, url))
        return;
    QNetworkRequest request = jsonRequest;
    request.setUrl(url);
    // Redirects are followed here, not by the network layer, which would turn a report answered
    // with 301 or 302 into a GET without its body.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager->post(request, body);
    track(reply, ModeVersionReport, kMaxReplySize);
    reply->setProperty(kReportBodyProperty, body);
    reply->setProperty(kRedirectsProperty, redirects);
}

void TKDownloadFiles::onReportFinished(QNetworkReply* reply, const QByteArray& body, int redirects)
{
    const QString address = addressOf(reply) + QStringLiteral(": ");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        lastFailureWasCertificate = !certificateErrors.isEmpty();
        lastError = address + (certificateErrors.isEmpty()
                                   ? networkFailure(reply, status)
                                   : certificateFailure(certificateErrors,
                                                        reply->sslConfiguration().peerCertificate(),
                                                        reply->url()));
        emit sigVersionReportFailed(lastError);
        return;
    }
    if (status == 307 || status == 308) {
        // These keep the method and the body: the report goes on to the new address, once.
        const QUrl target =
            reply->url().resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
        QString refusal;
        if (redirects >= kMaxRedirects)
            refusal = QStringLiteral("redirected more than %1 times (a redirect loop); gave up")
                          .arg(kMaxRedirects);
        else if (!isFetchable(target))
            refusal = QStringLiteral("redirected to \"%1\", which is not an http or https "
                                     "address; not followed")
                          .arg(target.toString(QUrl::RemoveUserInfo));
        else if (reply->url().scheme() == QLatin1String("https") &&
                 target.scheme() != QLatin1String("https"))
            refusal = QStringLiteral("redirected from https to http; not followed");
        if (refusal.isEmpty()) {
            postReport(target, body, redirects + 1);
            return;
        }
        lastFailureWasCertificate = false;
        lastError = address + refusal;
        emit sigVersionReportFailed(lastError);
        return;
    }
    lastError.clear();
    emit sigVersionReportAnswered(status, reply->readAll());
}

void TKDownloadFiles::onDownloaded(QNetworkReply* pReply)
{
    // A reply given up (a newer exchange, a cleared list, a time-out) is never read.
    if (!pReply || pReply != current)
        return;
    disconnect(pReply, nullptr, this, nullptr);
    current = nullptr;
    timeoutTimer.stop();
    deadlineTimer.stop();
    pReply->deleteLater();

    const int purpose = pReply->property(kPurposeProperty).toInt();
    const int index = pReply->property(kIndexProperty).toInt();
    const QString address = addressOf(pReply) + QStringLiteral(": ");
    const int status = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (purpose == ModeVersionReport) {
        if (mode == ModeVersionReport)
            mode = ModeIdle;
        onReportFinished(pReply, pReply->property(kReportBodyProperty).toByteArray(),
                         pReply->property(kRedirectsProperty).toInt());
        return;
    }
    if (pReply->error() != QNetworkReply::NoError) {
        qCDebug(lcService).nospace().noquote()
            << addressOf(pReply) << ": reply error " << int(pReply->error()) << ", HTTP status "
            << status << ", " << pReply->errorString();
        if (!certificateErrors.isEmpty()) {
            reportFailure(purpose, index,
                          address + certificateFailure(certificateErrors,
                                                       pReply->sslConfiguration().peerCertificate(),
                                                       pReply->url()),
                          true);
            return;
        }
        reportFailure(purpose, index, address + networkFailure(pReply, status));
        return;
    }
    // Only a 2xx status answers the request; a redirect not followed or 204 carries nothing.
    if (status != 0 && (status < 200 || status > 299)) {
        reportFailure(purpose, index, address + networkFailure(pReply, status));
        return;
    }
    if (status == 204 && purpose != ModeVersionReport) {
        reportFailure(purpose, index,
                      address + QStringLiteral("the service answered 204 No Content; there is "
                                               "nothing to read"));
        return;
    }

    switch (purpose) {
    case ModeHistory:
        onDownloadedHistoyDates(pReply);
        break;
    case ModeFilesList: {
        const QByteArray body = pReply->readAll();
        const QByteArray document = firmwareToFilesXml(body);
        if (document.isEmpty()) {
            reportFailure(ModeFilesList, index,
                          address + tr("files_list_unreadable") +
                              (body.isEmpty() ? QStringLiteral(" (the reply is empty)")
                                              : QStringLiteral(" (the reply is not JSON)")));
            break;
        }
        acceptFilesList(document, addressOf(pReply));
        break;
    }
    case ModeFile: {
        // The entry is still there: clearing the list gives up its reply first.
        TKFileInfo* entry = fileList.at(index);
        if (!entry)
            break;
        const QByteArray body = pReply->readAll();
        if (body.isEmpty()) {
            reportFailure(ModeFile, index,
                          address + QStringLiteral("the service sent an empty file (HTTP %1, no "
                                                   "bytes)")
                                        .arg(status));
            break;
        }
        if (body.size() > kMaxFileSize) {
            reportFailure(ModeFile, index,
                          address + tr("download_too_large").arg(body.size()).arg(kMaxFileSize));
            break;
        }
        delete entry->buffer;
        entry->buffer = new QByteArray(body);
        if (index < fileList.count() - 1) {
            emit sigFileDownloaded(index, entry->buffer->data());
            downloadFile(index + 1);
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
    if (!reply.isJson) {
        reportFailure(ModeHistory, currentIndex,
                      addressOf(pReply) + QStringLiteral(": the history reply is not JSON"));
        return;
    }
    if (reply.status != 200) {
        emit sigServerError(reply.status);
        return;
    }
    emit sigSendHis(reply.recent, reply.all);
}

void TKDownloadFiles::onSslErrors(QList<QSslError> errors)
{
    // Never ignored: the reply ends with an error, reported as the certificate's failure.
    for (const QSslError& error : errors)
        qCDebug(lcService).nospace().noquote()
            << "certificate error " << int(error.error()) << ": " << error.errorString() << " ("
            << error.certificate().subjectDisplayName() << ")";
}

void TKDownloadFiles::onTimeout()
{
    const bool file = current && current->property(kPurposeProperty).toInt() == ModeFile;
    timeOut(file ? QStringLiteral("no new bytes for %1 s").arg(stallTimeoutMs / 1000.0)
                 : QStringLiteral("no answer within %1 s").arg(requestTimeoutMs / 1000.0));
}

void TKDownloadFiles::timeOut(const QString& why)
{
    const int purpose = current ? current->property(kPurposeProperty).toInt() : mode;
    lastFailureWasCertificate = false;
    lastError = (current ? addressOf(current) + QStringLiteral(": ") : QString()) +
                tr("request_timed_out") + QStringLiteral(" (") + why + QStringLiteral(")");
    abandon(current, false);
    if (purpose == ModeVersionReport)
        emit sigVersionReportFailed(lastError);
    else if (purpose == ModeFilesList)
        emit sigDownloadFail(QStringLiteral("FilesList"));
    else
        emit sigDownloadFail(purpose == ModeFile && currentFile ? currentFile->name : QString());
}
