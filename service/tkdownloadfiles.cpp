#include "tkdownloadfiles.h"

#include "replybody.h"
#include "serviceaddress.h"
#include "serviceproxy.h"
#include "servicetrust.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslSocket>

#include <memory>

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
// A request's body and the redirects it has been through, to send it on.
constexpr char kPostBodyProperty[] = "postBody";
constexpr char kRedirectsProperty[] = "postRedirects";
// The addresses a request with a body was sent to before, along its redirects.
constexpr char kVisitedProperty[] = "postVisited";
// How much of a reply the network layer holds before it is read here.
constexpr qint64 kReadPiece = 256 * 1024;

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
    return shownAddress(reply->request().url());
}

// Compressed replies are unpacked here, where the unpacked bytes are counted as they come, not
// by the network layer, which would unpack a whole reply before anyone could count it.
void acceptCompressed(QNetworkRequest& request)
{
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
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

// The names a server certificate is good for: its alternative names, or its common name when
// it has none.
QStringList namesIn(const QSslCertificate& certificate)
{
    QStringList names;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it) {
        if ((it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry) &&
            !names.contains(it.value()))
            names << it.value();
    }
    return names.isEmpty() ? certificate.subjectInfo(QSslCertificate::CommonName) : names;
}

// Whether a certificate names `host` the way RFC 6125 has it: once a certificate lists
// alternative names (DNS or IP), only those count and its common name is not looked at. Qt
// takes the common name as well, so a certificate for another host whose common name happens
// to be this address would pass.
bool namesHost(const QSslCertificate& certificate, const QString& host)
{
    const auto alternatives = certificate.subjectAlternativeNames();
    const QStringList dns = alternatives.values(QSsl::DnsEntry);
    const QStringList ips = alternatives.values(QSsl::IpAddressEntry);
    if (dns.isEmpty() && ips.isEmpty())
        return true; // the common name is all there is: the network layer has checked it
    const QHostAddress address(host);
    if (!address.isNull()) {
        for (const QString& ip : ips) {
            if (QHostAddress(ip).isEqual(address))
                return true;
        }
        return false;
    }
    const QString name = host.toLower();
    for (const QString& entry : dns) {
        const QString pattern = entry.toLower();
        if (pattern == name)
            return true;
        // "*.example.com" stands for exactly one label in front of example.com.
        if (pattern.startsWith(QLatin1String("*.")) && pattern.count(QLatin1Char('.')) >= 2) {
            const int dot = name.indexOf(QLatin1Char('.'));
            if (dot > 0 && name.mid(dot) == pattern.mid(1))
                return true;
        }
    }
    return false;
}

