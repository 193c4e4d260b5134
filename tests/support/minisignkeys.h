#pragma once

#include <QByteArray>
#include <QString>

// A signing key pair made at run time with the real minisign tool, as a vendor makes one, and
// the signatures it makes. Empty paths when minisign is not installed (the tests then skip).
class MinisignKey
{
public:
    // The key pair "<dir>/<name>.pub" and "<dir>/<name>.key", without a password.
    MinisignKey(const QString& dir, const QString& name);

    bool isValid() const { return !publicPath.isEmpty(); }
    QString publicKeyFile() const { return publicPath; }
    // The key id as minisign prints it (hex, no leading zeros).
    QString id() const { return keyId; }

    // Signs `file` into `signatureFile` (default: file + ".sig") with `trustedComment`;
    // `legacy` signs the file itself rather than its hash. False when minisign failed.
    bool sign(const QString& file, const QString& trustedComment,
              const QString& signatureFile = QString(), bool legacy = false) const;
    // The same for bytes: the signature file's text.
    QByteArray signature(const QByteArray& bytes, const QString& trustedComment,
                         bool legacy = false) const;

    // Whether the minisign tool is there.
    static bool available();

private:
    QString folder;
    QString publicPath;
    QString secretPath;
    QString keyId;
};
