/*
 * Picks and installs the start-up translation: the dict folder is read into the map, one file is
 * chosen from it for the language and loaded into the translator.
 */
#include "translationchoice.h"

#include "settings.h"

#include <QCoreApplication>
#include <QTranslator>

QString chooseTranslationFile(const QMap<QString, QString>& dictionary, const QString& language)
{
    if (dictionary.isEmpty())
        return QString();
    const auto own = dictionary.constFind(language);
    if (own != dictionary.constEnd())
        return own.value();
    const auto english = dictionary.constFind(QStringLiteral("en_US"));
    if (english != dictionary.constEnd())
        return english.value();
    // QMap is ordered by key, so this is the file of the alphabetically first code.
    return dictionary.first();
}

QString installStartupTranslation(QTranslator& translator, QMap<QString, QString>& dictionary,
                                  const QString& language)
{
    if (!loadDictionary(dictionary, QStringLiteral("ZodoDeReve"), QStringLiteral("qm")))
        return QString();
    const QString path = chooseTranslationFile(dictionary, language);
    if (!translator.load(path, QString(), QString(), QString()))
        return QString();
    // Installed only after loading succeeded, so a failed load leaves the application
    // untranslated.
    QCoreApplication::installTranslator(&translator);
    return path;
}
