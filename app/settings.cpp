/*
 * Keeps the language choice in the ctrl element, a child of the root of the XML settings file
 * opened by kSettingsFileName as given, and maps language codes to translation files in the
 * working directory's dict folder. readSettings and saveLanguageSetting share that element's
 * language and isset attributes.
 */
#include "settings.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLocale>
#include <QTextStream>

namespace {

// The length taken for a code such as "zh_CN" or "en_US".
constexpr int kLanguageCodeLength = 5;

QDomElement ctrlElement(const QDomDocument& doc)
{
    return doc.documentElement().firstChildElement(QStringLiteral("ctrl"));
}

} // namespace

// Empty when the file is absent, unreadable, not XML or lacks ctrl; the stored language only when
// isset is "1", otherwise the system locale's name.
QString readSettings()
{
    QFile file(QString::fromLatin1(kSettingsFileName));
    if (!file.exists())
        return QString();
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Couldn't open load file.");
        return QString();
    }
    QDomDocument doc;
    if (!doc.setContent(&file))
        return QString();
    const QDomElement ctrl = ctrlElement(doc);
    if (ctrl.isNull())
        return QString();
    if (ctrl.attribute(QStringLiteral("isset")) == QLatin1String("1"))
        return ctrl.attribute(QStringLiteral("language"));
    return QLocale::system().name();
}

bool saveLanguageSetting(const QString& language)
{
    QFile file(QString::fromLatin1(kSettingsFileName));
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QDomDocument doc;
    if (!doc.setContent(&file))
        return false;
    QDomElement ctrl = ctrlElement(doc);
    if (!ctrl.isNull()) {
        ctrl.setAttribute(QStringLiteral("language"), language);
        ctrl.setAttribute(QStringLiteral("isset"), QStringLiteral("1"));
    }
    // The whole document is already in memory, so the file is reopened truncated and written from
    // it; without a ctrl element it is rewritten unchanged and still counts as saved.
    file.close();

    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    doc.save(out, 4, QDomNode::EncodingFromTextStream);
    out.flush();
    file.close();
    return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

bool loadDictionary(QMap<QString, QString>& map, const QString& prefix, const QString& suffix)
{
    const QDir dir(QDir::currentPath() + QStringLiteral("/dict/"));
    if (!dir.exists())
        return false;

    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                          QDir::Name | QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            continue;
        const QString name = entry.fileName();
        if (!name.startsWith(prefix) || !name.endsWith(suffix))
            continue;
        // The code follows the prefix and one separator: "ZodoDeReve_zh_CN.qm" -> "zh_CN".
        map.insert(name.mid(prefix.length() + 1, kLanguageCodeLength), entry.absoluteFilePath());
    }
    // Entries already in the map stay, and a later file with the same code replaces the earlier
    // one; the result is true whenever the map holds any entry, new or not.
    return !map.isEmpty();
}