QString utcMinutes(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Which certificate was refused, for what, and what the operator can do about it.
QString certificateFailure(const QList<QSslError>& errors, const QSslCertificate& peer,
                           const QUrl& url, int chainLength)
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
    // A certificate sent alone, issued by someone else: the issuer's own certificate, which
    // links it to an authority, is missing unless that issuer is itself the authority.
    const bool sentAlone = untrusted && chainLength <= 1 && !certificate.isNull() &&
                           !certificate.isSelfSigned() &&
                           certificate.issuerDisplayName() != certificate.subjectDisplayName();
    if (sentAlone)
        text += QLatin1Char(' ') +
                TKDownloadFiles::tr("certificate_chain_advice").arg(nameOf(certificate, true));
    else if (untrusted)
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

using FailureKind = TKDownloadFiles::FailureKind;

struct Failure
{
    QString text;
    FailureKind kind;
};

// The errors that say the service was never reached, or went away unanswered.
bool isConnectionError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// Why a TLS handshake failed, from the TLS library's own words (the network layer only says
// that it failed; a connection of its own asks again to have them).
Failure handshakeFailure(const QString& tlsText)
{
    const QString why = tlsText.toLower();
    // OpenSSL's words for a server below TLS 1.2: refused outright, or let through as far as
    // the old protocol's signatures, which are refused then.
    if (why.contains(QLatin1String("protocol version")) ||
        why.contains(QLatin1String("unsupported protocol")) ||
        why.contains(QLatin1String("no protocols available")) ||
        why.contains(QLatin1String("legacy sigalg")))
        return {TKDownloadFiles::tr("tls_too_old"), FailureKind::Reply};
    return {TKDownloadFiles::tr("https_not_spoken"), FailureKind::Address};
}

// What went wrong with a reply that is no certificate's fault, from the reply's own error code
// and status; `body` is what came of it, `received` its size on the wire.
Failure networkFailure(const QNetworkReply* reply, int status, const QByteArray& body,
                       qint64 received)
{
    const bool https = reply->url().scheme() == QLatin1String("https");
    switch (reply->error()) {
    case QNetworkReply::SslHandshakeFailedError:
        // No certificate error came first: the other end speaks no TLS, or none this tool uses.
        return handshakeFailure(reply->errorString());
    // Closed or reset before any answer: what a TLS server does with plain http.
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::UnknownNetworkError:
        if (!https && status == 0)
            return {TKDownloadFiles::tr("closed_without_answer"), FailureKind::Connection};
        break;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return {TKDownloadFiles::tr("proxy_failed")
                    .arg(EnvironmentProxyFactory::describe(
                             EnvironmentProxyFactory::proxyFor(reply->url())),
                         reply->errorString()),
                FailureKind::Proxy};
    case QNetworkReply::TooManyRedirectsError:
        return {QStringLiteral("redirected more than %1 times (a redirect loop); gave up")
                    .arg(TKDownloadFiles::kMaxRedirects),
                FailureKind::Reply};
    case QNetworkReply::InsecureRedirectError:
        return {QStringLiteral("redirected from https to http; not followed"),
                FailureKind::Reply};
    case QNetworkReply::ProtocolUnknownError:
        return {QStringLiteral("redirected to an address that is neither http nor https; not "
                               "followed"),
                FailureKind::Reply};
    default:
        break;
    }
    if (isSuccess(status)) {
        // The answer began well and ended before its end.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced <= 0)
            return {TKDownloadFiles::tr("reply_cut_short_unknown_length").arg(received).arg(status),
                    FailureKind::Reply};
        return {TKDownloadFiles::tr("reply_cut_short").arg(received).arg(announced).arg(status),
                FailureKind::Reply};
    }
    if (status == 0) {
        // Through a proxy, the connection that failed is the one to the proxy: the service's
        // own failures come back from it as HTTP statuses.
        const QNetworkProxy proxy = EnvironmentProxyFactory::proxyFor(reply->url());
        if (proxy.type() != QNetworkProxy::NoProxy && isConnectionError(reply->error()))
            return {TKDownloadFiles::tr("proxy_failed")
                        .arg(EnvironmentProxyFactory::describe(proxy), reply->errorString()),
                    FailureKind::Proxy};
        return {reply->errorString(), isConnectionError(reply->error()) ? FailureKind::Connection
                                                                        : FailureKind::Reply};
    }
    // Credentials: none given where the service asks for them, or refused.
    if (status == 401)
        return {reply->request().url().userInfo().isEmpty()
                    ? TKDownloadFiles::tr("credentials_needed")
                    : TKDownloadFiles::tr("credentials_refused"),
                FailureKind::Address};
    // nginx's own answer to plain http on its https port.
    if (status == 400 && body.contains("plain HTTP request was sent to HTTPS port"))
        return {TKDownloadFiles::tr("plain_http_to_https_port"), FailureKind::Address};
    const QString text = QStringLiteral("HTTP %1 %2").arg(status).arg(
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    // Nothing at this path, or not this way: the address is the likely fault.
    const bool address = status == 404 || status == 405 || status == 400;
    return {text.trimmed(), address ? FailureKind::Address : FailureKind::Reply};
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
    acceptCompressed(jsonRequest);
    // Proxies as the environment names them, loopback never through one.
    manager->setProxyFactory(new EnvironmentProxyFactory);
    // A request with a body is redirected only where it keeps its method and body (307, 308),
    // and that is done here: the network layer would turn a 301 or 302 into a GET without it.
    jsonRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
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
    ++exchanges;
    // Read as it comes, a piece at a time, and counted unpacked: never more than the limit held.
    reply->setReadBufferSize(kReadPiece);
    currentBody = std::make_unique<ReplyBody>(maxSize);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == current && !readBody(reply))
            failReply(reply, bodyFailure(*currentBody, reply->property(kPurposeProperty).toInt()),
                      FailureKind::Reply);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onDownloaded(reply); });
    certificateErrors.clear();
    connect(reply, &QNetworkReply::encrypted, this, [this, reply] {
        const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
        if (reply != current || namesHost(peer, reply->url().host()))
            return;
        const QList<QSslError> mismatch{QSslError(QSslError::HostNameMismatch, peer)};
        failReply(reply,
                  certificateFailure(mismatch, peer, reply->url(),
                                     reply->sslConfiguration().peerCertificateChain().size()),
                  FailureKind::Certificate);
    });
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
                                        .arg(maxSize),
                              FailureKind::Reply);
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

