/*
 * Reads and writes the two network port name forms, and splits colon-separated port lists without
 * cutting such a name at its own colons. parseNetworkPort strips a scheme prefix matched in any
 * case and one trailing slash, splits host from TCP port at the last colon, unbrackets an IPv6
 * host and checks the host's characters and the port's range. toString and hostAndPort build the
 * text back, bracketing any host that holds a colon. splitPortList finds network entries with a
 * pattern that matches the same two schemes.
 */
#include "networkport.h"

#include <QRegularExpression>

namespace {

const QLatin1String kRfc2217Prefix("rfc2217://");
const QLatin1String kRawPrefix("socket://");

// scheme://host:port at the start of a list entry; an IPv6 host is in brackets.
const QRegularExpression& networkEntry()
{
    // Matches only scheme, host and the colon with its digits, so the separator after a network
    // address is left for splitPortList to find.
    static const QRegularExpression entry(
        QStringLiteral("(?:rfc2217|socket)://(?:\\[[^\\]/]*\\]|[^:/\\[\\]]*):[0-9]*"),
        QRegularExpression::CaseInsensitiveOption);
    return entry;
}

} // namespace

QString NetworkPortAddress::toString() const
{
    return (scheme == Scheme::Rfc2217 ? kRfc2217Prefix : kRawPrefix) + hostAndPort();
}

QString NetworkPortAddress::hostAndPort() const
{
    // A colon in the host marks it as IPv6: host "::1" with port 4000 gives "[::1]:4000".
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(port);
}

bool isNetworkPortName(const QString& name)
{
    return name.startsWith(kRfc2217Prefix, Qt::CaseInsensitive) ||
           name.startsWith(kRawPrefix, Qt::CaseInsensitive);
}

bool parseNetworkPort(const QString& name, NetworkPortAddress* address, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1 is no network port address: %2. Write "
                                    "rfc2217://HOST:PORT or socket://HOST:PORT")
                         .arg(name, why);
        return false;
    };
    NetworkPortAddress parsed;
    QString rest;
    if (name.startsWith(kRfc2217Prefix, Qt::CaseInsensitive)) {
        parsed.scheme = NetworkPortAddress::Scheme::Rfc2217;
        rest = name.mid(kRfc2217Prefix.size());
    } else if (name.startsWith(kRawPrefix, Qt::CaseInsensitive)) {
        parsed.scheme = NetworkPortAddress::Scheme::Raw;
        rest = name.mid(kRawPrefix.size());
    } else
        return fail(QStringLiteral("the scheme is neither rfc2217 nor socket"));
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    // The last colon keeps an IPv6 address whole: "[::1]:4000" gives host "[::1]" and port "4000".
    const int colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return fail(QStringLiteral("the TCP port is missing"));
    QString host = rest.left(colon);
    const QString portText = rest.mid(colon + 1);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return fail(QStringLiteral("an IPv6 address goes in brackets"));
    static const QRegularExpression hostChars(QStringLiteral("^[A-Za-z0-9._:-]+$"));
    if (host.isEmpty() || !hostChars.match(host).hasMatch())
        return fail(QStringLiteral("the host is missing or malformed"));
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return fail(QStringLiteral("the TCP port must be a number from 1 to 65535"));
    parsed.host = host;
    parsed.port = quint16(port);
    // Null `address` and null `error` are both allowed, so a caller can only validate.
    if (address)
        *address = parsed;
    return true;
}

QStringList splitPortList(const QString& list)
{
    QStringList entries;
    int at = 0;
    while (at < list.size()) {
        const QRegularExpressionMatch network = networkEntry().match(
            list, at, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption);
        // A network address holds the separator; the entry ends at the first one after it.
        int end = list.indexOf(QLatin1Char(':'), network.hasMatch() ? network.capturedEnd() : at);
        if (end < 0)
            end = list.size();
        // Empty entries, from a leading or doubled separator, are dropped.
        if (end > at)
            entries << list.mid(at, end - at);
        // After the last entry `end` is the list's size, so this ends the loop.
        at = end + 1; // past the separator
    }
    return entries;
}
