/*
 * Tests the settings reader and writer, the dictionary loader and the choice of run folders with
 * Qt Test, using real files. Before every case, init makes a new temporary directory the current
 * directory, so the relative settings file name and the "dict" folder resolve inside it. Most
 * checks are table-driven: a _data slot fills the rows and the slot of the same name fetches and
 * checks one row. Two pieces of process-wide state outlive a case, the settings locations set by
 * useSettingsLocations and the HOME and XDG_DATA_HOME variables, so cleanup restores both after
 * every case.
 */
#include "runfolders.h"
#include "settings.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A settings document whose ctrl element is followed by `depth` nested elements.
QByteArray nestedSettings(int depth)
{
    // The ctrl element comes before the nesting, so a parser that accepted any depth would still
    // find the language; only a depth limit can make the deep rows fail.
    return "<config><ctrl language=\"en_US\" isset=\"1\"/>" + QByteArray("<a>").repeated(depth) +
           QByteArray("</a>").repeated(depth) + "</config>";
}

} // namespace

// Every case runs in a fresh working directory, as the program runs in its run directory.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Resetting the pointer deletes the previous case's directory along with everything the
        // case wrote into it.
        workDir.reset(new QTemporaryDir);
        QVERIFY(workDir->isValid());
        // Without this the relative kSettingsFileName would name a file in whatever directory the
        // runner was started from.
        QVERIFY(QDir::setCurrent(workDir->path()));
    }

    void cleanup()
    {
        // Empty locations put the reader and writer back on the working directory, which the
        // non-installed cases depend on.
        useSettingsLocations(QString(), QString());
        restoreVariable("HOME", home);
        restoreVariable("XDG_DATA_HOME", xdgDataHome);
    }

    void readSettings_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("expected");

        // Rows whose isset is absent or not exactly "1" expect this name instead of the stored
        // language.
        const QString locale = QLocale::system().name();
        // The installed first-start rows in runFolders also expect "de_DE", so the whole suite
        // needs this locale.
        QCOMPARE(locale, QStringLiteral("de_DE")); // pinned by the test's environment

        QTest::addRow("isset-1") << QByteArray(
                                        "<config><ctrl language=\"en_US\" isset=\"1\"/></config>")
                                 << "en_US";
        QTest::addRow("isset-absent-uses-locale")
            << QByteArray("<config><ctrl language=\"en_US\"/></config>") << locale;
        QTest::addRow("isset-other-uses-locale")
            << QByteArray("<config><ctrl language=\"en_US\" isset=\"true\"/></config>") << locale;
        QTest::addRow("isset-1-without-language")
            << QByteArray("<config><ctrl isset=\"1\"/></config>") << "";
        // The root element's name is not checked, a non-ctrl sibling is skipped, and of two ctrl
        // children the first one decides.
        QTest::addRow("any-root-name-first-ctrl-wins")
            << QByteArray("<root><other/><ctrl language=\"zh_CN\" isset=\"1\"/>"
                          "<ctrl language=\"en_US\" isset=\"1\"/></root>")
            << "zh_CN";
        // Only direct children of the root count, so a ctrl one level deeper gives the empty
        // result.
        QTest::addRow("nested-ctrl-is-not-a-child")
            << QByteArray("<config><a><ctrl language=\"en_US\" isset=\"1\"/></a></config>") << "";
        QTest::addRow("no-ctrl") << QByteArray("<config><other/></config>") << "";
        // An undeclared prefix on another element does not make the file unreadable.
        QTest::addRow("undeclared-prefix-elsewhere")
            << QByteArray("<config><p:other/><ctrl language=\"en_US\" isset=\"1\"/></config>")
            << "en_US";
        // An empty content column means no file is written, and a missing file reads as the empty
        // string.
        QTest::addRow("missing-file") << QByteArray() << "";
        QTest::addRow("broken-xml")
            << QByteArray("<config><ctrl language=\"en_US\" isset=\"1\">") << "";
    }

    void readSettings()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        // Rows with empty content model a missing file rather than an empty one.
        if (!content.isEmpty())
            writeFile(kSettingsFileName, content);
        QCOMPARE(::readSettings(), expected);
    }

    void readSettingsReportsUnopenableFile_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::addRow("directory") << false;
        // Without a writer, opening the FIFO for reading would wait indefinitely; the read has to
        // report failure instead of hanging.
        QTest::addRow("fifo-without-writer") << true; // opening it would block the start
    }

    void readSettingsReportsUnopenableFile()
    {
        QFETCH(bool, fifo);
        if (fifo)
            QCOMPARE(::mkfifo(kSettingsFileName, 0600), 0);
        else
            QVERIFY(QDir().mkdir(kSettingsFileName)); // exists, but cannot be opened as a file
        // Qt Test fails the case on any warning it was not told to expect, so this exact text is
        // both allowed and required.
        QTest::ignoreMessage(QtWarningMsg, "Couldn't open load file.");
        QCOMPARE(::readSettings(), QString());
        // A file the reader cannot open is not replaced when saving either.
        QVERIFY(!::saveLanguageSetting(QStringLiteral("zh_CN")));
    }

    // A damaged or hostile file is neither used nor rewritten, and reading it takes no time to
    // speak of; a file within the limits is read as usual.
    void fileLimits_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("language"); // as read before the rewrite
        QTest::addColumn<bool>("saved");

        // At depth 60 the file is read and saved normally; at 50000 it is refused both times.
        QTest::addRow("nested-60-deep") << nestedSettings(60) << "en_US" << true;
        QTest::addRow("nested-50000-deep") << nestedSettings(50000) << "" << false;
        const QByteArray head = "<config><ctrl language=\"en_US\" isset=\"1\"/><!--";
        const QByteArray tail = "--></config>";
        // The three pieces add up to exactly oneMiB bytes: the padding length is oneMiB minus
        // head.size() minus tail.size().
        const int oneMiB = 1024 * 1024;
        // Read, but not rewritten: the declaration and indentation would take it past the limit.
        QTest::addRow("exactly-1-MiB")
            << head + QByteArray(oneMiB - head.size() - tail.size(), 'x') + tail << "en_US"
            << false;
        // One more padding byte puts the file past the limit, so even reading it is refused.
        QTest::addRow("1-MiB-and-1-byte")
            << head + QByteArray(oneMiB + 1 - head.size() - tail.size(), 'x') + tail << "" << false;
    }

    void fileLimits()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, language);
        QFETCH(bool, saved);
        writeFile(kSettingsFileName, content);
        // One pattern covers both refusal warnings, the one on reading and the one on saving.
        const QRegularExpression refused("it is not used|the language is not saved");
        // A warning is expected only for rows where the read is refused, which the empty language
        // marks.
        if (language.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, refused);
        QCOMPARE(::readSettings(), language);
        // The same goes for saving: rows that cannot be saved must warn, and the rest must not.
        if (!saved)
            QTest::ignoreMessage(QtWarningMsg, refused);
        QCOMPARE(::saveLanguageSetting(QStringLiteral("zh_CN")), saved);
        if (saved) {
            // A successful save must be visible to the next read.
            QCOMPARE(::readSettings(), QStringLiteral("zh_CN"));
        } else {
            // A refused save leaves the file identical byte for byte.
            QVERIFY(readFile(kSettingsFileName) == content);
            // Hidden is included so a left-over dot-named temporary file would also show up here.
            QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden),
                     QStringList{kSettingsFileName});
        }
    }

    // The disk fills up while the file is rewritten: the old file stays whole and no partial
    // file is left beside it.
    void failedRewriteKeepsOldFile()
    {
        // The padding makes the rewrite far larger than the 1024-byte limit set below, so the
        // write has to fail partway.
        const QByteArray before = "<config><ctrl language=\"en_US\" isset=\"1\"/><!--" +
                                  QByteArray(4000, 'x') + "--></config>";
        writeFile(kSettingsFileName, before);

        // Only the soft limit is lowered; the saved original restores it right after the save.
        rlimit original{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
        rlimit small = original;
        small.rlim_cur = 1024; // writes past this offset fail as on a full disk
        // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which terminates the process by default; ignoring
        // it makes the write fail with an error instead.
        const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = ::saveLanguageSetting(QStringLiteral("zh_CN"));
        // The limit goes back before the handler, so no write can meet the small limit while
        // SIGXFSZ is no longer ignored.
        setrlimit(RLIMIT_FSIZE, &original);
        signal(SIGXFSZ, previousHandler);

        QVERIFY(!written);
        QVERIFY(readFile(kSettingsFileName) == before);
        // Only the settings file is present, so no partial copy survived the failed write.
        QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden),
                 QStringList{kSettingsFileName});
        // The untouched file still reads as before.
        QCOMPARE(::readSettings(), QStringLiteral("en_US"));
    }

    void saveLanguageSetting_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QByteArray>("after");

        // The ctrl element is updated and the rest stays: the root attribute, the comment, the
        // sibling element and ctrl's own theme. isset goes from 0 to 1 and everything is indented
        // by four spaces under a UTF-8 declaration.
        QTest::addRow("ctrl-updated-rest-kept")
            << QByteArray("<config version=\"3\"><!-- kept --><port name=\"COM3\"/>"
                          "<ctrl language=\"en_US\" isset=\"0\" theme=\"dark\"/></config>")
            << true
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<config version=\"3\">\n    <!-- kept -->\n    <port name=\"COM3\"/>\n"
                          "    <ctrl language=\"zh_CN\" isset=\"1\" theme=\"dark\"/>\n</config>\n");
        // Both attributes are created on a ctrl element that lacks them.
        QTest::addRow("attributes-added-when-absent")
            << QByteArray("<config><ctrl/></config>") << true
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<config>\n    <ctrl language=\"zh_CN\" isset=\"1\"/>\n</config>\n");
        // Without a ctrl element nothing changes, but the file is still rewritten: re-indented
        // by four and re-encoded as UTF-8, the declaration naming the new encoding.
        QTest::addRow("no-ctrl-rewritten-as-utf8")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<config><name>caf\xe9"
                          "</name></config>")
            << true
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n"
                          "    <name>caf\xc3\xa9</name>\n</config>\n");
        // Unparsable content makes the save fail and leaves the bytes as they were.
        QTest::addRow("broken-left-alone")
            << QByteArray("<config><ctrl language=\"en_US\"") << false
            << QByteArray("<config><ctrl language=\"en_US\"");
        // An empty after column means no file may exist once the save returns.
        QTest::addRow("missing-not-created") << QByteArray() << false << QByteArray();
    }

    void saveLanguageSetting()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, saved);
        QFETCH(QByteArray, after);
        // An empty before column means the file is never created.
        if (!before.isEmpty())
            writeFile(kSettingsFileName, before);
        QCOMPARE(::saveLanguageSetting(QStringLiteral("zh_CN")), saved);
        // The writer must not create a settings file that was not already there.
        QCOMPARE(QFile::exists(kSettingsFileName), !after.isEmpty());
        // Attribute order is normalised on both sides, so only the names and values of attributes
        // are compared.
        QCOMPARE(withSortedAttributes(readFile(kSettingsFileName)), withSortedAttributes(after));
    }

    void savedLanguageIsReadBack()
    {
        // isset starts at 0 here, so reading back en_US proves the save also set isset to 1.
        writeFile(kSettingsFileName, "<config><ctrl language=\"zh_CN\" isset=\"0\"/></config>");
        QVERIFY(::saveLanguageSetting(QStringLiteral("en_US")));
        QCOMPARE(::readSettings(), QStringLiteral("en_US"));
    }

    void loadDictionary_data()
    {
        // Entries: "f:NAME" a file, "d:NAME" a directory, "l:NAME" a symbolic link to a file.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("expectedKeys");
        QTest::addColumn<QStringList>("expectedFiles");

        QTest::addRow("two-languages")
            << QStringList{"f:ZodoDeReve_zh_CN.qm", "f:ZodoDeReve_en_US.qm", "f:readme.txt"}
            << QStringList{"en_US", "zh_CN"}
            << QStringList{"ZodoDeReve_en_US.qm", "ZodoDeReve_zh_CN.qm"};
        // The prefix and the suffix are matched case-sensitively: these names differ only in
        // letter case or in suffix, and none is loaded.
        QTest::addRow("prefix-and-suffix-case-sensitive")
            << QStringList{"f:zododereve_en_US.qm", "f:ZodoDeReve_en_US.QM",
                           "f:ZodoDeReve_en_US.ts"}
            << QStringList{} << QStringList{};
        // For "ZodoDeReve.qm" the key is "qm", the characters after the prefix and one separator
        // character.
        QTest::addRow("no-code-gives-suffix")
            << QStringList{"f:ZodoDeReve.qm"} << QStringList{"qm"} << QStringList{"ZodoDeReve.qm"};
        // With the 10-character prefix, the key is the five characters after the separator at
        // index 10, here "de_DE", whatever comes after them.
        QTest::addRow("code-from-positions-11-to-15")
            << QStringList{"f:ZodoDeReve-de_DE_extra.qm"} << QStringList{"de_DE"}
            << QStringList{"ZodoDeReve-de_DE_extra.qm"};
        // "-" sorts before "_", so the second name is listed later and replaces the first.
        QTest::addRow("later-file-wins")
            << QStringList{"f:ZodoDeReve_en_US.qm", "f:ZodoDeReve-en_US-old.qm"}
            << QStringList{"en_US"} << QStringList{"ZodoDeReve_en_US.qm"};
        // Only regular files count: a directory or a symbolic link whose name matches is skipped.
        QTest::addRow("directories-and-links-skipped")
            << QStringList{"d:ZodoDeReve_fr_FR.qm", "l:ZodoDeReve_de_DE.qm",
                           "f:ZodoDeReve_zh_CN.qm"}
            << QStringList{"zh_CN"} << QStringList{"ZodoDeReve_zh_CN.qm"};
        QTest::addRow("empty-folder") << QStringList{} << QStringList{} << QStringList{};
    }

    void loadDictionary()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expectedKeys);
        QFETCH(QStringList, expectedFiles);

        QDir work = QDir::current();
        QVERIFY(work.mkdir("dict"));
        // The link target lies outside "dict", so no real file named after the link's target ends
        // up inside the scanned folder.
        writeFile(work.filePath("elsewhere.qm"), "x");
        for (const QString& entry : entries) {
            // mid(2) drops the two-character type tag, for example "f:" from
            // "f:ZodoDeReve_zh_CN.qm".
            const QString path = work.filePath("dict/" + entry.mid(2));
            if (entry.startsWith("f:"))
                writeFile(path, "x");
            else if (entry.startsWith("d:"))
                QVERIFY(work.mkpath(path));
            else
                QVERIFY(QFile::link(work.filePath("elsewhere.qm"), path));
        }

        QMap<QString, QString> map;
        // The result is true exactly when at least one language was found.
        QCOMPARE(::loadDictionary(map, "ZodoDeReve", "qm"), !expectedKeys.isEmpty());
        QCOMPARE(map.keys(), expectedKeys);
        QStringList files;
        for (const QString& path : map)
            files << work.relativeFilePath(path).mid(int(strlen("dict/")));
        QCOMPARE(files, expectedFiles);
        for (const QString& path : map)
            QVERIFY(QDir::isAbsolutePath(path));
    }

    void loadDictionaryWithoutFolderLeavesMapAlone()
    {
        // A fresh working directory has no "dict" folder, so the call fails and the entry already
        // in the map must remain.
        QMap<QString, QString> map{{"xx_XX", "/somewhere"}};
        QVERIFY(!::loadDictionary(map, "ZodoDeReve", "qm"));
        QCOMPARE(map.size(), 1);
    }

    // Installed (a marker beside the program), the settings are the user's own copy in their data
    // folder, made from the installed defaults on the first start; the program's folder is only
    // read. Without the marker everything stays in the working directory.
    void runFolders_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::addColumn<QString>("dataHome"); // "-": unset
        QTest::addColumn<QByteArray>("userFileBefore");
        QTest::addColumn<QString>("userFolder"); // empty: none is made
        QTest::addColumn<QString>("language");

        const QByteArray english = "<config><ctrl language=\"en_US\" isset=\"1\"/></config>";
        // Without the marker, the settings and dictionary in the working directory are used,
        // giving ru_RU.
        QTest::addRow("build-tree") << false << "data" << QByteArray() << ""
                                    << "ru_RU";
        // On first start the user copy is made from the defaults, whose isset is 0, so the locale
        // (de_DE) is reported.
        QTest::addRow("installed-first-start") << true << "data" << QByteArray() << "data/upgrader"
                                               << "de_DE";
        // With XDG_DATA_HOME unset, the folder goes under HOME's .local/share.
        QTest::addRow("installed-data-home-unset")
            << true << "-" << QByteArray() << "home/.local/share/upgrader"
            << "de_DE";
        // A relative XDG_DATA_HOME is treated as unset, and the check below confirms no "relative"
        // folder is ever made.
        QTest::addRow("installed-data-home-relative-ignored")
            << true << "relative" << QByteArray() << "home/.local/share/upgrader"
            << "de_DE";
        // An existing user copy is kept: the defaults do not overwrite it, so en_US is read.
        QTest::addRow("installed-earlier-choice-kept")
            << true << "data" << english << "data/upgrader"
            << "en_US";
    }

    void runFolders()
    {
        QFETCH(bool, marker);
        QFETCH(QString, dataHome);
        QFETCH(QByteArray, userFileBefore);
        QFETCH(QString, userFolder);
        QFETCH(QString, language);

        const QDir work = QDir::current();
        const QByteArray defaults = "<config><ctrl language=\"zh_CN\" isset=\"0\"/></config>";
        const QByteArray runDirectory = "<config><ctrl language=\"ru_RU\" isset=\"1\"/></config>";
        QVERIFY(work.mkpath("program/dict") && work.mkpath("dict") && work.mkpath("home"));
        writeFile("program/sysconfig.xml", defaults);
        // The defaults are made read-only so that a write attempt fails visibly, and the user copy
        // is later checked to be writable.
        QVERIFY(
            QFile::setPermissions("program/sysconfig.xml", QFile::ReadOwner | QFile::ReadOther));
        writeFile("program/dict/ZodoDeReve_en_US.qm", "x");
        writeFile("dict/ZodoDeReve_ru_RU.qm", "x");
        // This file differs from the defaults, which tells reads of the working directory apart
        // from reads of the user copy.
        writeFile(kSettingsFileName, runDirectory);
        if (marker)
            writeFile("program/" + QString::fromLatin1(kPerUserSettingsMarker), "");
        // HOME points into the working directory, so the fallback data folder lands inside the
        // temporary tree.
        qputenv("HOME", QFile::encodeName(work.filePath("home")));
        if (dataHome == "-")
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME",
                    QFile::encodeName(dataHome == "relative" ? QStringLiteral("relative")
                                                             : work.filePath(dataHome)));
        // The earlier-choice row places a user copy before the program folders are prepared.
        if (!userFileBefore.isEmpty()) {
            QVERIFY(work.mkpath(userFolder));
            writeFile(userFolder + "/sysconfig.xml", userFileBefore);
        }

        const RunFolders folders = prepareRunFolders(work.filePath("program"));
        QCOMPARE(folders.installed, marker);
        // Locations are switched only for an installed run; otherwise the working-directory
        // defaults set in cleanup stay in effect.
        if (folders.installed)
            useSettingsLocations(folders.settingsFile, folders.dictionaryFolder);
        QMap<QString, QString> dictionary;
        QVERIFY(::loadDictionary(dictionary, "ZodoDeReve", "qm"));
        // The dictionary comes from the program's folder when installed and from the working
        // directory otherwise.
        QCOMPARE(dictionary.keys(), QStringList{marker ? "en_US" : "ru_RU"});
        QCOMPARE(::readSettings(), language);
        QVERIFY(::saveLanguageSetting(QStringLiteral("zh_CN")));
        QCOMPARE(::readSettings(), QStringLiteral("zh_CN"));

        // The program's folder is never written; the working directory only without the marker.
        QCOMPARE(readFile("program/sysconfig.xml"), defaults);
        // The program folder holds sysconfig.xml, plus the marker when installed, and nothing
        // else.
        QCOMPARE(QDir(work.filePath("program")).entryList(QDir::Files | QDir::Hidden).size(),
                 marker ? 2 : 1);
        // The working-directory file is left untouched exactly when the marker is present.
        QCOMPARE(readFile(kSettingsFileName) == runDirectory, marker);
        QVERIFY(!QFileInfo::exists("relative"));
        const QStringList made = {"data/upgrader", "home/.local/share/upgrader"};
        for (const QString& folder : made)
            QCOMPARE(QFileInfo::exists(folder), folder == userFolder);
        if (marker) {
            QCOMPARE(QFileInfo(folders.settingsFile), QFileInfo(userFolder + "/sysconfig.xml"));
            QVERIFY(readFile(folders.settingsFile).contains("language=\"zh_CN\""));
            // The copy must be writable even though its source was read-only.
            QVERIFY(QFileInfo(folders.settingsFile).permissions() & QFile::WriteOwner);
        }
    }

    // A data folder that cannot be made, or defaults that cannot be copied: the program still
    // starts, says why the choice is not kept, and writes nowhere else.
    void runFoldersWithoutUserCopy_data()
    {
        QTest::addColumn<bool>("dataHomeIsFile");
        QTest::addColumn<QString>("warning");
        // A plain file at the data path blocks creation of the settings folder beneath it.
        QTest::addRow("data-home-is-a-file") << true << "Cannot create the settings folder .*";
        // No sysconfig.xml is written to the program folder, so there is nothing to copy.
        QTest::addRow("defaults-missing") << false << "Cannot copy the default settings .*";
    }

    void runFoldersWithoutUserCopy()
    {
        QFETCH(bool, dataHomeIsFile);
        QFETCH(QString, warning);

        const QDir work = QDir::current();
        QVERIFY(work.mkpath("program"));
        writeFile("program/" + QString::fromLatin1(kPerUserSettingsMarker), "");
        if (dataHomeIsFile)
            writeFile("data", "not a folder");
        qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath("data")));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        const RunFolders folders = prepareRunFolders(work.filePath("program"));
        QVERIFY(folders.installed);
        useSettingsLocations(folders.settingsFile, folders.dictionaryFolder);
        // Without a user copy, reading gives the empty result and saving fails.
        QCOMPARE(::readSettings(), QString());
        QVERIFY(!::saveLanguageSetting(QStringLiteral("zh_CN")));
        // Saving does not fall back to the working directory.
        QVERIFY(!QFileInfo::exists(kSettingsFileName));
        // The marker is the only file in the program folder, so nothing was written there.
        QCOMPARE(QDir(work.filePath("program")).entryList(QDir::Files).size(), 1);
    }

private:
    static void restoreVariable(const char* name, const QByteArray& value)
    {
        // qgetenv returns a null array for an unset variable, so null means unset again, while an
        // empty but set value is put back as it was.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    std::unique_ptr<QTemporaryDir> workDir;
    // Both values are captured when the object is constructed, before any case changes the
    // environment.
    const QByteArray home = qgetenv("HOME");
    const QByteArray xdgDataHome = qgetenv("XDG_DATA_HOME");
};

// The runner creates no GUI application object; the cases only touch files and the environment.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
