#pragma once

#include <QString>

// Installed beside the program: each user keeps their own settings in their data folder, and the
// program's folder is only read. A build tree or a copy of the run directory has no such file.
inline constexpr char kPerUserSettingsMarker[] = "per-user-settings";

// Where one start of the program keeps its settings file and finds its translation files.
struct RunFolders
{
    bool installed = false;
    QString settingsFile;     // absolute; empty when not installed (the working directory's)
    QString dictionaryFolder; // absolute; empty when not installed (the working directory's)
};

// The user's data folder for the program: $XDG_DATA_HOME/upgrader when that variable holds an
// absolute path, ~/.local/share/upgrader otherwise.
QString userDataFolder();

// Looks for the marker in `programFolder`. Installed, the user's data folder is created on the
// first start and given a copy of the installed default settings; an existing copy is kept. A
// folder or copy that cannot be made is reported as a warning: the program then starts without a
// stored language and cannot keep the operator's choice.
RunFolders prepareRunFolders(const QString& programFolder);
