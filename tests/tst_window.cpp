/*
 * Checks the upgrader's main window: its form, tab order, accessibility and focus ring, device
 * display, progress bar, history tables and language switching. It also checks the whole upgrade
 * path against an fc-sim process on a pseudo-terminal and a fw-service process on loopback.
 * ReadyToWrite drives a window from construction to an enabled Upgrade button, and
 * WindowInLanguage starts one with a translation installed first, as start-up does.
 * ModalBoxAnswerer is told which boxes a step should raise, each by a part of its text and the
 * button to press. Its problems() then lists what went otherwise. The extra-ports variable is set
 * only while a window is constructed, so that window lists the simulator's port last.
 */
#include "boardpicture.h"
#include "btnget.h"
#include "fcsimprocess.h"
#include "fwserviceprocess.h"
#include "historytable.h"
#include "localimageopener.h"
#include "minisignkeys.h"
#include "modalboxanswerer.h"
#include "ptypair.h"
#include "testfiles.h"
#include "testimage.h"
#include "tkprogressbar.h"
#include "tkputmainwindow.h"
#include "tsfile.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QScrollBar>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Finds a widget by object name anywhere below window; when there is none, a warning names it
// before the caller uses the null result.
template <typename T = QWidget> T* child(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no widget %s", name);
    return found;
}

// Chooses the last port of the list (the one UPGRADER_EXTRA_PORTS added) and opens it.
void openLastPort(QWidget& window)
{
    auto* ports = child<QComboBox>(window, "cmbSerialPort");
    // The extra port is added after the system's ports, so the last index is the simulator's.
    ports->setCurrentIndex(ports->count() - 1);
    // Opening the port starts the window's query of the controller on it.
    child<QPushButton>(window, "btnOpenSerialPort")->click();
}

// Builds a firmware file: a TestImage header with the given type and version and a fixed build
// date of 2017-5-3, followed by dataSize data bytes. The tests compare the flash with everything
// after the first 48 bytes.
QByteArray imageFile(int dataSize, quint8 type, quint8 major, quint8 minor, quint8 patch)
{
    return TestImage(dataSize)
        .type(type)
        .version(major, minor, patch)
        .builtOn(2017, 5, 3)
        .counting(13, TestImage::HeaderSize * 13)
        .bytes();
}

QList<tVeHistoryRecent*> recentRecords(int count, const QString& path = "p")
{
    QList<tVeHistoryRecent*> records;
    // Record i has type 23 + i, day i + 1 and version "1.i.0". For example, the second record is
    // type 24, version "1.1.0", which historyByKeyboard expects from the second row.
    for (int i = 0; i < count; ++i)
        records << new tVeHistoryRecent{quint8(23 + i), QString("2024-01-0%1 10:00:00").arg(i + 1),
                                        path, QString("1.%1.0").arg(i), "d"};
    return records;
}

// Every record has type 24; record i has day i + 1 and version "0.i", so the third is "0.2" of
// 2023-01-03, as historyRows expects.
QList<tVeHistoryDate*> dateRecords(int count)
{
    QList<tVeHistoryDate*> records;
    for (int i = 0; i < count; ++i)
        records << new tVeHistoryDate{24, QString("2023-01-0%1 10:00:00").arg(i + 1),
                                      QString("0.%1").arg(i)};
    return records;
}

// The rows a history table shows, as texts.
QList<QStringList> rowsOf(QWidget& window, const char* table)
{
    // Reads the model's display text of every cell, so a Get column gives its model text, not the
    // text of the button placed over it.
    QList<QStringList> rows;
    const QAbstractItemModel* model = child<HistoryTable>(window, table)->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList texts;
        for (int c = 0; c < model->columnCount(); ++c)
            texts << model->index(r, c).data().toString();
        rows << texts;
    }
    return rows;
}

// The controls a write locks, the recent-upgrades list with its Get buttons among them.
const char* const kLockedControls[] = {"btnUpdate",         "btnGetNewVersion", "cmbServVerType",
                                       "cmbGetMore",        "cmbDeviceMore",    "btnOpenSerialPort",
                                       "btnScanSerialPort", "cmbSerialPort",    "widget_7"};

// A window with its port open on fc-sim and firmware from fw-service adopted: one confirmed
// press of Upgrade away from a write.
struct ReadyToWrite
{
    // Declared first, so it is destroyed last: the window, the simulator and the service go before
    // the folder with their catalog and flash file is deleted.
    QTemporaryDir dir;
    QByteArray image;
    std::unique_ptr<FwServiceProcess> service;
    std::unique_ptr<FcSimProcess> sim;
    std::unique_ptr<TKPutMainWindow> window;

    // `image` is type 24, version 1.4.0; "other.bin", 1.5.0, is there for the history's Get.
    // The controller is a type 24 unless `simArguments` say otherwise.
    void prepare(const QStringList& simArguments, int dataSize,
                 const QStringList& serviceArguments = {})
    {
        // Kept so that tests can compare the flash file with the image's data.
        image = imageFile(dataSize, 24, 1, 4, 0);
        FirmwareCatalog catalog(dir.filePath("catalog"));
        // The last two arguments are the Chinese and English descriptions;
        // switchLeavesNothingStale tells the shown language by whether the text ends in "x" or
        // "y".
        catalog.addFirmware(24, 1, "fw.bin", image, "x", "y");
        catalog.addFirmware(24, 2, "other.bin", imageFile(dataSize, 24, 1, 5, 0), "", "");
        service = std::make_unique<FwServiceProcess>(catalog.write(), serviceArguments);
        // The simulator writes what it is flashed to flashPath(), where the tests read it back.
        sim = std::make_unique<FcSimProcess>(
            QStringList{"--type", "24", "--flash-out", flashPath()} + simArguments);
        // The window reads the variable when it is built, so it is set just around the
        // constructor; later windows of the test do not list this port.
        qputenv(kExtraPortsVariable, sim->portPath().toLocal8Bit());
        window = std::make_unique<TKPutMainWindow>();
        qunsetenv(kExtraPortsVariable);
        // Every wait of the link shrinks to a tenth; restartCheckedBeforeDone relies on this for
        // its 3 s bound instead of 30 s.
        window->controllerLink()->setTiming(LinkTiming().scaled(0.1));
        // Downloads and reports go to the fw-service process on loopback.
        window->downloaderClient()->setBaseUrl(QUrl(service->baseUrl()));
        window->show();
        openLastPort(*window);
        // Named, or known never to name itself.
        QTRY_VERIFY_WITH_TIMEOUT(!window->upgradeFlow()->controller().id.isEmpty() ||
                                     window->upgradeFlow()->controller().idUnanswered,
                                 5000);
        // The identification session must end before firmware is asked for, or the request would
        // meet a busy link.
        QTRY_COMPARE(window->controllerLink()->state(), SessionState::Idle);
        window->fillTypeList();
        child<QComboBox>(*window, "cmbGetMore")->setCurrentIndex(1); // type 24
        // Fetches the firmware of type 24 from the service.
        child<QPushButton>(*window, "btnGetNewVersion")->click();
        // Upgrade is enabled only once the fetched image is adopted, which is what makes prepare()
        // end one press away from a write.
        QTRY_VERIFY(child(*window, "btnUpdate")->isEnabled());
    }

    // Presses Upgrade and confirms; the write has started when this returns. The question is
    // found by the part of its text before the versions.
    void startWrite()
    {
        // The expected text is the translated question up to its first '%'; for example, "A %1 to
        // %2" gives "A ". Without a translator the key itself comes back with no '%', and the
        // whole key is expected.
        ModalBoxAnswerer confirm;
        confirm.expect(
            QCoreApplication::translate("TKPutMainWindow", "newversion_tip").section('%', 0, 0),
            QMessageBox::Yes);
        // The confirmation is modal, so the answerer handles it while click() is still running,
        // and it has been answered by the next line.
        child<QPushButton>(*window, "btnUpdate")->click();
        QVERIFY2(confirm.problems().isEmpty(), qPrintable(confirm.problems()));
        // The answer Yes must have started the write before this returns.
        QVERIFY(window->writeGuard()->isWriting());
    }

    QString flashPath() const { return dir.filePath("flash.bin"); }
};

// Runs `trigger`, which brings up a modal box, and closes that box with its title bar's close
// button. Returns the box's text.
template <typename Trigger> QString closeBoxFromTitleBar(Trigger trigger)
{
    // The timer is served by the modal box's own event loop, so the lambda runs while trigger() is
    // still blocked in the box. If no box comes, seen stays empty.
    QString seen;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<VeCustomMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stops at the first box, so the same box is not closed twice.
        poll.stop();
        seen = box->titleLabel()->text();
        // The title bar's own close button, not a button of the box's button box.
        box->findChild<QPushButton*>("closeButton")->click();
    });
    poll.start();
    trigger();
    return seen;
}

// The widgets of the window that are hidden on their own account (on either page).
QStringList hiddenWidgets(QWidget& window)
{
    QStringList names;
    // isHidden() is true only for a widget hidden itself, not for one inside a hidden parent.
    // Unnamed widgets, top-level windows such as message boxes, and Qt's internal "qt_" children
    // are left out.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Scroll bars come and go with the texts' lengths; they are not the window's controls.
        if (w->isHidden() && !w->objectName().isEmpty() && !w->isWindow() &&
            !w->objectName().startsWith("qt_"))
            names << w->objectName();
    }
    // Sorted so that the lists from before and after a switch compare regardless of child order.
    names.sort();
    return names;
}

// The program's translations of one language: context and key to text.
QMap<QString, QString> translationsOf(const QString& language)
{
    // Keys are "context/source", such as "TKPutMainWindow/SLSerial", as the tests look them up.
    QMap<QString, QString> texts;
    // Reads the .ts source of the language, not the compiled file the window uses.
    const QMap<Key, Entry> entries = readTs(
        QStringLiteral(UPGRADER_SOURCE_DIR "/app/translations/ZodoDeReve_%1.ts").arg(language));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        texts.insert(it.key().first + '/' + it.key().second, it.value().translation);
    return texts;
}

// Texts shown on the window (either page) that hold a translation of the old language that the
// new language words differently.
QStringList staleTexts(QWidget& window, const QString& oldLanguage, const QString& newLanguage)
{
    const QMap<QString, QString> oldTexts = translationsOf(oldLanguage);
    const QMap<QString, QString> newTexts = translationsOf(newLanguage);
    QStringList leftovers;
    for (auto it = oldTexts.cbegin(); it != oldTexts.cend(); ++it) {
        // Only the text before the first '%' is looked for, trimmed, because placeholders are
        // filled on screen; for example, "Port %1 lost" gives "Port".
        const QString text = it.value().section(QLatin1Char('%'), 0, 0).trimmed();
        // Fragments shorter than 2 characters in Chinese, or 5 otherwise, are skipped so that
        // short words are not matched by chance. A fragment that the new language's text for the
        // same key also holds is no leftover.
        if (text.size() >= (oldLanguage == "zh_CN" ? 2 : 5) &&
            !newTexts.value(it.key()).contains(text))
            leftovers << text;
    }
    // The window title counts among the shown texts.
    QStringList shown{window.windowTitle()};
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Only widgets hidden themselves are skipped, so the texts of both pages are read.
        if (w->isHidden())
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A label may hold rich text; QTextDocument turns it into the plain text that is
            // drawn.
            QTextDocument doc;
            doc.setHtml(label->text());
            shown << doc.toPlainText();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            shown << button->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // An empty field shows its placeholder instead.
            shown << (edit->text().isEmpty() ? edit->placeholderText() : edit->text());
        } else if (auto* browser = qobject_cast<QTextEdit*>(w)) {
            shown << browser->toPlainText();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Every item of a combo box is read, not only the current one.
            for (int i = 0; i < combo->count(); ++i)
                shown << combo->itemText(i);
        } else if (auto* bar = qobject_cast<TKProgressBar*>(w)) {
            // The progress bar's text is painted, so it is read from the bar itself.
            shown << bar->drawnText();
        }
    }
    QStringList stale;
    // Each shown text is matched against each leftover, and every match is reported as "shown"
    // holds "old".
    for (const QString& text : shown) {
        for (const QString& old : leftovers) {
            if (text.contains(old))
                stale << QStringLiteral("\"%1\" holds \"%2\"").arg(text, old);
        }
    }
    return stale;
}

// The program's compiled translations, as start-up hands them to the window.
struct Translations
{
    QTranslator translator;
    // The file for each language code, in the form setTranslationFiles takes; the translator is
    // loaded by whoever uses this.
    QMap<QString, QString> files{{"en_US", UPGRADER_RUN_DIR "/dict/ZodoDeReve_en_US.qm"},
                                 {"zh_CN", UPGRADER_RUN_DIR "/dict/ZodoDeReve_zh_CN.qm"}};
    // removeTranslator returns false for a translator that was never installed, so this also runs
    // when no test installed it.
    ~Translations() { QCoreApplication::removeTranslator(&translator); }
};

// A window started in a language as start-up does it: alone, or with its port open on fc-sim
// and firmware adopted.
struct WindowInLanguage
{
    // Declared first, so it is destroyed last: the translator outlives the windows that point to
    // it.
    Translations translations;
    ReadyToWrite ready;
    std::unique_ptr<TKPutMainWindow> own;
    // Points to ready's window or to own's, whichever start() made.
    TKPutMainWindow* window = nullptr;

    void start(const QString& language, bool device, const QStringList& simArguments = {},
               int dataSize = 4000, const QStringList& serviceArguments = {})
    {
        // The translator is installed before the window is built, so the window's first texts are
        // already translated, as at start-up.
        QVERIFY(translations.translator.load(translations.files.value(language)));
        QCoreApplication::installTranslator(&translations.translator);
        if (device) {
            ready.prepare(simArguments, dataSize, serviceArguments);
            window = ready.window.get();
        } else {
            own = std::make_unique<TKPutMainWindow>();
            own->show();
            window = own.get();
        }
        // Given before setLanguage, which uses them.
        window->setTranslator(&translations.translator);
        window->setTranslationFiles(&translations.files);
        window->setLanguage(language);
    }
};

} // namespace