bool TKDownloadFiles::readBody(QNetworkReply* reply)
{
    ReplyBody& body = *currentBody;
    if (!body.ok())
        return false;
    if (!encodingRead) {
        encodingRead = true;
        if (!body.setEncoding(reply->rawHeader("Content-Encoding")))
            return false;
    }
    while (reply->bytesAvailable() > 0) {
        if (!body.append(reply->read(kReadPiece)))
            return false;
    }
    return true;
}

QString TKDownloadFiles::bodyFailure(const ReplyBody& body, int purpose)
{
    switch (body.fault()) {
    case ReplyBody::Fault::TooLarge:
        if (body.encoding().isEmpty() || body.encoding() == QLatin1String("identity"))
            return purpose == ModeFile
                       ? tr("download_too_large").arg(body.wireBytes()).arg(body.limit())
                       : QStringLiteral("the reply is larger than %1 bytes; not read")
                             .arg(body.limit());
        return purpose == ModeFile ? tr("download_unpacks_too_large").arg(body.limit())
                                   : tr("reply_unpacks_too_large").arg(body.limit());
    case ReplyBody::Fault::UnknownEncoding:
        return tr("reply_encoding_unknown").arg(body.encoding());
    case ReplyBody::Fault::Damaged:
    case ReplyBody::Fault::CutShort:
        return tr("reply_damaged").arg(body.encoding());
    case ReplyBody::Fault::None:
        break;
    }
    return QString();
}

void TKDownloadFiles::abandon(QNetworkReply* reply, bool tellReporter)
{
    if (!reply)
        return;
    // Disconnected first: the abort finishes the reply at once, and nobody is to read it.
    disconnect(reply, nullptr, this, nullptr);
    if (reply == current) {
        current = nullptr;
        currentBody.reset();
        encodingRead = false;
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
    ++exchanges;
    if (current) {
        const int purpose = current->property(kPurposeProperty).toInt();
        if (purpose == ModeFilesList || purpose == ModeFile || purpose == ModeSignature)
            abandon(current);
    }
    currentFile = nullptr;
}

void TKDownloadFiles::failReply(QNetworkReply* reply, const QString& why, FailureKind kind)
{
    const int purpose = reply->property(kPurposeProperty).toInt();
    const int index = reply->property(kIndexProperty).toInt();
    const QString address = addressOf(reply);
    abandon(reply, false);
    reportFailure(purpose, index, address + QStringLiteral(": ") + why, kind);
}

void TKDownloadFiles::reportFailure(int purpose, int index, const QString& why, FailureKind kind)
{
    lastError = why;
    lastKind = kind;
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
    reportFailure(purpose, currentIndex, shownAddress(url) + QStringLiteral(": ") + why,
                  FailureKind::Certificate);
    return false;
}

void TKDownloadFiles::post(const char* path, const QByteArray& body, int newMode)
{
    QUrl url = baseUrl;
    url.setPath(baseUrl.path() + QLatin1String(path));
    mode = newMode;
    sendPost(url, body, newMode, 0);
}

void TKDownloadFiles::sendPost(const QUrl& url, const QByteArray& body, int purpose, int redirects,
                               const QStringList& visited)
{
    if (!trustReady(purpose, url))
        return;
    QNetworkRequest request = jsonRequest;
    request.setUrl(url);
    QNetworkReply* reply = manager->post(request, body);
    track(reply, purpose, kMaxReplySize);
    reply->setProperty(kPostBodyProperty, body);
    reply->setProperty(kRedirectsProperty, redirects);
    reply->setProperty(kVisitedProperty, visited);
}

void TKDownloadFiles::requestAllInfo(const QString& id)
{
    deviceID = id;
    post(kHistoryPath, compact({{"deviceID", id}, {"num", kRecentUpgradesAsked}}), ModeHistory);
}

bool TKDownloadFiles::requestFirmware(uchar fid, int sign)
{
    // Let the waiting notice paint before the request goes out.
    QEventLoop().processEvents(QEventLoop::AllEvents);
    requestedFid = fid;
    requestedSign = sign;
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
    if (currentFile->site.trimmed().isEmpty()) {
        reportFailure(ModeFile, index,
                      shownAddress(baseUrl) + QStringLiteral(": ") +
                          tr("firmware_without_address"),
                      FailureKind::Reply);
        return false;
    }
    if (!isFetchable(url)) {
        reportFailure(ModeFile, index,
                      QStringLiteral("the firmware service at %1 offered the firmware at \"%2\", "
                                     "which is not an http or https address; not fetched")
                          .arg(shownAddress(baseUrl), shownAddress(currentFile->site)),
                      FailureKind::Reply);
        return false;
    }
    // What came over https goes on over https: an http file address would carry the firmware
    // where anyone on the way can change it.
    if (baseUrl.scheme() == QLatin1String("https") && url.scheme() != QLatin1String("https")) {
        reportFailure(ModeFile, index,
                      shownAddress(baseUrl) + QStringLiteral(": ") +
                          tr("file_address_not_https").arg(shownAddress(url)),
                      FailureKind::Reply);
        return false;
    }
    if (!trustReady(ModeFile, url))
        return false;
    get(url, ModeFile, kMaxFileSize);
    return true;
}

void TKDownloadFiles::get(const QUrl& url, int purpose, qint64 maxSize)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", kUserAgent);
    acceptCompressed(request);
    followSafeRedirects(request);
    track(manager->get(request), purpose, maxSize);
}

