#pragma once

#include <QNetworkProxyFactory>
#include <QUrl>

// The proxies the environment names, as curl and most command-line tools read them:
// `https_proxy` for https, `http_proxy` for http, `all_proxy` for both when those are not set
// (each also in upper case), a proxy given without a scheme taken as http://, and `no_proxy`
// (or `NO_PROXY`): "*", host names (a name matches itself and its subdomains), addresses and
// subnets ("10.0.0.0/8"), separated by commas. Loopback addresses are never proxied.
class EnvironmentProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // The proxy a request to `url` goes through; NoProxy when none.
    static QNetworkProxy proxyFor(const QUrl& url);
    // "http://proxy.example:3128", without credentials, for messages; empty when none.
    static QString describe(const QNetworkProxy& proxy);
};
