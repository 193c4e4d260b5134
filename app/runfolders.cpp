#include "runfolders.h"

#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString userDataFolder()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // XDG has a relative path in the variable ignored.
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/upgrader"));
}

RunFolders prepareRunFolders(const QString& programFolder)
{
    RunFolders folders;
    const QDir program(programFolder);
    if (!QFileInfo::exists(program.filePath(QString::fromLatin1(kPerUserSettingsMarker))))
        return folders;

    folders.installed = true;
    folders.dictionaryFolder = program.absoluteFilePath(QStringLiteral("dict"));
    const QString userFolder = userDataFolder();
    folders.settingsFile = QDir(userFolder).filePath(QString::fromLatin1(kSettingsFileName));
    if (!QDir().mkpath(userFolder)) {
        qWarning("Cannot create the settings folder %s; the language choice is not kept.",
                 qPrintable(userFolder));
        return folders;
    }
    // A dangling link counts as present: it is the user's to mend, not to be replaced.
    const QFileInfo existing(folders.settingsFile);
    if (existing.exists() || existing.isSymLink())
        return folders;
    const QString defaults = program.filePath(QString::fromLatin1(kSettingsFileName));
    // QFile::copy writes a temporary file and renames it, so no half copy is left behind.
    if (!QFile::copy(defaults, folders.settingsFile)) {
        qWarning("Cannot copy the default settings %s to %s; the language choice is not kept.",
                 qPrintable(defaults), qPrintable(folders.settingsFile));
        return folders;
    }
    // The copy takes the installed file's mode, which may be read-only.
    QFile::setPermissions(folders.settingsFile, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther);
    return folders;
}