bool TKDownloadFiles::downloadSignature(int index)
{
    TKFileInfo* entry = fileList.at(index);
    if (!entry)
        return false;
    const QUrl url(entry->site + QStringLiteral(".sig"));
    currentIndex = index;
    mode = ModeSignature;
    get(url, ModeSignature, kMaxSignatureSize);
    return true;
}

void TKDownloadFiles::fileArrived(int index)
{
    TKFileInfo* entry = fileList.at(index);
    if (!entry)
        return;
    if (index < fileList.count() - 1) {
        emit sigFileDownloaded(index, entry->buffer->data());
        downloadFile(index + 1);
    } else {
        emit sigFilesDownloaded();
    }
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
        reportFailure(ModeFilesList, 0, source + QStringLiteral(": ") + tr("files_list_unreadable"),
                      FailureKind::Reply);
    }
}

void TKDownloadFiles::onUpdateComplete(tVersion* ver)
{
    const QString version =
        QStringLiteral("%1.%2.%3").arg(ver->major).arg(ver->minor).arg(ver->patch);
    QUrl url = baseUrl;
    url.setPath(baseUrl.path() + QLatin1String(kVersionReportPath));
    mode = ModeVersionReport;
    sendPost(
        url,
        compact({{"deviceID", deviceID}, {"fid", QString::number(ver->fid)}, {"version", version}}),
        ModeVersionReport, 0);
}

bool TKDownloadFiles::followPostRedirect(QNetworkReply* reply, int status)
{
    const int purpose = reply->property(kPurposeProperty).toInt();
    const int redirects = reply->property(kRedirectsProperty).toInt();
    const QUrl target =
        reply->url().resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
    QString refusal;
    if (status != 307 && status != 308)
        refusal = QStringLiteral("redirected the request (HTTP %1) to %2; only 307 and 308 keep "
                                 "a request's method and body, so it was not followed")
                      .arg(status)
                      .arg(shownAddress(target));
    else if (redirects >= kMaxRedirects ||
             reply->property(kVisitedProperty).toStringList().contains(target.toString()))
        refusal = redirects >= kMaxRedirects
                      ? QStringLiteral("redirected more than %1 times (a redirect loop); gave up")
                            .arg(kMaxRedirects)
                      : QStringLiteral("redirected back to an address already asked (a redirect "
                                       "loop); the request was not sent again");
    else if (!isFetchable(target))
        refusal = QStringLiteral("redirected to \"%1\", which is not an http or https address; "
                                 "not followed")
                      .arg(shownAddress(target));
    else if (reply->url().scheme() == QLatin1String("https") &&
             target.scheme() != QLatin1String("https"))
        refusal = QStringLiteral("redirected from https to http; not followed");
    if (refusal.isEmpty()) {
        // The same body to the new address, once.
        sendPost(target, reply->property(kPostBodyProperty).toByteArray(), purpose,
                 redirects + 1,
                 reply->property(kVisitedProperty).toStringList() << reply->url().toString());
        return true;
    }
    reportFailure(purpose, currentIndex, addressOf(reply) + QStringLiteral(": ") + refusal,
                  FailureKind::Reply);
    return false;
}

