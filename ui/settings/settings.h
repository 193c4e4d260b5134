#pragma once

#include <QMap>
#include <QString>

// The settings file, opened by its relative name in the working directory unless the program
// runs installed (see useSettingsLocations).
inline constexpr char kSettingsFileName[] = "sysconfig.xml";

// Makes the functions below use this settings file and this dict folder instead of the working
// directory's; the installed program keeps each user's settings apart from its own files. Empty
// strings go back to the working directory.
void useSettingsLocations(const QString& settingsFile, const QString& dictionaryFolder);

// The language to start in: the stored one when the program set it, otherwise the system
// locale's name; empty when the settings file is missing or unreadable.
QString readSettings();

// Stores `language` as the operator's choice in the settings file, keeping everything else in
// it. Returns false when the file is missing, unreadable, broken or cannot be written.
bool saveLanguageSetting(const QString& language);

// Maps each language code to the absolute path of its translation file in the dict folder (of
// the working directory unless set otherwise). Returns whether the map holds at least one entry
// afterwards.
bool loadDictionary(QMap<QString, QString>& map, const QString& prefix, const QString& suffix);
