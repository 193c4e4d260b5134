/*
 * Holds process-wide trust state for service requests: extra certificate authorities read from
 * files, the last file the environment named with its outcome, and a callback for exposed
 * addresses. addFile reads a PEM or DER file, adds its certificates to the shared list, and
 * rebuilds the default TLS configuration from the system store plus every added authority.
 * addAuthorityFromEnvironment remembers the last path so the same name is read once.
 * noticeIfExposed calls the callback at most once, for plain http to a host that is not this
 * computer.
 */
#include "servicetrust.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

QList<QSslCertificate>& addedAuthorities()
{
    static QList<QSslCertificate> authorities;
    return authorities;
}

// The environment's file as last read, and why it could not be used.
struct EnvironmentFile
{
    QString path;
    bool read = false;
    QString error;
};

EnvironmentFile& environmentFile()
{
    static EnvironmentFile file;
    return file;
}

std::function<void(const QUrl&)>& exposedNotice()
{
    static std::function<void(const QUrl&)> notice;
    return notice;
}

QString unusable(const QString& name, const QString& why)
{
    return QCoreApplication::translate("ServiceTrust", "authority_file_unusable").arg(name, why);
}

bool addFile(const QString& path, const QString& name, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = unusable(name, file.errorString());
        return false;
    }
    // Reads at most 4 MiB, so a larger file is parsed from its first 4 MiB only.
    const QByteArray bytes = file.read(4 * 1024 * 1024);
    QList<QSslCertificate> found = QSslCertificate::fromData(bytes, QSsl::Pem);
    // DER is tried only when the bytes hold no PEM certificate.
    if (found.isEmpty())
        found = QSslCertificate::fromData(bytes, QSsl::Der);
    if (found.isEmpty()) {
        *error =
            unusable(name, QCoreApplication::translate("ServiceTrust", "no_certificate_in_file"));
        return false;
    }
    addedAuthorities() += found;
    // Every request of this program, redirected ones included, starts from the default.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Rebuilt from the whole accumulated list each time, so adding the same file twice lists its
    // certificates twice.
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + addedAuthorities());
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

} // namespace

namespace ServiceTrust {

bool addAuthorityFile(const QString& path, QString* error)
{
    return addFile(path, path, error);
}

bool addAuthorityFromEnvironment(QString* error)
{
    const QString path = qEnvironmentVariable(kAuthorityVariable);
    EnvironmentFile& last = environmentFile();
    // For the same path, the stored result is returned without reading the file again, so a failed
    // file stays failed until the variable names another. When the variable is unset, the result
    // is true with an empty error.
    if (path.isEmpty() || path == last.path) {
        *error = path.isEmpty() ? QString() : last.error;
        return path.isEmpty() || last.read;
    }
    last.path = path;
    last.error.clear();
    last.read =
        addFile(path, QLatin1String(kAuthorityVariable) + QLatin1Char('=') + path, &last.error);
    *error = last.error;
    return last.read;
}

bool isExposed(const QUrl& url)
{
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return false;
    const QHostAddress address(host);
    return address.isNull() || !address.isLoopback();
}

void setExposedAddressNotice(std::function<void(const QUrl&)> notice)
{
    exposedNotice() = std::move(notice);
}

void noticeIfExposed(const QUrl& url)
{
    static bool noticed = false;
    // While no callback is set, noticed stays false, so a callback set later still gets the first
    // exposed address after it.
    if (noticed || !exposedNotice() || !isExposed(url))
        return;
    // Set before the call, so a callback that reaches noticeIfExposed again is not run twice.
    noticed = true;
    exposedNotice()(url);
}

} // namespace ServiceTrust