void TKDownloadFiles::onDownloaded(QNetworkReply* pReply)
{
    // A reply given up (a newer exchange, a cleared list, a time-out) is never read.
    if (!pReply || pReply != current)
        return;
    // The last bytes, and whether a compressed body reached its end.
    const bool whole = readBody(pReply) && currentBody->finish();
    const std::unique_ptr<ReplyBody> body = std::move(currentBody);
    encodingRead = false;
    disconnect(pReply, nullptr, this, nullptr);
    current = nullptr;
    timeoutTimer.stop();
    deadlineTimer.stop();
    pReply->deleteLater();

    const int purpose = pReply->property(kPurposeProperty).toInt();
    const int index = pReply->property(kIndexProperty).toInt();
    const QString address = addressOf(pReply) + QStringLiteral(": ");
    const int status = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = pReply->error();
    // Errors below 200 are the connection's or the handshake's; the others stand for an HTTP
    // status, which is read as such.
    const bool transportError = error != QNetworkReply::NoError && int(error) < 200;
    if (purpose == ModeVersionReport && mode == ModeVersionReport)
        mode = ModeIdle;
    // The whole address (without credentials) and the reply's own code, for whoever looks
    // into a failure; the operator's message has the shortened address and the cause.
    if (error != QNetworkReply::NoError || !whole)
        qCDebug(lcService).nospace().noquote()
            << pReply->request().url().toString(QUrl::RemoveUserInfo) << ": reply error "
            << int(error) << ", HTTP status " << status << ", " << body->wireBytes()
            << " bytes on the wire, " << pReply->errorString();

    if (error != QNetworkReply::NoError && !certificateErrors.isEmpty()) {
        reportFailure(purpose, index,
                      address + certificateFailure(certificateErrors,
                                                   pReply->sslConfiguration().peerCertificate(),
                                                   pReply->url(),
                                                   pReply->sslConfiguration()
                                                       .peerCertificateChain()
                                                       .size()),
                      FailureKind::Certificate);
        return;
    }
    if (error == QNetworkReply::SslHandshakeFailedError) {
        explainHandshake(pReply->url(), purpose, index, address);
        return;
    }
    if (transportError || status == 0) {
        const Failure failure = networkFailure(pReply, status, body->bytes(), body->wireBytes());
        reportFailure(purpose, index, address + failure.text, failure.kind);
        return;
    }
    if (!whole) {
        reportFailure(purpose, index, address + bodyFailure(*body, purpose), FailureKind::Reply);
        return;
    }
    const bool postRequest = purpose != ModeFile && purpose != ModeSignature;
    if (postRequest && status >= 300 && status <= 399 &&
        (purpose != ModeVersionReport || status == 307 || status == 308)) {
        followPostRedirect(pReply, status);
        return;
    }
    if (purpose == ModeVersionReport) {
        // Any status is an answer; whether it counts as reported is for the caller to judge.
        lastError.clear();
        emit sigVersionReportAnswered(status, body->bytes());
        return;
    }
    // No signature beside the file: whether that is allowed is not for the download to say.
    if (purpose == ModeSignature && (status == 404 || status == 410)) {
        if (TKFileInfo* entry = fileList.at(index)) {
            entry->hasSignature = false;
            entry->signatureNote = QStringLiteral("HTTP %1").arg(status);
            fileArrived(index);
        }
        return;
    }
    // Only a 2xx status answers the request; a redirect not followed or 204 carries nothing.
    if (!isSuccess(status)) {
        const Failure failure = networkFailure(pReply, status, body->bytes(), body->wireBytes());
        reportFailure(purpose, index, address + failure.text, failure.kind);
        return;
    }
    if (status == 204) {
        reportFailure(purpose, index,
                      address + QStringLiteral("the service answered 204 No Content; there is "
                                               "nothing to read"),
                      FailureKind::Reply);
        return;
    }

    switch (purpose) {
    case ModeHistory:
        takeHistory(body->take(), address);
        break;
    case ModeFilesList: {
        const QByteArray reply = body->take();
        // A number other than 200 says there is nothing to offer.
        const QJsonValue statusMember =
            QJsonDocument::fromJson(reply).object().value(QStringLiteral("status"));
        if (statusMember.isDouble() && statusMember.toInt() != 200) {
            reportFailure(ModeFilesList, index,
                          address + tr("no_firmware_offered")
                                        .arg(requestedFid)
                                        .arg(requestedSign)
                                        .arg(statusMember.toInt()),
                          FailureKind::Reply);
            break;
        }
        const QByteArray document = firmwareToFilesXml(reply);
        if (document.isEmpty()) {
            reportFailure(ModeFilesList, index,
                          address + tr("files_list_unreadable") +
                              (reply.isEmpty() ? QStringLiteral(" (the reply is empty)")
                                               : QStringLiteral(" (the reply is not JSON)")),
                          FailureKind::Reply);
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
        if (body->bytes().isEmpty()) {
            reportFailure(ModeFile, index,
                          address + QStringLiteral("the service sent an empty file (HTTP %1, no "
                                                   "bytes)")
                                        .arg(status),
                          FailureKind::Reply);
            break;
        }
        delete entry->buffer;
        entry->buffer = new QByteArray(body->take());
        if (!fetchSignatures || !downloadSignature(index))
            fileArrived(index);
        break;
    }
    case ModeSignature: {
        TKFileInfo* entry = fileList.at(index);
        if (!entry)
            break;
        entry->hasSignature = true;
        entry->signature = body->take();
        entry->signatureNote = QStringLiteral("HTTP %1").arg(status);
        fileArrived(index);
        break;
    }
    default:
        break;
    }
}

void TKDownloadFiles::explainHandshake(const QUrl& url, int purpose, int index,
                                       const QString& address)
{
    // One more handshake on a socket of its own, whose error carries the TLS library's reason.
    // Only the protocol is asked about: the certificate is not looked at.
    auto* probe = new QSslSocket(this);
    probe->setPeerVerifyMode(QSslSocket::VerifyNone);
    probe->setProxy(EnvironmentProxyFactory::proxyFor(url));
    const quint64 exchange = ++exchanges;
    auto done = std::make_shared<bool>(false);
    auto conclude = [this, probe, purpose, index, address, exchange, done](const QString& why) {
        if (*done)
            return;
        *done = true;
        probe->abort();
        probe->deleteLater();
        // Another exchange has begun meanwhile, or the files were cleared: this one is given up.
        if (exchange != exchanges || destroying)
            return;
        qCDebug(lcService).nospace().noquote() << address << "handshake: " << why;
        const Failure failure = handshakeFailure(why);
        reportFailure(purpose, index, address + failure.text, failure.kind);
    };
    connect(probe, &QSslSocket::encrypted, this, [conclude] { conclude(QString()); });
    connect(probe, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [conclude] { conclude(QString()); });
    connect(probe, &QAbstractSocket::errorOccurred, this,
            [conclude, probe] { conclude(probe->errorString()); });
    QTimer::singleShot(kHandshakeProbeMs, probe,
                       [conclude] { conclude(QStringLiteral("no answer")); });
    probe->connectToHostEncrypted(url.host(), quint16(url.port(443)));
}

void TKDownloadFiles::onDownloadedHistoyDates(QNetworkReply* pReply)
{
    takeHistory(pReply->readAll(), addressOf(pReply) + QStringLiteral(": "));
}

void TKDownloadFiles::takeHistory(const QByteArray& body, const QString& address)
{
    HistoryReply reply = parseHistoryReply(body);
    if (!reply.isJson) {
        reportFailure(ModeHistory, currentIndex,
                      address + QStringLiteral("the history reply is not JSON"),
                      FailureKind::Reply);
        return;
    }
    if (reply.status != 200) {
        serverStatus = reply.statusText;
        lastKind = FailureKind::Reply;
        lastError = address + tr("history_status").arg(reply.statusText);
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
    // No answer at all is the connection's or the service's absence; a file that stalls or
    // trickles past its deadline came from a service that answered.
    const bool bytesCame =
        current && currentBody && current->bytesAvailable() + currentBody->wireBytes() > 0;
    lastKind = purpose == ModeFile && bytesCame ? FailureKind::Reply : FailureKind::Connection;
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
