// screenshots: renders each kind of message box, then walks the main window through its states
// with a simulated controller and the local firmware service, saving PNGs for the documentation.
// Usage: screenshots OUTDIR | screenshots --window FILE
// The message box reads its dictionaries and its language file beside the program: run a copy in
// a scratch folder with the run directory's dict/ linked in (make screenshots does).
#include "helperprocess.h"
#include "tkputmainwindow.h"
#include "vecustommessagebox.h"
#include "windowtour.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

namespace {

struct Kind
{
    const char* name;
    const char* icon;
    const char* title;
    const char* text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

const Kind kKinds[] = {
    {"information", ":/resource/informationblue.png", "Notice",
     "The firmware was written and verified.", QMessageBox::Ok, QMessageBox::Ok},
    {"question", ":/resource/questionblue.png", "Confirm",
     "Upgrade the controller from 1.2.3 to 1.4.0?", QMessageBox::Yes | QMessageBox::No,
     QMessageBox::Yes},
    {"critical", ":/resource/warningyellow.png", "Error", "Cannot open the serial port ttyUSB0.",
     QMessageBox::Ok, QMessageBox::No},
    {"error", ":/resource/errorred.png", "Error", "The download failed.", QMessageBox::Ok,
     QMessageBox::Ok},
    {"success", ":/resource/successgreen.png", "Done", "The controller is up to date.",
     QMessageBox::Ok, QMessageBox::Ok},
};

// The whole run ends by itself well within two minutes, even when a state never comes.
constexpr int kDeadlineMs = 110000;

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshots OUTDIR | screenshots --window FILE\n");
        return 2;
    }
    if (argc == 3 && QByteArray(argv[1]) == "--window") {
        // The window as the demo's controller shows it, in English.
        QTranslator translator;
        if (translator.load(QStringLiteral("dict/ZodoDeReve_en_US.qm")))
            QApplication::installTranslator(&translator);
        TKPutMainWindow window;
        window.setLanguage(QStringLiteral("en_US"));
        window.controllerLink()->setCurrentFid(23);
        window.showFirmwareType();
        window.show();
        QApplication::processEvents();
        return window.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    WindowTour tour(out);
    tour.setBoxLanguage(QStringLiteral("en_US"));
    for (const Kind& kind : kKinds) {
        VeCustomMessageBox box(nullptr, QString::fromUtf8(kind.title), QString::fromUtf8(kind.text),
                               kind.buttons, kind.defaultButton);
        box.setIcon(QString::fromLatin1(kind.icon));
        box.setModal(false);
        box.show();
        QApplication::processEvents();
        const QPixmap shot = box.grab();

        // The box is translucent: show it over a desktop-like backdrop.
        QImage image(shot.size() + QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QLinearGradient backdrop(0, 0, image.width(), image.height());
        backdrop.setColorAt(0, QColor(44, 86, 140));
        backdrop.setColorAt(1, QColor(120, 150, 180));
        painter.fillRect(image.rect(), backdrop);
        painter.drawPixmap(16, 16, shot);
        painter.end();
        const QString path = out.filePath(QStringLiteral("msgbox-%1.png").arg(kind.name));
        if (!image.save(path)) {
            std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    HelperProcess::installEmergencyCleanup();
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        std::fprintf(stderr, "screenshots: gave up after %d s\n", kDeadlineMs / 1000);
        std::exit(1); // the exit handler ends the helpers
    });
    deadline.start(kDeadlineMs);
    for (const char* language : {"en_US", "zh_CN"}) {
        if (!tour.run(QLatin1String(language)))
            return 1;
    }
    std::fprintf(stderr, "screenshots: %d window and box pictures in %s\n",
                 int(tour.saved().size()), qPrintable(out.path()));
    return 0;
}
