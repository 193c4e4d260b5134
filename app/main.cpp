#include "runfolders.h"
#include "settings.h"
#include "tkputmainwindow.h"
#include "translationchoice.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Installed, the settings are the user's own copy; a build tree runs as it always did.
    const RunFolders folders = prepareRunFolders(QCoreApplication::applicationDirPath());
    if (folders.installed)
        useSettingsLocations(folders.settingsFile, folders.dictionaryFolder);
    const QString language = readSettings();
    QTranslator translator;
    QMap<QString, QString> dictionary;
    installStartupTranslation(translator, dictionary, language);

    // The window's constructor already shows translated texts: the translator is in place.
    auto window = std::make_unique<TKPutMainWindow>(nullptr);
    window->setTranslator(&translator);
    window->setTranslationFiles(&dictionary);
    window->setLanguage(language);
    window->show();
    // For the start-up benchmark: report when the window is up, and how much memory it takes.
    if (qEnvironmentVariableIsSet("UPGRADER_STARTUP_PROBE")) {
        QTimer::singleShot(0, &application, [] {
            QFile status(QStringLiteral("/proc/self/status"));
            QByteArray rss;
            if (status.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : status.readAll().split('\n')) {
                    if (line.startsWith("VmRSS:"))
                        rss = line.mid(6).trimmed();
                }
            }
            std::printf("shown-at-ms=%lld rss=%s\n", QDateTime::currentMSecsSinceEpoch(),
                        rss.constData());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    const int exitCode = application.exec();
    window.reset();
    return exitCode;
}
