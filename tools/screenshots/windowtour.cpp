/*
 * Captures the main window and its message boxes in each state for the documentation, driving a
 * simulated controller and a local firmware service as helper processes. WindowTour::run steps
 * through the states in a fixed order, and each wait spins a local event loop through waitUntil.
 * While the tour waits, BoxCatcher's 20 ms timer keeps polling for modal boxes, then saves and
 * answers them in the order given to expect(). A box's expectation must be registered before the
 * action that opens it. `step` names the current stage for every failure message, and the saved
 * names gather in windowShots and in the catcher's list.
 */
#include "windowtour.h"

#include "helperprocess.h"
#include "tkprogressbar.h"
#include "tkputmainwindow.h"
#include "vecustommessagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QWindow>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <signal.h>

namespace {

// The demo's controller: the catalogue made by demo-kit holds its history.
constexpr char kDeviceId[] = "00112233445566778899aabbccddeeff";
// Passed to fc-sim as its type and used to pick the matching entry in the firmware type list.
constexpr quint8 kDeviceType = 23;
// Far enough into the write for the time left to be measured, early enough to stop it.
constexpr int kWritingPercent = 40;

// Spins a local event loop until done() holds or `ms` runs out. It checks on a 50 ms poll and also
// whenever `sender` emits `signal`, so a state announced by a signal is seen at once. Timers
// elsewhere, such as BoxCatcher's, keep running while it waits.
template <typename Object, typename Signal>
bool waitUntil(const std::function<bool()>& done, int ms, const Object* sender, Signal signal)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(50);
    auto check = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    const QMetaObject::Connection announced = QObject::connect(sender, signal, &loop, check);
    deadline.start(ms);
    poll.start();
    loop.exec();
    QObject::disconnect(announced);
    // The result comes from the state itself, not from which timer ended the loop, so success at
    // the deadline still counts.
    return done();
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    // A timer that is never started is a sender that never emits, so only the poll and the
    // deadline end this wait.
    QTimer never;
    return waitUntil(done, ms, &never, &QTimer::timeout);
}

// The rows a history list holds (a row is a layout or a widget; the list ends with a spacer), or
// -1 when the window has no list of that name.
int rowCount(TKPutMainWindow& window, const char* list)
{
    // Finds the layout by object name. A missing list gives -1, which callers comparing with 0
    // treat as filled.
    auto* layout = window.findChild<QLayout*>(QLatin1String(list));
    if (!layout)
        return -1;
    int rows = 0;
    for (int i = 0; i < layout->count(); ++i)
        rows += layout->itemAt(i)->spacerItem() ? 0 : 1;
    return rows;
}

template <typename T = QWidget> T* child(TKPutMainWindow& window, const char* name)
{
    return window.findChild<T*>(QLatin1String(name));
}

// A translucent box drawn where it would stand: over the dimmed window, or over a plain backdrop.
QImage onBackdrop(const QPixmap& box, QWidget* window)
{
    // With no window, the box is drawn on the plain gradient. For a 300x150 box the image is
    // 332x182, with the box at (16,16). Over an 800x600 window the image stays 800x600 and the box
    // is centered at (250,225).
    const QPixmap behind = window ? window->grab() : QPixmap();
    const QSize size = behind.isNull() ? box.size() + QSize(32, 32)
                                       : behind.size().expandedTo(box.size() + QSize(32, 32));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor(44, 86, 140));
    gradient.setColorAt(1, QColor(120, 150, 180));
    painter.fillRect(image.rect(), gradient);
    if (!behind.isNull()) {
        painter.drawPixmap(0, 0, behind);
        // Black at alpha 90 dims the window shot so the box stands out.
        painter.fillRect(image.rect(), QColor(0, 0, 0, 90));
    }
    painter.drawPixmap((size.width() - box.width()) / 2, (size.height() - box.height()) / 2, box);
    painter.end();
    return image;
}

} // namespace

