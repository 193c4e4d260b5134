#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// How far the program trusts the road to the firmware service: the certificate authorities it
// accepts besides the system's, and whether an address is open to change on the way.
namespace ServiceTrust {

// Names a file of authorities for the window (and the command line) to trust.
constexpr char kAuthorityVariable[] = "UPGRADER_CA_FILE";

// Trusts the authorities in a PEM or DER file, for this program only, on top of the system's
// store. False, with the reason for the operator, when the file cannot be read or holds none.
bool addAuthorityFile(const QString& path, QString* error);

// Trusts the file UPGRADER_CA_FILE names, once per name; true when it is unset or was read.
bool addAuthorityFromEnvironment(QString* error);

// Plain http to anything but this computer: the firmware could be changed on the way.
bool isExposed(const QUrl& url);

// Called with the first exposed address the service is asked at, once per program run.
void setExposedAddressNotice(std::function<void(const QUrl&)> notice);
void noticeIfExposed(const QUrl& url);

} // namespace ServiceTrust
