/*
 * Checks the program's start-up path. It runs the built executable with no display, reads the
 * settings file, installs a translation, builds the frameless fixed-size window and saves the
 * language when the close button is pressed. Before every case, init() makes a fresh temporary
 * directory the current one. writeFile and provideTranslations then lay out that case's settings
 * file and dict folder, and readSettings and installStartupTranslation find them relative to it. A
 * case that installs a translator on the application removes it before it ends, so the next case
 * starts with none.
 */
#include "settings.h"
#include "testfiles.h"
#include "tkputmainwindow.h"
#include "translationchoice.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

namespace {

// The build directory of the program, fixed at build time; it holds the executable and its
// compiled dict folder.
const QString kRunDir = QStringLiteral(UPGRADER_RUN_DIR);

// Copies the compiled translations of the given languages into ./dict/.
void provideTranslations(const QStringList& codes)
{
    // mkdir fails when dict already exists, so this may run only once per case; the fresh
    // directory from init() makes that hold.
    QVERIFY(QDir::current().mkdir("dict"));
    for (const QString& code : codes) {
        // For code "zh_CN" this gives "ZodoDeReve_zh_CN.qm", the name languageChoice expects
        // installStartupTranslation to report.
        const QString name = "ZodoDeReve_" + code + ".qm";
        // The failure message names the file that could not be copied.
        QVERIFY2(QFile::copy(kRunDir + "/dict/" + name, "dict/" + name), qPrintable(name));
    }
}

// The settings document with 50000 nested elements after its ctrl element.
QByteArray deeplyNested(const QByteArray& settings)
{
    // Works on a copy, because insert() changes the array in place and the caller's argument is
    // const.
    QByteArray deep = settings;
    // The 50000 opening and 50000 closing elements go just before the last "</config>", so the
    // document stays well formed and keeps its ctrl element first; only its depth is out of the
    // ordinary.
    return deep.insert(deep.lastIndexOf("</config>"),
                       QByteArray("<a>").repeated(50000) + QByteArray("</a>").repeated(50000));
}

} // namespace

