/*
 * Checks the translation sources against the texts the code looks up. initTestCase runs lupdate
 * once over the source folders into a temporary .ts file and keeps its (context, source) keys.
 * complete() compares each language file of the program and of the message-box library with that
 * list in both directions: keys missing from the file, keys present but not finished, and keys no
 * source uses. placeholdersKept() checks that the Chinese and English program files carry the same
 * %1 to %6 marks, and that a source text holding marks keeps them in its translation.
 */
#include "tsfile.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The source tree's root, fixed at build time; all .ts paths below are relative to it.
const QString kSource = QStringLiteral(UPGRADER_SOURCE_DIR);
// Contexts whose texts belong to the library's files rather than the program's.
const QSet<QString> kLibraryContexts{"VeCustomMessageBox", "VeTitleBar"};

} // namespace

// Every text the program and the library look up has a finished Chinese and English
// translation, and the translation files hold nothing that no source uses.
class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all test functions; the extracted keys are shared by both of them.
    void initTestCase()
    {
        QVERIFY(work.isValid());
        QProcess lupdate;
        lupdate.setWorkingDirectory(kSource);
        // "-locations none" leaves source positions out of the output; the listed folders are
        // scanned relative to the working directory set above.
        lupdate.start(QStringLiteral(LUPDATE_EXECUTABLE),
                      {"-silent", "-locations", "none", "app", "link", "service", "flow", "ui", "msgbox",
                       "-ts", work.filePath("extracted.ts")});
        // An lupdate that hangs fails after 60 s.
        QVERIFY(lupdate.waitForFinished(60000));
        QCOMPARE(lupdate.exitCode(), 0);
        extracted = readTs(work.filePath("extracted.ts")).keys();
        // Guards against an extraction that succeeds yet finds few texts, which would let
        // incomplete files pass the checks below.
        QVERIFY(extracted.size() > 100);
    }

    void complete_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("library");
        QTest::addRow("program-zh_CN") << "app/translations/ZodoDeReve_zh_CN.ts" << false;
        QTest::addRow("program-en_US") << "app/translations/ZodoDeReve_en_US.ts" << false;
        QTest::addRow("library-zh_CN") << "msgbox/translations/vecustomessagebox_zh_CN.ts" << true;
        QTest::addRow("library-en_US") << "msgbox/translations/vecustomessagebox_en_US.ts" << true;
    }

    void complete()
    {
        QFETCH(QString, file);
        QFETCH(bool, library);
        // Keys are (context, source text) pairs; a file that cannot be read or holds no entries
        // fails here.
        const QMap<Key, Entry> entries = readTs(kSource + "/" + file);
        QVERIFY(!entries.isEmpty());

        QStringList missing, unfinished, unused;
        for (const Key& key : extracted) {
            // The library's own texts live in its files; the program's in its own. The program
            // also asks for the notice title in the library's context.
            const bool belongsHere = library ? kLibraryContexts.contains(key.first)
                                             : !kLibraryContexts.contains(key.first) ||
                                                   key == Key{"VeCustomMessageBox", "Tip"};
            // Keys of the other set of files are not looked for here; the program's files also
            // need the library's "Tip" in the VeCustomMessageBox context.
            if (!belongsHere)
                continue;
            // A key absent from the file counts as missing; one present but not marked finished
            // counts as unfinished.
            if (!entries.contains(key))
                missing << key.first + "/" + key.second;
            else if (!entries[key].finished)
                unfinished << key.first + "/" + key.second;
        }
        // Every key in the file must be among the extracted ones, whichever set of files it
        // belongs to.
        for (const Key& key : entries.keys()) {
            if (!extracted.contains(key))
                unused << key.first + "/" + key.second;
        }
        // Each list is printed whole, so one failing run names every problem text.
        QVERIFY2(missing.isEmpty(), qPrintable("missing: " + missing.join(", ")));
        QVERIFY2(unfinished.isEmpty(), qPrintable("unfinished: " + unfinished.join(", ")));
        QVERIFY2(unused.isEmpty(), qPrintable("unused: " + unused.join(", ")));
    }

    // The code fills "%1".."%6" with .arg(): both languages must carry the same placeholders,
    // and those of a source text that has them.
    void placeholdersKept()
    {
        // Returns the numbers of the marks present, in ascending order. For example, "%2 of %1"
        // gives {"1", "2"}, so two texts compare equal when they hold the same marks in any order.
        auto marks = [](const QString& text) {
            QStringList found;
            for (int n = 1; n <= 6; ++n) {
                if (text.contains("%" + QString::number(n)))
                    found << QString::number(n);
            }
            return found;
        };
        const QMap<Key, Entry> chinese = readTs(kSource + "/app/translations/ZodoDeReve_zh_CN.ts");
        const QMap<Key, Entry> english = readTs(kSource + "/app/translations/ZodoDeReve_en_US.ts");
        for (auto it = chinese.cbegin(); it != chinese.cend(); ++it) {
            const QStringList zh = marks(it.value().translation);
            const QString where = it.key().first + "/" + it.key().second;
            // A key that the English file lacks yields an empty translation with no marks, so a
            // Chinese text with marks fails here.
            QVERIFY2(zh == marks(english.value(it.key()).translation), qPrintable(where));
            // Source texts that are bare keys carry no marks and are not compared; only sources
            // that hold marks are compared with the translation.
            if (!marks(it.key().second).isEmpty())
                QVERIFY2(zh == marks(it.key().second), qPrintable(where));
        }
    }

private:
    QTemporaryDir work;
    // Filled by initTestCase; complete() looks each file key up in it with a linear search.
    QList<Key> extracted;
};

// No widgets are built, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
