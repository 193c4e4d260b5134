#pragma once

#include <QString>
#include <QUrl>

// An address as messages, logs and JSON show it: the user information (name and password) put
// as "***", and an address longer than `maxLength` characters cut in its middle ("…"), so that
// an address handed out by a service cannot fill a screen. The request itself still carries the
// whole address and its credentials.
QString shownAddress(const QUrl& url, int maxLength = 160);
// The same for an address as text, which may not even parse.
QString shownAddress(const QString& address, int maxLength = 160);
