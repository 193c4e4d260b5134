#include "serviceaddress.h"

namespace {

QString shortened(const QString& text, int maxLength)
{
    if (maxLength <= 0 || text.size() <= maxLength)
        return text;
    // The start names the host and the path, the end the file.
    const int tail = maxLength / 4;
    const int head = maxLength - tail - 1;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

} // namespace

QString shownAddress(const QUrl& url, int maxLength)
{
    QUrl shown = url;
    if (!shown.userInfo().isEmpty()) {
        shown.setPassword(QString());
        shown.setUserName(QStringLiteral("***"));
    }
    return shortened(shown.toString(), maxLength);
}

QString shownAddress(const QString& address, int maxLength)
{
    const QUrl url(address);
    if (url.isValid() && !url.host().isEmpty())
        return shownAddress(url, maxLength);
    // Not an address: only its length is kept in check, and anything that looks like
    // credentials before an '@' is hidden all the same.
    QString text = address;
    const int at = text.indexOf(QLatin1Char('@'));
    const int scheme = text.indexOf(QLatin1String("://"));
    if (at > 0 && scheme >= 0 && scheme < at)
        text = text.left(scheme + 3) + QStringLiteral("***") + text.mid(at);
    return shortened(text, maxLength);
}
