#pragma once

#include "firmwaretypes.h"
#include "flightcontrollerlink.h"
#include "linktrace.h"
#include "portwatcher.h"
#include "restartcheck.h"
#include "tkdownloadfiles.h"
#include "upgradeflow.h"
#include "vecustommessagebox.h"
#include "writeguard.h"

#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

class HistoryModel;
class QAction;
class QLayout;
class QMediaPlayer;
class QMenu;
class QPushButton;
class LocalImageOpener;
class QTranslator;
class TKProgressBar;

namespace Ui {
class TKPutMainWindow;
}

// Environment variable with extra port paths (separated by ':') that the port list offers after
// the system's own ports: pseudo-terminals and links are not found by the system scan.
inline constexpr char kExtraPortsVariable[] = "UPGRADER_EXTRA_PORTS";
// Environment variable naming a file for a trace of the link, for support.
inline constexpr char kTraceVariable[] = "UPGRADER_TRACE";

// The program's only window. The link to the controller is run by FlightControllerLink; the
// window shows what it reports, answers its questions and forwards the operator's commands.
class TKPutMainWindow : public QWidget, private LinkQuestionAnswerer, private FlowAnswerer
{
    Q_OBJECT

public:
    explicit TKPutMainWindow(QWidget* parent = nullptr);
    ~TKPutMainWindow() override;

    // Start-up hands these over right after construction; the window does not own them.
    void setTranslator(QTranslator* translator);
    void setTranslationFiles(QMap<QString, QString>* files);
    void setLanguage(const QString& code);
    QString currentLanguage() const { return language; }
    // Fits the window into the part of the screen it may use: on a screen smaller than the
    // window the pages scroll between the title strip and the footer; otherwise nothing changes.
    void fitScreen(const QRect& available);

    FlightControllerLink* controllerLink() { return &link; }
    TKDownloadFiles* downloaderClient() { return &downloader; }
    UpgradeFlow* upgradeFlow() { return &flow; }
    WriteGuard* writeGuard() { return &guard; }
    LocalImageOpener* localImageOpener() const { return localImage; }
    PortWatcher* portWatcher() { return &ports; }
    TKProgressBar* progress() const { return progressBar; }
    QString gncTypeName(quint8 code) const;
    QString unknownTypeText() const;
    bool showFirmwareType();
    void resetDeviceDisplay();
    void setStatusText(int code);
    void scanSerialPorts();
    void fillTypeList();
    void fillVersionChannels();
    static void clearLayout(QLayout* layout);

signals:
    void sigBtnGetHisClicked(tVeHistoryRecent* Rencent);
    void sigUpdateComplete(tVersion* ver);
    void sigUpRealProcessNum(tds4 barNum);
    void sigUpProcessTextMsg(QString msg);
    void sigSendVersionToLanguage(QString verison);

public slots:
    void onBtnGetHisclicked(tVeHistoryRecent* Rencent);
    void closeWidget();
    void on_btnGetNewVersion_clicked();
    void on_btnUpdate_clicked();
    void onFilesListDownloaded();
    void onFileDownload(int fileIndex, char* pBuffer);
    void onFilesDownloaded();
    void onListDownloadFail();
    void onFileDownloadFail(int index);
    void onDownloadFail(QString filename);
    void onSerialReadyRead();
    void onTimeout();
    void onWatchDogTimeout();
    void onActionChineseTriggered();
    void onActionEnglishTriggered();
    void onSerialPortValueChanged(int index);
    void on_btnScanSerialPort_clicked();
    void onServerVerTypeValueChanged(int index);
    void on_btnOpenSerialPort_clicked();
    void on_BtnSelectAllNote_clicked();
    void on_btnUpPage_clicked();
    void onSendHis(QList<tVeHistoryRecent*> listRecent, QList<tVeHistoryDate*> listDate);
    void onSendVersionToLanguage(QString verison);
    void on_cmbDeviceMore_activated(QString text);
    void on_cmbGetMore_activated(QString text);
    void onTimerReadPlane();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    LinkAnswer ask(LinkQuestion question) override;
    bool confirmUpgrade(const UpgradePolicy::Confirmation& confirmation) override;
    bool reportLocalFile() override;
    void connectLink();
    bool openSerial();
    void buildLanguageMenu();
    void switchLanguage(const QString& code);
    void retranslateTexts();
    void buildFamilyList();
    void addFirmwareType(int slot);
    void setAirframeRowVisible(bool visible);
    void setMRHighlight(bool on);
    void setFWHighlight(bool on);
    void setQPHighlight(bool on);
    void setHCHighlight(bool on);
    void showDeviceFirmwareLine();
    void showAdoptedFirmware();
    void showRefusal(const UpgradeFlow::Refusal& refusal);
    void showNotice(const char* key);
    void showDownloadFailure();
    QString descriptionForLanguage() const;
    bool refusedWhileWriting();
    void onPortLost(const QString& why);
    void setUpLocalImage();
    void adoptLocalImage(const QString& path, const QByteArray& file);
    void onRestartChecked(UpgradePolicy::RestartVerdict verdict,
                          UpgradePolicy::ReportDecision decision);
    void returnToClosedPort();
    void followPorts(const QStringList& added);
    // The write has ended, whichever way: the locked controls come back and a close question
    // asked about the write goes.
    void endOfWrite();
    void showCheckCountdown();
    void showStatusLine(int code);
    void playSuccessSound();
    void playFailSound();
    void setUpHistoryView();
    void retranslateHistory();
    void showHistoryMore();
    void showControllerTypes();