// Each test function builds its own window. Environment variables set for a window are unset
// before the function goes on.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void form_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("laidOut"); // size after layout, when fixed
        QTest::addColumn<QString>("styleHas");
        QTest::addColumn<QString>("text");

        // A default QSize is invalid, which form() takes as "size not checked".
        const QSize any;
        QTest::addRow("title-strip") << "widget"
                                     << "QWidget" << QSize(0, 0) << any << "#088ED2"
                                     << "";
        QTest::addRow("body") << "widget_3"
                              << "QWidget" << QSize(0, 0) << any << "#363636"
                              << "";
        // The minimum and the laid-out size are equal, so the layout keeps the button at its
        // minimum.
        QTest::addRow("language-min-prevails")
            << "pushButton_change_Language"
            << "QPushButton" << QSize(60, 25) << QSize(60, 25) << "transparent"
            << "Language";
        QTest::addRow("minimise") << "toolButton_min"
                                  << "QPushButton" << QSize(15, 15) << QSize(15, 15)
                                  << "small-streak.png"
                                  << "";
        QTest::addRow("close") << "toolButton_close"
                               << "QPushButton" << QSize(15, 15) << QSize(15, 15)
                               << "close-select.png"
                               << "";
        QTest::addRow("board") << "labTypeImage"
                               << "QLabel" << QSize(150, 150) << QSize(150, 150) << "Veltra.png"
                               << "";
        QTest::addRow("scan") << "btnScanSerialPort"
                              << "QPushButton" << QSize(37, 25) << QSize(37, 25)
                              << "search-load-hover.png"
                              << "";
        QTest::addRow("ports") << "cmbSerialPort"
                               << "QComboBox" << QSize(110, 30) << any << "arrow_down.png"
                               << "";
        QTest::addRow("open") << "btnOpenSerialPort"
                              << "QPushButton" << QSize(110, 35) << any << "rgb(0, 170, 255)"
                              << "OpenSerialPort";
        QTest::addRow("type-field") << "lineEdit_FCVersionType"
                                    << "QLineEdit" << QSize(0, 30) << any << "rgb(115,126,130)"
                                    << "";
        QTest::addRow("types") << "cmbGetMore"
                               << "QComboBox" << QSize(150, 30) << any << "min-height: 50px"
                               << "";
        QTest::addRow("update-min-prevails")
            << "btnUpdate"
            << "QPushButton" << QSize(110, 35) << QSize(110, 35) << "rgb(185, 185, 185)"
            << "Upgrade";
        QTest::addRow("track") << "wgt_bar"
                               << "QWidget" << QSize(0, 25) << any << "rgb(210, 225, 240)"
                               << "";
        QTest::addRow("separator") << "label_4"
                                   << "QLabel" << QSize(0, 1) << any << "back.png"
                                   << "";
        QTest::addRow("history-cell") << "labIDNum1"
                                      << "QLabel" << QSize(40, 30) << any << "rgb(113, 113, 113)"
                                      << "IDNum";
        QTest::addRow("warning") << "label_warning"
                                 << "QLabel" << QSize(0, 0) << any << "rgb(255,153,0)"
                                 << "Warning_dont_poweroff";
        QTest::addRow("full-history")
            << "BtnSelectAllNote"
            << "QPushButton" << QSize(110, 35) << any << "rgb(42, 206, 255)"
            << "SelectAllNote";
        // An empty styleHas is contained in any style sheet, so only the text is checked for this
        // label.
        QTest::addRow("version") << "label_version"
                                 << "QLabel" << QSize(0, 0) << any << ""
                                 << "LabAppVerinon:1.0.11";
    }

    void form()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QSize, minimum);
        QFETCH(QSize, laidOut);
        QFETCH(QString, styleHas);
        QFETCH(QString, text);

        TKPutMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* w = window.findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        // metaObject() gives the most derived class, so a subclass fails the row; toolButton_min
        // must be a QPushButton itself.
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
        QCOMPARE(w->minimumSize(), minimum);
        // Checked only where the row gives a valid size.
        if (laidOut.isValid())
            QCOMPARE(w->size(), laidOut);
        QVERIFY2(w->styleSheet().contains(styleHas), qPrintable(w->styleSheet()));
        // Widgets that are neither buttons nor labels have no text checked.
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            QCOMPARE(button->text(), text);
        else if (auto* label = qobject_cast<QLabel*>(w))
            QCOMPARE(label->text(), text);
    }

    void windowAndTabOrder()
    {
        TKPutMainWindow window;
        // The flags are compared exactly: a frameless window and nothing more.
        QCOMPARE(window.windowFlags(), Qt::WindowFlags(Qt::FramelessWindowHint | Qt::Window));
        QCOMPARE(window.minimumSize(), QSize(856, 725));
        QCOMPARE(window.maximumSize(), QSize(856, 725));
        // No translator is installed, so the title is its key.
        QCOMPARE(window.windowTitle(), "app_name");
        // Tab follows the layout: the title strip, the device row, the firmware row, the
        // upgrade, the history.
        const QStringList order{"pushButton_change_Language",
                                "toolButton_min",
                                "toolButton_close",
                                "btn_MRImage",
                                "btn_FWImage",
                                "btn_QPImage",
                                "btn_HCImage",
                                "btnScanSerialPort",
                                "cmbSerialPort",
                                "btnOpenSerialPort",
                                "lineEdit_FCVersionType",
                                "lineEdit_FCFWBuidTime",
                                "cmbDeviceMore",
                                "cmbGetMore",
                                "cmbServVerType",
                                "btnGetNewVersion",
                                "btnOpenFile",
                                "textBrowser_info_desc",
                                "btnUpdate",
                                "btnGet",
                                "tableHistoryRecent",
                                "BtnSelectAllNote",
                                "tableHistoryDate",
                                "btnUpPage"};
        // Checks each neighbouring pair of the list, so the order is checked end to end.
        for (int i = 0; i + 1 < order.size(); ++i) {
            QWidget* from = window.findChild<QWidget*>(order[i]);
            // Qt's chain may pass through children of a widget (a combo box's line edit, a
            // scroll area's viewport); the next named stop must be the next in the list.
            QWidget* next = from->nextInFocusChain();
            // Skips widgets that are not in the list; a chain that runs out gives a null, which
            // fails the comparison with an empty name.
            while (next && !order.contains(next->objectName()))
                next = next->nextInFocusChain();
            QCOMPARE(next ? next->objectName() : QString(), order[i + 1]);
        }
        // Start state: update controls off, family 244 listed, page 0 shown.
        QVERIFY(!child(window, "btnUpdate")->isEnabled());
        QVERIFY(!child(window, "btnGetNewVersion")->isEnabled());
        QCOMPARE(child<QStackedWidget>(window, "stackedWidget")->currentIndex(), 0);
#ifndef TK_NO_MANUAL_DEVICE_CHOICE
        // With manual choice built in, seven families are offered and the HIL one is preselected.
        QCOMPARE(child<QComboBox>(window, "cmbDeviceMore")->count(), 7);
        QCOMPARE(child<QComboBox>(window, "cmbDeviceMore")->currentText(), "FCVerionType_HIL");
#else
        QCOMPARE(child<QComboBox>(window, "cmbDeviceMore")->count(), 0);
        QVERIFY(child<QComboBox>(window, "cmbDeviceMore")->isHidden());
#endif
    }

    // A screen reader finds a name and a description on every control, in both languages, and
    // the keyboard's focus is seen on each: a ring around the control, over its style sheet.
    void controlsNamedAndFocusSeen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addRow("en_US") << "en_US";
        QTest::addRow("zh_CN") << "zh_CN";
    }

    void controlsNamedAndFocusSeen()
    {
        QFETCH(QString, language);
        WindowInLanguage started;
        started.start(language, false);
        TKPutMainWindow& window = *started.window;
        QVERIFY(QTest::qWaitForWindowActive(&window)); // focus is given only in the active window
        // Turns accessibility on as a screen reader would, so the interfaces and their relations
        // are built.
        QAccessible::setActive(true);
        const QMap<QString, QString> texts = translationsOf(language);
        QStringList unnamed, controls;
        for (QWidget* w : window.findChildren<QWidget*>()) {
            // The controls on screen: what Tab reaches, and the progress bar.
            const bool control = (w->focusPolicy() & Qt::TabFocus) || w->objectName() == "progressBar";
            // Skips what is not on screen, Qt's internal widgets, and children of a combo box such
            // as its line edit.
            if (!control || !w->isVisibleTo(&window) || w->objectName().startsWith("qt_") ||
                qobject_cast<QComboBox*>(w->parentWidget()))
                continue;
            controls << w->objectName();
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(w);
            QVERIFY(reader);
            // On Linux a combo box's name is its current text; the label it is the buddy of
            // names it through a relation, and readers say both.
            QString name = reader->text(QAccessible::Name);
            // The names of buddy labels are appended, as readers say both.
            for (const auto& relation : reader->relations(QAccessible::Label))
                name += relation.first->text(QAccessible::Name);
            const QString description = reader->text(QAccessible::Description);
            // A key is not a name: every text is the language's own.
            if (name.isEmpty() || name.startsWith("acc_") || description.isEmpty() ||
                description.startsWith("acc_"))
                unnamed << QStringLiteral("%1 (\"%2\" / \"%3\")")
                               .arg(w->objectName(), name, description);
        }
        // The count is printed even when the check passes.
        qInfo("%d of %d controls on screen without a name or description", int(unnamed.size()),
              int(controls.size()));
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        QAccessibleInterface* ports =
            QAccessible::queryAccessibleInterface(child(window, "cmbSerialPort"));
        // The port list is named by its buddy label's translated text and described by a text of
        // the ControlNames context.
        QCOMPARE(ports->relations(QAccessible::Label).value(0).first->text(QAccessible::Name),
                 texts.value("TKPutMainWindow/SLSerial"));
        QCOMPARE(ports->text(QAccessible::Description), texts.value("ControlNames/acc_port_desc"));
        QCOMPARE(QAccessible::queryAccessibleInterface(child(window, "btn_FWImage"))
                     ->text(QAccessible::Name),
                 texts.value("ControlNames/acc_airframe_fw"));

        auto* ring = window.findChild<QWidget*>("focusRing");
        QVERIFY(ring);
        for (const QString& name : controls) {
            QWidget* w = window.findChild<QWidget*>(name);
            if (!(w->focusPolicy() & Qt::TabFocus))
                continue;
            // Enabled first, because a disabled control takes no focus.
            w->setEnabled(true); // the ring is the same for controls that start disabled
            w->setFocus(Qt::TabFocusReason);
            // QTRY waits, because the ring may follow focus only through the event loop.
            QTRY_VERIFY2(ring->isVisible(), qPrintable(name));
            // The control's rectangle in window coordinates.
            const QRect shown(w->mapTo(&window, QPoint(0, 0)), w->size());
            // The ring covers the part of the control that lies inside the window.
            QVERIFY2(ring->geometry().contains(shown.intersected(window.rect())), qPrintable(name));
            // The ring, shrunk by 4 px on each side, still overlaps the control, so the ring sits
            // on the control rather than merely beside it.
            QVERIFY2(ring->geometry().adjusted(4, 4, -4, -4).intersects(shown), qPrintable(name));
        }
        // Drawn over the control's own look.
        QWidget* update = child(window, "btnUpdate");
        // Focus by Tab reason, which is what shows the ring.
        update->setFocus(Qt::TabFocusReason);
        const QImage grabbed = window.grab().toImage();
        // A point one pixel below the ring's top edge, halfway across it, where the ring is drawn
        // over the button.
        const QPoint edge = ring->geometry().topLeft() + QPoint(ring->width() / 2, 1);
        // The pixel has the ring's colour, not the button's style sheet colour.
        QCOMPARE(QColor(grabbed.pixel(edge)).name(), QColor(255, 176, 0).name());
        // A click gives focus without a ring.
        QTest::mouseClick(child(window, "btnScanSerialPort"), Qt::LeftButton);
        // The mouse focus reason shows no ring, even though focus moves.
        child(window, "cmbSerialPort")->setFocus(Qt::MouseFocusReason);
        QVERIFY(!ring->isVisible());
    }

    // The recent history by keyboard: Enter on a row is its Get, and Tab goes on to the next
    // control instead of round the table's cells.
    void historyByKeyboard()
    {
        TKPutMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Two recent records, of types 23 and 24, and three full-history records.
        window.onSendHis(recentRecords(2, "q"), dateRecords(3));
        // Enabled so that Tab can land on it; disabled widgets are passed over.
        child(window, "BtnSelectAllNote")->setEnabled(true);
        auto* recent = child<QTableView>(window, "tableHistoryRecent");
        recent->setFocus(Qt::TabFocusReason);
        QVERIFY(recent->hasFocus());
        // Only the Get is looked at, not the download it starts.
        QObject::disconnect(&window, &TKPutMainWindow::sigBtnGetHisClicked, nullptr, nullptr);
        // The spy still records the signal after every receiver was disconnected.
        QSignalSpy gets(&window, &TKPutMainWindow::sigBtnGetHisClicked);
        // Down moves to the second row, whose record has version "1.1.0".
        QTest::keyClick(recent, Qt::Key_Down);
        // Return on a row emits the row's Get with that row's record.
        QTest::keyClick(recent, Qt::Key_Return);
        QCOMPARE(gets.size(), 1);
        QCOMPARE(gets.at(0).at(0).value<tVeHistoryRecent*>()->version, QString("1.1.0"));
        // One Tab leaves the table instead of moving between its cells.
        QTest::keyClick(recent, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), child(window, "BtnSelectAllNote"));
    }

    // On a 1024 x 600 screen the window fits and every control can be reached: Tab scrolls the
    // pages to it. A large screen keeps the window as the form lays it out.
    void fitsTheScreen()
    {
        TKPutMainWindow large;
        // A screen the window fits on leaves its minimum size and creates no scroll area.
        large.fitScreen(QRect(0, 0, 1920, 1040));
        QCOMPARE(large.minimumSize(), QSize(856, 725));
        QVERIFY(!large.findChild<QScrollArea*>("scrollPages"));

        TKPutMainWindow window;
        // Must come before show() so that the window is laid out for the small screen from the
        // start.
        window.fitScreen(QRect(0, 0, 1024, 600));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The width is kept and the height is cut to the screen's 600.
        QCOMPARE(window.size(), QSize(856, 600));
        auto* pages = window.findChild<QScrollArea*>("scrollPages");
        QVERIFY(pages);
        // Every control on the first page, the history's button at its foot among them.
        for (QWidget* w : window.findChildren<QWidget*>())
            w->setEnabled(true);
        // Starts from the first control of the title strip.
        child(window, "pushButton_change_Language")->setFocus(Qt::TabFocusReason);
        QStringList reached;
        // Stops once the history's button is reached, or after 40 presses.
        for (int i = 0; i < 40 && !reached.contains("BtnSelectAllNote"); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            reached << focused->objectName();
            // Controls outside the scrolled pages, such as the title strip, are not checked for
            // being in view.
            if (!pages->isAncestorOf(focused))
                continue;
            // The focused control's rectangle in viewport coordinates.
            const QRect shown(focused->mapTo(pages->viewport(), QPoint(0, 0)), focused->size());
            // A control taller than what is left may show its top part only.
            QVERIFY2(pages->viewport()->rect().intersects(shown) &&
                         shown.top() >= 0,
                     qPrintable(focused->objectName()));
        }
        QVERIFY2(reached.contains("BtnSelectAllNote"), qPrintable(reached.join(' ')));
        // The pages scrolled at least once on the way.
        QVERIFY(pages->verticalScrollBar()->value() > 0);
    }

    void deviceDisplay_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("highlighted"); // empty: none
        QTest::addColumn<bool>("rowVisible");
        QTest::addColumn<QString>("name");

        QTest::addRow("r1-fixed-wing") << 10 << true << "FCVerionType_R1_FW"
                                       << "ORN.png"
                                       << "btn_FWImage" << true << "GNCType_R1_FW";
        QTest::addRow("zq1-helicopter") << 21 << true << "FCVerionType_ZQ1_HC"
                                        << "Keta.png"
                                        << "btn_HCImage" << true << "GNCType_ZQ1_HC";
        QTest::addRow("r1-helicopter") << 22 << true << "FCVerionType_R1_HC"
                                       << "ORN.png"
                                       << "btn_HCImage" << true << "GNCType_R1_HC";
        QTest::addRow("hil-helicopter") << 26 << true << "FCVerionType_HIL_HC"
                                        << "Veltra.png"
                                        << "btn_HCImage" << true << "GNCType_HIL_HC";
        QTest::addRow("pv-no-airframe") << 32 << true << "FCVerionType_PV"
                                        << "PV.png"
                                        << "" << false << "GNCType_PV";
        // Code 12 is not a known type: the field stays empty with a placeholder, the board picture
        // is a default one and the airframe row is hidden.
        QTest::addRow("unknown") << 12 << false << ""
                                 << "Veltra.png"
                                 << "" << false << "GNCType_UNKNOWN";
    }

    void deviceDisplay()
    {
        QFETCH(int, code);
        QFETCH(bool, known);
        QFETCH(QString, field);
        QFETCH(QString, picture);
        QFETCH(QString, highlighted);
        QFETCH(bool, rowVisible);
        QFETCH(QString, name);

        TKPutMainWindow window;
        window.show();
        // showFirmwareType() reads the code set here and returns whether it knows it.
        window.controllerLink()->setCurrentFid(quint8(code));
        QCOMPARE(window.showFirmwareType(), known);
        auto* line = child<QLineEdit>(window, "lineEdit_FCVersionType");
        QCOMPARE(line->text(), field);
        if (!known)
            QCOMPARE(line->placeholderText(), "ORNTypeTip");
        QVERIFY(child(window, "labTypeImage")->styleSheet().contains(picture));
        // Only the highlighted airframe button carries an "_HL.png" picture; for an empty value,
        // none does.
        for (const char* button : {"btn_MRImage", "btn_FWImage", "btn_QPImage", "btn_HCImage"}) {
            const bool on = highlighted == QLatin1String(button);
            QCOMPARE(child(window, button)->styleSheet().contains("_HL.png"), on);
            QCOMPARE(child(window, button)->isVisible(), rowVisible);
        }
        QCOMPARE(child(window, "BtnSelectAllNote")->isVisible(), rowVisible);
        // gncTypeName gives the untranslated key of the type's name.
        QCOMPARE(window.gncTypeName(quint8(code)), name);
        if (!known)
            QCOMPARE(window.unknownTypeText(), "Devtype_errorTip GNCType_UNKNOWN");
        // 0 and 255 always give the unknown name.
        QCOMPARE(window.gncTypeName(0), "GNCType_UNKNOWN");
        QCOMPARE(window.gncTypeName(255), "GNCType_UNKNOWN");
    }

    // Every type of the table shows its family's board, and that picture is in the resources.
    void everyTypeShowsItsBoard()
    {
        TKPutMainWindow window;
        // Walks the whole table of types, so every type added to it is covered.
        for (const FirmwareTypeInfo& type : firmwareTypes()) {
            const QString picture = boardPicture(type.family);
            const QString code = QString::number(type.code);
            // A null pixmap means the picture's resource is absent.
            QVERIFY2(!QPixmap(picture).isNull(), qPrintable(code + " " + picture));
            window.controllerLink()->setCurrentFid(type.code);
            QVERIFY(window.showFirmwareType());
            QVERIFY2(child(window, "labTypeImage")->styleSheet().contains(picture),
                     qPrintable(code));
        }
    }

    void progressBar_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("fill");
        QTest::addColumn<QString>("text");
        // On the 600 px bar, the fill is value × 600 / total in integers: 25 × 600 / 100 = 150.
        QTest::addRow("quarter") << 100 << 25 << 25 << 150 << "25 %";
        // Up to 10 percent, the number is followed by two spaces before "%"; from 11 on, by one.
        QTest::addRow("five-two-spaces") << 100 << 5 << 5 << 30 << "5  %";
        QTest::addRow("ten-two-spaces") << 100 << 10 << 10 << 60 << "10  %";
        QTest::addRow("eleven-one-space") << 100 << 11 << 11 << 66 << "11 %";
        // The percentage stops at 100, but the fill follows the raw value: 150 × 600 / 100 = 900.
        QTest::addRow("beyond-total") << 100 << 150 << 100 << 900 << "100 %";
        // 100 / 201 is 49.75, shown as 49; the fill is 100 × 600 / 201 = 298.5, cut to 298.
        QTest::addRow("rounds-toward-zero") << 201 << 100 << 49 << 298 << "49 %";
    }

    void progressBar()
    {
        QFETCH(int, total);
        QFETCH(int, value);
        QFETCH(int, percent);
        QFETCH(int, fill);
        QFETCH(QString, text);
        TKProgressBar bar;
        bar.resize(600, 40);
        bar.setTotal(total);
        bar.setShowText(true);
        bar.onSetText("starting");
        QCOMPARE(bar.drawnText(), "starting");
        // Text mode draws from x 250, the percentage from x 290, both at y 18 on the 40 px high
        // bar.
        QCOMPARE(bar.drawnTextOrigin(), QPointF(250, 18));
        bar.onRealNum(value); // the first value ends text mode
        QCOMPARE(bar.percentValue(), percent);
        QCOMPARE(bar.filledWidth(), fill);
        QCOMPARE(bar.drawnText(), text);
        QCOMPARE(bar.drawnTextOrigin(), QPointF(290, 18));
        // The reset bar shows 0 with two spaces and no fill.
        bar.resetBar();
        QCOMPARE(bar.drawnText(), "0  %");
        QCOMPARE(bar.filledWidth(), 0);
    }

    // While writing, the percentage is followed by the time left, from the frame rate measured
    // since the key was taken, and by the resends when there are any, in the shown language.
    void progressDetails_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("total");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<int>("resends");
        QTest::addColumn<QString>("detail");
        // 10 frames in 5 s: 90 more take 45 s.
        QTest::addRow("en-time-left") << "en_US" << 11 << 101 << qint64(5000) << 0 << "0:45 left";
        // The resend count follows the time left, after three spaces.
        QTest::addRow("en-with-resends")
            << "en_US" << 11 << 101 << qint64(5000) << 3 << "0:45 left   3 resent";
        // 190 frames remain at 2 per second: 95 s, shown as 1:35, in the Chinese wording.
        QTest::addRow("zh-time-left")
            << "zh_CN" << 11 << 201 << qint64(5000) << 2 << "剩余 1:35   已重发 2 次";
        // A single frame after 300 ms gives no estimate.
        QTest::addRow("too-early-to-tell") << "en_US" << 2 << 101 << qint64(300) << 0 << "";
        // A value past the total gives no details.
        QTest::addRow("complete") << "en_US" << 160 << 101 << qint64(9000) << 4 << "";
    }

    void progressDetails()
    {
        QFETCH(QString, language);
        QFETCH(int, value);
        QFETCH(int, total);
        QFETCH(qint64, elapsedMs);
        QFETCH(int, resends);
        QFETCH(QString, detail);
        QTranslator translator;
        QVERIFY(translator.load(
            QStringLiteral(UPGRADER_RUN_DIR "/dict/ZodoDeReve_%1.qm").arg(language)));
        QCoreApplication::installTranslator(&translator);
        // A static function, so the text can be checked without a bar.
        QCOMPARE(TKProgressBar::progressDetail(value, total, elapsedMs, resends), detail);

        // On the bar, the details follow the percentage.
        TKProgressBar bar;
        // 600 px wide, as in progressBar, so the x values compare.
        bar.resize(600, 40);
        bar.setTotal(101);
        // The first value ends text mode, and the estimate is timed from here.
        bar.onRealNum(1);
        bar.onResent(2);
        // 51 of 101 is shown as 50 percent, followed by the details.
        bar.onRealNum(51);
        QVERIFY(bar.drawnText().startsWith(QStringLiteral("50 %   ")));
        QVERIFY(bar.drawnText().endsWith(language == "en_US" ? "2 resent" : "已重发 2 次"));
        // The longer line is centred, so it starts left of the percentage's 290.
        QVERIFY(bar.drawnTextOrigin().x() < 290); // the longer line is centred
        // A stopped upgrade keeps its percentage without an estimate; a new one starts clean.
        bar.stopEstimate();
        // Without the estimate, the text is the percentage alone.
        QCOMPARE(bar.drawnText(), "50 %");
        bar.onResent(3);
        // startRefresh() begins a new upgrade, which shows the text again instead of the old
        // percentage and resends.
        bar.startRefresh();
        bar.setShowText(true);
        bar.onSetText("starting");
        QCOMPARE(bar.drawnText(), "starting");
        QCoreApplication::removeTranslator(&translator);
    }

    void dragMovesTheWindow()
    {
        TKPutMainWindow window;
        window.move(0, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Sends the event straight to the window, so the window's own handlers see exactly these
        // positions and buttons.
        auto send = [&](QEvent::Type type, QPointF local, QPointF screen, Qt::MouseButton button,
                        Qt::MouseButtons buttons) {
            QMouseEvent event(type, local, local, screen, button, buttons, Qt::NoModifier);
            QApplication::sendEvent(&window, &event);
        };
        // The press is at screen position (100, 10) with the window at (0, 0).
        send(QEvent::MouseButtonPress, {100, 10}, {100, 10}, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, {0, 0}, {600, 300}, Qt::NoButton, Qt::LeftButton);
        // Moving to (600, 300) moves the window by the same amount, (500, 290).
        QCOMPARE(window.pos(), QPoint(500, 290));
        // A move with only the right button held does not drag.
        send(QEvent::MouseMove, {0, 0}, {700, 400}, Qt::NoButton, Qt::RightButton);
        // Nor does one with both buttons held: only the left button alone drags.
        send(QEvent::MouseMove, {0, 0}, {700, 400}, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
        QCOMPARE(window.pos(), QPoint(500, 290));
        send(QEvent::MouseButtonRelease, {0, 0}, {700, 400}, Qt::LeftButton, Qt::NoButton);
        // After the release, a move with the left flag set does not drag.
        send(QEvent::MouseMove, {0, 0}, {650, 350}, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(window.pos(), QPoint(500, 290)); // released: no drag
    }

    void clearLayoutEmptiesRows()
    {
        QWidget host;
        auto* list = new QVBoxLayout(&host);
        // A QPointer becomes null when its label is deleted, which shows that clearLayout deletes
        // the widgets and does not only detach them.
        QList<QPointer<QLabel>> labels;
        for (int row = 0; row < 3; ++row) {
            auto* r = new QHBoxLayout;
            for (int i = 0; i < 2; ++i) {
                labels << new QLabel("x");
                r->addWidget(labels.last());
            }
            list->addLayout(r);
        }
        // The stretch item must go too for the count to reach 0.
        list->addStretch();
        TKPutMainWindow::clearLayout(list);
        // The three row layouts and the stretch are all gone.
        QCOMPARE(list->count(), 0);
        for (const auto& label : labels)
            QVERIFY(label.isNull());
    }

    // The whole road: fc-sim on a pseudo-terminal, fw-service on loopback, the window between.
    void upgradeEndToEnd()
    {
        QTemporaryDir dir;
        const QByteArray image = imageFile(3000, 24, 1, 4, 0);
        FirmwareCatalog catalog(dir.filePath("catalog"));
        // "\\n" in C++ is a backslash followed by n. The descriptions also hold '&' and markup, to
        // show they arrive as text.
        catalog.addFirmware(24, 1, "hil-fw-1.4.0.bin", image,
                            QString::fromUtf8("修复 & 改进\\n第二行"),
                            "Fixes & <b>improvements</b>\\nsecond line");
        FwServiceProcess service(catalog.write());
        // The controller reports version 1.2.3 and this device identifier.
        FcSimProcess sim({"--type", "24", "--fw-version", "1.2.3", "--device-id",
                          "00112233445566778899aabbccddeeff", "--flash-out",
                          dir.filePath("flash.bin")});
        const QString port = sim.portPath();
        // Set only while the window is built.
        qputenv(kExtraPortsVariable, port.toLocal8Bit());
        TKPutMainWindow window;
        qunsetenv(kExtraPortsVariable);
        window.setLanguage("en_US");
        window.controllerLink()->setTiming(LinkTiming().scaled(0.1));
        window.downloaderClient()->setBaseUrl(QUrl(service.baseUrl()));
        window.show();

        auto* ports = child<QComboBox>(window, "cmbSerialPort");
        // The tooltip role holds the whole path of the entry.
        QCOMPARE(ports->itemData(ports->count() - 1, Qt::ToolTipRole).toString(), port);
        ports->setCurrentIndex(ports->count() - 1);
        auto* open = child<QPushButton>(window, "btnOpenSerialPort");
        open->click();
        // An open port turns the button's text into its "close" key.
        QCOMPARE(open->text(), "SerialPort_Close");

        // QTRY waits for the controller's answer to the query.
        QTRY_COMPARE(child<QLineEdit>(window, "lineEdit_FCFWBuidTime")->text(),
                     "FCFFVersionNo:1.2.3 FCFFBuildTime:2019-03-07");
        QCOMPARE(child<QLineEdit>(window, "lineEdit_FCVersionType")->text(), "FCVerionType_HIL_FW");
        QCOMPARE(child<QLabel>(window, "label_flyTip")->text(), "Cur_verion:1.2.3");
        QTRY_COMPARE(window.controllerLink()->deviceId(), "00112233445566778899aabbccddeeff");
        // The history is asked for this device, with num 2.
        QTRY_VERIFY(service.requests().join('\n').contains(
            R"({"deviceID":"00112233445566778899aabbccddeeff","num":2})"));

        // The operator picks the controller's family and type and gets the stable firmware.
        auto* family = child<QComboBox>(window, "cmbDeviceMore");
        // Calls the slot by name, as the combo box's activated signal would, with the family's
        // untranslated key.
        QMetaObject::invokeMethod(&window, "on_cmbDeviceMore_activated",
                                  Q_ARG(QString, "FCVerionType_HIL"));
        auto* types = child<QComboBox>(window, "cmbGetMore");
        // The type entry is chosen by its untranslated key.
        types->setCurrentText("GNCType_HIL_FW");
        Q_UNUSED(family)
        child<QPushButton>(window, "btnGetNewVersion")->click();
        QTRY_VERIFY(child(window, "btnUpdate")->isEnabled());
        // The firmware is requested by type, with sign 1.
        QVERIFY(service.requests().join('\n').contains(R"({"fid":"24","sign":1})"));
        const QString info = child<QLabel>(window, "label_info")->text();
        // The version and build date come from the image's header.
        QVERIFY2(info.contains("V1.4.0") && info.contains("2017-5-3"), qPrintable(info));
        // Service text is shown as text: the markup arrives escaped.
        const QString description =
            child<QTextEdit>(window, "textBrowser_info_desc")->toPlainText();
        // The markup shows as literal text.
        QVERIFY2(description.contains("Fixes & <b>improvements</b>"), qPrintable(description));

        // Spies made before the click record every emission of the write.
        QSignalSpy complete(&window, &TKPutMainWindow::sigUpdateComplete);
        QSignalSpy progress(&window, &TKPutMainWindow::sigUpRealProcessNum);
        ModalBoxAnswerer answers;
        // Two boxes are expected in order: the question, then the completion.
        answers.expect("newversion_tip", QMessageBox::Yes);
        answers.expect("complete", QMessageBox::Ok);
        child<QPushButton>(window, "btnUpdate")->click();
        // Waits up to 15 s for the write to finish.
        QVERIFY(complete.wait(15000));
        QTRY_VERIFY(answers.allAnswered());
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // The completed version carries the type and version from the image header.
        const tVersion* version = complete.first().first().value<tVersion*>();
        QCOMPARE(QList<int>({version->fid, version->major, version->minor, version->patch}),
                 QList<int>({24, 1, 4, 0}));
        QCOMPARE(open->text(), "SerialPort_Open"); // the window closed the port
        // The link itself is closed, not only the button's text.
        QVERIFY(!window.controllerLink()->isPortOpen());
        // 3000 bytes: 12 packets, 24 frames; the bar ends at packets x 8 + 1 and is reset when
        // the port closes.
        QCOMPARE(progress.count(), 1 + 1 + 24 + 1);
        // The last progress value is 12 × 8 + 1.
        QCOMPARE(progress.last().first().toInt(), 97);
        // The bar was reset when the port closed.
        QCOMPARE(window.progress()->percentValue(), 0);

        QFile flashed(dir.filePath("flash.bin"));
        QTRY_VERIFY(flashed.exists());
        QVERIFY(flashed.open(QIODevice::ReadOnly));
        // The flash holds exactly the data after the 48-byte header.
        QCOMPARE(flashed.readAll().left(3000), image.mid(48));
        // The version report names the device, the type and the new version.
        QTRY_VERIFY(service.requests().join('\n').contains(
            R"({"deviceID":"00112233445566778899aabbccddeeff","fid":"24","version":"1.4.0"})"));
    }

    void noControllerLetsTheOperatorChoose()
    {
        // A pseudo-terminal that never answers; written records every byte the window sends.
        PtyPair silent;
        qputenv(kExtraPortsVariable, silent.path.toLocal8Bit());
        TKPutMainWindow window;
        qunsetenv(kExtraPortsVariable);
        // At a tenth of the timing, the resends and the give-up fall within the 3 s waited below.
        window.controllerLink()->setTiming(LinkTiming().scaled(0.1));
        window.show();
        openLastPort(window);
#ifndef TK_NO_MANUAL_DEVICE_CHOICE
        // With manual choice, the firmware controls become usable once the query gives up.
        QTRY_VERIFY_WITH_TIMEOUT(child(window, "btnGetNewVersion")->isEnabled(), 3000);
        QVERIFY(child(window, "cmbDeviceMore")->isEnabled());
        QVERIFY(child(window, "cmbServVerType")->isEnabled());
        // At 8 bytes a query, 32 bytes means the link stopped after three resends.
        QCOMPARE(silent.written.size(), 4 * 8); // the query and three resends
#else
        // Without manual choice, the link keeps asking: more than six queries within 3 s.
        QTRY_VERIFY_WITH_TIMEOUT(silent.written.size() > 6 * 8, 3000);
        QVERIFY(!child(window, "btnGetNewVersion")->isEnabled());
#endif
    }

    // A port that is not there, and one another program holds (by any name): the box says why.
    void openingFailsWithTheCause_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addRow("missing") << false;
        QTest::addRow("held-by-another-program") << true;
    }

    void openingFailsWithTheCause()
    {
        QFETCH(bool, held);
        std::unique_ptr<FcSimProcess> sim;
        QProcess holder;
        QString port = "/dev/no-such-port";
        QString cause = "No such file";
        // The held row uses a simulator's real pseudo-terminal, which another process then opens.
        if (held) {
            sim = std::make_unique<FcSimProcess>(QStringList{});
            const QString pts = sim->portPath();
            QVERIFY(!pts.isEmpty());
            // The shell opens the terminal read-write on descriptor 3 and replaces itself with
            // sleep, so the holder is named sleep and keeps the shell's process id.
            holder.start("/bin/sh", {"-c", "exec sleep 60 3<>\"$0\"", pts});
            QVERIFY(holder.waitForStarted());
            // A descriptor's symbolic link under /proc points at the file it has open.
            const QString fd = QStringLiteral("/proc/%1/fd/3").arg(holder.processId());
            // Waits until the terminal is held before the window tries to open it.
            QTRY_COMPARE(QFileInfo(fd).symLinkTarget(), pts);
            port = pts;
            // The box must name both the device and the holding process with its id.
            cause = QStringLiteral("the device %1 is in use by sleep (process %2)")
                        .arg(pts)
                        .arg(holder.processId());
        }
        qputenv(kExtraPortsVariable, port.toLocal8Bit());
        TKPutMainWindow window;
        qunsetenv(kExtraPortsVariable);
        auto* ports = child<QComboBox>(window, "cmbSerialPort");
        ports->setCurrentIndex(ports->count() - 1);
        ModalBoxAnswerer answers;
        // The cause is given as a part of the box's text.
        answers.expect(cause, QMessageBox::Ok);
        child<QPushButton>(window, "btnOpenSerialPort")->click();
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // The box also carries the untranslated open-failed key.
        QVERIFY(answers.answered().first().text.contains("openSerial_OpenFailed"));
        QCOMPARE(child<QPushButton>(window, "btnOpenSerialPort")->text(), "OpenSerialPort");
        // In the missing row the holder never started, and these do nothing.
        holder.kill();
        holder.waitForFinished();
    }

    void historyRows()
    {
        TKPutMainWindow window;
        // With type 24 shown, the type list follows the HIL family.
        window.controllerLink()->setCurrentFid(24);
        window.showFirmwareType();
        // Recent records of types 23 and 24 and three full-history records.
        window.onSendHis(recentRecords(2), dateRecords(3));
        const QList<QStringList> recent = rowsOf(window, "tableHistoryRecent");
        QCOMPARE(recent.size(), 2);
        // The first column numbers the rows from 1; type 23 shows as the HIL multirotor key, with
        // version "1.0.0".
        QCOMPARE(recent[0],
                 QStringList({"1", "GNCType_HIL_MR", "1.0.0", "2024-01-01 10:00:00", "Get"}));
        QCOMPARE(recent[1][0], "2");
        // One Get button per recent row.
        const QList<BtnGet*> gets = child<HistoryTable>(window, "tableHistoryRecent")->getButtons();
        QCOMPARE(gets.size(), 2);
        QCOMPARE(gets[1]->text(), "Get");
        const QList<QStringList> all = rowsOf(window, "tableHistoryDate");
        QCOMPARE(all.size(), 3);
        // The third full-history record: type 24, version "0.2".
        QCOMPARE(all[2], QStringList({"3", "GNCType_HIL_FW", "0.2", "2023-01-03 10:00:00"}));
        QVERIFY(child<HistoryTable>(window, "tableHistoryDate")->getButtons().isEmpty());
        // The type list follows the controller's family, its type selected.
        QCOMPARE(child<QComboBox>(window, "cmbGetMore")->count(), 3);
        // The family has three types, and the controller's own is selected.
        QCOMPARE(child<QComboBox>(window, "cmbGetMore")->currentText(), "GNCType_HIL_FW");

        // Empty lists clear both tables.
        window.onSendHis({}, {});
        QCOMPARE(rowsOf(window, "tableHistoryRecent").size(), 0);
        QCOMPARE(rowsOf(window, "tableHistoryDate").size(), 0);
        // The Get buttons are deleted with their rows, not only hidden.
        QVERIFY(window.findChildren<BtnGet*>().isEmpty());
        // With no records beyond those shown, the count label is hidden.
        QVERIFY(child(window, "labHistoryMore")->isHidden());
    }

    // A service that sends thousands of records, far more recent ones than were asked for, and
    // values too long for their column: the recent page shows the newest few with their Get
    // cells and says how many more the full page holds; the full page holds them all in rows of
    // one height, a long value cut short with the whole of it in the tooltip; a language switch
    // retells the texts without rebuilding the rows.
    void manyHistoryRecords()
    {
        // Far more records than the recent page shows, for both lists.
        constexpr int kRecords = 20000;
        Translations translations;
        QVERIFY(translations.translator.load(translations.files.value("zh_CN")));
        QCoreApplication::installTranslator(&translations.translator);
        TKPutMainWindow window;
        window.setTranslator(&translations.translator);
        window.setTranslationFiles(&translations.files);
        window.setLanguage("zh_CN");
        QList<tVeHistoryRecent*> recent = recentRecords(kRecords);
        QList<tVeHistoryDate*> dates = dateRecords(kRecords);
        // 300 characters, far wider than the version column.
        const QString longValue = QString("9.").repeated(150);
        recent[1]->version = longValue;
        dates[0]->version = longValue;
        // Delivered before the window is shown, so the first layout already holds the rows.
        window.onSendHis(recent, dates);
        window.resize(window.minimumSize());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* recentTable = child<HistoryTable>(window, "tableHistoryRecent");
        auto* fullTable = child<HistoryTable>(window, "tableHistoryDate");
        // Only the two newest of the 20000 recent records are shown.
        QCOMPARE(recentTable->model()->rowCount(), 2);
        // Record 0, version "1.0.0", is the newest and comes first.
        QCOMPARE(recentTable->model()->index(0, 2).data().toString(), "1.0.0"); // the newest
        QCOMPARE(recentTable->getButtons().size(), 2);
        // The full page keeps every record.
        QCOMPARE(fullTable->model()->rowCount(), kRecords);
        // The last row's number is 20000.
        QCOMPARE(fullTable->model()->index(kRecords - 1, 0).data().toString(), "20000");
        auto* more = child<QLabel>(window, "labHistoryMore");
        QVERIFY(more->isVisible());
        // 20000 records less the 2 shown make the 19998 in the Chinese text.
        QCOMPARE(more->text(), QString::fromUtf8("完整记录中还有 19998 条"));

        // The long value keeps to its row and column.
        for (HistoryTable* table : {recentTable, fullTable}) {
            // The long value is in recent row 1 and full-history row 0.
            const int row = table == recentTable ? 1 : 0;
            const QModelIndex cell = table->model()->index(row, 2);
            // Rows keep one fixed height, so no row grows to fit the long text.
            QCOMPARE(table->rowHeight(row), HistoryTable::kRowHeight);
            QCOMPARE(table->rowViewportPosition(row), row * HistoryTable::kRowHeight);
            // Neither wrapping nor a wider cell: the text is cut on the right.
            QVERIFY(!table->wordWrap());
            QCOMPARE(table->textElideMode(), Qt::ElideRight);
            // The cell is narrower than the text would need.
            QVERIFY(table->visualRect(cell).width() <
                    table->fontMetrics().horizontalAdvance(longValue));
            // The whole value is the tooltip.
            QCOMPARE(cell.data(Qt::ToolTipRole).toString(), longValue);
        }
        // The full-history page is shown so that its table can take the tooltip event.
        child<QStackedWidget>(window, "stackedWidget")->setCurrentIndex(1);
        const QRect cell = fullTable->visualRect(fullTable->model()->index(0, 2));
        // Built like a hover at the cell's centre, with the global position the viewport gives.
        QHelpEvent tip(QEvent::ToolTip, cell.center(),
                       fullTable->viewport()->mapToGlobal(cell.center()));
        // Sent to the viewport, where item views take tooltip events.
        QCoreApplication::sendEvent(fullTable->viewport(), &tip);
        // QTRY waits for the tooltip to appear.
        QTRY_COMPARE(QToolTip::text(), longValue);
        QToolTip::hideText();

        // English: the type names, the Get cells and the count follow; the rows stay.
        QSignalSpy resets(fullTable->model(), &QAbstractItemModel::modelReset);
        // The spies tell a retold model (dataChanged) from a rebuilt one (modelReset).
        QSignalSpy changed(fullTable->model(), &QAbstractItemModel::dataChanged);
        const QList<BtnGet*> gets = recentTable->getButtons();
        // Entry 1 of the language menu is English.
        child<QPushButton>(window, "pushButton_change_Language")->menu()->actions()[1]->trigger();
        // The 20000 rows are kept and only their texts change.
        QCOMPARE(resets.count(), 0);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(fullTable->model()->index(kRecords - 1, 1).data().toString(), "HIL fixed wing");
        // The same button objects stay in the cells.
        QCOMPARE(recentTable->getButtons(), gets);
        QCOMPARE(gets[0]->text(), "Get");
        QCOMPARE(more->text(), "19998 more in the full history");

        // A Get cell hands over its own record, also after a newer delivery replaced the rows.
        window.onSendHis(recentRecords(1, "q"), dateRecords(1));
        // One recent record replaces the two, so only one Get remains.
        QCOMPARE(recentTable->getButtons().size(), 1);
        QVERIFY(more->isHidden());
        // Taken from the new delivery, whose record has path "q".
        BtnGet* get = recentTable->getButtons()[0];
        QSignalSpy pressed(get, &BtnGet::sigRightClcked);
        // Blocks the table's own signals, so no download starts; the button's signal is still
        // recorded.
        const QSignalBlocker noDownload(recentTable);
        // A press alone is enough; the button does not wait for the release.
        QTest::mousePress(get, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
        // The button hands over its own record, not one from the replaced delivery.
        QCOMPARE(pressed[0][0].value<tVeHistoryRecent*>()->path, "q");
    }

    void getButton_data()
    {
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("emitted");
        // The only row that emits is a left press on an enabled button with a record.
        QTest::addRow("left-press") << true << int(Qt::LeftButton) << true << 1;
        QTest::addRow("right-press") << true << int(Qt::RightButton) << true << 0;
        QTest::addRow("no-record") << false << int(Qt::LeftButton) << true << 0;
        QTest::addRow("disabled") << true << int(Qt::LeftButton) << false << 0;
    }

    void getButton()
    {
        QFETCH(bool, withRecord);
        QFETCH(int, button);
        QFETCH(bool, enabled);
        QFETCH(int, emitted);
        tVeHistoryRecent record;
        BtnGet get;
        get.setEnabled(enabled);
        // Without setRecord, the button has no record to hand over and emits nothing.
        if (withRecord)
            get.setRecord(&record);
        QSignalSpy spy(&get, &BtnGet::sigRightClcked);
        // A press, not a click, since a press is what emits.
        QTest::mousePress(&get, Qt::MouseButton(button));
        QCOMPARE(spy.count(), emitted);
    }

    void getDuringDownloadRestartsIt()
    {
        QTemporaryDir dir;
        const QByteArray image = imageFile(1000, 23, 1, 0, 0);
        FirmwareCatalog catalog(dir.filePath("catalog"));
        catalog.addFirmware(23, 1, "old.bin", image, "", "");
        // The service answers downloads slowly, so the second press lands while the first is still
        // under way.
        FwServiceProcess service(catalog.write(), {"--slow", "400"});
        // A type 23 controller on its port, identified, with its (empty) history shown.
        FcSimProcess sim({"--type", "23"});
        qputenv(kExtraPortsVariable, sim.portPath().toLocal8Bit());
        TKPutMainWindow window;
        qunsetenv(kExtraPortsVariable);
        window.controllerLink()->setTiming(LinkTiming().scaled(0.1));
        window.downloaderClient()->setBaseUrl(QUrl(service.baseUrl()));
        // The window asks for the history once the controller is identified.
        QSignalSpy history(window.downloaderClient(), &TKDownloadFiles::sigSendHis);
        openLastPort(window);
        QVERIFY(history.wait(5000));
        QCOMPARE(window.upgradeFlow()->controller().type, quint8(23));
        // Replaces the fetched history with one record that points at the service's old.bin.
        window.onSendHis(recentRecords(1, service.baseUrl() + "/files/old.bin"), {});
        QSignalSpy done(window.downloaderClient(), &TKDownloadFiles::sigFilesDownloaded);
        QSignalSpy failed(window.downloaderClient(), &TKDownloadFiles::sigFailDownloadFile);
        BtnGet* get = window.findChild<BtnGet*>();
        QTest::mousePress(get, Qt::LeftButton);
        // The second press restarts the download instead of starting another one beside it.
        QTest::mousePress(get, Qt::LeftButton); // while the first is still on its way
        QVERIFY(done.wait(5000));
        // Leaves time for a second completion to arrive, if there were one.
        QTest::qWait(600);
        // One completion, no failure and one file: the restart left no second download behind.
        QCOMPARE(done.count(), 1);
        QCOMPARE(failed.count(), 0);
        // The client holds one file, not two.
        QCOMPARE(window.downloaderClient()->files().count(), 1);
        QVERIFY(child(window, "btnUpdate")->isEnabled());
        QVERIFY(!service.requests().filter("GET /files/old.bin").isEmpty());
    }

    void switchToEnglish()
    {
        QTemporaryDir work;
        // The settings file is written in a directory of this test.
        QVERIFY(QDir::setCurrent(work.path()));
        // The settings that the close writes back below.
        writeFile("sysconfig.xml", "<config><ctrl language=\"zh_CN\" isset=\"1\"/></config>");
        // Not loaded here: the window loads the file for a language from the map given to
        // setTranslationFiles, which is why the Chinese texts appear.
        Translations translations;
        TKPutMainWindow window;
        // Both are given before setLanguage, which uses them.
        window.setTranslator(&translations.translator);
        window.setTranslationFiles(&translations.files);
        // The starting language, before any switch.
        window.setLanguage("zh_CN");
        window.onSendHis(recentRecords(2), dateRecords(1));
        auto* language = child<QPushButton>(window, "pushButton_change_Language");
        const QList<QAction*> entries = language->menu()->actions();
        // Entry 0 is Chinese, entry 1 English.
        QCOMPARE(entries.size(), 2);

        entries[1]->trigger(); // English
        QCOMPARE(window.windowTitle(), "Flight Controller Firmware Upgrader");
        QCOMPARE(child<QPushButton>(window, "btnOpenSerialPort")->text(), "Open port");
        QCOMPARE(child<QLabel>(window, "labIDNum2")->text(), "No.");
        QCOMPARE(child<QComboBox>(window, "cmbDeviceMore")->currentText(), "HIL series");
        QCOMPARE(child<QComboBox>(window, "cmbServVerType")->itemText(0), "Stable");
        // The history shown stays, in the new language.
        QCOMPARE(rowsOf(window, "tableHistoryRecent").size(), 2);
        QCOMPARE(rowsOf(window, "tableHistoryRecent").first().last(), "Get");
        QCOMPARE(child<HistoryTable>(window, "tableHistoryRecent")->getButtons().first()->text(),
                 "Get");
        QCOMPARE(rowsOf(window, "tableHistoryDate").size(), 1);
        // The menu entries keep the texts they had first, whatever the language shown.
        QCOMPARE(entries[0]->text(), "Chinese"); // the menu keeps its first texts
        // Switching back gives the Chinese texts again.
        entries[0]->trigger();
        QCOMPARE(child<QPushButton>(window, "btnOpenSerialPort")->text(),
                 QString::fromUtf8("打开串口"));
        // Ends on English, which the close should save.
        entries[1]->trigger();

        window.show();
        // Closing writes the language into sysconfig.xml in the current directory.
        child<QPushButton>(window, "toolButton_close")->click();
        // Attributes are sorted so that the expected element is written isset first.
        QVERIFY(withSortedAttributes(readFile("sysconfig.xml"))
                    .contains(R"(<ctrl isset="1" language="en_US"/>)"));
    }

    // A port opened again starts from nothing: the previous controller's type, firmware line,
    // history and Get buttons are gone before the new one has said anything.
    void reopenedPortForgetsTheController()
    {
        ReadyToWrite ready;
        // A QVERIFY failing inside prepare() returns only from prepare(), so the test checks for a
        // failure itself and stops.
        ready.prepare({}, 2000);
        if (QTest::currentTestFailed())
            return;
        TKPutMainWindow& window = *ready.window;
        // History rows of the previous controller, to be forgotten.
        window.onSendHis(recentRecords(2), dateRecords(3));
        auto* recent = child<QTableView>(window, "tableHistoryRecent");
        QCOMPARE(recent->model()->rowCount(), 2);
        QVERIFY(!child<QLineEdit>(window, "lineEdit_FCFWBuidTime")->text().isEmpty());
        QVERIFY(child<QLabel>(window, "label_info")->text().contains("V1.4.0"));
        auto* openClose = child<QPushButton>(window, "btnOpenSerialPort");
        openClose->click(); // closed
        openClose->click(); // opened again; the controller is asked after the query delay
        QVERIFY(window.controllerLink()->isPortOpen());
        // Checked at once, without waiting: the reopening itself clears the tables.
        QCOMPARE(recent->model()->rowCount(), 0);
        QCOMPARE(child<QTableView>(window, "tableHistoryDate")->model()->rowCount(), 0);
        // Any Get button left over must at least be hidden.
        QVERIFY(window.findChildren<BtnGet*>().isEmpty() ||
                std::none_of(window.findChildren<BtnGet*>().cbegin(),
                             window.findChildren<BtnGet*>().cend(),
                             [](BtnGet* get) { return get->isVisible(); }));
        QVERIFY(child<QLineEdit>(window, "lineEdit_FCVersionType")->text().isEmpty());
        QVERIFY(child<QLineEdit>(window, "lineEdit_FCFWBuidTime")->text().isEmpty());
        QVERIFY(!child(window, "btnUpdate")->isEnabled());
        // Without a translator, translate() gives the key itself.
        QCOMPARE(child<QLabel>(window, "label_flyTip")->text(),
                 QCoreApplication::translate("TKPutMainWindow", "connected_fly"));
        // The firmware fetched for the previous controller is not shown again, not even by a
        // language switch on the closed port.
        QVERIFY2(!child<QLabel>(window, "label_info")->text().contains("V1.4.0"),
                 qPrintable(child<QLabel>(window, "label_info")->text()));
        // A closed port and a switch are the last chance for the old firmware to reappear.
        openClose->click(); // closed
        // Calls the English slot directly.
        window.onActionEnglishTriggered();
        QVERIFY2(!child<QLabel>(window, "label_info")->text().contains("V1.4.0"),
                 qPrintable(child<QLabel>(window, "label_info")->text()));
    }

    void switchWithPortOpen()
    {
        // The window is given a port that never answers, so it stays open but unidentified.
        PtyPair silent;
        qputenv(kExtraPortsVariable, silent.path.toLocal8Bit());
        Translations translations;
        TKPutMainWindow window;
        qunsetenv(kExtraPortsVariable);
        window.setTranslator(&translations.translator);
        window.setTranslationFiles(&translations.files);
        // No setLanguage before the switch: the switch alone gives the texts.
        openLastPort(window);
        child<QPushButton>(window, "pushButton_change_Language")->menu()->actions()[1]->trigger();
        // The button says "Close port" because the port is open.
        QCOMPARE(child<QPushButton>(window, "btnOpenSerialPort")->text(), "Close port");
    }

    // After a switch every text on screen is in the new language, nothing is left over from the
    // old one, and no control was hidden or shown by the switch; with and without a controller.
    void switchLeavesNothingStale_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("writing");
        // clang-format off
        QTest::addRow("zh-to-en-no-device") << "zh_CN" << "en_US" << false << false;
        QTest::addRow("en-to-zh-no-device") << "en_US" << "zh_CN" << false << false;
        QTest::addRow("zh-to-en-device")    << "zh_CN" << "en_US" << true  << false;
        QTest::addRow("en-to-zh-device")    << "en_US" << "zh_CN" << true  << false;
        QTest::addRow("zh-to-en-writing")   << "zh_CN" << "en_US" << true  << true;
        QTest::addRow("en-to-zh-writing")   << "en_US" << "zh_CN" << true  << true;
        // clang-format on
    }

    void switchLeavesNothingStale()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, device);
        QFETCH(bool, writing);

        WindowInLanguage started;
        // When writing, a paced simulator and 40000 bytes keep the write going through the switch.
        started.start(from, device, writing ? QStringList{"--pace"} : QStringList{},
                      writing ? 40000 : 4000);
        TKPutMainWindow* window = started.window;
        QVERIFY(window);
        ReadyToWrite& ready = started.ready;
        const QList<QAction*> entries =
            child<QPushButton>(*window, "pushButton_change_Language")->menu()->actions();
        // Chinese is entry 0, English entry 1.
        auto switchTo = [&](const QString& code) { entries[code == "zh_CN" ? 0 : 1]->trigger(); };
        // The write starts before anything is recorded, so the comparisons are made during the
        // write.
        if (writing)
            ready.startWrite();
        // Taken just before the switch, for the comparison after it.
        const QStringList hiddenBefore = hiddenWidgets(*window);
        // Only whether the status line has text is kept, since its words change with the language.
        const bool statusShown = !child<QLabel>(*window, "label_flyTip")->text().isEmpty();
        // The service's request count before the switch; it has none to read without a device.
        const int requestsBefore = device ? ready.service->requests().size() : 0;
        // The only step between the two records of the window's state.
        switchTo(to);
        // No control was hidden or shown by the switch.
        QCOMPARE(hiddenWidgets(*window).join(" "), hiddenBefore.join(" "));
        // The words change, nothing else: the status line keeps saying something, the
        // controller is not asked again and the history is not fetched again.
        QCOMPARE(!child<QLabel>(*window, "label_flyTip")->text().isEmpty(), statusShown);
        // During a write the link is busy, so only the idle cases are checked for staying idle.
        if (device && !writing) {
            QCOMPARE(window->controllerLink()->state(), SessionState::Idle);
            // Gives a query that the switch started time to show.
            QTest::qWait(300);
            QCOMPARE(window->controllerLink()->state(), SessionState::Idle);
            QCOMPARE(ready.service->requests().size(), requestsBefore);
        }
        // The message boxes' own buttons follow the switch.
        QCOMPARE(VeCustomMessageBox::language(), to);

        // During a write, the status line says it is writing, in the new language.
        if (writing)
            QCOMPARE(child<QLabel>(*window, "label_flyTip")->text(),
                     QCoreApplication::translate("TKPutMainWindow", "status_writing"));
        // No text on screen holds a wording of the old language.
        const QStringList stale = staleTexts(*window, from, to);
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join('\n')));
        // Only a device case has fetched a description.
        if (device) {
            const QString description =
                child<QTextEdit>(*window, "textBrowser_info_desc")->toPlainText();
            // The Chinese description ends in "x" and the English one in "y".
            QVERIFY2(description.endsWith(to == "en_US" ? "y" : "x"), qPrintable(description));
        }
    }

    // Nothing on the main page is cut off, in either language, with and without a controller:
    // fields show their whole text or placeholder, labels and buttons get the room they need.
    void nothingClipped_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("device");
        QTest::addRow("en-no-device") << "en_US" << false;
        QTest::addRow("zh-no-device") << "zh_CN" << false;
        QTest::addRow("en-device") << "en_US" << true;
        QTest::addRow("zh-device") << "zh_CN" << true;
    }

    void nothingClipped()
    {
        QFETCH(QString, language);
        QFETCH(bool, device);
        WindowInLanguage started;
        // Without a device the window is bare; with one, its fields are filled from the simulator
        // and the service.
        started.start(language, device);
        TKPutMainWindow* window = started.window;
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QStringList clipped;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // Hidden widgets, including those of the other page, are not measured.
            if (!w->isVisible())
                continue;
            if (auto* edit = qobject_cast<QLineEdit*>(w)) {
                // A combo box's line edit is skipped.
                if (qobject_cast<QComboBox*>(edit->parentWidget()))
                    continue; // the port list elides on its own
                // An empty field is measured by its placeholder.
                const QString text =
                    edit->text().isEmpty() ? edit->placeholderText() : edit->text();
                // initFrom takes the field's state and font, so the style gives the same text area
                // it paints in.
                QStyleOptionFrame option;
                option.initFrom(edit);
                // The part of the field that the text may use, inside frame and margins.
                const QRect room =
                    edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
                // 4 px are added to the width of the text as room for the cursor and margins.
                const int need = edit->fontMetrics().horizontalAdvance(text) + 4;
                // The report gives the name, the text, and the needed against the available width.
                if (need > room.width())
                    clipped << QStringLiteral("%1 \"%2\": %3 > %4")
                                   .arg(edit->objectName(), text)
                                   .arg(need)
                                   .arg(room.width());
            } else if (auto* label = qobject_cast<QLabel*>(w)) {
                // Wrapping labels and empty ones are skipped; a label narrower than its size hint
                // cuts its text.
                if (!label->wordWrap() && !label->text().isEmpty() &&
                    label->sizeHint().width() > label->width())
                    clipped << QStringLiteral("%1 \"%2\": %3 > %4")
                                   .arg(label->objectName(), label->text())
                                   .arg(label->sizeHint().width())
                                   .arg(label->width());
            }
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join('\n')));
    }

    // A long port path is elided in the middle, keeping both ends; the whole path is the
    // tooltip, and the port opens by it.
    void longPortPathsAreElided()
    {
        PtyPair pty;
        QTemporaryDir dir;
        // A long name beside the terminal, as udev-style device links are.
        const QString longPath = dir.filePath("usb-Veltra_Flight_Controller_0123456789ABCDEF-if00");
        // A symbolic link, so the port opens by the long name.
        QVERIFY(QFile::link(pty.path, longPath));
        qputenv(kExtraPortsVariable, longPath.toLocal8Bit());
        TKPutMainWindow window;
        qunsetenv(kExtraPortsVariable);
        window.show();
        auto* ports = child<QComboBox>(window, "cmbSerialPort");
        const int last = ports->count() - 1;
        const QString shown = ports->itemText(last);
        // U+2026 is the ellipsis character; the first two and last two characters of the path
        // stay.
        QVERIFY2(shown.contains(QChar(0x2026)) && shown.endsWith(longPath.right(2)) &&
                     shown.startsWith(longPath.left(2)),
                 qPrintable(shown));
        // The shown text fits the combo box with 20 px left over for the arrow.
        QVERIFY(ports->fontMetrics().horizontalAdvance(shown) <= ports->width() - 20);
        // The tooltip role holds the whole path.
        QCOMPARE(ports->itemData(last, Qt::ToolTipRole).toString(), longPath);
        ports->setCurrentIndex(last);
        QCOMPARE(ports->toolTip(), longPath);
        child<QPushButton>(window, "btnOpenSerialPort")->click();
        QVERIFY(window.controllerLink()->isPortOpen());
        // The link is opened by the long path, not by the terminal it points to.
        QCOMPARE(window.controllerLink()->portName(), longPath);
    }

    // The language button is see-through: no panel of the style behind its text.
    void languageButtonIsSeeThrough()
    {
        TKPutMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The grab is the window as drawn, style sheets included.
        const QImage shot = window.grab().toImage();
        auto* button = child<QPushButton>(window, "pushButton_change_Language");
        // Its top corner, away from the text, is the title bar's colour beside it.
        QCOMPARE(shot.pixelColor(button->mapTo(&window, QPoint(1, 1))),
                 shot.pixelColor(button->mapTo(&window, QPoint(-4, 1))));
    }

    // History rows sit under their headings, on both pages, the Get cells too.
    void historyRowsLineUpWithHeadings_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("headings");
        QTest::addRow("recent") << 0 << "tableHistoryRecent"
                                << QStringList{"labIDNum1", "labDeviceType1", "labDeviceVersion1",
                                               "labModifyTime1", "btnGet"};
        QTest::addRow("full") << 1 << "tableHistoryDate"
                              << QStringList{"labIDNum2", "labDeviceType2", "labDeviceVersion2",
                                             "labModifyTime2"};
    }

    void historyRowsLineUpWithHeadings()
    {
        QFETCH(int, page);
        QFETCH(QString, table);
        QFETCH(QStringList, headings);
        TKPutMainWindow window;
        window.controllerLink()->setCurrentFid(24);
        window.showFirmwareType();
        // Two rows on each page.
        window.onSendHis(recentRecords(2), dateRecords(2));
        // The page is chosen before showing, so its table is laid out.
        window.findChild<QStackedWidget*>("stackedWidget")->setCurrentIndex(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* view = child<HistoryTable>(window, table.toLatin1().constData());
        QCOMPARE(view->model()->rowCount(), 2);
        QCOMPARE(view->model()->columnCount(), headings.size());
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            for (int c = 0; c < headings.size(); ++c) {
                const QModelIndex index = view->model()->index(r, c);
                QWidget* heading = child(window, headings[c].toLatin1().constData());
                // Centres are compared in window coordinates, since headings and cells have
                // different parents.
                const int headingCentre = heading->mapTo(&window, heading->rect().center()).x();
                // A cell's rectangle is in viewport coordinates, hence the mapping from the
                // viewport.
                const int cellCentre =
                    view->viewport()->mapTo(&window, view->visualRect(index).center()).x();
                // A cell's centre may lie at most 3 px from its heading's.
                QVERIFY2(qAbs(headingCentre - cellCentre) <= 3,
                         qPrintable(QStringLiteral("row %1 column %2: %3 under %4")
                                        .arg(r)
                                        .arg(c)
                                        .arg(cellCentre)
                                        .arg(headingCentre)));
                // Only cells with a Get button have an index widget.
                if (QWidget* get = view->indexWidget(index)) {
                    // The button covers its cell exactly.
                    QCOMPARE(get->geometry(), view->visualRect(index));
                    QVERIFY(get->isVisible());
                }
            }
        }
    }

    // A language switch in the middle of writing leaves the upgrade alone.
    void switchDuringTransfer()
    {
        QTemporaryDir dir;
        // 16000 bytes with a paced simulator make the write long enough for a switch in its
        // middle.
        const QByteArray image = imageFile(16000, 24, 2, 0, 0);
        FirmwareCatalog catalog(dir.filePath("catalog"));
        catalog.addFirmware(24, 1, "fw.bin", image, "x", "y");
        FwServiceProcess service(catalog.write());
        // The simulator writes a report of the session, read at the end.
        FcSimProcess sim({"--type", "24", "--pace", "--flash-out", dir.filePath("flash.bin"),
                          "--report", dir.filePath("report.json")});
        qputenv(kExtraPortsVariable, sim.portPath().toLocal8Bit());
        Translations translations;
        TKPutMainWindow window;
        qunsetenv(kExtraPortsVariable);
        window.setTranslator(&translations.translator);
        window.setTranslationFiles(&translations.files);
        window.controllerLink()->setTiming(LinkTiming().scaled(0.1));
        window.downloaderClient()->setBaseUrl(QUrl(service.baseUrl()));
        openLastPort(window);
        // Waits for the identification to give the device identifier.
        QTRY_VERIFY_WITH_TIMEOUT(!window.controllerLink()->deviceId().isEmpty(), 5000);
        QTRY_COMPARE(window.controllerLink()->state(), SessionState::Idle);
        window.fillTypeList();
        // Index 0 of the type list is not a type, so index 1 is type 24.
        child<QComboBox>(window, "cmbGetMore")->setCurrentIndex(1); // type 24
        child<QPushButton>(window, "btnGetNewVersion")->click();
        QTRY_VERIFY(child(window, "btnUpdate")->isEnabled());

        // Entry 1 of the language menu is English.
        QAction* english =
            child<QPushButton>(window, "pushButton_change_Language")->menu()->actions()[1];
        // The connection is made on the window, so the switch happens from the progress signal, in
        // the middle of the transfer.
        connect(&window, &TKPutMainWindow::sigUpRealProcessNum, &window, [&](tds4 value) {
            // Triggers once, on the progress value 20.
            if (value == 20)
                english->trigger();
        });
        QSignalSpy complete(&window, &TKPutMainWindow::sigUpdateComplete);
        ModalBoxAnswerer answers;
        answers.expect("newversion_tip", QMessageBox::Yes);
        // The completion box is in English, since the switch came before it.
        answers.expect("Upgrade complete!", QMessageBox::Ok);
        child<QPushButton>(window, "btnUpdate")->click();
        QVERIFY(complete.wait(20000));
        QTRY_VERIFY(answers.allAnswered());
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // The simulator writes its report after the session ends.
        QTRY_VERIFY(QFile::exists(dir.filePath("report.json")));
        QCOMPARE(readFile(dir.filePath("flash.bin")).left(16000), image.mid(48));
        // A single key exchange: the switch did not restart the session.
        QVERIFY(readFile(dir.filePath("report.json")).contains("\"keyExchanges\": 1"));
    }

    // An image of another type than asked for is refused when it arrives, says both types, and
    // leaves Upgrade disabled: no session starts without an adopted image.
    void wrongTypeNeverStartsASession()
    {
        QTemporaryDir dir;
        FirmwareCatalog catalog(dir.filePath("catalog"));
        // The catalog serves, under type 24, an image whose header says type 9.
        catalog.addFirmware(24, 1, "r1.bin", imageFile(1000, 9, 1, 0, 0), "", "");
        FwServiceProcess service(catalog.write());
        TKPutMainWindow window;
        window.downloaderClient()->setBaseUrl(QUrl(service.baseUrl()));
        // The window believes the controller is type 24 without any port.
        window.controllerLink()->setCurrentFid(24);
        window.showFirmwareType();
        // Fills the type list for the family of type 24.
        window.fillTypeList();
        child<QComboBox>(window, "cmbGetMore")->setCurrentIndex(1);
        window.on_btnScanSerialPort_clicked(); // which also makes the firmware button usable

        ModalBoxAnswerer answers;
        // The refusal is the only box expected.
        answers.expect("image_not_requested", QMessageBox::Ok);
        child<QPushButton>(window, "btnGetNewVersion")->click();
        QTRY_VERIFY(answers.allAnswered());
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // The refused image never enabled Upgrade.
        QVERIFY(!child(window, "btnUpdate")->isEnabled());
        // Nothing of the refused firmware stays on show, nor the notice that it is on its way.
        QCOMPARE(child<QLabel>(window, "label_info")->text(), QString());
        // No message box is left on screen.
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<VeCustomMessageBox*>(top) || !top->isVisible());
        // Not even a press that comes anyway starts anything (an unexpected box would fail).
        window.on_btnUpdate_clicked();
        // No box came from the press.
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // The flow holds no image.
        QVERIFY(!window.upgradeFlow()->hasImage());
        QCOMPARE(window.controllerLink()->state(), SessionState::Idle);
        // The link never got an image, so its file type is still 0.
        QCOMPARE(window.controllerLink()->image().fileType, 0);
    }

    void closeQuestionWhileWriting_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addRow("no-keeps-the-window") << int(QMessageBox::No) << false;
        QTest::addRow("yes-closes") << int(QMessageBox::Yes) << true;
    }

    // With the notice box up: a window that closes takes it along, or it keeps the program
    // running.
    void closeQuestionWhileWriting()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        TKPutMainWindow window;
        window.show();
        VeCustomMessageBox* notice = nullptr;
        // The window makes its notice box as a top-level widget; the last such box found is taken.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<VeCustomMessageBox*>(w))
                notice = box;
        }
        QVERIFY(notice);
        // Shown by hand, so closing the window has a notice box to take along.
        notice->show();
        // Marks a write as running without a real one.
        window.writeGuard()->begin();
        ModalBoxAnswerer answers;
        // The close question is expected with the row's answer.
        answers.expect("updating", QMessageBox::StandardButton(answer));
        child<QPushButton>(window, "toolButton_close")->click();
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // Yes closes the window and its notice; No keeps both.
        QCOMPARE(window.isVisible(), !closes);
        QCOMPARE(notice->isVisible(), !closes);
        // Closing does not end the write; end() below does.
        QCOMPARE(window.writeGuard()->isWriting(), true);
        window.writeGuard()->end();
    }

    // A close question asked during a write goes when the write ends meanwhile: it asked about
    // a write that is no longer there, and the window stays.
    void closeQuestionGoesWithTheWrite()
    {
        TKPutMainWindow window;
        window.show();
        // A write is running, so the close question comes.
        window.writeGuard()->begin();
        QString asked;
        QTimer poll;
        poll.setInterval(5);
        // Runs inside the question's event loop, while click() below is still blocked.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<VeCustomMessageBox*>(QApplication::activeModalWidget());
            // asked keeps the abort to a single one.
            if (!box || !asked.isEmpty())
                return;
            asked = box->titleLabel()->text();
            // An aborted session ends the write while the question is up.
            emit window.controllerLink()->sessionAborted(true); // the write ends
        });
        poll.start();
        // Returns once the question has closed itself.
        child<QPushButton>(window, "toolButton_close")->click();
        // Stopped, so the next close runs without the lambda.
        poll.stop();
        QCOMPARE(asked, QString("updating"));
        // The question closed without an answer.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(window.isVisible());
        QVERIFY(!window.writeGuard()->isWriting());
        // Closed now without a question.
        ModalBoxAnswerer none;
        // With no write running, the close asks nothing.
        child<QPushButton>(window, "toolButton_close")->click();
        QVERIFY2(none.problems().isEmpty(), qPrintable(none.problems()));
        QVERIFY(!window.isVisible());
    }

    // The notice box comes up over the window every time, wherever the window was moved.
    void noticeComesUpOverTheWindow()
    {
        TKPutMainWindow window;
        // Nothing listens on port 9, so the request fails.
        window.downloaderClient()->setBaseUrl(QUrl("http://127.0.0.1:9")); // nobody listens
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        VeCustomMessageBox* notice = nullptr;
        // The window makes its notice box as a top-level widget; the last one found is taken.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<VeCustomMessageBox*>(w))
                notice = box;
        }
        QVERIFY(notice);
        for (const QPoint& at : {QPoint(10, 20), QPoint(200, 60)}) {
            // The window is moved between rounds, so the notice must follow it.
            window.move(at);
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            ModalBoxAnswerer answers;
            // An empty text matches any box: the failure box, whatever its words.
            answers.expect("", QMessageBox::Ok); // the service is not reached
            // Called by name.
            QMetaObject::invokeMethod(&window, "on_btnGetNewVersion_clicked");
            QTRY_VERIFY(answers.allAnswered());
            QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
            QVERIFY(notice->isVisible());
            // The notice is centred on the window, frames included.
            QCOMPARE(notice->frameGeometry().center(), window.frameGeometry().center());
            // Closed, so the next round shows it anew.
            notice->close();
        }
    }

    void writeGuardRestoresWhatItLocked()
    {
        QWidget form;
        auto* on = new QPushButton(&form);
        auto* off = new QPushButton(&form);
        // A control that was off before the write must stay off after it.
        off->setEnabled(false);
        auto* list = new QWidget(&form);
        WriteGuard guard;
        // The list widget stands for a container whose children are disabled with it.
        for (QWidget* control : {static_cast<QWidget*>(on), static_cast<QWidget*>(off), list})
            guard.lockWhileWriting(control);
        // The first start records each control's state before locking it.
        guard.begin();
        // Added during the write: it is disabled through its disabled parent.
        auto* rowAddedWhileWriting = new QPushButton(list);
        guard.begin(); // a second start must not take the locked states for the ones to restore
        QVERIFY(guard.isWriting());
        // Even the button added later is disabled.
        QVERIFY(!on->isEnabled() && !off->isEnabled() && !rowAddedWhileWriting->isEnabled());
        guard.end();
        QVERIFY(!guard.isWriting());
        QVERIFY(on->isEnabled());
        // end() restores what begin() recorded first, not the locked state of the second start.
        QVERIFY(!off->isEnabled());
        // The parent being enabled again enables the child.
        QVERIFY(rowAddedWhileWriting->isEnabled());
    }

    // Closing is asked in every state of a write; Escape and the box's own close button keep
    // the window and the write.
    void closeAskedInEveryWritingState_data()
    {
        QTest::addColumn<QStringList>("simArguments");
        QTest::addColumn<int>("dataSize");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("fromTitleBar"); // otherwise Escape
        QTest::addColumn<bool>("completes");
        // The write has reached the restart when the question comes; Escape keeps it, and it
        // completes.
        QTest::addRow("restarting-escape")
            << QStringList() << 1000 << int(SessionState::Restarting) << false << true;
        // The bootloader never acknowledges the key: the session stays in the key exchange.
        QTest::addRow("key-exchange-title-bar-close")
            << QStringList{"--drop-ack", "1"} << 1000 << int(SessionState::KeyExchange) << true
            << false;
        // A paced 16000-byte write is still transferring when the question comes.
        QTest::addRow("transferring-escape")
            << QStringList{"--pace"} << 16000 << int(SessionState::Transferring) << false << true;
    }

    void closeAskedInEveryWritingState()
    {
        QFETCH(QStringList, simArguments);
        QFETCH(int, dataSize);
        QFETCH(int, state);
        QFETCH(bool, fromTitleBar);
        QFETCH(bool, completes);
        ReadyToWrite ready;
        ready.prepare(simArguments, dataSize);
        // A QVERIFY failing inside the helper returns only from the helper, so the test checks for
        // a failure itself and stops.
        if (QTest::currentTestFailed())
            return;
        TKPutMainWindow& window = *ready.window;
        ready.startWrite();
        if (QTest::currentTestFailed())
            return;
        // The link is in the row's state when the close is pressed.
        QTRY_COMPARE_WITH_TIMEOUT(int(window.controllerLink()->state()), state, 5000);

        auto* close = child<QPushButton>(window, "toolButton_close");
        // The box is closed by its title bar's close button.
        if (fromTitleBar) {
            QVERIFY(closeBoxFromTitleBar([&] { close->click(); }).contains("updating"));
        } else {
            ModalBoxAnswerer answers;
            // NoButton is the row's Escape case.
            answers.expect("updating", QMessageBox::NoButton);
            close->click();
            QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        }
        // Neither way of dismissing closes the window or ends the write.
        QVERIFY(window.isVisible());
        QVERIFY(window.writeGuard()->isWriting());
        // The key-exchange row never completes, so it ends here with the write still running.
        if (!completes)
            return;
        ModalBoxAnswerer answers;
        answers.expect("complete", QMessageBox::Ok);
        // The write goes on to its end despite the question.
        QTRY_VERIFY_WITH_TIMEOUT(answers.allAnswered(), 10000);
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // The flash file holds the whole image data.
        QCOMPARE(readFile(ready.flashPath()).left(dataSize), ready.image.mid(48));
    }

    // Nothing the operator can press changes or stops a running write: the controls are
    // locked, a Get of the history written past the lock is refused, and a download that fails
    // meanwhile leaves the session alone. The controller gets the first image whole.
    void writeLocksTheControls()
    {
        ReadyToWrite ready;
        // A paced 24000-byte write leaves time for the presses below.
        ready.prepare({"--pace"}, 24000);
        if (QTest::currentTestFailed())
            return;
        TKPutMainWindow& window = *ready.window;
        FwServiceProcess& service = *ready.service;
        // A history row whose Get would fetch other.bin.
        window.onSendHis(recentRecords(1, service.baseUrl() + "/files/other.bin"), {});
        auto* get = window.findChild<BtnGet*>();
        QVERIFY(get);
        QSignalSpy complete(&window, &TKPutMainWindow::sigUpdateComplete);
        ready.startWrite();
        if (QTest::currentTestFailed())
            return;
        // Waits until the write is well under way, ten progress steps in.
        QTRY_VERIFY_WITH_TIMEOUT(window.controllerLink()->progressCount() >= 10, 5000);

        // Every control in the list is disabled.
        for (const char* name : kLockedControls)
            QVERIFY2(!child(window, name)->isEnabled(), name);
        // The Get button is locked with its list.
        QVERIFY(!get->isEnabled());
        QSignalSpy getPressed(get, &BtnGet::sigRightClcked);
        QTest::mousePress(get, Qt::LeftButton);
        // A disabled Get emits nothing when pressed.
        QCOMPARE(getPressed.count(), 0);

        // In order: three refusals for the Get, Get new version and Open port calls below, the 404
        // of the failed download, then the completion.
        ModalBoxAnswerer answers;
        answers.expect("write_running", QMessageBox::Ok);
        answers.expect("write_running", QMessageBox::Ok);
        answers.expect("write_running", QMessageBox::Ok);
        answers.expect("HTTP 404", QMessageBox::Ok);
        answers.expect("complete", QMessageBox::Ok);
        // Called directly, as if a press got past the lock.
        tVeHistoryRecent other{24, "", service.baseUrl() + "/files/other.bin", "1.5.0", ""};
        // Refused with the first box; no download starts.
        window.onBtnGetHisclicked(&other);
        window.on_btnGetNewVersion_clicked();
        window.on_btnOpenSerialPort_clicked();
        // The open-port call did not close the port.
        QVERIFY(window.controllerLink()->isPortOpen());
        // Requested straight from the client, so it fails with 404 during the write.
        tVeHistoryRecent missing{24, "", service.baseUrl() + "/files/missing.bin", "9.9.9", ""};
        window.downloaderClient()->onBtnGetHisclicked(&missing);
        // The four boxes before the completion.
        QTRY_COMPARE(answers.answered().size(), 4);
        // The checks above must be made during the write.
        QVERIFY2(window.writeGuard()->isWriting(), "the write ended before the checks were done");

        // The write still completes after the failed download.
        QVERIFY(complete.wait(10000));
        QTRY_VERIFY(answers.allAnswered());
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // The flash holds the first image whole.
        QCOMPARE(readFile(ready.flashPath()).left(24000), ready.image.mid(48));
        QTRY_VERIFY(service.requests().join('\n').contains(R"("fid":"24","version":"1.4.0"})"));
        // The refused Get never reached the service.
        QVERIFY(service.requests().filter("other.bin").isEmpty());
        // Back to the closed port, with the port choice and the history usable again.
        QCOMPARE(child<QPushButton>(window, "btnOpenSerialPort")->text(), "SerialPort_Open");
        // These are usable again; Upgrade stays off with the port closed.
        for (const char* name : {"btnOpenSerialPort", "btnScanSerialPort", "cmbSerialPort",
                                 "cmbDeviceMore", "widget_7"})
            QVERIFY2(child(window, name)->isEnabled(), name);
        QVERIFY(!child(window, "btnUpdate")->isEnabled());
    }

    // The controller's port disappears in the middle of the write.
    void lostPortEndsTheWrite()
    {
        Translations translations; // the box names the port in the operator's words
        QVERIFY(translations.translator.load(translations.files.value("en_US")));
        QCoreApplication::installTranslator(&translations.translator);
        ReadyToWrite ready;
        // The simulator vanishes after 10 of its steps.
        ready.prepare({"--vanish-after", "10"}, 16000);
        if (QTest::currentTestFailed())
            return;
        TKPutMainWindow& window = *ready.window;
        QElapsedTimer clock;
        qint64 simGoneAt = -1, lostAt = -1;
        // Records when the simulator's process ended, for the printed timings.
        connect(&ready.sim->process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                [&] { simGoneAt = clock.elapsed(); });
        // Records when the link noticed the loss.
        connect(window.controllerLink(), &FlightControllerLink::portLost,
                [&] { lostAt = clock.elapsed(); });
        ModalBoxAnswerer answers;
        // The question's whole English text, with both versions.
        answers.expect("Upgrade the controller from 1.0.0 to 1.4.0?", QMessageBox::Yes);
        // The box about the loss ends the sequence.
        answers.expect("was lost", QMessageBox::Ok);
        clock.start();
        child<QPushButton>(window, "btnUpdate")->click();
        QTRY_VERIFY_WITH_TIMEOUT(answers.allAnswered(), 5000);
        // The text of the last box answered, the loss box.
        const QString lost = answers.answered().last().text;
        // The box names the port and says to open it again.
        QVERIFY2(lost.contains(ready.sim->portPath()) && lost.contains("open the port again"),
                 qPrintable(lost));
        // The write ended and the port closed.
        QVERIFY(!window.writeGuard()->isWriting());
        QVERIFY(!window.controllerLink()->isPortOpen());
        QCOMPARE(child<QPushButton>(window, "btnOpenSerialPort")->text(), "Open port");
        for (const char* name : {"btnOpenSerialPort", "btnScanSerialPort", "cmbSerialPort"})
            QVERIFY2(child(window, name)->isEnabled(), name);
        QVERIFY(!child(window, "btnUpdate")->isEnabled());
        // The status line says the port is closed.
        QCOMPARE(child<QLabel>(window, "label_flyTip")->text(), "Port closed");
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // The timings are printed, not checked; -1 means the event never came.
        qInfo("port lost at %lld ms after Upgrade, simulator gone at %lld ms", lostAt, simGoneAt);
    }

    // The version report leaves when the last block is acknowledged, while the completion box
    // is still up.
    void reportGoesOutBeforeTheCompletionBoxCloses()
    {
        ReadyToWrite ready;
        // A short, unpaced 3000-byte write.
        ready.prepare({}, 3000);
        if (QTest::currentTestFailed())
            return;
        ready.startWrite();
        if (QTest::currentTestFailed())
            return;
        // The flags are set from the poll below.
        bool boxDone = false, reportedWhileUp = false;
        QString unexpected;
        QElapsedTimer boxUp;
        QTimer poll;
        poll.setInterval(5);
        // Serves every modal box of the write as it comes up.
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<VeCustomMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // A box other than the completion is rejected and named as a failure.
            if (!box->titleLabel()->text().contains("complete")) {
                unexpected = box->titleLabel()->text();
                box->reject();
                return;
            }
            // Timed from the first sight of the completion box.
            if (!boxUp.isValid())
                boxUp.start();
            // The report's request must reach the service while the box is still up.
            reportedWhileUp =
                ready.service->requests().join('\n').contains(R"("fid":"24","version":"1.4.0"})");
            // The box is held up until the report is seen or 3 s have passed.
            if (!reportedWhileUp && boxUp.elapsed() < 3000)
                return; // the box stays up
            poll.stop();
            boxDone = true;
            // The completion box is answered only after the check.
            box->buttonBox()->button(QDialogButtonBox::Ok)->click();
        });
        poll.start();
        QTRY_VERIFY_WITH_TIMEOUT(boxDone, 10000);
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
        // The report went out while the box was up.
        QVERIFY(reportedWhileUp);
    }

    // After the write the controller is asked what it runs before anything is called done; the
    // trace asked for by the environment records the write without key or image bytes.
    void restartCheckedBeforeDone_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("reported");
        // The new image runs, and the version is reported.
        QTest::addRow("runs-the-image")
            << QStringList{} << "The controller now runs HIL fixed wing 1.4.0." << true;
        // The controller comes back with its old firmware: not reported.
        QTest::addRow("restarts-with-the-old-firmware")
            << QStringList{"--keep-old-firmware"}
            << "restarted with HIL fixed wing 1.0.0, not HIL fixed wing 1.4.0" << false;
        // The controller stays in its bootloader and is never heard again: not reported.
        QTest::addRow("never-comes-back")
            << QStringList{"--stay-in-bootloader"} << "did not answer after its restart" << false;
    }

    void restartCheckedBeforeDone()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, box);
        QFETCH(bool, reported);
        QTemporaryDir traceDir;
        const QString tracePath = traceDir.filePath("trace.txt");
        // The trace variable is set only around the window's construction.
        qputenv(kTraceVariable, tracePath.toLocal8Bit());
        WindowInLanguage started;
        started.start("en_US", true, simArgs, 3000);
        qunsetenv(kTraceVariable);
        // A QVERIFY failing inside start() returns only from start(), so the test checks for a
        // failure itself and stops.
        if (QTest::currentTestFailed())
            return;
        ReadyToWrite& ready = started.ready;
        ready.startWrite();
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer clock;
        clock.start();
        // From the last block until the check ends, the status line says what is awaited, how
        // long at most, and that the controller stays connected.
        auto status = [&] { return child<QLabel>(*ready.window, "label_flyTip")->text(); };
        // The text of the checking status before its first placeholder.
        const QString checking =
            QCoreApplication::translate("TKPutMainWindow", "status_checking").section('%', 0, 0);
        // The status line is checking within 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(checking), 10000);
        // Only a controller that never comes back gives the countdown time to change.
        if (simArgs.contains("--stay-in-bootloader")) {
            const QString first = status();
            // The status changes within 2 s.
            QTRY_VERIFY_WITH_TIMEOUT(status() != first, 2000);
            QVERIFY2(status().startsWith(checking), qPrintable(status()));
            // Reads the first word after the prefix as a number; for example, the prefix followed
            // by "3 …" gives 3.
            auto secondsIn = [&](const QString& text) {
                return text.mid(checking.size()).section(' ', 0, 0).toInt();
            };
            // The seconds count down, starting at no more than 3, a tenth of the program's 30.
            QVERIFY2(secondsIn(status()) < secondsIn(first) && secondsIn(first) <= 3,
                     qPrintable(first + " / " + status()));
        }
        ModalBoxAnswerer answers;
        answers.expect(box, QMessageBox::Ok);
        // The restart check is bounded: 3 s at this time scale, 30 s at the program's.
        QTRY_VERIFY_WITH_TIMEOUT(answers.allAnswered(), 10000);
        // The status line left the checking text.
        QVERIFY(!status().startsWith(checking));
        qInfo("box after %lld ms", clock.elapsed());
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        QCOMPARE(readFile(ready.flashPath()).left(3000), ready.image.mid(48));
        // QTRY waits for the write to end.
        QTRY_VERIFY(!ready.window->writeGuard()->isWriting());
        const QString report = R"("fid":"24","version":"1.4.0"})";
        // A report is waited for when one is expected.
        if (reported)
            QTRY_VERIFY(ready.service->requests().join('\n').contains(report));
        // The report is sent exactly when it was expected.
        QCOMPARE(ready.service->requests().join('\n').contains(report), reported);

        // The trace file from the variable set at construction.
        const QString trace = QString::fromUtf8(readFile(tracePath));
        // An outgoing frame's bytes, a block logged without its image bytes, and the final
        // acknowledgement.
        for (const char* expected : {"-> ab 0e 04 e1", "[block 0: 128 bytes of image left out]",
                                     "every block acknowledged"})
            QVERIFY2(trace.contains(expected), expected);
    }

    // What the operator reads and hears as a write goes: the starting text on the bar, then the
    // success sound on completion, or the failure sound before the question when the controller
    // keeps refusing the data.
    void writeHeardAndRead_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("sound"); // the sound chosen when the box comes up
        // A completed write plays the success sound.
        QTest::addRow("completed")
            << QStringList{} << "complete" << int(QMessageBox::Ok) << "succ.wav";
        // The simulator refuses the data; the box is answered No.
        QTest::addRow("refused") << QStringList{"--nak-data", "1"} << "trans_fail"
                                 << int(QMessageBox::No) << "fail.wav";
    }

    void writeHeardAndRead()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, box);
        QFETCH(int, button);
        QFETCH(QString, sound);
        ReadyToWrite ready;
        ready.prepare(simArgs, 3000);
        if (QTest::currentTestFailed())
            return;
        // The window's media player.
        auto* player = ready.window->findChild<QMediaPlayer*>();
        QVERIFY(player);
        ready.startWrite();
        if (QTest::currentTestFailed())
            return;
        // The bar shows its starting text key.
        QCOMPARE(ready.window->progress()->drawnText(), "labInitProcess");
        // No media is set when the write starts.
        QVERIFY(player->media().isNull()); // nothing is heard when the write starts

        QString seen, heard;
        QTimer poll;
        poll.setInterval(5);
        // Catches the first modal box after the write starts.
        connect(&poll, &QTimer::timeout, [&] {
            auto* up = qobject_cast<VeCustomMessageBox*>(QApplication::activeModalWidget());
            if (!up)
                return;
            poll.stop();
            seen = up->titleLabel()->text();
            // The sound set at the moment the box is up.
            heard = player->media().request().url().fileName();
            // The row's button of the box.
            up->buttonBox()->button(QDialogButtonBox::StandardButton(button))->click();
        });
        poll.start();
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
        // The box's text holds the row's key.
        QVERIFY2(seen.contains(box), qPrintable(seen));
        QCOMPARE(heard, sound);
        // The write ends either way.
        QTRY_VERIFY(!ready.window->writeGuard()->isWriting());
    }

    // A controller left in its bootloader answers no query: the operator chooses the board by
    // hand and writes it; the check after the restart names it, and the report carries that name.
    void recoveryFromTheBootloader()
    {
        Translations translations;
        QVERIFY(translations.translator.load(translations.files.value("en_US")));
        QCoreApplication::installTranslator(&translations.translator);
        QTemporaryDir dir;
        const QByteArray image = imageFile(3000, 24, 1, 4, 0);
        FirmwareCatalog catalog(dir.filePath("catalog"));
        catalog.addFirmware(24, 1, "fw.bin", image, "x", "y");
        FwServiceProcess service(catalog.write());
        // The simulator starts in its bootloader and answers no query.
        FcSimProcess sim({"--in-bootloader", "--device-id", "00112233445566778899aabbccddeeff",
                          "--flash-out", dir.filePath("flash.bin")});
        // Set only around the window's construction.
        qputenv(kExtraPortsVariable, sim.portPath().toLocal8Bit());
        TKPutMainWindow window;
        qunsetenv(kExtraPortsVariable);
        window.setTranslator(&translations.translator);
        window.setTranslationFiles(&translations.files);
        window.setLanguage("en_US");
        // At a tenth of the timing, the query gives up within the 3 s waited below.
        window.controllerLink()->setTiming(LinkTiming().scaled(0.1));
        window.downloaderClient()->setBaseUrl(QUrl(service.baseUrl()));
        window.show();
        openLastPort(window);
#ifndef TK_NO_MANUAL_DEVICE_CHOICE
        // With manual choice, the firmware button becomes usable once the query gives up.
        QTRY_VERIFY_WITH_TIMEOUT(child(window, "btnGetNewVersion")->isEnabled(), 3000);
        // Said on screen: nothing answers, and what to do if it waits in its bootloader.
        QCOMPARE(child<QLabel>(window, "label_flyTip")->text(),
                 QCoreApplication::translate("TKPutMainWindow", "status_no_answer"));
        // Calls the slot by name, as the combo box's activated signal would.
        QMetaObject::invokeMethod(&window, "on_cmbDeviceMore_activated",
                                  Q_ARG(QString, tr("FCVerionType_HIL")));
        child<QComboBox>(window, "cmbGetMore")
            ->setCurrentText(QCoreApplication::translate("TKPutMainWindow", "GNCType_HIL_FW"));
        child<QPushButton>(window, "btnGetNewVersion")->click();
        QTRY_VERIFY(child(window, "btnUpdate")->isEnabled());
        ModalBoxAnswerer answers;
        // An empty text matches any box: the upgrade question.
        answers.expect("", QMessageBox::Yes); // the upgrade question
        // The check after the restart names the board chosen by hand.
        answers.expect("The controller now runs HIL fixed wing 1.4.0.", QMessageBox::Ok);
        child<QPushButton>(window, "btnUpdate")->click();
        // 15 s for the question, the write, the restart and the check.
        QTRY_VERIFY_WITH_TIMEOUT(answers.allAnswered(), 15000);
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // The question names what is written, not a version nobody told.
        QVERIFY2(!answers.answered().value(0).text.contains("0.0.0"),
                 qPrintable(answers.answered().value(0).text));
        // The flash holds the whole image data.
        QCOMPARE(readFile(dir.filePath("flash.bin")).left(3000), image.mid(48));
        // The report names the device, the type and the version.
        QTRY_VERIFY2(
            service.requests().join('\n').contains(
                R"({"deviceID":"00112233445566778899aabbccddeeff","fid":"24","version":"1.4.0"})"),
            qPrintable(service.requests().join('\n')));
#else
        // This build cannot choose the board: it says once that the command line can.
        auto noticeShown = [] {
            // Looks through every top-level box for the visible notice.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<VeCustomMessageBox*>(w);
                if (box && box->isVisible() &&
                    box->titleLabel()->text().contains("flash --recover"))
                    return true;
            }
            return false;
        };
        // The notice comes within 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(), 5000);
        // Without manual choice, nothing can be fetched.
        QVERIFY(!child(window, "btnGetNewVersion")->isEnabled());
        QCOMPARE(child<QLabel>(window, "label_flyTip")->text(),
                 QCoreApplication::translate("TKPutMainWindow", "status_no_answer_cli"));
