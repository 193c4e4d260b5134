/*
 * Drives the minisign tool found on PATH to make a key pair without a password and to sign files.
 * The constructor sets the paths and the key id only once the pair is made and its id is read, so
 * isValid() also means keyId is set. sign() and signature() do nothing without a valid key.
 * signature() writes the bytes to a temporary file in the key's folder, signs that file and
 * returns the signature text.
 */
#include "minisignkeys.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

QString tool()
{
    // Empty when minisign is not on PATH.
    return QStandardPaths::findExecutable(QStringLiteral("minisign"));
}

bool run(const QStringList& arguments)
{
    QProcess minisign;
    minisign.start(tool(), arguments);
    // A key is made and a file signed in milliseconds; the bound only keeps a test from hanging.
    if (!minisign.waitForFinished(30000))
        return false;
    // A crash and a non-zero exit both count as failure, and stderr is logged.
    const bool ok = minisign.exitStatus() == QProcess::NormalExit && minisign.exitCode() == 0;
    if (!ok)
        qWarning("minisign %s: %s", qPrintable(arguments.join(' ')),
                 minisign.readAllStandardError().constData());
    return ok;
}

} // namespace

bool MinisignKey::available()
{
    return !tool().isEmpty();
}

MinisignKey::MinisignKey(const QString& dir, const QString& name) : folder(dir)
{
    if (!available())
        return;
    const QString pub = dir + QLatin1Char('/') + name + QStringLiteral(".pub");
    const QString key = dir + QLatin1Char('/') + name + QStringLiteral(".key");
    // -f replaces key files already in the folder; -W leaves the secret key without a password.
    if (!run({"-G", "-f", "-W", "-p", pub, "-s", key}))
        return;
    QFile file(pub);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // "untrusted comment: minisign public key 9369DB3AA0D17245"
    const QString comment = QString::fromLatin1(file.readLine());
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("public key ([0-9A-F]{1,16})")).match(comment);
    if (!id.hasMatch()) {
        qWarning("minisign made a public key file without its key id: %s", qPrintable(comment));
        return;
    }
    keyId = id.captured(1);
    publicPath = pub;
    secretPath = key;
}

bool MinisignKey::sign(const QString& file, const QString& trustedComment,
                       const QString& signatureFile, bool legacy) const
{
    if (!isValid())
        return false;
    QStringList arguments{"-S", "-s", secretPath, "-m", file, "-x",
                          signatureFile.isEmpty() ? file + QStringLiteral(".sig") : signatureFile,
                          "-t", trustedComment};
    if (legacy)
        arguments << "-l";
    return run(arguments);
}

QByteArray MinisignKey::signature(const QByteArray& bytes, const QString& trustedComment,
                                  bool legacy) const
{
    QTemporaryFile file(folder + QStringLiteral("/signed-XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size())
        return QByteArray();
    // Closed so the bytes are on disk before minisign reads the file; the temporary file itself is
    // removed when file goes out of scope.
    file.close();
    const QString signaturePath = file.fileName() + QStringLiteral(".sig");
    if (!sign(file.fileName(), trustedComment, signaturePath, legacy))
        return QByteArray();
    QFile signature(signaturePath);
    const QByteArray text = signature.open(QIODevice::ReadOnly) ? signature.readAll() : QByteArray();
    signature.remove();
    return text;
}
