#include "settings.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTextStream>
#include <QXmlStreamReader>

namespace {

constexpr int kLanguageCodeLength = 5;
// The shipped file is a few hundred bytes, two levels deep. The limits keep a damaged or hostile
// file from taking seconds to read or overflowing the stack of the DOM that rewrites it.
constexpr qint64 kMaxSettingsFileSize = 1024 * 1024;
constexpr int kMaxSettingsDepth = 64;

enum class SettingsRead { Missing, Unopenable, Unusable, Ok };

// Empty: the working directory's, looked up at each call.
QString settingsFileOverride;
QString dictionaryFolderOverride;

QString settingsFilePath()
{
    return settingsFileOverride.isEmpty() ? QString::fromLatin1(kSettingsFileName)
                                          : settingsFileOverride;
}

// Reads the settings file when it is a regular file within the size limit.
SettingsRead readSettingsFile(QByteArray* bytes)
{
    QFile file(settingsFilePath());
    if (!file.exists())
        return SettingsRead::Missing;
    // Not a regular file (a directory, a pipe): opening it could fail or block the start.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return SettingsRead::Unopenable;
    *bytes = file.read(kMaxSettingsFileSize + 1);
    if (bytes->size() > kMaxSettingsFileSize) {
        qWarning("%s is larger than %lld bytes; it is not used.", kSettingsFileName,
                 kMaxSettingsFileSize);
        return SettingsRead::Unusable;
    }
    return SettingsRead::Ok;
}

// Walks the whole document without building it: it must be well-formed and no deeper than the
// limit. Gives the attributes of the first "ctrl" child of the root when there is one.
bool scanSettings(const QByteArray& bytes, QXmlStreamAttributes* ctrl, bool* hasCtrl)
{
    QXmlStreamReader reader(bytes);
    // Names are compared as written, prefixes included, as the DOM without namespaces sees them.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    *hasCtrl = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxSettingsDepth) {
                qWarning("%s is nested deeper than %d elements; it is not used.", kSettingsFileName,
                         kMaxSettingsDepth);
                return false;
            }
            if (depth == 2 && !*hasCtrl && reader.qualifiedName() == QLatin1String("ctrl")) {
                *hasCtrl = true;
                *ctrl = reader.attributes();
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}

} // namespace

void useSettingsLocations(const QString& settingsFile, const QString& dictionaryFolder)
{
    settingsFileOverride = settingsFile;
    dictionaryFolderOverride = dictionaryFolder;
}

QString readSettings()
{
    QByteArray bytes;
    switch (readSettingsFile(&bytes)) {
    case SettingsRead::Missing:
    case SettingsRead::Unusable:
        return QString();
    case SettingsRead::Unopenable:
        qWarning("Couldn't open load file.");
        return QString();
    case SettingsRead::Ok:
        break;
    }
    QXmlStreamAttributes ctrl;
    bool hasCtrl = false;
    if (!scanSettings(bytes, &ctrl, &hasCtrl) || !hasCtrl)
        return QString();
    if (ctrl.value(QLatin1String("isset")) == QLatin1String("1"))
        return ctrl.value(QLatin1String("language")).toString();
    return QLocale::system().name();
}

bool saveLanguageSetting(const QString& language)
{
    QByteArray bytes;
    if (readSettingsFile(&bytes) != SettingsRead::Ok)
        return false;
    QXmlStreamAttributes unused;
    bool hasCtrl = false;
    QDomDocument doc;
    // The DOM keeps every other element, attribute and comment for the rewrite; it is only
    // built once the scan has bounded the document.
    if (!scanSettings(bytes, &unused, &hasCtrl) || !doc.setContent(bytes))
        return false;
    QDomElement ctrl = doc.documentElement().firstChildElement(QStringLiteral("ctrl"));
    if (!ctrl.isNull()) {
        ctrl.setAttribute(QStringLiteral("language"), language);
        ctrl.setAttribute(QStringLiteral("isset"), QStringLiteral("1"));
    }

    QByteArray rewritten;
    QTextStream out(&rewritten, QIODevice::WriteOnly);
    out.setCodec("UTF-8");
    doc.save(out, 4, QDomNode::EncodingFromTextStream);
    out.flush();
    // Indentation and a declaration make the file grow; one that would no longer be read at the
    // next start is left as it is.
    if (rewritten.size() > kMaxSettingsFileSize) {
        qWarning("%s would grow past %lld bytes; the language is not saved.", kSettingsFileName,
                 kMaxSettingsFileSize);
        return false;
    }

    // Written beside the file and renamed over it, so a crash or a full disk leaves the old
    // file whole. Where the folder is not writable but the file is, it is written in place.
    QSaveFile file(settingsFilePath());
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // Flushed here: commit() does not see a write that fails in its own final flush.
    return file.write(rewritten) == rewritten.size() && file.flush() && file.commit();
}

bool loadDictionary(QMap<QString, QString>& map, const QString& prefix, const QString& suffix)
{
    const QDir dir(dictionaryFolderOverride.isEmpty()
                       ? QDir::currentPath() + QStringLiteral("/dict/")
                       : dictionaryFolderOverride);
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
    return !map.isEmpty();
}
