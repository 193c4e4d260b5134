#pragma once

#include "firmwaresignature.h"

#include <QList>
#include <QString>
#include <QStringList>

// The public keys this computer trusts to sign firmware, from wherever they are configured, in
// this order: compiled into the build (a vendor's own build), the system file, the file named
// by the environment, and the file named on the command line. All of them count; once any key
// is configured, only signed images are written.
struct TrustedKeys
{
    static constexpr char kSystemFile[] = "/etc/upgrader/firmware-keys.pub";
    static constexpr char kVariable[] = "UPGRADER_FIRMWARE_KEYS";

    QList<SigningKey> keys;
    QStringList sources; // where keys came from, for messages
    QString error;       // a file named that cannot be used

    bool ok() const { return error.isEmpty(); }
    bool configured() const { return !keys.isEmpty(); }

    // `commandLineFile`: the command line's file, if any. `systemFile` may be changed by tests.
    static TrustedKeys load(const QString& commandLineFile = QString(),
                            const QString& systemFile = QString::fromLatin1(kSystemFile));
};
