// screenshots: renders each kind of message box and the main window headless to PNGs, for the
// documentation.
// Usage (from the run directory, so the library finds its dictionaries): screenshots OUTDIR
#include "tkputmainwindow.h"
#include "vecustommessagebox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QStackedWidget>
#include <QTranslator>
#include <cstdio>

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
    // The main window in both languages, both pages, with a controller's type shown.
    for (const char* language : {"en_US", "zh_CN"}) {
        QTranslator translator;
        if (translator.load(QStringLiteral("dict/ZodoDeReve_%1.qm").arg(QLatin1String(language))))
            QApplication::installTranslator(&translator);
        TKPutMainWindow window;
        window.setLanguage(QLatin1String(language));
        window.controllerLink()->setCurrentFid(24);
        window.showFirmwareType();
        window.show();
        QApplication::processEvents();
        const QString suffix = language[0] == 'e' ? QString() : QStringLiteral("-zh");
        window.grab().save(out.filePath(QStringLiteral("window-page0%1.png").arg(suffix)));
        window.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->setCurrentIndex(1);
        QApplication::processEvents();
        window.grab().save(out.filePath(QStringLiteral("window-page1%1.png").arg(suffix)));
        QApplication::removeTranslator(&translator);
    }
    return 0;
}
