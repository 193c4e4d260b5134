/*
 * Picks a proxy for each request from the environment's proxy variables. proxyFor first rules out
 * loopback hosts and hosts exempted by no_proxy, then takes the variable for the scheme, falling
 * back to all_proxy, and parses it into a QNetworkProxy. queryProxy answers each query with that
 * single proxy. The variables are read again on every query.
 */
#include "serviceproxy.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The variable's value, lower case first.
QString variable(const char* lower, const char* upper)
{
    // The lower-case name wins when its trimmed value is not empty.
    const QString value = qEnvironmentVariable(lower).trimmed();
    return value.isEmpty() ? qEnvironmentVariable(upper).trimmed() : value;
}

bool isLoopback(const QString& host)
{
    const QString name = host.toLower();
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

// Whether `host` is left out of proxying by `no_proxy`.
bool exempt(const QString& host, const QString& noProxy)
{
    const QString name = host.toLower();
    const QHostAddress address(name);
    // Entries may be separated by commas, whitespace or both.
    for (QString entry : noProxy.split(QRegularExpression(QStringLiteral("[,\\s]+")),
                                        Qt::SkipEmptyParts)) {
        entry = entry.toLower();
        if (entry == QLatin1String("*"))
            return true;
        // A subnet entry can match only a host given as an address, never a name.
        if (entry.contains(QLatin1Char('/'))) {
            const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
            if (!address.isNull() && !subnet.first.isNull() && address.isInSubnet(subnet))
                return true;
            continue;
        }
        // A port after a name or an IPv4 address is not looked at.
        if (entry.count(QLatin1Char(':')) == 1)
            entry = entry.section(QLatin1Char(':'), 0, 0);
        // A leading dot is dropped, so ".example.com" covers example.com and its subdomains.
        if (entry.startsWith(QLatin1Char('.')))
            entry = entry.mid(1);
        const QHostAddress entryAddress(entry);
        if (!entryAddress.isNull()) {
            if (!address.isNull() && address.isEqual(entryAddress))
                return true;
            continue;
        }
        // The suffix test includes the dot, so "badexample.com" does not match "example.com".
        if (name == entry || name.endsWith(QLatin1Char('.') + entry))
            return true;
    }
    return false;
}

QNetworkProxy parseProxy(const QString& value)
{
    // "proxy:3128" is an http proxy, as curl reads it.
    const QUrl url(value.contains(QLatin1String("://")) ? value
                                                        : QStringLiteral("http://") + value);
    // A value that does not parse means no proxy.
    if (!url.isValid() || url.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    // Every socks scheme is treated as SOCKS5.
    const bool socks = url.scheme().startsWith(QLatin1String("socks"));
    QNetworkProxy proxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, url.host(),
                        quint16(url.port(1080)), url.userName(), url.password());
    return proxy;
}

} // namespace

QNetworkProxy EnvironmentProxyFactory::proxyFor(const QUrl& url)
{
    const QNetworkProxy none(QNetworkProxy::NoProxy);
    if (isLoopback(url.host()) || exempt(url.host(), variable("no_proxy", "NO_PROXY")))
        return none;
    // Every scheme other than https uses http_proxy.
    QString value = url.scheme() == QLatin1String("https") ? variable("https_proxy", "HTTPS_PROXY")
                                                           : variable("http_proxy", "HTTP_PROXY");
    if (value.isEmpty())
        value = variable("all_proxy", "ALL_PROXY");
    return value.isEmpty() ? none : parseProxy(value);
}

QString EnvironmentProxyFactory::describe(const QNetworkProxy& proxy)
{
    // Direct and default proxies give an empty text; credentials are never included.
    if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
        return QString();
    return QStringLiteral("%1://%2:%3")
        .arg(QLatin1String(proxy.type() == QNetworkProxy::Socks5Proxy ? "socks5" : "http"),
             proxy.hostName())
        .arg(proxy.port());
}

QList<QNetworkProxy> EnvironmentProxyFactory::queryProxy(const QNetworkProxyQuery& query)
{
    return {proxyFor(query.url())};
}