BoxCatcher::BoxCatcher(const QDir& out) : out(out)
{
    // The timer keeps running from construction on, including inside every nested waitUntil loop
    // and inside the event loop of a box opened with a blocking call.
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, &BoxCatcher::poll);
    timer.start();
}

void BoxCatcher::expect(const QString& name, QMessageBox::StandardButton button)
{
    pending.append({name, button});
}

QStringList BoxCatcher::takeFailures()
{
    QStringList all = failures;
    failures.clear();
    return all;
}

void BoxCatcher::poll()
{
    auto* box = qobject_cast<VeCustomMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
        // Any other modal widget is closed and recorded so it cannot stall the tour.
        if (QWidget* other = QApplication::activeModalWidget()) {
            failures << QStringLiteral("unexpected modal %1").arg(other->metaObject()->className());
            other->close();
        }
        return;
    }
    // A box fits itself to its text once shown: grab it a few ticks later.
    if (box != current) {
        current = box;
        pollsSeen = 0;
    }
    // The box is grabbed on the third poll that sees it, about 40 ms after it first appeared. A
    // different box in between restarts the count.
    if (++pollsSeen < 3)
        return;
    // Clearing `current` means the next box starts a fresh count, even one created at the same
    // address.
    current = nullptr;
    const QString text = box->titleLabel()->text();
    // A box with no expectation is refused with reject so the flow moves on, and it is reported as
    // a failure.
    if (pending.isEmpty()) {
        failures << QStringLiteral("unexpected box \"%1\": %2").arg(box->windowTitle(), text);
        box->reject();
        return;
    }
    // Expectations are answered strictly in the order expect() received them.
    const Expected next = pending.takeFirst();
    std::fprintf(stderr, "screenshots: box \"%s\"\n", qPrintable(text));
    // An empty name answers the box without saving a picture.
    if (!next.name.isEmpty()) {
        const QString path = out.filePath(next.name + QStringLiteral(".png"));
        if (onBackdrop(box->grab(), backdrop).save(path))
            saved << next.name;
        else
            failures << QStringLiteral("cannot write %1").arg(path);
    }
    // The cast relies on the two Qt enums using the same value for each button. Clicking answers
    // the box as the operator would.
    QAbstractButton* button =
        box->buttonBox()->button(QDialogButtonBox::StandardButton(int(next.button)));
    if (!button) {
        failures << QStringLiteral("box \"%1\" has no button %2").arg(text).arg(int(next.button));
        box->reject();
        return;
    }
    button->click();
}

WindowTour::WindowTour(const QDir& out) : out(out), boxes(std::make_unique<BoxCatcher>(out))
{
    // A run ended by a signal leaves its folder behind: the next run clears it.
    const QString prefix = QStringLiteral("upgrader-screenshots-");
    // Folder names end in the pid of the run that made them. kill with signal 0 failing with ESRCH
    // means no such process exists, so only those folders are removed. A live run's folder stays,
    // and so does one whose check fails with any other error.
    for (const QString& name : QDir::temp().entryList({prefix + QLatin1Char('*')}, QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.mid(prefix.size()).toLongLong(&number);
        if (number && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            QDir(QDir::temp().filePath(name)).removeRecursively();
    }
    // Named after this process's pid so a later run can tell whether it is still alive.
    work.setPath(
        QDir::temp().filePath(prefix + QString::number(QCoreApplication::applicationPid())));
    QDir().mkpath(work.path());
    QFile boxLanguage(QCoreApplication::applicationDirPath() +
                      QStringLiteral("/sysconfig-language.xml"));
    // The existing contents are kept so the destructor can restore them after setBoxLanguage
    // overwrites the file.
    boxLanguageFileExisted = boxLanguage.open(QIODevice::ReadOnly);
    if (boxLanguageFileExisted)
        boxLanguageFileBefore = boxLanguage.readAll();
}

WindowTour::~WindowTour()
{
    // Resetting each helper object ends its process.
    window.reset();
    sim.reset();
    service.reset();
    failingService.reset();
    QCoreApplication::removeTranslator(&translator);
    // The boxes' language file belongs to the run directory: leave it as it was found.
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/sysconfig-language.xml");
    // If the file was there before, its old bytes are written back. If not, the file this run
    // created is deleted.
    if (boxLanguageFileExisted) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(boxLanguageFileBefore);
    } else {
        QFile::remove(path);
    }
    // Removes the catalogue and the link path along with the folder.
    work.removeRecursively();
}

QStringList WindowTour::saved() const
{
    // Window shots come first, then box shots, not in capture order.
    return windowShots + boxes->saved;
}

// Always returns false so callers can write `return fail(...)`.
bool WindowTour::fail(const QString& why)
{
    std::fprintf(stderr, "screenshots: %s: %s\n", qPrintable(step), qPrintable(why));
    return false;
}

void WindowTour::setBoxLanguage(const QString& language)
{
    // Each box reads its language from this file when it is made.
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/sysconfig-language.xml"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QStringLiteral("<config><ctrl language=\"%1\" isset=\"1\"/></config>\n")
                       .arg(language)
                       .toUtf8());
}