#endif
        // The application is left with no translator.
        QCoreApplication::removeTranslator(&translations.translator);
    }

    // A firmware file from this computer, opened or dropped on the window, passes the checks a
    // download passes; a refused file leaves the firmware shown alone.
    void localImageChecked_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("box"); // the refusal, when refused
        // A fitting file is taken with no box.
        QTest::addRow("fitting-file") << "fits" << false << "";
        QTest::addRow("fitting-file-dropped") << "fits" << true << "";
        QTest::addRow("another-board") << "other-board" << false << "";
        // A folder is refused as unusable.
        QTest::addRow("a-folder") << "folder" << false << "cannot be used as firmware";
        // Bytes after the data the header announces make the file unusable.
        QTest::addRow("more-than-announced") << "trailing" << false << "cannot be used as firmware";
        // Thirty bytes are less than a header; dropped, the file is refused with any box.
        QTest::addRow("cut-short") << "short" << true << "";
        // A header with no data behind it announces no firmware.
        QTest::addRow("no-data") << "empty" << false << "announces no firmware at all";
    }

    void localImageChecked()
    {
        QFETCH(QString, kind);
        QFETCH(bool, drop);
        QFETCH(QString, box);
        WindowInLanguage started;
        // The window has a board and the downloaded firmware 1.4.0.
        started.start("en_US", true);
        if (QTest::currentTestFailed())
            return;
        TKPutMainWindow& window = *started.window;
        QTemporaryDir dir;
        QString path = dir.filePath("local.bin");
        // A fitting file of type 24, version 2.0.0.
        QByteArray bytes = imageFile(2000, 24, 2, 0, 0);
        // Each kind changes the fitting file in one way.
        if (kind == "other-board")
            bytes = imageFile(2000, 10, 2, 0, 0);
        else if (kind == "trailing")
            bytes += "extra";
        else if (kind == "short")
            bytes = bytes.left(30);
        else if (kind == "empty")
            bytes = imageFile(0, 24, 2, 0, 0); // a bare header
        // A folder is opened by its path; no file is written.
        if (kind == "folder")
            path = dir.path();
        else
            writeFile(path, bytes);

        ModalBoxAnswerer answers;
        // Only the fitting file raises no box.
        const bool fits = kind == "fits";
        if (!fits)
            answers.expect(box, QMessageBox::Ok);
        // A drop goes the way a dragged file would.
        if (drop) {
            auto* data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(path)});
            // The drag enter must be accepted for the drop to follow.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton,
                                  Qt::NoModifier);
            // Sent to the window itself, which takes the drop.
            QApplication::sendEvent(&window, &enter);
            // The window accepts a drag of local files.
            QVERIFY(enter.isAccepted());
            QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton,
                               Qt::NoModifier);
            QApplication::sendEvent(&window, &dropped);
            // Both events are finished, so the test deletes the data it made.
            delete data;
        } else {
            // Opens the file the way the open-file button would.
            window.localImageOpener()->openFile(path);
        }
        QTRY_VERIFY(answers.allAnswered());
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        const QString info = child<QLabel>(window, "label_info")->text();
        // Only a taken file shows its version 2.0.0.
        QCOMPARE(info.contains("V2.0.0"), fits);
        // A refused file leaves the downloaded firmware (1.4.0) in place.
        QCOMPARE(window.upgradeFlow()->image().versionWord.major, quint8(fits ? 2 : 1));
        // A refused file leaves the 1.4.0 shown.
        QCOMPARE(info.contains("V1.4.0"), !fits);
        // The button's text stays as it was.
        QCOMPARE(child<QPushButton>(window, "btnOpenFile")->text(), "Open file");
        // A taken file is described with its path.
        if (fits)
            QVERIFY(child<QTextEdit>(window, "textBrowser_info_desc")
                        ->toPlainText()
                        .contains("Firmware file from this computer: " + path));
        // Upgrade stays enabled in every case.
        QCOMPARE(child(window, "btnUpdate")->isEnabled(), true);
    }

    // A refused file is named, and why it is refused is said in the window's language.
    void fileRefusalsInTheWindowsLanguage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // key in the FirmwareFile context
        QTest::addRow("missing") << "missing" << "there is no such file";
        QTest::addRow("a-folder") << "folder" << "it is not a regular file";
    }

    void fileRefusalsInTheWindowsLanguage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        WindowInLanguage started;
        started.start("zh_CN", true);
        if (QTest::currentTestFailed())
            return;
        QTemporaryDir dir;
        // A folder, or a path that does not exist.
        const QString path = kind == "folder" ? dir.path() : dir.filePath("gone.bin");
        // The Chinese translation of the reason, from the FirmwareFile context.
        const QString said = translationsOf("zh_CN").value("FirmwareFile/" + reason);
        QVERIFY(!said.isEmpty());
        ModalBoxAnswerer answers;
        answers.expect(said, QMessageBox::Ok);
        // Opened the way the open-file button would.
        started.window->localImageOpener()->openFile(path);
        QTRY_VERIFY(answers.allAnswered());
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // The box also names the path.
        QVERIFY(answers.answered().value(0).text.contains(path));
    }

    // With keys configured (UPGRADER_FIRMWARE_KEYS) the details show who signed the firmware
    // and the signed download is written; a file whose signature does not vouch for it is
    // refused with its cause in the box and never reaches the controller.
    void onlySignedFirmwareIsWritten_data()
    {
        QTest::addColumn<QString>("kind"); // the opened file's signature
        QTest::addColumn<QString>("box");  // the refusal's cause
        QTest::addRow("file-signed-by-another-key")
            << "other-key"
            << "The firmware is signed by key {stranger}, which is not a trusted key.";
        QTest::addRow("file-without-signature")
            << "missing"
            << "The firmware is not signed: there is no signature at {file}.sig.";
    }

    void onlySignedFirmwareIsWritten()
    {
        QFETCH(QString, kind);
        QFETCH(QString, box);
        // The keys are made with the minisign tool, so without it the test is skipped.
        if (!MinisignKey::available())
            QSKIP("the minisign tool is not installed");
        QTemporaryDir dir;
        // Two key pairs: one that is trusted, and one that is not.
        const MinisignKey vendor(dir.path(), "vendor");
        const MinisignKey stranger(dir.path(), "stranger");
        QVERIFY(vendor.isValid() && stranger.isValid());
        WindowInLanguage started;
        // The service's firmware (the one prepare() fetches) with its signature beside it.
        QVERIFY(QDir().mkpath(started.ready.dir.filePath("catalog/files")));
        // The same image prepare() makes with its default 4000 bytes, so that the signature
        // matches the served file.
        const QByteArray served = imageFile(4000, 24, 1, 4, 0);
        // The signature sits beside fw.bin in the catalog's files folder.
        writeFile(started.ready.dir.filePath("catalog/files/fw.bin.sig"),
                  vendor.signature(served, "HIL fixed wing 1.4.0, release"));
        // Only the vendor's public key is trusted; the variable is set only around start().
        qputenv("UPGRADER_FIRMWARE_KEYS", vendor.publicKeyFile().toLocal8Bit());
        started.start("en_US", true);
        qunsetenv("UPGRADER_FIRMWARE_KEYS");
        if (QTest::currentTestFailed())
            return;
        ReadyToWrite& ready = started.ready;
        TKPutMainWindow& window = *ready.window;
        // The signer's key and its comment are shown in the details.
        const QString details = child<QTextEdit>(window, "textBrowser_info_desc")->toPlainText();
        QVERIFY2(
            details.contains("Signed by key " + vendor.id() + ": HIL fixed wing 1.4.0, release"),
            qPrintable(details));

        // A local file of version 2.0.0.
        const QString path = dir.filePath("local.bin");
        const QByteArray local = imageFile(2000, 24, 2, 0, 0);
        writeFile(path, local);
        // The missing row writes no signature file.
        if (kind == "other-key")
            writeFile(path + ".sig", stranger.signature(local, "HIL fixed wing 2.0.0"));
        {
            ModalBoxAnswerer answers;
            // The placeholders of the expected text are filled with the stranger's key and the
            // file path.
            answers.expect(
                QString(box).replace("{stranger}", stranger.id()).replace("{file}", path),
                QMessageBox::Ok);
            // The refusal's time is printed.
            QElapsedTimer clock;
            clock.start();
            window.localImageOpener()->openFile(path);
            QTRY_VERIFY(answers.allAnswered());
            qInfo("refused in %lld ms", clock.elapsed());
            QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
            QVERIFY(answers.answered().value(0).text.contains(
                "Only firmware signed by a trusted key is written on this computer; nothing was "
                "sent to the controller."));
        }
        // Nothing was flashed, and the simulator was never restarted.
        QVERIFY(!QFile::exists(ready.flashPath()));
        QVERIFY(!ready.sim->log().contains("restarting into the bootloader"));

        // The signed download is still the firmware to write, and it is what gets written.
        QCOMPARE(window.upgradeFlow()->image().versionWord.major, quint8(1));
        // The write starts with the signed download.
        ready.startWrite();
        if (QTest::currentTestFailed())
            return;
        ModalBoxAnswerer answers;
        answers.expect("The controller now runs HIL fixed wing 1.4.0.", QMessageBox::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(answers.allAnswered(), 15000);
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // The flash holds the served firmware's data.
        QCOMPARE(readFile(ready.flashPath()).left(4000), served.mid(48));
    }

    // Written from a local file, the new version is reported only when the operator says so;
    // while it is written, no other file takes its place.
    void localImageWritten_data()
    {
        QTest::addColumn<bool>("reportIt");
        QTest::addRow("not-reported") << false;
        QTest::addRow("reported-when-asked") << true;
    }

    void localImageWritten()
    {
        QFETCH(bool, reportIt);
        // The answer to the report question.
        const QMessageBox::StandardButton report = reportIt ? QMessageBox::Yes : QMessageBox::No;
        WindowInLanguage started;
        // Paced, so a second file can be tried during the write.
        started.start("en_US", true, {"--pace"});
        if (QTest::currentTestFailed())
            return;
        ReadyToWrite& ready = started.ready;
        TKPutMainWindow& window = *ready.window;
        QTemporaryDir dir;
        const QByteArray local = imageFile(12000, 24, 2, 0, 0);
        writeFile(dir.filePath("local.bin"), local);
        writeFile(dir.filePath("other.bin"), imageFile(2000, 24, 3, 0, 0));
        // The local 2.0.0 replaces the downloaded firmware before the write.
        window.localImageOpener()->openFile(dir.filePath("local.bin"));
        ready.startWrite();
        if (QTest::currentTestFailed())
            return;

        ModalBoxAnswerer answers;
        // Opening another file during the write gets this box.
        answers.expect("Firmware is being written", QMessageBox::Ok);
        // After a write from a local file, the operator is asked whether to report it.
        answers.expect("Report it now?", report);
        // Waits until the write is under way.
        QTRY_VERIFY_WITH_TIMEOUT(window.controllerLink()->progressCount() >= 5, 5000);
        // A 3.0.0 file opened during the write.
        window.localImageOpener()->openFile(dir.filePath("other.bin"));
        // The link keeps the 2.0.0 image.
        QCOMPARE(window.controllerLink()->image().versionWord.major, quint8(2));
        QTRY_VERIFY_WITH_TIMEOUT(answers.allAnswered(), 15000);
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        QCOMPARE(readFile(ready.flashPath()).left(12000), local.mid(48));
        const QString reportRequest = R"("fid":"24","version":"2.0.0"})";
        if (report == QMessageBox::Yes)
            QTRY_VERIFY(ready.service->requests().join('\n').contains(reportRequest));
        // Gives a report time to leave, if one were sent.
        QTest::qWait(200); // a report would have left at once
        // The report is sent exactly when the answer was Yes.
        QCOMPARE(ready.service->requests().join('\n').contains(reportRequest),
                 report == QMessageBox::Yes);
    }

    // A file is checked against the board: without an open port there is nothing to check it
    // against.
    void localImageNeedsABoard()
    {
        Translations translations;
        QVERIFY(translations.translator.load(translations.files.value("en_US")));
        QCoreApplication::installTranslator(&translations.translator);
        // A window with no port open.
        TKPutMainWindow window;
        window.setTranslator(&translations.translator);
        window.setLanguage("en_US");
        QTemporaryDir dir;
        writeFile(dir.filePath("local.bin"), imageFile(2000, 24, 2, 0, 0));
        ModalBoxAnswerer answers;
        // The file is refused because no port is open.
        answers.expect("Open the controller's port first", QMessageBox::Ok);
        window.localImageOpener()->openFile(dir.filePath("local.bin"));
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // Upgrade stays off.
        QVERIFY(!child(window, "btnUpdate")->isEnabled());
        QCoreApplication::removeTranslator(&translations.translator);
    }

    // The port list follows simulated controllers' links as they are plugged in and pulled; a
    // port chosen stays chosen, a lone newcomer is chosen when none was, and an open port's list
    // stays as it is until the port is closed.
    void portListFollowsThePorts()
    {
        QTemporaryDir dir;
        // A glob pattern: every link matching fc* in the folder is taken as a port.
        qputenv(kExtraPortsVariable, (dir.path() + "/fc*").toLocal8Bit());
        TKPutMainWindow window;
        qunsetenv(kExtraPortsVariable);
        // Polls every 20 ms, so plugging in and pulling show quickly.
        window.portWatcher()->setInterval(20);
        auto* list = child<QComboBox>(window, "cmbSerialPort");
        // Ports are compared by their full path, which is held in the tooltip role.
        auto shown = [list] {
            QStringList paths;
            for (int i = 0; i < list->count(); ++i)
                paths << list->itemData(i, Qt::ToolTipRole).toString();
            return paths;
        };
        // The full path of the current entry.
        auto current = [list] { return list->currentData(Qt::ToolTipRole).toString(); };
        // The system's own ports, before any simulator.
        const QStringList system = shown();
        const QString fc1 = dir.filePath("fc1"), fc2 = dir.filePath("fc2"),
                      fc3 = dir.filePath("fc3");

        // A simulator that makes its port at fc1.
        auto first = std::make_unique<FcSimProcess>(QStringList{"--link", fc1});
        QTRY_COMPARE(shown(), system + QStringList{fc1});
        // A lone newcomer is chosen when no port was chosen.
        QCOMPARE(current(), fc1); // the only one plugged in
        auto second = std::make_unique<FcSimProcess>(QStringList{"--link", fc2});
        QTRY_COMPARE(shown(), system + (QStringList() << fc1 << fc2));
        // A port already chosen stays chosen when another appears.
        QCOMPARE(current(), fc1); // kept

        // The operator picks the second; the first goes away; the pick stays.
        QTest::keyClick(list, Qt::Key_Down);
        // Key Down chose the second port.
        QCOMPARE(current(), fc2);
        // Ending the simulator removes its link.
        first.reset();
        // The chosen port stays chosen when another goes.
        QTRY_COMPARE(shown(), system + QStringList{fc2});
        QCOMPARE(current(), fc2);

        // While the port is open nothing changes; closed, the list catches up.
        child<QPushButton>(window, "btnOpenSerialPort")->click();
        // Clicking Open opened the port.
        QVERIFY(window.controllerLink()->isPortOpen());
        // A third port plugged in while the port is open.
        auto third = std::make_unique<FcSimProcess>(QStringList{"--link", fc3});
        // The watcher sees the new port.
        QTRY_COMPARE(window.portWatcher()->ports(), system + (QStringList() << fc2 << fc3));
        // The list stays as it was while the port is open.
        QCOMPARE(shown(), system + QStringList{fc2});
        child<QPushButton>(window, "btnOpenSerialPort")->click();
        QVERIFY(!window.controllerLink()->isPortOpen());
        // Closed, the list catches up at once.
        QCOMPARE(shown(), system + (QStringList() << fc2 << fc3));
        QCOMPARE(current(), fc2);

        // The chosen port is pulled, then one is plugged in: that one is chosen.
        second.reset();
        // The chosen port is gone.
        QTRY_COMPARE(shown(), system + QStringList{fc3});
        third.reset();
        QTRY_COMPARE(shown(), system);
        // Plugged in after the list became empty, the newcomer is chosen.
        first = std::make_unique<FcSimProcess>(QStringList{"--link", fc1});
        QTRY_COMPARE(shown(), system + QStringList{fc1});
        QCOMPARE(current(), fc1);
    }

    // The upgrade question says what is at stake beyond the versions, and such a question does
    // not go on with a stray Enter; what it said is what happens.
    void upgradeQuestionSaysWhatIsAtStake_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("after"); // the box after the write; empty: nothing written
        // A controller of type 23 is offered type-24 firmware, so the question warns of the change
        // of type.
        QTest::addRow("change-of-type-declined")
            << QStringList{"--type", "23"}
            << "This changes the controller from HIL multirotor to HIL fixed wing" << false << "";
        QTest::addRow("change-of-type-accepted")
            << QStringList{"--type", "23"}
            << "This changes the controller from HIL multirotor to HIL fixed wing" << true
            << "The controller now runs HIL fixed wing 1.4.0.";
        // Without a device identifier, the upgrade cannot be reported.
        QTest::addRow("no-identifier")
            << QStringList{"--no-device-id"} << "this upgrade cannot be reported" << true
            << "It was not reported to the firmware service";
        // The controller runs 9.0.0, newer than 1.4.0, so the question warns of a downgrade.
        QTest::addRow("downgrade-declined")
            << QStringList{"--type", "24", "--fw-version", "9.0.0"}
            << "older than the controller's. Downgrade anyway?" << false << "";
    }

    void upgradeQuestionSaysWhatIsAtStake()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, said);
        QFETCH(bool, yes);
        QFETCH(QString, after);
        WindowInLanguage started;
        // 3000 bytes, with the row's simulator arguments.
        started.start("en_US", true, simArgs, 3000);
        if (QTest::currentTestFailed())
            return;
        ReadyToWrite& ready = started.ready;
        {
            ModalBoxAnswerer confirm;
            // The row's part of the question text, and its answer.
            confirm.expect(said, yes ? QMessageBox::Yes : QMessageBox::No);
            child<QPushButton>(*ready.window, "btnUpdate")->click();
            QVERIFY2(confirm.problems().isEmpty(), qPrintable(confirm.problems()));
            // No is the default button, so a stray Enter declines.
            QCOMPARE(confirm.answered().value(0).defaultButton, QMessageBox::No);
        }
        // A declined question writes nothing.
        if (!yes) {
            QVERIFY(!ready.window->writeGuard()->isWriting());
            // Gives a write time to show, if one had started.
            QTest::qWait(300);
            QVERIFY(!QFile::exists(ready.flashPath()));
            return;
        }
        ModalBoxAnswerer done;
        done.expect(after, QMessageBox::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(done.allAnswered(), 15000);
        QVERIFY2(done.problems().isEmpty(), qPrintable(done.problems()));
        // The flash holds the whole image data.
        QCOMPARE(readFile(ready.flashPath()).left(3000), ready.image.mid(48));
        QTest::qWait(200); // a report would have left at once
        // One report, or none without an identifier.
        QCOMPARE(ready.service->requests().filter("editVersion").size(),
                 simArgs.contains("--no-device-id") ? 0 : 1);
    }

    // A version report the service does not take is said as that, after the completion: the
    // controller is upgraded, only the service's record is missing. Never "download failed".
    void failedReportIsSaidAfterTheCompletion_data()
    {
        QTest::addColumn<QStringList>("serviceArgs");
        QTest::addColumn<QString>("why");
        // The service answers the report with a status member of 500.
        QTest::addRow("status-member-500") << QStringList{"--report-status", "500"} << "status 500";
        // The service answers the report with a 302 redirect.
        QTest::addRow("redirect-302") << QStringList{"--report-redirect", "302"}
                                      << "the service redirected the report (HTTP 302)";
    }

    void failedReportIsSaidAfterTheCompletion()
    {
        QFETCH(QStringList, serviceArgs);
        QFETCH(QString, why);
        WindowInLanguage started;
        // The service arguments go to the fw-service process.
        started.start("en_US", true, {}, 3000, serviceArgs);
        if (QTest::currentTestFailed())
            return;
        ReadyToWrite& ready = started.ready;
        ready.startWrite();
        if (QTest::currentTestFailed())
            return;
        ModalBoxAnswerer answers;
        answers.expect("The controller now runs HIL fixed wing 1.4.0.", QMessageBox::Ok);
        // The warning comes after the completion.
        answers.expect("did not record the upgrade", QMessageBox::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(answers.allAnswered(), 15000);
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
        // The text of the second box answered, the warning.
        const QString warning = answers.answered().value(1).text;
        // The warning gives the reason and never mentions a download.
        QVERIFY2(warning.contains(why) && !warning.contains("download"), qPrintable(warning));
        // The report was sent exactly once.
        QCOMPARE(ready.service->requests().filter("/app/api/user/machineInfo/editVersion").size(),
                 1);
        // The redirect's target was not followed.
        QVERIFY(ready.service->requests().filter("GET /moved/").isEmpty());
    }
};

// QTEST_MAIN makes a QApplication, which the window tests need.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
