#pragma once

#include <QMap>
#include <QString>

class QCoreApplication;
class QTranslator;

// The translation file for `language`: its own file, else English, else the smallest code's.
// Empty when the map is empty.
QString chooseTranslationFile(const QMap<QString, QString>& dictionary, const QString& language);

// Start-up's language steps: fills `dictionary` from the dict folder, loads the chosen file into
// `translator` and installs it. Returns the loaded file's path, or empty when none was loaded.
QString installStartupTranslation(QTranslator& translator, QMap<QString, QString>& dictionary,
                                  const QString& language);