bool WindowTour::startServices()
{
    // The services are started once and kept for both language runs.
    if (service)
        return true;
    step = QStringLiteral("starting the firmware service");
    const QString catalog = work.filePath(QStringLiteral("catalog"));
    QProcess kit;
    kit.start(QStringLiteral(UPGRADER_HELPERS_DIR "/demo-kit"),
              {QStringLiteral("catalog"), catalog, QLatin1String(kDeviceId)});
    // A catalogue that takes over 30 s or exits nonzero is a failure.
    if (!kit.waitForFinished(30000) || kit.exitCode() != 0)
        return fail(QStringLiteral("demo-kit could not write the catalogue"));
    service = std::make_unique<HelperProcess>(QStringLiteral("fw-service"),
                                              QStringList{QStringLiteral("--catalog"), catalog});
    // firstLine is empty after 10 s of silence, which the http check below catches.
    serviceUrl = service->firstLine();
    // The same catalogue with every file missing: a download that fails.
    failingService = std::make_unique<HelperProcess>(
        QStringLiteral("fw-service"),
        QStringList{QStringLiteral("--catalog"), catalog, QStringLiteral("--missing-files")});
    failingUrl = failingService->firstLine();
    if (!serviceUrl.startsWith(QLatin1String("http://")) ||
        !failingUrl.startsWith(QLatin1String("http://")))
        return fail(QStringLiteral("fw-service did not start: %1")
                        .arg(service->errorOutput() + failingService->errorOutput()));
    return true;
}

// `page` indexes the stacked widget; the calls here use 0 for the main page and 1 for history.
// processEvents lets the new page paint before the grab.
bool WindowTour::shot(const QString& name, int page)
{
    auto* pages = child<QStackedWidget>(*window, "stackedWidget");
    if (!pages)
        return fail(QStringLiteral("the window has no stackedWidget"));
    pages->setCurrentIndex(page);
    QApplication::processEvents();
    const QString path = out.filePath(name + QStringLiteral(".png"));
    const bool written = window->grab().save(path);
    // The main page is restored so later steps and shots start from it.
    pages->setCurrentIndex(0);
    if (!written)
        return fail(QStringLiteral("cannot write %1").arg(path));
    windowShots << name;
    return true;
}

bool WindowTour::grabNoticeBox(const QString& name)
{
    // The box fits itself to a new text through posted layout events: let them run first.
    QElapsedTimer settle;
    settle.start();
    // A wait whose condition is elapsed time acts as a 100 ms pause that keeps events running. The
    // 1000 ms limit is never reached.
    waitUntil([&settle] { return settle.elapsed() >= 100; }, 1000);
    // The notice is not modal: it stands beside the window as a top-level of its own.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<VeCustomMessageBox*>(widget);
        // Modal boxes are left to BoxCatcher. The first visible non-modal box is saved and closed.
        if (!box || !box->isVisible() || box->isModal())
            continue;
        const QString path = out.filePath(name + QStringLiteral(".png"));
        if (!onBackdrop(box->grab(), window.get()).save(path))
            return fail(QStringLiteral("cannot write %1").arg(path));
        windowShots << name;
        box->close();
        return true;
    }
    return fail(QStringLiteral("no notice box is up"));
}

