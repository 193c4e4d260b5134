#include "trustedkeys.h"

#include <QFile>
#include <QFileInfo>

#ifdef UPGRADER_BUILTIN_KEYS
#include "builtinkeys.h"
#endif

namespace {

// A key file is a few lines; anything much larger is not one.
constexpr qint64 kMaxKeyFile = 64 * 1024;

// Adds the keys of `path`. A file that is absent or holds nothing but comments adds nothing
// when `optional`; named by the operator, it must hold keys.
void addFile(TrustedKeys* trusted, const QString& path, const QString& what, bool optional)
{
    QFile file(path);
    if (!file.exists() && optional)
        return;
    if (!file.exists()) {
        trusted->error = QStringLiteral("%1 %2 does not exist").arg(what, path);
        return;
    }
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        trusted->error = QStringLiteral("%1 %2 cannot be read%3")
                             .arg(what, path,
                                  file.error() != QFileDevice::NoError
                                      ? QStringLiteral(": ") + file.errorString()
                                      : QStringLiteral(": it is not a file"));
        return;
    }
    const QByteArray text = file.read(kMaxKeyFile + 1);
    if (text.size() > kMaxKeyFile) {
        trusted->error = QStringLiteral("%1 %2 is too large for a key file").arg(what, path);
        return;
    }
    QList<SigningKey> keys;
    QString why;
    if (!FirmwareSignature::parseKeys(text, what + QLatin1Char(' ') + path, &keys, &why)) {
        if (optional && keys.isEmpty() && why.endsWith(QLatin1String("holds no minisign public key")))
            return; // left empty, as the package leaves it
        trusted->error = why;
        return;
    }
    trusted->keys += keys;
    trusted->sources << what + QLatin1Char(' ') + path;
}

} // namespace

constexpr char TrustedKeys::kSystemFile[];
constexpr char TrustedKeys::kVariable[];

TrustedKeys TrustedKeys::load(const QString& commandLineFile, const QString& systemFile)
{
    TrustedKeys trusted;
#ifdef UPGRADER_BUILTIN_KEYS
    QList<SigningKey> builtin;
    QString why;
    if (FirmwareSignature::parseKeys(QByteArray(kBuiltinKeys), QStringLiteral("the build's keys"),
                                     &builtin, &why)) {
        trusted.keys += builtin;
        trusted.sources << QStringLiteral("the build's keys");
    }
#endif
    if (!systemFile.isEmpty())
        addFile(&trusted, systemFile, QStringLiteral("the system key file"), true);
    const QString fromEnvironment = qEnvironmentVariable(kVariable);
    if (trusted.ok() && !fromEnvironment.isEmpty())
        addFile(&trusted, fromEnvironment, QString::fromLatin1(kVariable), false);
    if (trusted.ok() && !commandLineFile.isEmpty())
        addFile(&trusted, commandLineFile, QStringLiteral("--trusted-keys"), false);
    if (!trusted.ok())
        trusted.keys.clear(); // a key file that cannot be used trusts nothing
    return trusted;
}