    Ui::TKPutMainWindow* ui;
    QTranslator* translator = nullptr;
    QMap<QString, QString>* translationFiles = nullptr;
    TKDownloadFiles downloader;
    FlightControllerLink link;
    VeCustomMessageBox noticeBox;
    WriteGuard guard;
    // After a write: the controller is asked what it runs before the completion box.
    RestartCheck restartCheck{&link};
    // Decides what is written and reported; the window shows what it says.
    UpgradeFlow flow{&link, &downloader, &restartCheck};
    LinkTrace trace;
    QString language;

    // Serial port choice; the list follows the ports as they come and go.
    PortWatcher ports;
    // The port the operator picked, or that was picked for them as the only one plugged in.
    QString chosenPort;
    QStringList portNames;
    int portIndex = 0;
    bool portOpen = false;
    bool flyConnected = false;
    int statusCode = 0;
    // The network port being connected to, for the status line.
    QString connectingTo;
    // Ticks the status line's countdown while the written controller is checked.
    QTimer checkCountdown;
    // The question asked when the window is closed during a write, while it is up.
    QPointer<VeCustomMessageBox> closeQuestion;

    // Device and version choice.
    quint8 familyCode = kDefaultFamily;
    QMap<quint8, QString> familyMap;
    QMap<quint8, QString> typeMap;
    QStringList verTypes;
    int verTypeIndex = 0;
    bool filesReady = false;
    // The file being offered, for the message when it is refused.
    QString offeredPath;
    LocalImageOpener* localImage = nullptr;
    QPushButton* btnOpenFile = nullptr;
    // The history view's records, held by its models until the next delivery replaces them.
    HistoryModel* recentHistory = nullptr;
    HistoryModel* fullHistory = nullptr;
    QString versionInfoText;
    // The key of the notice box's text, so that a language switch can say it again.
    const char* noticeKey = nullptr;
    // The firmware label's text from the form, shown until firmware is chosen.
    QString infoPlaceholder;

    TKProgressBar* progressBar = nullptr;
    QMenu* languageMenu = nullptr;
    QAction* actionChinese = nullptr;
    QAction* actionEnglish = nullptr;
    QMediaPlayer* mediaPlayer = nullptr;
    bool dragging = false;
    QPoint pressPos;
};
