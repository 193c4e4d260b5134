#include "runfolders.h"
#include "settings.h"
#include "tkputmainwindow.h"
#include "translationchoice.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QIcon>
#include <QMap>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <memory>

namespace {

// What is answered without a window: the version, the help, and that there is no display.
// Returns the exit code, or -1 to go on and show the window.
int answerWithoutWindow(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--version" || argument == "-v") {
            std::printf("upgrader %s\n", UPGRADER_VERSION);
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            std::printf("Usage: upgrader\n\n"
                        "Opens the window with which a flight controller's firmware is brought "
                        "up to date over its\nserial port. It takes no arguments besides these:\n"
                        "  -h, --help     show this help and exit\n"
                        "  -v, --version  show the version and exit\n\n"
                        "upgrader-cli does the same from the command line; see "
                        "upgrader-cli --help.\n");
            return 0;
        }
    }
    // On X11 without a display the platform layer would abort the program with a core dump.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool onX11 = platform.isEmpty() || platform.startsWith("xcb");
    if (onX11 && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "upgrader: there is no display to show the window on (DISPLAY is "
                             "not set). Start it in a desktop session, or use upgrader-cli.\n");
        return 1;
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    const int answered = answerWithoutWindow(argc, argv);
    if (answered >= 0)
        return answered;
    QApplication application(argc, argv);
    // The icon the desktop shows for the window, and the menu entry it belongs to.
    QIcon icon;
    for (int size : {48, 128, 256})
        icon.addFile(QStringLiteral(":/icon/upgrader-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.veltraspace.upgrader"));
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
    // A screen lower than the window (1024 x 600, say) gets pages that scroll.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->fitScreen(screen->availableGeometry());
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
