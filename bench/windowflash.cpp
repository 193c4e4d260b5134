// window-flash: drives the main window through one upgrade (port, firmware from the service,
// update, completion) and reports the process's peak resident memory and how long the data
// phase took for how many frames (from the key's acknowledgement to the last frame's). For make
// bench.
//   window-flash PORT SERVICE_URL FID [--switch-language]
// It also reports the history the service sent: how many records, the time from the request to
// the reply and from the reply to the window idle again, and the peak memory by then. The
// largest gaps of the data phase are reported too: between two data frames on the line and
// between two ticks of a 10 ms timer (the window's own event loop). With --switch-language the
// window's language is switched after the history has arrived (timed) and at every fifth of the
// data phase.
#include "modalboxanswerer.h"
#include "tkputmainwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const bool switchLanguage = argc == 5 && qstrcmp(argv[4], "--switch-language") == 0;
    if (argc != 4 && !switchLanguage) {
        std::fprintf(stderr, "usage: window-flash PORT SERVICE_URL FID [--switch-language]\n");
        return 2;
    }
    qputenv(kExtraPortsVariable, argv[1]);
    TKPutMainWindow window;
    window.downloaderClient()->setBaseUrl(QUrl(QString::fromLocal8Bit(argv[2])));
    // The dictionaries as start-up finds them beside the program (run from its folder).
    QTranslator translator;
    QMap<QString, QString> dictionary{{"zh_CN", "dict/ZodoDeReve_zh_CN.qm"},
                                      {"en_US", "dict/ZodoDeReve_en_US.qm"}};
    window.setTranslator(&translator);
    window.setTranslationFiles(&dictionary);
    QList<QAction*> languages =
        window.findChild<QPushButton*>("pushButton_change_Language")->menu()->actions();
    int language = 0;
    auto nextLanguage = [&] {
        language = 1 - language;
        languages[language]->trigger();
    };
    // The full history in sight, so that its rows are painted when they come and when the
    // language changes.
    window.findChild<QStackedWidget*>("stackedWidget")->setCurrentIndex(1);
    window.show();

    // The event loop's pulse: the longest wait between two ticks of a 10 ms timer.
    QElapsedTimer pulseClock;
    qint64 lastTick = -1;
    qint64 longestTick = 0;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const qint64 now = pulseClock.elapsed();
        if (lastTick >= 0)
            longestTick = qMax(longestTick, now - lastTick);
        lastTick = now;
    });
    pulseClock.start();
    pulse.start(10);

    // The history: from the request (the identifier known) to the reply and the window idle.
    TKDownloadFiles* client = window.downloaderClient();
    QElapsedTimer historyClock;
    qint64 replyMs = -1;
    int historyRecords = 0;
    QObject::connect(window.controllerLink(), &FlightControllerLink::deviceIdReceived,
                     [&] { historyClock.start(); });
    // Timed before the window's own slot: taken off and put back after this one.
    QObject::disconnect(client, &TKDownloadFiles::sigSendHis, &window, &TKPutMainWindow::onSendHis);
    QObject::connect(
        client, &TKDownloadFiles::sigSendHis,
        [&](const QList<tVeHistoryRecent*>& recent, const QList<tVeHistoryDate*>& all) {
            replyMs = historyClock.elapsed();
            historyRecords = qMax(recent.size(), all.size());
        });
    QObject::connect(client, &TKDownloadFiles::sigSendHis, &window, &TKPutMainWindow::onSendHis);
    auto* ports = window.findChild<QComboBox*>("cmbSerialPort");
    ports->setCurrentIndex(ports->count() - 1);
    window.findChild<QPushButton*>("btnOpenSerialPort")->click();

    QElapsedTimer clock;
    clock.start();
    auto waitFor = [&](const std::function<bool()>& done, int ms) {
        while (!done() && clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    };
    if (!waitFor([&] { return !window.controllerLink()->deviceId().isEmpty(); }, 15000)) {
        std::fprintf(stderr, "window-flash: the controller did not identify itself\n");
        return 1;
    }
    // Idle: the pulse on time again (three ticks in a row) after the reply; the time is that of
    // the first of them.
    if (!waitFor([&] { return replyMs >= 0; }, 30000)) {
        std::fprintf(stderr, "window-flash: no history from the service\n");
        return 1;
    }
    qint64 previous = lastTick;
    qint64 quietSince = replyMs;
    int onTime = 0;
    while (onTime < 3 && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (lastTick == previous)
            continue;
        if (lastTick - previous > 15) {
            onTime = 0;
            quietSince = historyClock.elapsed();
        } else {
            ++onTime;
        }
        previous = lastTick;
    }
    const qint64 idleMs = onTime == 3 ? quietSince - replyMs : -1;
    rusage afterHistory{};
    getrusage(RUSAGE_SELF, &afterHistory);
    qint64 switchMs = -1;
    if (switchLanguage) {
        QElapsedTimer switchClock;
        switchClock.start();
        nextLanguage();
        QCoreApplication::processEvents(); // and paint it
        switchMs = switchClock.elapsed();
        if (window.currentLanguage() != QLatin1String("en_US")) {
            std::fprintf(stderr, "window-flash: the language did not change\n");
            return 1;
        }
    }
    window.fillTypeList();
    auto* types = window.findChild<QComboBox*>("cmbGetMore");
    types->setCurrentText(window.gncTypeName(quint8(atoi(argv[3]))));
    window.findChild<QPushButton*>("btnGetNewVersion")->click();
    auto* update = window.findChild<QPushButton*>("btnUpdate");
    if (!waitFor([&] { return update->isEnabled(); }, 30000)) {
        std::fprintf(stderr, "window-flash: no firmware from the service\n");
        return 1;
    }
    ModalBoxAnswerer answers;
    answers.expect("", QMessageBox::Yes);
    answers.expect("", QMessageBox::Ok);
    bool complete = false;
    QObject::connect(&window, &TKPutMainWindow::sigUpdateComplete, [&] { complete = true; });
    FlightControllerLink* link = window.controllerLink();
    int frames = 0;
    QElapsedTimer dataPhase;
    qint64 dataMs = -1;
    QObject::connect(link, &FlightControllerLink::progressTotalChanged,
                     [&](int total) { frames = total - 1; });
    // The longest wait between two data frames taken by the controller, and of the pulse, in
    // the data phase; the language is switched at every fifth of it when asked.
    qint64 lastFrame = -1;
    qint64 longestFrameGap = 0;
    QObject::connect(link, &FlightControllerLink::sigUpRealProcessNum, [&](tds4 value) {
        if (value == 1) {
            dataPhase.start();
            longestTick = 0;
        }
        if (dataMs >= 0 || !dataPhase.isValid())
            return;
        const qint64 now = dataPhase.elapsed();
        if (lastFrame >= 0)
            longestFrameGap = qMax(longestFrameGap, now - lastFrame);
        lastFrame = now;
        if (switchLanguage && frames > 0 && value > 1 && int(value) % qMax(1, frames / 5) == 0)
            QTimer::singleShot(0, nextLanguage);
    });
    qint64 dataPhaseTick = 0;
    QObject::connect(link, &FlightControllerLink::upgradeCompleted, [&] {
        dataMs = dataPhase.elapsed();
        dataPhaseTick = longestTick;
    });
    update->click();
    if (!waitFor([&] { return complete; }, 600000)) {
        std::fprintf(stderr, "window-flash: the upgrade did not complete\n");
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak-rss-kib=%ld data-ms=%lld frames=%d history-records=%d history-reply-ms=%lld "
                "history-idle-ms=%lld history-rss-kib=%ld switch-ms=%lld max-frame-gap-ms=%lld "
                "max-tick-gap-ms=%lld\n",
                usage.ru_maxrss, static_cast<long long>(dataMs), frames, historyRecords,
                static_cast<long long>(replyMs), static_cast<long long>(idleMs),
                afterHistory.ru_maxrss, static_cast<long long>(switchMs),
                static_cast<long long>(longestFrameGap), static_cast<long long>(dataPhaseTick));
    return 0;
}