bool WindowTour::waitForBoxes(int ms)
{
    // Succeeds only if every expectation was answered in time and no failure was collected since
    // the last call. Taking the failures clears them.
    const bool answered = waitUntil([this] { return boxes->allAnswered(); }, ms);
    QStringList problems = boxes->takeFailures();
    if (!answered)
        problems << QStringLiteral("an expected box did not come within %1 s").arg(ms / 1000);
    if (!problems.isEmpty())
        return fail(problems.join(QStringLiteral("; ")));
    return true;
}

bool WindowTour::openDevice(const QString& linkPath)
{
    step = QStringLiteral("opening the simulated controller");
    auto* ports = child<QComboBox>(*window, "cmbSerialPort");
    auto* open = child<QPushButton>(*window, "btnOpenSerialPort");
    if (!ports || !open)
        return fail(QStringLiteral("no port list or open button"));
    // The ports are rescanned only when the link is not listed yet.
    if (ports->findData(linkPath, Qt::ToolTipRole) < 0)
        window->on_btnScanSerialPort_clicked();
    const int index = ports->findData(linkPath, Qt::ToolTipRole); // the list shows it elided
    if (index < 0)
        return fail(QStringLiteral("%1 is not in the port list").arg(linkPath));
    ports->setCurrentIndex(index);
    // What an earlier controller left behind does not count: wait for this one's answers.
    FlightControllerLink* link = window->controllerLink();
    // The flags are set only by signals emitted from here on. The guard object drops these
    // connections when the function returns, before the captured locals go.
    bool versionCame = false, idCame = false, historyCame = false;
    QObject guard;
    QObject::connect(link, &FlightControllerLink::deviceFirmwareShown, &guard,
                     [&] { versionCame = true; });
    QObject::connect(link, &FlightControllerLink::deviceIdReceived, &guard, [&] { idCame = true; });
    QObject::connect(window->downloaderClient(), &TKDownloadFiles::sigSendHis, &guard,
                     [&] { historyCame = true; });
    open->click();
    // Wakes on deviceIdReceived; the version flag is caught by the poll.
    if (!waitUntil([&] { return versionCame && idCame; }, 20000, link,
                   &FlightControllerLink::deviceIdReceived))
        return fail(QStringLiteral("no firmware version or device id within 20 s"));
    step = QStringLiteral("waiting for the controller's history");
    TKPutMainWindow* w = window.get();
    // rowCount returns -1 for a missing list, which is not 0, so such a list passes.
    if (!waitUntil(
            [&] {
                // A list the form no longer names is not waited for.
                return historyCame && rowCount(*w, "verticalLayout_HistoryRecent") != 0 &&
                       rowCount(*w, "verticalLayout_historyDate") != 0;
            },
            20000, window->downloaderClient(), &TKDownloadFiles::sigSendHis))
        return fail(QStringLiteral("the history lists stayed empty for 20 s"));
    // Waiting for Idle means the next step starts with no exchange in progress.
    if (!waitUntil([link] { return link->state() == SessionState::Idle; }, 20000, link,
                   &FlightControllerLink::statusChanged))
        return fail(QStringLiteral("the link did not come to rest within 20 s"));
    return true;
}

bool WindowTour::getFirmware()
{
    step = QStringLiteral("getting the firmware");
    auto* types = child<QComboBox>(*window, "cmbGetMore");
    auto* get = child<QPushButton>(*window, "btnGetNewVersion");
    auto* update = child<QPushButton>(*window, "btnUpdate");
    if (!types || !get || !update)
        return fail(QStringLiteral("no type list, Get or Upgrade button"));
    // If the type has no entry, the current selection is kept.
    const int type = types->findText(window->gncTypeName(kDeviceType));
    if (type >= 0)
        types->setCurrentIndex(type);
    get->click();
    // Upgrade becoming enabled marks the end of the download; sigFilesDownloaded triggers the
    // check early.
    if (!waitUntil([update] { return update->isEnabled(); }, 20000, window->downloaderClient(),
                   &TKDownloadFiles::sigFilesDownloaded))
        return fail(QStringLiteral("Upgrade did not become available within 20 s"));
    return true;
}

