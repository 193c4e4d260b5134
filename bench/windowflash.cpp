// window-flash: drives the main window through one upgrade (port, firmware from the service,
// update, completion) and reports the process's peak resident memory and how long the data
// phase took for how many frames (from the key's acknowledgement to the last frame's). For make
// bench.
//   window-flash PORT SERVICE_URL FID
#include "modalboxanswerer.h"
#include "tkputmainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: window-flash PORT SERVICE_URL FID\n");
        return 2;
    }
    qputenv(kExtraPortsVariable, argv[1]);
    TKPutMainWindow window;
    window.downloaderClient()->setBaseUrl(QUrl(QString::fromLocal8Bit(argv[2])));
    window.show();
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
    QObject::connect(link, &FlightControllerLink::sigUpRealProcessNum, [&](tds4 value) {
        if (value == 1)
            dataPhase.start();
    });
    QObject::connect(link, &FlightControllerLink::upgradeCompleted,
                     [&] { dataMs = dataPhase.elapsed(); });
    update->click();
    if (!waitFor([&] { return complete; }, 600000)) {
        std::fprintf(stderr, "window-flash: the upgrade did not complete\n");
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak-rss-kib=%ld data-ms=%lld frames=%d\n", usage.ru_maxrss,
                static_cast<long long>(dataMs), frames);
    return 0;
}
