#pragma once

#include <QDir>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTranslator>

#include <memory>

class HelperProcess;
class TKPutMainWindow;
class VeCustomMessageBox;

// Answers the modal boxes the tour brings up, in order: each is grabbed (over the window it
// belongs to) and saved under the expected name, then closed with the expected button. A box
// nobody expected is logged, closed and counted as a failure, so the tour never hangs on one.
class BoxCatcher : public QObject
{
public:
    explicit BoxCatcher(const QDir& out);

    // The next box is saved as `name`.png (no picture when empty) and answered with `button`.
    void expect(const QString& name, QMessageBox::StandardButton button);
    bool allAnswered() const { return pending.isEmpty(); }
    void setBackdrop(QWidget* window) { backdrop = window; }
    QStringList takeFailures();
    QStringList saved;

private:
    struct Expected
    {
        QString name;
        QMessageBox::StandardButton button;
    };
    void poll();

    QDir out;
    QTimer timer;
    QList<Expected> pending;
    QPointer<QWidget> backdrop;
    QPointer<VeCustomMessageBox> current;
    int pollsSeen = 0;
    QStringList failures;
};

// Drives the main window through the states the documentation shows, in one language: without a
// device, with a simulated controller and the local firmware service, after a run-time language
// switch, during a write, and with each box the operator meets. Pictures go to the output folder.
class WindowTour
{
public:
    explicit WindowTour(const QDir& out);
    ~WindowTour();

    // Runs the tour for `language` (en_US or zh_CN); false, with the cause on stderr, when a
    // state could not be reached.
    bool run(const QString& language);
    QStringList saved() const;
    // The language every box made from now on speaks, whatever the system's locale.
    void setBoxLanguage(const QString& language);

private:
    bool startServices();
    bool openDevice(const QString& linkPath);
    bool getFirmware();
    bool shot(const QString& name, int page = 0);
    bool grabNoticeBox(const QString& name);
    bool waitForBoxes(int ms);
    bool fail(const QString& why);

    QDir out;
    QDir work;
    QString step;
    QStringList windowShots;
    std::unique_ptr<HelperProcess> service;
    std::unique_ptr<HelperProcess> failingService;
    QString serviceUrl;
    QString failingUrl;
    std::unique_ptr<HelperProcess> sim;
    QTranslator translator;
    std::unique_ptr<TKPutMainWindow> window;
    std::unique_ptr<BoxCatcher> boxes;
    QByteArray boxLanguageFileBefore;
    bool boxLanguageFileExisted = false;
};