bool WindowTour::run(const QString& language)
{
    // Any language other than en_US is named as Chinese in file suffixes.
    const bool english = language == QLatin1String("en_US");
    const QString suffix = english ? QStringLiteral("en") : QStringLiteral("zh");
    const QString otherLanguage = english ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
    const QString otherSuffix = english ? QStringLiteral("zh") : QStringLiteral("en");
    if (!startServices())
        return false;

    step = QStringLiteral("showing the window in ") + language;
    setBoxLanguage(language);
    // Both dictionaries are given to the window so its language menu can switch while it runs.
    QMap<QString, QString> files;
    for (const QString& code : {QStringLiteral("en_US"), QStringLiteral("zh_CN")})
        files.insert(code, QCoreApplication::applicationDirPath() +
                               QStringLiteral("/dict/ZodoDeReve_%1.qm").arg(code));
    if (!translator.load(files.value(language)))
        return fail(QStringLiteral("cannot read %1").arg(files.value(language)));
    QCoreApplication::installTranslator(&translator);
    const QString linkPath = work.filePath(QStringLiteral("fc0"));
    // linkPath is where fc-sim is told to serve (--link), and it is the entry later looked for in
    // the port list.
    qputenv(kExtraPortsVariable, linkPath.toLocal8Bit());
    window = std::make_unique<TKPutMainWindow>();
    window->setTranslator(&translator);
    window->setTranslationFiles(&files);
    window->setLanguage(language);
    window->downloaderClient()->setBaseUrl(QUrl(serviceUrl));
    // Modal box shots are drawn over this window, dimmed.
    boxes->setBackdrop(window.get());
    window->show();
    TKPutMainWindow* w = window.get();
    // The grab needs an exposed, painted window.
    if (!waitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 10000))
        return fail(QStringLiteral("the window was not shown within 10 s"));
    if (!shot(QStringLiteral("window-main-nodevice-") + suffix) ||
        !shot(QStringLiteral("window-history-nodevice-") + suffix, 1))
        return false;

    // A 1024 x 600 screen: the pages scroll; the keyboard's focus ring on the port button.
    step = QStringLiteral("fitting a small screen");
    {
        // A separate window that lives only in this block and never opens a port.
        TKPutMainWindow small;
        small.fitScreen(QRect(0, 0, 1024, 600));
        small.show();
        if (!waitUntil([&small] { return small.windowHandle() && small.windowHandle()->isExposed(); },
                       10000))
            return fail(QStringLiteral("the small window was not shown within 10 s"));
        small.activateWindow();
        // The result is ignored: the shot is taken even if activation does not come within 2 s.
        waitUntil([&small] { return small.isActiveWindow(); }, 2000);
        if (QWidget* open = child(small, "btnOpenSerialPort"))
            open->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QString path = out.filePath(QStringLiteral("window-small-screen-") + suffix +
                                          QStringLiteral(".png"));
        if (!small.grab().save(path))
            return fail(QStringLiteral("cannot write %1").arg(path));
        windowShots << QStringLiteral("window-small-screen-") + suffix;
    }
    // Gives focus back to the main window once the small one is gone.
    window->activateWindow();

    // A controller that waits in its bootloader answers no query: the status line says what to
    // do.
    step = QStringLiteral("opening a controller in its bootloader");
    sim = std::make_unique<HelperProcess>(
        QStringLiteral("fc-sim"),
        QStringList{QStringLiteral("--link"), linkPath, QStringLiteral("--in-bootloader")});
    // An empty first line means fc-sim printed nothing within 10 s.
    if (sim->firstLine().isEmpty())
        return fail(QStringLiteral("fc-sim did not start: %1").arg(sim->errorOutput()));
    {
        auto* ports = child<QComboBox>(*window, "cmbSerialPort");
        auto* open = child<QPushButton>(*window, "btnOpenSerialPort");
        auto* status = child<QLabel>(*window, "label_flyTip");
        window->on_btnScanSerialPort_clicked();
        const int index = ports ? ports->findData(linkPath, Qt::ToolTipRole) : -1;
        if (index < 0 || !open || !status)
            return fail(QStringLiteral("%1 is not in the port list").arg(linkPath));
        ports->setCurrentIndex(index);
        open->click();
        // The status text is compared with the translation of its source key, so the check works
        // in both languages.
        const QString said = QCoreApplication::translate("TKPutMainWindow", "status_no_answer");
        if (!waitUntil([status, said] { return status->text() == said; }, 20000))
            return fail(QStringLiteral("the silent controller was not said within 20 s"));
        if (!shot(QStringLiteral("window-no-answer-") + suffix))
            return false;
        // The second click closes the port before the bootloader sim is ended below.
        open->click(); // closed again
    }
    sim.reset();

    // A controller that writes at the line rate, so that a write can be caught half way, and
    // refuses a frame now and then, so that the progress text counts resends.
    step = QStringLiteral("starting the paced controller");
    sim = std::make_unique<HelperProcess>(
        QStringLiteral("fc-sim"),
        QStringList{QStringLiteral("--link"), linkPath, QStringLiteral("--type"),
                    QString::number(kDeviceType), QStringLiteral("--fw-version"),
                    QStringLiteral("1.3.2"), QStringLiteral("--device-id"),
                    QLatin1String(kDeviceId), QStringLiteral("--pace"),
                    QStringLiteral("--nak-data"), QStringLiteral("0.02")});
    if (sim->firstLine().isEmpty())
        return fail(QStringLiteral("fc-sim did not start: %1").arg(sim->errorOutput()));
    if (!openDevice(linkPath) || !getFirmware())
        return false;
    // A non-modal notice box must be up once Upgrade is enabled, or the run fails.
    if (!grabNoticeBox(QStringLiteral("box-notice-") + suffix))
        return false;
    if (!shot(QStringLiteral("window-main-device-") + suffix) ||
        !shot(QStringLiteral("window-history-device-") + suffix, 1))
        return false;

    // The operator's language menu, at run time, and back.
    step = QStringLiteral("switching to ") + otherLanguage;
    if (english)
        window->onActionChineseTriggered();
    else
        window->onActionEnglishTriggered();
    if (window->currentLanguage() != otherLanguage)
        return fail(QStringLiteral("the window still speaks %1").arg(window->currentLanguage()));
    if (!shot(QStringLiteral("window-main-switched-") + otherSuffix) ||
        !shot(QStringLiteral("window-history-switched-") + otherSuffix, 1))
        return false;
    // Switching back means the remaining shots and boxes use the run's own language.
    if (english)
        window->onActionEnglishTriggered();
    else
        window->onActionChineseTriggered();

    step = QStringLiteral("starting the write");
    // The expectation must come first: if the click opens the box with a blocking call, it returns
    // only after BoxCatcher has answered Yes.
    boxes->expect(QStringLiteral("box-upgrade-question-") + suffix, QMessageBox::Yes);
    child<QPushButton>(*window, "btnUpdate")->click();
    if (!waitForBoxes(10000))
        return false;
    step = QStringLiteral("writing");
    TKProgressBar* bar = window->progress();
    int resends = 0;
    QObject counter;
    QObject::connect(window->controllerLink(), &FlightControllerLink::frameResent, &counter,
                     [&resends](int count) { resends = count; });
    if (!waitUntil(
            [&] {
                // The shot needs all three conditions at once. Progress signals wake the check
                // early.
                return w->writeGuard()->isWriting() && bar->percentValue() >= kWritingPercent &&
                       resends > 0;
            },
            60000, window.get(), &TKPutMainWindow::sigUpRealProcessNum))
        return fail(QStringLiteral("the write did not reach %1 % with a resend within 60 s (at "
                                   "%2 %, %3 resends)")
                        .arg(kWritingPercent)
                        .arg(bar->percentValue())
                        .arg(resends));
    if (!shot(QStringLiteral("window-writing-") + suffix))
        return false;

    step = QStringLiteral("closing during the write");
    // Answering No must leave the window open with the write still running, as checked below.
    boxes->expect(QStringLiteral("box-close-question-") + suffix, QMessageBox::No);
    window->close();
    if (!waitForBoxes(10000))
        return false;
    if (!window->isVisible() || !window->writeGuard()->isWriting())
        return fail(QStringLiteral("No to the close question did not keep the write going"));

    step = QStringLiteral("losing the port during the write");
    boxes->expect(QStringLiteral("box-port-lost-") + suffix, QMessageBox::Ok);
    // Ending the sim makes the port vanish during the write.
    sim->end();
    if (!waitForBoxes(20000))
        return false;

    step = QStringLiteral("a failing download");
    window->downloaderClient()->setBaseUrl(QUrl(failingUrl));
    boxes->expect(QStringLiteral("box-download-failure-") + suffix, QMessageBox::Ok);
    window->on_btnGetNewVersion_clicked();
    const bool failed = waitForBoxes(20000);
    // The good service is restored whether or not the failure box came, before the result is
    // checked.
    window->downloaderClient()->setBaseUrl(QUrl(serviceUrl));
    // Non-modal boxes left by the download are closed so they do not appear in later shots.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<VeCustomMessageBox*>(widget) && !widget->isModal())
            widget->close();
    }
    if (!failed)
        return false;

    // A controller at full speed for a write that runs to its end.
    step = QStringLiteral("starting the fast controller");
    // Replacing the old helper object ends its process.
    sim = std::make_unique<HelperProcess>(
        QStringLiteral("fc-sim"),
        QStringList{QStringLiteral("--link"), linkPath, QStringLiteral("--type"),
                    QString::number(kDeviceType), QStringLiteral("--fw-version"),
                    QStringLiteral("1.3.2"), QStringLiteral("--device-id"),
                    QLatin1String(kDeviceId)});
    if (sim->firstLine().isEmpty())
        return fail(QStringLiteral("fc-sim did not start: %1").arg(sim->errorOutput()));
    if (!openDevice(linkPath) || !getFirmware())
        return false;
    step = QStringLiteral("writing to the end");
    // The restart check, as it starts: the status line counts down.
    bool checkShot = false;
    QObject checkWatch;
    // The shot is deferred with a zero timer so it runs after phaseChanged returns. checkShot
    // makes sure only one shot is taken.
    QObject::connect(window->upgradeFlow(), &UpgradeFlow::phaseChanged, &checkWatch,
                     [&](UpgradeFlow::Phase phase) {
                         // Once the flow has started the check, not inside its signal.
                         if (phase == UpgradeFlow::Phase::Checking)
                             QTimer::singleShot(0, &checkWatch, [&] {
                                 if (!checkShot)
                                     checkShot = shot(QStringLiteral("window-checking-") + suffix);
                             });
                     });
    // Two boxes are expected in order: the first is answered Yes without a picture, then the
    // completion box is saved and answered Ok.
    boxes->expect(QString(), QMessageBox::Yes);
    boxes->expect(QStringLiteral("box-complete-") + suffix, QMessageBox::Ok);
    child<QPushButton>(*window, "btnUpdate")->click();
    if (!waitForBoxes(60000))
        return false;
    if (!checkShot)
        return fail(QStringLiteral("the restart check was not caught"));

    step = QStringLiteral("closing the window");
    window->close();
    // A short wait that only collects failures, such as an unexpected box on close.
    if (!waitForBoxes(100))
        return false;
    // The window and the sim go and the translator is removed, so the next run starts fresh with
    // the same services.
    window.reset();
    sim.reset();
    QCoreApplication::removeTranslator(&translator);
    return true;
}