// Start-up as the program does it, in a working directory laid out per case, with the real
// compiled translation files.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and before each of its data rows. Resetting the pointer
    // deletes the previous case's directory with its files, so no settings file or dict folder
    // carries over.
    void init()
    {
        workDir.reset(new QTemporaryDir);
        QVERIFY(workDir->isValid());
        // The settings file and dict folder are looked up relative to the current directory, so
        // every file of a case is written after this.
        QVERIFY(QDir::setCurrent(workDir->path()));
    }

    // Answered without a window: the version and the help, and one clear line (not a crash)
    // when there is no display.
    void answersWithoutAWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // on standard output, or standard error when failing
        // The expected line is built at compile time from the version macro; the test only needs
        // it as a substring of the output.
        QTest::addRow("version") << QStringList{"--version"} << 0
                                 << "upgrader " UPGRADER_TEST_VERSION "\n";
        QTest::addRow("help") << QStringList{"--help"} << 0 << "Usage: upgrader";
        // With no arguments the program tries to show its window; with no display it must exit
        // with code 1 and say so on standard error.
        QTest::addRow("no-display") << QStringList() << 1
                                    << "there is no display to show the window on";
    }

    void answersWithoutAWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without these three variables the child has neither an X11 nor a Wayland display and no
        // forced platform plugin, which is the condition of the no-display row; the version and
        // help rows must work the same way.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        program.setProcessEnvironment(environment);
        // The child runs from the build directory, where its own dict folder is.
        program.setWorkingDirectory(kRunDir);
        program.start(kRunDir + "/upgrader", arguments);
        // A hanging program fails after 20 s instead of blocking the run.
        QVERIFY(program.waitForFinished(20000));
        // A crash reports CrashExit whatever the code, so this rules out a crash being taken for
        // the failing exit of the no-display row.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QString output = QString::fromLocal8Bit(
            exitCode == 0 ? program.readAllStandardOutput() : program.readAllStandardError());
        QVERIFY2(output.contains(said), qPrintable(output));
    }

    void languageChoice_data()
    {
        QTest::addColumn<QByteArray>("settings"); // empty: no settings file
        QTest::addColumn<QStringList>("translations");
        QTest::addColumn<QString>("loadedCode"); // empty: nothing loaded
        QTest::addColumn<QString>("title");

        const QString english = "Flight Controller Firmware Upgrader";
        const QString chinese = QString::fromUtf8("飞控固件升级工具");
        // A language that no dict file offers, used to reach the fallbacks.
        const QByteArray german = "<config><ctrl language=\"de_DE\" isset=\"1\"/></config>";
        const QByteArray chosenChinese = "<config><ctrl language=\"zh_CN\" isset=\"1\"/></config>";

        // The settings name zh_CN and its file is present, so that file is loaded and the title is
        // Chinese.
        QTest::addRow("own-file") << chosenChinese << QStringList{"en_US", "zh_CN"} << "zh_CN"
                                  << chinese;
        // No de_DE file exists, so the English file is taken.
        QTest::addRow("unknown-falls-back-to-english")
            << german << QStringList{"en_US", "zh_CN"} << "en_US" << english;
        // With no English file either, the first file present is taken.
        QTest::addRow("no-english-takes-first")
            << german << QStringList{"zh_CN"} << "zh_CN" << chinese;
        QTest::addRow("no-settings-file")
            << QByteArray() << QStringList{"en_US", "zh_CN"} << "en_US" << english;
        // With no dict folder nothing is loaded, and the window shows its untranslated key as the
        // title.
        QTest::addRow("no-dict-folder-shows-keys") << german << QStringList() << ""
                                                   << "app_name";
        // Too deep to be read: the window starts as without a settings file.
        QTest::addRow("nested-50000-deep-starts-as-without-file")
            << deeplyNested(chosenChinese) << QStringList{"en_US", "zh_CN"} << "en_US" << english;
    }

    void languageChoice()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, translations);
        QFETCH(QString, loadedCode);
        QFETCH(QString, title);

        // An empty row value means the case has no settings file at all, not an empty file.
        if (!settings.isEmpty())
            writeFile(kSettingsFileName, settings);
        if (!translations.isEmpty())
            provideTranslations(translations);

        // Mirrors start-up: the language is read first, then the translation for it is installed,
        // and only then is the window built.
        const QString language = readSettings();
        QTranslator translator;
        QMap<QString, QString> dictionary;
        // Returns the path of the file it loaded, or an empty string when it loaded none; the
        // translator and the dictionary are filled for the window below.
        const QString loaded = installStartupTranslation(translator, dictionary, language);
        if (loadedCode.isEmpty())
            QVERIFY(loaded.isEmpty());
        else
            QCOMPARE(QFileInfo(loaded).fileName(), "ZodoDeReve_" + loadedCode + ".qm");

        {
            // The block destroys the window before the translator is removed, so the window never
            // outlives a translator it points to.
            TKPutMainWindow window;
            window.setTranslator(&translator);
            window.setTranslationFiles(&dictionary);
            // Comes after setTranslator and setTranslationFiles, which it uses to give the window
            // its texts in this language.
            window.setLanguage(language);
            QCOMPARE(window.windowTitle(), title);
            QCOMPARE(window.currentLanguage(), language);
        }
        // Leaves the application with no translator for the next case; the translator object
        // itself goes at the end of the function.
        QCoreApplication::removeTranslator(&translator);
    }

    void windowShape()
    {
        TKPutMainWindow window;
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        // Equal minimum and maximum sizes fix the window at 856 x 725.
        QCOMPARE(window.minimumSize(), QSize(856, 725));
        QCOMPARE(window.maximumSize(), QSize(856, 725));
        // No translation installed: the texts are the keys.
        QCOMPARE(window.findChild<QLabel*>("label_version")->text(), "LabAppVerinon:1.0.11");
        QCOMPARE(window.findChild<QPushButton*>("toolButton_close")->toolTip(), "close");
        QCOMPARE(window.findChild<QPushButton*>("pushButton_change_Language")->text(), "Language");
    }

    void closeButton_data()
    {
        QTest::addColumn<QByteArray>("settings"); // empty: no settings file
        QTest::addColumn<QByteArray>("after");

        // Closing writes the window's language (en_US) with isset 1, and the saved file has an XML
        // declaration and four-space indentation.
        QTest::addRow("saves-language")
            << QByteArray("<config><ctrl language=\"zh_CN\" isset=\"0\"/></config>")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<config>\n    <ctrl language=\"en_US\" isset=\"1\"/>\n</config>\n");
        // Without a usable settings file the choice is not remembered, but the window closes.
        QTest::addRow("missing-file-still-closes") << QByteArray() << QByteArray();
        // A file that cannot be parsed is neither rewritten nor emptied.
        QTest::addRow("broken-file-still-closes")
            << QByteArray("<config><ctrl") << QByteArray("<config><ctrl");
        const QByteArray deep =
            deeplyNested("<config><ctrl language=\"zh_CN\" isset=\"0\"/></config>");
        QTest::addRow("nested-50000-deep-left-alone") << deep << deep;
    }

    void closeButton()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, after);
        if (!settings.isEmpty())
            writeFile(kSettingsFileName, settings);

        TKPutMainWindow window;
        // The language the close is expected to save.
        window.setLanguage("en_US");
        window.show();
        // The window must be shown and exposed before the click, or the mouse event would reach no
        // visible button.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.findChild<QPushButton*>("toolButton_close"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        // Both sides go through withSortedAttributes, so the order in which attributes are written
        // does not matter.
        QCOMPARE(withSortedAttributes(readFile(kSettingsFileName)), withSortedAttributes(after));
    }

private:
    // The current case's working directory; replaced in init(), which deletes the previous one.
    std::unique_ptr<QTemporaryDir> workDir;
};

// QTEST_MAIN makes a QApplication, which the window tests need.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
