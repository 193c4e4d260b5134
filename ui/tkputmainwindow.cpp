#include "tkputmainwindow.h"

#include "boardpicture.h"
#include "controlnames.h"
#include "fieldtextfit.h"
#include "firmwaretypes.h"
#include "flowwording.h"
#include "focusring.h"
#include "historymodel.h"
#include "historytable.h"
#include "localimageopener.h"
#include "networkport.h"
#include "portlist.h"
#include "settings.h"
#include "tkprogressbar.h"
#include "trustedkeys.h"
#include "ui_tkputmainwindow.h"

#include <QAction>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

namespace {

constexpr char kProgramVersion[] = "1.0.11";
// Status line code while firmware is being written.
constexpr int kStatusWriting = 6;
// Status line codes while the written controller is checked, and when nothing answered the
// device query.
constexpr int kStatusChecking = 7;
constexpr int kStatusNoAnswer = 8;
// The form's first hint: connect the controller and open its port.
constexpr int kStatusHint = 9;
// While a port on another computer is connected to.
constexpr int kStatusConnecting = 10;

// The status line's code for what the link reports.
int statusLineCode(LinkStatus status)
{
    switch (status) {
    case LinkStatus::VersionKnown:
        return 3;
    }
    return 0;
}

QString highlightStyle(const char* airframe, bool on)
{
    return QStringLiteral("border-image: url(:/images/%1Flight_%2.png);")
        .arg(QLatin1String(airframe), on ? QStringLiteral("HL") : QStringLiteral("DHL"));
}

QString boardStyle(const QString& picture)
{
    return QStringLiteral("border-image: url(%1);").arg(picture);
}

} // namespace

TKPutMainWindow::TKPutMainWindow(QWidget* parent) :
    QWidget(parent),
    ui(new Ui::TKPutMainWindow),
    noticeBox(nullptr, VeCustomMessageBox::tr("Tip"), QString(), QMessageBox::Ok, QMessageBox::Ok)
{
    // The images are compiled into this static library; make sure they are registered.
    Q_INIT_RESOURCE(images);
    ui->setupUi(this);
    infoPlaceholder = ui->label_info->text();
    // The status line takes two lines rather than cut a long one short (the check's "do not
    // unplug" comes last), and the whole text is its tooltip too.
    ui->label_flyTip->setWordWrap(true);
    ui->label_flyTip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setStatusText(kStatusHint); // the form's hint, until something happens
    keepFieldTextFitted(ui->lineEdit_FCVersionType);
    keepFieldTextFitted(ui->lineEdit_FCFWBuidTime);
    qRegisterMetaType<QList<tVeHistoryRecent*>>("QList<tVeHistoryRecent*>");
    qRegisterMetaType<QList<tVeHistoryDate*>>("QList<tVeHistoryDate*>");
    setWindowTitle(tr("app_name"));
    connect(&downloader, &TKDownloadFiles::sigFileListDownloaded, this,
            &TKPutMainWindow::onFilesListDownloaded);
    connect(&downloader, &TKDownloadFiles::sigFileDownloaded, this,
            &TKPutMainWindow::onFileDownload);
    // A download is adopted by the flow, which checks it first; the window announces it.
    connect(&flow, &UpgradeFlow::imageAdopted, this, [this] {
        if (flow.imageSource() == ImageSource::Service) {
            onFilesDownloaded();
            return;
        }
        showAdoptedFirmware();
        setStatusText(2);
        ui->btnUpdate->setEnabled(true);
    });
    connect(&flow, &UpgradeFlow::imageRefused, this, &TKPutMainWindow::showRefusal);
    connect(&downloader, &TKDownloadFiles::sigFailDownloadList, this,
            &TKPutMainWindow::onListDownloadFail);
    connect(&downloader, &TKDownloadFiles::sigFailDownloadFile, this,
            &TKPutMainWindow::onFileDownloadFail);
    connect(&downloader, &TKDownloadFiles::sigDownloadFail, this, &TKPutMainWindow::onDownloadFail);
    connect(&downloader, &TKDownloadFiles::sigServerError, this, [this] {
        // The status as the service wrote it: "200" as text is not the number 200.
        VeCustomMessageBox::information(
            nullptr, tr("Info"),
            QCoreApplication::translate("TKDownloadFiles", "server_error") +
                downloader.serverStatusText(),
            QMessageBox::Ok);
    });
    setUpHistoryView();
    connect(&downloader, &TKDownloadFiles::sigSendHis, this, &TKPutMainWindow::onSendHis);
    connect(this, &TKPutMainWindow::sigBtnGetHisClicked, &flow, &UpgradeFlow::fetchHistoryFirmware);
    connectLink();
    // The keys that sign firmware. A key file that cannot be used refuses every image, saying
    // why, rather than let unsigned firmware through.
    const TrustedKeys keys = TrustedKeys::load();
    flow.setTrustedKeys(keys.keys, keys.error);
    if (!keys.ok())
        qWarning("upgrader: the firmware signing keys cannot be used: %s", qPrintable(keys.error));
    // A trace of the link for support, when asked for.
    const QString tracePath = qEnvironmentVariable(kTraceVariable);
    if (!tracePath.isEmpty()) {
        QString why;
        if (trace.open(tracePath, &why))
            link.setTrace(&trace);
        else
            qWarning("upgrader: cannot write the link trace %s: %s", qPrintable(tracePath),
                     qPrintable(why));
    }
    setUpLocalImage();
    // Everything the operator could use to change or stop a running write.
    for (QWidget* control :
         {static_cast<QWidget*>(ui->btnUpdate), static_cast<QWidget*>(ui->btnGetNewVersion),
          static_cast<QWidget*>(ui->cmbServVerType), static_cast<QWidget*>(ui->cmbGetMore),
          static_cast<QWidget*>(ui->cmbDeviceMore), static_cast<QWidget*>(ui->btnOpenSerialPort),
          static_cast<QWidget*>(ui->btnScanSerialPort), static_cast<QWidget*>(ui->cmbSerialPort),
          static_cast<QWidget*>(ui->widget_7), // the recent upgrades with their Get buttons
          static_cast<QWidget*>(btnOpenFile)})
        guard.lockWhileWriting(control);
    ports.setExtraPorts(qEnvironmentVariable(kExtraPortsVariable));
    // A port on another computer, added by the operator, is followed and chosen like any other.
    connect(new NetworkPortEntry(ui->cmbSerialPort), &NetworkPortEntry::added, this,
            [this](const QString& address) {
                chosenPort = address;
                ports.addExtraPort(address);
                ports.rescan();
            });
    connect(ui->cmbSerialPort, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { chosenPort = portNames.value(index); });
    connect(&ports, &PortWatcher::portsChanged, this,
            [this](const QStringList& added, const QStringList&) { followPorts(added); });
    ports.start();
    followPorts({});
    ui->btnGetNewVersion->setEnabled(false);
    ui->cmbServVerType->setEnabled(false);
    ui->btnUpdate->setEnabled(false);
    setMouseTracking(true);
    setWindowFlags(Qt::FramelessWindowHint);
    dragging = false;

    ui->toolButton_min->setToolTip(tr("MIN"));
    ui->toolButton_close->setToolTip(tr("close"));
    connect(ui->toolButton_close, &QPushButton::clicked, this, &TKPutMainWindow::closeWidget);
    connect(ui->toolButton_min, &QPushButton::clicked, this, &QWidget::showMinimized);

    QPalette descPalette = ui->textBrowser_info_desc->palette();
    descPalette.setBrush(QPalette::All, QPalette::Base, QBrush(Qt::NoBrush));
    ui->textBrowser_info_desc->setPalette(descPalette);

    buildLanguageMenu();
    // Without a border of its own the style would draw its button panel, dark, behind the text.
    ui->pushButton_change_Language->setStyleSheet(
        QStringLiteral("background-color:transparent; border:none;"));
    QPalette buttonPalette = ui->pushButton_change_Language->palette();
    buttonPalette.setBrush(QPalette::All, QPalette::ButtonText, QBrush(QColor(255, 255, 255, 255)));
    ui->pushButton_change_Language->setPalette(buttonPalette);
    ui->pushButton_change_Language->setText(tr("Language"));
    ui->label_version->setText(tr("LabAppVerinon") + QLatin1Char(':') +
                               QLatin1String(kProgramVersion));

    connect(ui->cmbSerialPort, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TKPutMainWindow::onSerialPortValueChanged);
    connect(ui->cmbServVerType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TKPutMainWindow::onServerVerTypeValueChanged);
    resetDeviceDisplay();
    fillVersionChannels();
    verTypeIndex = 0;

    progressBar = new TKProgressBar;
    progressBar->setMinimumHeight(25);
    ui->hLayout_Bar->addWidget(progressBar);
    connect(this, &TKPutMainWindow::sigUpRealProcessNum, progressBar, &TKProgressBar::onRealNum);
    connect(this, &TKPutMainWindow::sigUpProcessTextMsg, progressBar, &TKProgressBar::onSetText);
    connect(&link, &FlightControllerLink::frameResent, progressBar, &TKProgressBar::onResent);
    connect(this, &TKPutMainWindow::sigSendVersionToLanguage, this,
            &TKPutMainWindow::onSendVersionToLanguage);

    onActionChineseTriggered();
#ifndef TK_NO_MANUAL_DEVICE_CHOICE
    buildFamilyList();
    ui->cmbDeviceMore->show();
#else
    ui->cmbDeviceMore->hide();
#endif
    if (!mediaPlayer) {
        mediaPlayer = new QMediaPlayer(this);
        mediaPlayer->setVolume(100);
    }
    // The keyboard and the screen reader: a ring shows where the focus is, Tab follows the
    // layout, and every control has a name and says what it does.
    progressBar->setObjectName(QStringLiteral("progressBar"));
    // The history's tables take the focus; the areas around them are not a stop of their own.
    ui->scrollArea->setFocusPolicy(Qt::NoFocus);
    ui->scrollArea_2->setFocusPolicy(Qt::NoFocus);
    // The Get column's heading is a heading: it does nothing when pressed.
    ui->btnGet->setFocusPolicy(Qt::NoFocus);
    new FocusRing(this);
    ControlNames::orderTabs(this);
    ui->label_SerialPortList->setBuddy(ui->cmbSerialPort);
    ControlNames::nameControls(this);
}

TKPutMainWindow::~TKPutMainWindow()
{
    delete progressBar;
    delete languageMenu; // has no parent: the window frees it with its actions
    link.closeSerial();
    delete ui;
}

void TKPutMainWindow::connectLink()
{
    link.setAnswerer(this);
    flow.setAnswerer(this);
    UpgradeFlow::Settings settings;
#ifndef TK_NO_MANUAL_DEVICE_CHOICE
    settings.chooseByHand = true; // a controller that does not answer may be chosen by hand
#endif
    flow.setSettings(settings);
    connect(&link, &FlightControllerLink::statusChanged, this,
            [this](LinkStatus status) { setStatusText(statusLineCode(status)); });
    connect(&link, &FlightControllerLink::deviceVersionReceived, this, [this](quint8, bool known) {
        showFirmwareType();
        if (!known) {
            VeCustomMessageBox::critical(nullptr, tr("Error"), unknownTypeText(), QMessageBox::Ok,
                                         QMessageBox::No);
            ui->btnOpenSerialPort->setEnabled(true);
            return;
        }
        ui->cmbGetMore->show();
    });
    connect(&link, &FlightControllerLink::deviceFirmwareShown, this,
            &TKPutMainWindow::showDeviceFirmwareLine);
    connect(&link, &FlightControllerLink::buildDateReceived, this, [this] {
        ui->cmbServVerType->setEnabled(true);
        ui->btnGetNewVersion->setEnabled(true);
    });
    connect(&link, &FlightControllerLink::deviceIdReceived, this, [this](const QString& id) {
        // Not after the port was closed (by the end of a write, say), nor while the controller
        // is checked after a write: the history request would take the place of the version
        // report.
        if (!portOpen || flow.isBusy())
            return;
        downloader.requestAllInfo(id);
        ui->cmbGetMore->setEnabled(true);
    });
    // The history shown no longer applies; not while the written controller is asked again after
    // its restart, which is the same controller.
    connect(&link, &FlightControllerLink::deviceIdMissing, this, [this] {
        if (!flow.isBusy())
            onSendHis({}, {});
    });
    connect(&link, &FlightControllerLink::deviceIdUnanswered, this, [this] {
        if (!flow.isBusy())
            onSendHis({}, {});
    });
    connect(&link, &FlightControllerLink::deviceQueryUnanswered, this, [this] {
        // This build cannot choose a device by hand, so it cannot write a controller that
        // waits in its bootloader; the command line can.
        if (flow.phase() != UpgradeFlow::Phase::Checking) {
            setStatusText(kStatusNoAnswer);
            showNotice(QT_TR_NOOP("no_answer_recover_cli"));
        }
    });
    connect(&link, &FlightControllerLink::deviceQueryGaveUp, this, [this] {
        if (flow.phase() == UpgradeFlow::Phase::Checking)
            return; // the restart check asks again on its own
        // Nobody answered: the operator may choose the device by hand, and images are checked
        // against that choice.
        setStatusText(kStatusNoAnswer);
        flow.setChosenFamily(familyCode);
        ui->cmbDeviceMore->setEnabled(true);
        ui->cmbGetMore->setEnabled(true);
        ui->cmbServVerType->setEnabled(true);
        ui->btnGetNewVersion->setEnabled(true);
    });
    // The operator stopped the write: the controls are back as they were before it, the port
    // button among them, so that the port can be closed or the upgrade started again.
    connect(&link, &FlightControllerLink::sessionAborted, this, [this] {
        endOfWrite();
        progressBar->stopEstimate();
        setStatusText(1);
    });
    connect(&link, &FlightControllerLink::upgradeCompleted, this, [this] {
        playSuccessSound();
        // The controls stay locked while the controller restarts: the check opens the port
        // again when it went away, and closing it meanwhile would only confuse that.
        progressBar->stopEstimate();
        // No longer writing: the check has its own words, and without it the completion box
        // says the rest.
        if (flow.phase() != UpgradeFlow::Phase::Checking)
            setStatusText(0);
    });
    // The restart check can take its whole time: until it ends, the status line says what is
    // awaited, how long at most, and that the controller stays connected.
    checkCountdown.setInterval(250); // the seconds shown change within a quarter of a second
    connect(&checkCountdown, &QTimer::timeout, this, &TKPutMainWindow::showCheckCountdown);
    connect(&flow, &UpgradeFlow::phaseChanged, this, [this](UpgradeFlow::Phase phase) {
        if (phase == UpgradeFlow::Phase::Checking) {
            checkCountdown.start();
            setStatusText(kStatusChecking);
        } else if (checkCountdown.isActive()) {
            checkCountdown.stop();
            if (statusCode == kStatusChecking)
                setStatusText(0);
        }
    });
    connect(&flow, &UpgradeFlow::writeStarted, this, [this] {
        guard.begin();
        setStatusText(kStatusWriting);
    });
    connect(&flow, &UpgradeFlow::restartChecked, this, &TKPutMainWindow::onRestartChecked);
    connect(&flow, &UpgradeFlow::reportEnded, this, [this](UpgradeFlow::Report report) {
        if (report != UpgradeFlow::Report::Failed)
            return;
        // The controller is upgraded; only the service's record of it is missing.
        VeCustomMessageBox::warning(nullptr, tr("tip"),
                                    tr("report_failed") + QStringLiteral("<br/>") +
                                        FlowWording::reportFailure(flow.outcome()).toHtmlEscaped(),
                                    QMessageBox::Ok);
    });
    // Queued: the link reports from inside the port's own signal.
    connect(&link, &FlightControllerLink::portLost, this, &TKPutMainWindow::onPortLost,
            Qt::QueuedConnection);
    connect(&link, &FlightControllerLink::sigUpdateComplete, this, [this](tVersion* version) {
        // The report follows the restart check: a controller that restarted with other
        // firmware is not reported as upgraded.
        emit sigUpdateComplete(version);
    });
    connect(&link, &FlightControllerLink::progressStarted, this, [this] {
        progressBar->startRefresh();
        progressBar->setShowText(true);
        emit sigUpProcessTextMsg(tr("labInitProcess"));
    });
    connect(&link, &FlightControllerLink::progressTotalChanged, this,
            [this](int total) { progressBar->setTotal(total); });
    connect(&link, &FlightControllerLink::sigUpRealProcessNum, this,
            &TKPutMainWindow::sigUpRealProcessNum);
}

LinkAnswer TKPutMainWindow::ask(LinkQuestion question)
{
    switch (question) {
    case LinkQuestion::RestartAnswered: {
        const auto answer = VeCustomMessageBox::question(
            nullptr, tr("Confirm"), tr("Yes_No_Cancel"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
        if (!link.isPortOpen())
            return LinkAnswer::Cancel; // the port went away while the question was up
        if (answer == QMessageBox::Yes)
            return LinkAnswer::Yes;
        return answer == QMessageBox::No ? LinkAnswer::No : LinkAnswer::Cancel;
    }
    case LinkQuestion::UpdateFailed:
    case LinkQuestion::TransferFailed: {
        if (question == LinkQuestion::TransferFailed)
            playFailSound(); // the controller keeps refusing: heard before the question
        const QString text =
            question == LinkQuestion::UpdateFailed ? tr("update_fail") : tr("trans_fail");
        const auto answer = VeCustomMessageBox::question(
            nullptr, tr("Confirm"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (!link.isPortOpen())
            return LinkAnswer::No; // nothing left to retry on
        return answer == QMessageBox::No ? LinkAnswer::No : LinkAnswer::Yes;
    }
    }
    return LinkAnswer::No;
}

void TKPutMainWindow::setTranslator(QTranslator* t)
{
    translator = t;
}

void TKPutMainWindow::setTranslationFiles(QMap<QString, QString>* files)
{
    translationFiles = files;
}

void TKPutMainWindow::setLanguage(const QString& code)
{
    language = code;
    // The boxes speak the window's language from the start, whatever the library's own setting
    // file says (it stays as it is).
    VeCustomMessageBox::setLanguage(code);
    if (code == QLatin1String("zh_CN"))
        ui->pushButton_change_Language->setLayoutDirection(Qt::LeftToRight);
}

void TKPutMainWindow::fitScreen(const QRect& available)
{
    const QSize specified = minimumSize();
    if (available.isEmpty() || (available.width() >= specified.width() &&
                                available.height() >= specified.height()))
        return;
    if (findChild<QScrollArea*>(QStringLiteral("scrollPages")))
        return; // fitted already
    // The pages keep the size the form gives them and scroll inside what is left.
    // The pages scroll at the least size their contents take, a little tighter than the form.
    QWidget* pages = ui->stackedWidget;
    const QSize pagesSize = pages->minimumSizeHint();
    auto* scroller = new QScrollArea(pages->parentWidget());
    scroller->setObjectName(QStringLiteral("scrollPages"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls on the pages
    scroller->setStyleSheet(QStringLiteral("QScrollArea#scrollPages{background:transparent;}"));
    scroller->viewport()->setAutoFillBackground(false);
    for (QLayout* holder : pages->parentWidget()->findChildren<QLayout*>()) {
        if (holder->indexOf(pages) >= 0) {
            delete holder->replaceWidget(pages, scroller);
            break;
        }
    }
    pages->setMinimumSize(pagesSize);
    scroller->setWidget(pages);
    const QSize fitted(qMin(specified.width(), available.width()),
                       qMin(specified.height(), available.height()));
    setMinimumSize(fitted);
    setMaximumSize(fitted);
    resize(fitted);
    move(available.topLeft() + QPoint((available.width() - fitted.width()) / 2,
                                      (available.height() - fitted.height()) / 2));
}

void TKPutMainWindow::closeWidget()
{
    // A missing or broken settings file only means the choice is not remembered; the close
    // button must still close the window.
    saveLanguageSetting(language);
    close();
}

// ---- Language ----

void TKPutMainWindow::buildLanguageMenu()
{
    languageMenu = new QMenu;
    actionChinese = new QAction(tr("Chinese"), languageMenu);
    actionEnglish = new QAction(tr("English"), languageMenu);
    languageMenu->addAction(actionChinese);
    languageMenu->addAction(actionEnglish);
    ui->pushButton_change_Language->setMenu(languageMenu);
    connect(actionChinese, &QAction::triggered, this, &TKPutMainWindow::onActionChineseTriggered);
    connect(actionEnglish, &QAction::triggered, this, &TKPutMainWindow::onActionEnglishTriggered);
}

void TKPutMainWindow::onActionChineseTriggered()
{
    switchLanguage(QStringLiteral("zh_CN"));
}

void TKPutMainWindow::onActionEnglishTriggered()
{
    switchLanguage(QStringLiteral("en_US"));
}

void TKPutMainWindow::switchLanguage(const QString& code)
{
    language = code;
    ui->pushButton_change_Language->setLayoutDirection(Qt::LeftToRight);
    if (!translator)
        return;
    const QString path = translationFiles ? translationFiles->value(code) : QString();
    translator->load(path, QString(), QString(), QString());
    QCoreApplication::installTranslator(translator);
    // The boxes' own buttons follow, the ones on screen too; the library's setting file stays
    // as it was written.
    VeCustomMessageBox::setLanguage(code);
    retranslateTexts();
    // The adopted image's texts are said again; the image itself stays as it is. A closed port
    // offers nothing, so nothing comes back on it.
    if (flow.hasImage() && portOpen)
        showAdoptedFirmware();
    if (progressBar->isShowingText() && guard.isWriting())
        emit sigUpProcessTextMsg(tr("labInitProcess"));
    if (noticeBox.isVisible() && noticeKey)
        showNotice(noticeKey);
}

bool TKPutMainWindow::refusedWhileWriting()
{
    if (!guard.isWriting())
        return false;
    VeCustomMessageBox::information(nullptr, tr("Info"), tr("write_running"), QMessageBox::Ok);
    return true;
}

void TKPutMainWindow::retranslateTexts()
{
    setWindowTitle(tr("app_name"));
    ui->label_version->setText(tr("LabAppVerinon") + QLatin1Char(':') +
                               QLatin1String(kProgramVersion));
    ui->pushButton_change_Language->setText(tr("Language"));
    ui->label_SerialPortList->setText(tr("SLSerial"));
    ui->btnOpenSerialPort->setText(flyConnected ? tr("SerialPort_Close") : tr("SerialPort_Open"));
    ui->label_webTip->setText(tr("WebTip"));
    ui->btnGetNewVersion->setText(tr("GetNewVersion"));
    btnOpenFile->setText(tr("open_file"));
    btnOpenFile->setToolTip(tr("open_file_tip"));
    ui->btnUpdate->setText(tr("Upgrade"));
    ui->label_warning->setText(tr("Warning_dont_poweroff"));
    if (ui->label_info->text() == infoPlaceholder) {
        ui->label_info->setText(tr("TextLabel"));
        infoPlaceholder = ui->label_info->text();
        keepFieldTextFitted(ui->lineEdit_FCVersionType);
        keepFieldTextFitted(ui->lineEdit_FCFWBuidTime);
    }
    // The texts change with the language; which controls are shown does not.
    const bool airframeRowShown = !ui->btnGet->isHidden();
    showFirmwareType();
    setAirframeRowVisible(airframeRowShown);
    // Only the words change: the controller is not asked again, so a switch never disturbs the
    // line, and the history stays as the service gave it.
    showDeviceFirmwareLine();
    setStatusText(statusCode);
    ui->labHistoryUpdateNote1->setText(tr("HistoryUpdateNote"));
    ui->labIDNum1->setText(tr("IDNum"));
    ui->labDeviceType1->setText(tr("DeviceType"));
    ui->labDeviceVersion1->setText(tr("DeviceVersion"));
    ui->labModifyTime1->setText(tr("ModifyTime"));
    ui->btnGet->setText(tr("Get"));
    ui->BtnSelectAllNote->setText(tr("SelectAllNote"));
    ui->labHistoryUpdateNote2->setText(tr("HistoryUpdateNote"));
    ui->labIDNum2->setText(tr("IDNum"));
    ui->labDeviceType2->setText(tr("DeviceType"));
    ui->labDeviceVersion2->setText(tr("DeviceVersion"));
    ui->labModifyTime2->setText(tr("ModifyTime"));
    ui->btnUpPage->setText(tr("UpPage"));
    ui->labVeltra->setText(tr("Veltra"));
    fillVersionChannels();
    // The history shown stays; its texts follow the language without rebuilding the rows.
    retranslateHistory();
    showControllerTypes();
    buildFamilyList();
    ControlNames::nameControls(this);
}

// ---- Device display ----

QString TKPutMainWindow::gncTypeName(quint8 code) const
{
    return tr(firmwareTypeNameKey(code));
}

QString TKPutMainWindow::unknownTypeText() const
{
    return QStringLiteral("%1 %2").arg(tr("Devtype_errorTip"), gncTypeName(link.currentFid()));
}

void TKPutMainWindow::setMRHighlight(bool on)
{
    ui->btn_MRImage->setStyleSheet(highlightStyle("MR", on));
}

void TKPutMainWindow::setFWHighlight(bool on)
{
    ui->btn_FWImage->setStyleSheet(highlightStyle("FW", on));
}

void TKPutMainWindow::setQPHighlight(bool on)
{
    ui->btn_QPImage->setStyleSheet(highlightStyle("QP", on));
}

void TKPutMainWindow::setHCHighlight(bool on)
{
    ui->btn_HCImage->setStyleSheet(highlightStyle("HC", on));
}

void TKPutMainWindow::setAirframeRowVisible(bool visible)
{
    for (QWidget* w :
         {static_cast<QWidget*>(ui->btn_HCImage), static_cast<QWidget*>(ui->btn_MRImage),
          static_cast<QWidget*>(ui->btn_FWImage), static_cast<QWidget*>(ui->btn_QPImage),
          static_cast<QWidget*>(ui->labHistoryUpdateNote1), static_cast<QWidget*>(ui->labIDNum1),
          static_cast<QWidget*>(ui->labDeviceType1), static_cast<QWidget*>(ui->labDeviceVersion1),
          static_cast<QWidget*>(ui->labModifyTime1), static_cast<QWidget*>(ui->btnGet),
          static_cast<QWidget*>(ui->BtnSelectAllNote)})
        w->setVisible(visible);
}

bool TKPutMainWindow::showFirmwareType()
{
    const FirmwareTypeInfo* info = findFirmwareType(link.currentFid());
    const Airframe airframe = info ? info->airframe : Airframe::None;
    setMRHighlight(airframe == Airframe::MR);
    setFWHighlight(airframe == Airframe::FW);
    setQPHighlight(airframe == Airframe::QP);
    setHCHighlight(airframe == Airframe::HC);
    setAirframeRowVisible(airframe != Airframe::None);
    if (!info) {
        ui->lineEdit_FCVersionType->clear();
        ui->lineEdit_FCVersionType->setPlaceholderText(tr("ORNTypeTip"));
        fitFieldText(ui->lineEdit_FCVersionType);
        return false;
    }
    ui->lineEdit_FCVersionType->setText(tr(info->textKey));
    ui->labTypeImage->setStyleSheet(boardStyle(boardPicture(info->family)));
    familyCode = info->family;
    return true;
}

void TKPutMainWindow::resetDeviceDisplay()
{
    setMRHighlight(false);
    setFWHighlight(false);
    setQPHighlight(false);
    setHCHighlight(false);
    link.setCurrentFid(0);
    ui->lineEdit_FCVersionType->clear();
    ui->lineEdit_FCVersionType->setPlaceholderText(tr("ORNTypeTip"));
    fitFieldText(ui->lineEdit_FCVersionType);
    ui->lineEdit_FCFWBuidTime->clear();
    ui->lineEdit_FCFWBuidTime->setPlaceholderText(tr("ORNFCFWBuildTimeTip"));
    fitFieldText(ui->lineEdit_FCFWBuidTime);
}

void TKPutMainWindow::buildFamilyList()
{
    familyMap.clear();
    for (const FirmwareFamilyInfo& family : firmwareFamilies())
        familyMap.insert(family.code, tr(family.nameKey));
    ui->cmbDeviceMore->clear();
    for (const QString& name : qAsConst(familyMap))
        ui->cmbDeviceMore->addItem(QIcon(), name);
    ui->cmbDeviceMore->setCurrentText(familyMap.value(kDefaultFamily));
}

void TKPutMainWindow::addFirmwareType(int slot)
{
    const quint8 code = familyTypeInSlot(familyCode, slot);
    if (code && !typeMap.contains(code))
        typeMap.insert(code, gncTypeName(code));
}

void TKPutMainWindow::fillTypeList()
{
    typeMap.clear();
    addFirmwareType(0);
    addFirmwareType(1);
    addFirmwareType(2);
    ui->cmbGetMore->clear();
    for (const QString& name : qAsConst(typeMap))
        ui->cmbGetMore->addItem(name);
}

void TKPutMainWindow::fillVersionChannels()
{
    const int keep = verTypeIndex;
    ui->cmbServVerType->clear();
    verTypes.clear();
    verTypes << tr("LitStable") << (link.currentFid() == 32 ? tr("LitCustom") : tr("LitDev"));
    ui->cmbServVerType->addItems(verTypes);
    ui->cmbServVerType->setCurrentIndex(keep);
    verTypeIndex = keep;
}

void TKPutMainWindow::on_cmbDeviceMore_activated(QString text)
{
    if (refusedWhileWriting())
        return;
    for (auto it = familyMap.cbegin(); it != familyMap.cend(); ++it) {
        if (it.value() == text) {
            familyCode = it.key();
            break;
        }
    }
    flow.setChosenFamily(familyCode);
    fillTypeList();
    ui->cmbGetMore->setCurrentIndex(0);
    if (!typeMap.isEmpty())
        link.setCurrentFid(typeMap.firstKey());
    showFirmwareType();
}

void TKPutMainWindow::on_cmbGetMore_activated(QString text)
{
    if (refusedWhileWriting())
        return;
    for (auto it = typeMap.cbegin(); it != typeMap.cend(); ++it) {
        if (it.value() == text) {
            link.setCurrentFid(it.key());
            break;
        }
    }
    showFirmwareType();
}

void TKPutMainWindow::onServerVerTypeValueChanged(int index)
{
    if (index >= 0 && index <= verTypes.size())
        verTypeIndex = index;
}

void TKPutMainWindow::showDeviceFirmwareLine()
{
    const QString version = link.deviceVersionText();
    const QString date = link.buildDateText();
    if (version.isEmpty() || date.isEmpty()) {
        ui->lineEdit_FCFWBuidTime->clear();
        ui->lineEdit_FCFWBuidTime->setPlaceholderText(tr("ORNFCFWBuildTimeTip"));
        fitFieldText(ui->lineEdit_FCFWBuidTime);
        return;
    }
    ui->lineEdit_FCFWBuidTime->setText(
        QStringLiteral("%1:%2 %3:%4").arg(tr("FCFFVersionNo"), version, tr("FCFFBuildTime"), date));
}

void TKPutMainWindow::setStatusText(int code)
{
    statusCode = code;
    showStatusLine(code);
    ui->label_flyTip->setToolTip(ui->label_flyTip->text());
}

void TKPutMainWindow::showStatusLine(int code)
{
    switch (code) {
    case 0:
        ui->label_flyTip->clear();
        break;
    case 1:
        ui->label_flyTip->setText(tr("update_canceled"));
        break;
    case 2:
        ui->label_flyTip->setText(tr("conn_controller"));
        break;
    case 3:
        ui->label_flyTip->setText(tr("Cur_verion:") + link.deviceVersionText());
        break;
    case 4:
        ui->label_flyTip->setText(tr("connected_fly"));
        break;
    case 5:
        ui->label_flyTip->setText(tr("disconnected_fly"));
        break;
    case kStatusWriting:
        // "Firmware ready: you can upgrade now" would be wrong while it is being written.
        ui->label_flyTip->setText(tr("status_writing"));
        break;
    case kStatusChecking: {
        // Before the check has started its clock, its whole time is left.
        const int leftMs = restartCheck.isActive() ? restartCheck.remainingMs()
                                                   : flow.currentSettings().restartCheckMs;
        ui->label_flyTip->setText(tr("status_checking").arg((leftMs + 999) / 1000));
        break;
    }
    case kStatusHint:
        ui->label_flyTip->setText(tr("FlyTip"));
        break;
    case kStatusConnecting:
        ui->label_flyTip->setText(tr("status_connecting").arg(connectingTo));
        break;
    case kStatusNoAnswer:
#ifndef TK_NO_MANUAL_DEVICE_CHOICE
        ui->label_flyTip->setText(tr("status_no_answer"));
#else
        ui->label_flyTip->setText(tr("status_no_answer_cli"));
#endif
        break;
    default:
        break;
    }
}

// ---- Serial port ----

void TKPutMainWindow::scanSerialPorts()
{
    ports.rescan();
    followPorts({});
}

// Shows the ports there are now, keeping the operator's choice. When the chosen port is gone (or
// there was none) and exactly one port came, that one is chosen. Never while a port is open: the
// list is locked then, and the open port stays what it shows.
void TKPutMainWindow::followPorts(const QStringList& added)
{
    if (portOpen || guard.isWriting())
        return;
    if (ports.ports() == portNames && !portNames.isEmpty())
        return;
    const QString shown = portNames.value(portIndex);
    portNames = ports.ports();
    fillPortList(ui->cmbSerialPort, portNames);
    if (!portNames.contains(chosenPort))
        chosenPort = added.size() == 1 ? added.first() : QString();
    int index = portNames.indexOf(chosenPort.isEmpty() ? shown : chosenPort);
    portIndex = qMax(0, index);
    ui->cmbSerialPort->setCurrentIndex(portNames.isEmpty() ? -1 : portIndex);
}

void TKPutMainWindow::on_btnScanSerialPort_clicked()
{
    if (refusedWhileWriting())
        return;
    ui->btnGetNewVersion->setEnabled(true);
    scanSerialPorts();
}

void TKPutMainWindow::onSerialPortValueChanged(int index)
{
    if (index >= 0 && index <= portNames.size())
        portIndex = index;
    ui->cmbSerialPort->setToolTip(portNames.value(index));
}

bool TKPutMainWindow::openSerial()
{
    if (portIndex < 0 || portIndex >= portNames.size()) {
        VeCustomMessageBox::critical(nullptr, tr("Error"), tr("openSerial_SerialIndexInvalid"),
                                     QMessageBox::Ok, QMessageBox::No);
        return false;
    }
    const QString name = portNames.at(portIndex);
    QString why;
    // A port on another computer can keep the window waiting for its answer, at most the
    // connection's and the line settings' limits: the status line says so before the wait.
    const int statusBefore = statusCode;
    if (isNetworkPortName(name)) {
        connectingTo = name;
        setStatusText(kStatusConnecting);
        ui->label_flyTip->repaint();
    }
    const bool opened = link.openPort(name, &why);
    if (statusCode == kStatusConnecting)
        setStatusText(statusBefore);
    if (!opened) {
        // The cause helps the operator: missing, busy, or not allowed.
        VeCustomMessageBox::critical(nullptr, tr("Error"),
                                     tr("openSerial_OpenFailed").arg(name) +
                                         QStringLiteral("<br/>") + why.toHtmlEscaped(),
                                     QMessageBox::Ok, QMessageBox::No);
        return false;
    }
    return true;
}

void TKPutMainWindow::on_btnOpenSerialPort_clicked()
{
    if (refusedWhileWriting())
        return;
    if (!portOpen) {
        if (!openSerial())
            return;
        ui->btnScanSerialPort->setEnabled(false);
        ui->cmbSerialPort->setEnabled(false);
        ui->label_info->clear();
        ui->textBrowser_info_desc->clear();
        ui->btnOpenSerialPort->setText(tr("SerialPort_Close"));
        flow.forgetController(); // a controller on this port is another one
        versionInfoText.clear();  // and the firmware chosen for the last one is gone with it
        onSendHis({}, {});       // so is its history, with its Get buttons
        resetDeviceDisplay();
        flyConnected = true;
        setStatusText(4);
        portOpen = true;
        QTimer::singleShot(link.timing().queryDelayMs, this, &TKPutMainWindow::onTimerReadPlane);
        progressBar->resetBar();
        return;
    }
    returnToClosedPort();
}

void TKPutMainWindow::returnToClosedPort()
{
    ui->btnScanSerialPort->setEnabled(true);
    ui->cmbSerialPort->setEnabled(true);
    ui->btnOpenSerialPort->setText(tr("SerialPort_Open"));
    link.closePort();
    flyConnected = false;
    ui->btnUpdate->setEnabled(false);
    ui->btnGetNewVersion->setEnabled(false);
    ui->cmbServVerType->setEnabled(false);
    setStatusText(5);
    ui->lineEdit_FCVersionType->clear();
    ui->lineEdit_FCVersionType->setPlaceholderText(tr("ORNTypeTip"));
    fitFieldText(ui->lineEdit_FCVersionType);
    ui->lineEdit_FCFWBuidTime->clear();
    ui->lineEdit_FCFWBuidTime->setPlaceholderText(tr("ORNFCFWBuildTimeTip"));
    fitFieldText(ui->lineEdit_FCFWBuidTime);
    downloader.files().clear();
    ui->btnGetNewVersion->setEnabled(false);
    ui->cmbServVerType->setEnabled(false);
    ui->cmbGetMore->setEnabled(false);
    ui->label_info->clear();
    ui->textBrowser_info_desc->clear();
    versionInfoText.clear(); // nothing is offered on a closed port
    portOpen = false;
    followPorts({}); // ports that came or went while this one was open
    ui->labTypeImage->setStyleSheet(QStringLiteral("border-image: url(:/images/Veltra.png);"));
#ifndef TK_NO_MANUAL_DEVICE_CHOICE
    familyCode = kDefaultFamily;
    setMRHighlight(false);
    setFWHighlight(false);
    setQPHighlight(false);
    setHCHighlight(false);
    fillTypeList();
    ui->cmbGetMore->setCurrentIndex(0);
    ui->cmbDeviceMore->setCurrentText(familyMap.value(kDefaultFamily));
#endif
    progressBar->resetBar();
}

void TKPutMainWindow::onSerialReadyRead()
{
    link.onSerialReadyRead();
}

void TKPutMainWindow::onTimerReadPlane()
{
    link.onTimerReadPlane();
}

void TKPutMainWindow::onTimeout()
{
    link.onTimeout();
}

void TKPutMainWindow::onWatchDogTimeout()
{
    link.onWatchDogTimeout();
}

// ---- Update ----

void TKPutMainWindow::on_btnGetNewVersion_clicked()
{
    if (refusedWhileWriting())
        return;
    filesReady = false;
    downloader.files().clear();
    quint8 code = 0;
    for (auto it = typeMap.cbegin(); it != typeMap.cend(); ++it) {
        if (it.value() == ui->cmbGetMore->currentText()) {
            code = it.key();
            break;
        }
    }
    const int channel = ui->cmbServVerType->currentIndex() + 1;
    flow.fetchFirmware(code, channel);
    ui->btnUpdate->setEnabled(false); // until what was asked for has arrived
    showNotice(QT_TR_NOOP("Waiting"));
    progressBar->resetBar();
}

QString TKPutMainWindow::descriptionForLanguage() const
{
    const TKFileInfoList& files = downloader.files();
    const QString text = files.hasDescription(language)
                             ? files.description(language)
                             : files.description(QStringLiteral("en_US"));
    // The service's text is shown as text, never as markup.
    return text.toHtmlEscaped();
}

void TKPutMainWindow::onFilesListDownloaded()
{
    QString description = descriptionForLanguage();
    description.replace(QLatin1String("\\n"), QLatin1String("<br />"));
    ui->label_info->setText(QStringLiteral("<BR />") + tr("update_content:") +
                            QStringLiteral("<BR />") + description);
}

void TKPutMainWindow::onFileDownload(int, char*) {}

// Announces a download the flow has adopted.
void TKPutMainWindow::onFilesDownloaded()
{
    // A download never takes the place of the image being written.
    if (filesReady || guard.isWriting())
        return;
    showAdoptedFirmware();
    filesReady = true;
    setStatusText(2);
    showNotice(QT_TR_NOOP("conn_fly"));
    ui->btnUpdate->setEnabled(true);
}

void TKPutMainWindow::showDownloadFailure()
{
    // Only a service not reached is the network's fault; the other failures' own messages say
    // what to do.
    QString text = downloader.failureKind() == TKDownloadFiles::FailureKind::Connection
                       ? tr("sigDownloadFail")
                       : QString();
    if (!downloader.errorString().isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("<br/>")) +
                downloader.errorString().toHtmlEscaped();
    VeCustomMessageBox::critical(nullptr, tr("Error"), text, QMessageBox::Ok,
                                 QMessageBox::NoButton);
    if (guard.isWriting())
        return; // a failed download leaves a running write and its locked controls alone
    ui->btnGetNewVersion->setEnabled(true);
    ui->cmbServVerType->setEnabled(true);
    link.setState(SessionState::Idle);
}

void TKPutMainWindow::onListDownloadFail()
{
    showDownloadFailure();
}

void TKPutMainWindow::onFileDownloadFail(int)
{
    showDownloadFailure();
}

void TKPutMainWindow::onDownloadFail(QString)
{
    showDownloadFailure();
}

void TKPutMainWindow::showRefusal(const UpgradeFlow::Refusal& refusal)
{
    QString text = FlowWording::refusal(refusal, ui->cmbDeviceMore->currentText());
    if (refusal.source == ImageSource::LocalFile) {
        text = tr("open_file_refused").arg(offeredPath.toHtmlEscaped()) + QStringLiteral("<br/>") +
               text;
    } else {
        // A refused download leaves nothing to write, and nothing of it on show.
        filesReady = false;
        noticeBox.close();
        versionInfoText.clear();
        ui->label_info->clear();
        ui->textBrowser_info_desc->clear();
        if (refusal.fault != UpgradePolicy::ImageFault::None)
            text = tr("download_refused") + QStringLiteral("<br/>") + text;
    }
    if (!flow.hasImage())
        ui->btnUpdate->setEnabled(false);
    VeCustomMessageBox::critical(nullptr, tr("Error"), text, QMessageBox::Ok,
                                 QMessageBox::NoButton);
    ui->btnOpenSerialPort->setEnabled(true);
}

void TKPutMainWindow::setUpLocalImage()
{
    btnOpenFile = new QPushButton(ui->btnGetNewVersion->parentWidget());
    btnOpenFile->setObjectName(QStringLiteral("btnOpenFile"));
    btnOpenFile->setFixedSize(ui->btnGetNewVersion->minimumSize());
    btnOpenFile->setStyleSheet(ui->btnGetNewVersion->styleSheet());
    btnOpenFile->setText(tr("open_file"));
    btnOpenFile->setToolTip(tr("open_file_tip"));
    // Beside Get new version, in its row.
    for (QBoxLayout* row : ui->btnGetNewVersion->parentWidget()->findChildren<QBoxLayout*>()) {
        const int at = row->indexOf(ui->btnGetNewVersion);
        if (at >= 0) {
            row->insertWidget(at + 1, btnOpenFile);
            break;
        }
    }
    localImage = new LocalImageOpener(this);
    // A file is checked against the board: it can be opened once the board is known or chosen,
    // as a download can be asked for.
    localImage->setAllowed(
        [this] { return !guard.isWriting() && portOpen && ui->cmbGetMore->isEnabled(); });
    connect(btnOpenFile, &QPushButton::clicked, localImage, &LocalImageOpener::chooseFile);
    connect(localImage, &LocalImageOpener::opened, this, &TKPutMainWindow::adoptLocalImage);
    connect(localImage, &LocalImageOpener::refused, this,
            [](const QString& path, const QString& why) {
                VeCustomMessageBox::critical(nullptr, tr("Error"),
                                             tr("open_file_refused").arg(path.toHtmlEscaped()) +
                                                 QStringLiteral("<br/>") + why.toHtmlEscaped(),
                                             QMessageBox::Ok, QMessageBox::NoButton);
            });
    connect(localImage, &LocalImageOpener::notNow, this, [this] {
        if (!refusedWhileWriting())
            VeCustomMessageBox::information(nullptr, tr("Info"), tr("open_file_needs_board"),
                                            QMessageBox::Ok);
    });
}

void TKPutMainWindow::adoptLocalImage(const QString& path, const QByteArray& file)
{
    if (guard.isWriting())
        return;
    // A refused file leaves the firmware chosen before it as it was.
    offeredPath = path;
    flow.offerLocalFile(file, path);
}

void TKPutMainWindow::showNotice(const char* key)
{
    noticeKey = key;
    noticeBox.setWindowTitle(tr("Info"));
    noticeBox.setText(tr(key));
    noticeBox.setModal(false);
    noticeBox.show();
}

// The adopted firmware's type, version, date and description, in the shown language.
void TKPutMainWindow::showAdoptedFirmware()
{
    const FirmwareImage& image = flow.image();
    versionInfoText = QStringLiteral("<BR />") + tr("version:") +
                      QStringLiteral("V%1.%2.%3<BR />")
                          .arg(image.versionWord.major)
                          .arg(image.versionWord.minor)
                          .arg(image.versionWord.patch) +
                      tr("prog_time: ") +
                      QStringLiteral("%1-%2-%3<BR /><BR />")
                          .arg(image.imageYear)
                          .arg(image.imageMonth)
                          .arg(image.imageDay);
    // The controller's own type may be one its family's list does not offer (a helicopter).
    const quint8 type = quint8(image.fileType);
    ui->label_info->setText(typeMap.value(type, gncTypeName(type)) + versionInfoText);
    QString description = flow.imageSource() == ImageSource::LocalFile
                              ? tr("local_file_description").arg(flow.localPath().toHtmlEscaped())
                              : descriptionForLanguage();
    description.replace(QLatin1String("\\n"), QLatin1String("<BR />"));
    QString content = FlowWording::signatureShown(flow.signature()) + QStringLiteral("<BR />") +
                      tr("update_content:") + QStringLiteral("<BR />") + description;
    content.replace(QLatin1Char('\n'), QLatin1String("<br />"));
    ui->textBrowser_info_desc->setHtml(content);
}

void TKPutMainWindow::on_btnUpdate_clicked()
{
    if (refusedWhileWriting() || !flow.hasImage())
        return;
    if (noticeBox.isVisible())
        noticeBox.close();
    // The check's bound follows the link's intervals, which tests shorten.
    UpgradeFlow::Settings settings = flow.currentSettings();
    settings.restartCheckMs = link.timing().restartCheckMs;
    flow.setSettings(settings);
    if (flow.start())
        return;
    switch (flow.outcome().result) {
    case UpgradeFlow::Result::Cancelled:
        ui->btnUpdate->setEnabled(true);
        ui->btnOpenSerialPort->setEnabled(true);
        setStatusText(1);
        break;
    case UpgradeFlow::Result::Refused:
        ui->btnUpdate->setEnabled(false); // said with the refusal
        break;
    default:
        break;
    }
}

// The upgrade question: the versions, and what else the operator must know before saying yes.
bool TKPutMainWindow::confirmUpgrade(const UpgradePolicy::Confirmation& c)
{
    const QString text = FlowWording::confirmation(c, flow.image(), link.deviceMajor(),
                                                   link.deviceMinor(), link.devicePatch());
    return VeCustomMessageBox::question(
               nullptr, tr("Confirm"), text, QMessageBox::Yes | QMessageBox::No,
               FlowWording::confirmationDefaultsToNo(c) ? QMessageBox::No : QMessageBox::Yes) ==
           QMessageBox::Yes;
}

// A file from this computer is reported only when the operator asks, in the completion box.
bool TKPutMainWindow::reportLocalFile()
{
    const QString text = FlowWording::completion(flow.outcome()) + QStringLiteral("<br/><br/>") +
                         tr("complete_report_local");
    return VeCustomMessageBox::question(nullptr, tr("tip"), text,
                                        QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No) == QMessageBox::Yes;
}

void TKPutMainWindow::showCheckCountdown()
{
    if (statusCode == kStatusChecking)
        setStatusText(kStatusChecking);
}

void TKPutMainWindow::endOfWrite()
{
    guard.end();
    // The question was about the write that just ended: it no longer applies.
    if (closeQuestion)
        closeQuestion->reject();
}

void TKPutMainWindow::onRestartChecked(UpgradePolicy::RestartVerdict verdict,
                                       UpgradePolicy::ReportDecision decision)
{
    using UpgradePolicy::ReportDecision;
    using UpgradePolicy::RestartVerdict;
    endOfWrite();
    progressBar->setShowText(false);
    // The flow closed the port; the controls follow.
    if (portOpen)
        returnToClosedPort();
    ui->btnOpenSerialPort->setEnabled(true);
    const FirmwareImage& image = flow.image();
    const UpgradeFlow::Outcome& outcome = flow.outcome();
    switch (verdict) {
    case RestartVerdict::OtherFirmware:
        // Written and acknowledged, but not what runs: never called done, nor reported.
        playFailSound();
        VeCustomMessageBox::critical(
            nullptr, tr("Error"),
            tr("restart_other_firmware")
                .arg(gncTypeName(outcome.runningType), outcome.runningVersion,
                     gncTypeName(quint8(image.fileType)), image.versionText()),
            QMessageBox::Ok, QMessageBox::NoButton);
        return;
    case RestartVerdict::OtherController:
        // Another controller answered on the port: the one written is not seen running.
        VeCustomMessageBox::warning(nullptr, tr("tip"),
                                    tr("complete_unchecked") + QStringLiteral("<br/>") +
                                        tr("restart_other_controller"),
                                    QMessageBox::Ok);
        return;
    case RestartVerdict::NotConfirmed:
    case RestartVerdict::NotChecked:
        // Written whole, but not seen running: not called done, not reported, and not yet to
        // be unplugged.
        VeCustomMessageBox::warning(nullptr, tr("tip"), tr("complete_unchecked"), QMessageBox::Ok);
        return;
    case RestartVerdict::Running:
        break;
    }
    if (decision == ReportDecision::AskOperator)
        return; // the completion box asks whether to report it
    QString text = FlowWording::completion(flow.outcome());
    if (decision == ReportDecision::NoIdentifier)
        text += QStringLiteral("<br/>") + tr("complete_not_reported");
    VeCustomMessageBox::information(nullptr, tr("tip"), text, QMessageBox::Ok);
}

void TKPutMainWindow::onPortLost(const QString& why)
{
    if (flow.phase() == UpgradeFlow::Phase::Checking)
        return; // a controller on USB leaves the bus while it restarts; the check waits for it
    const QString name = link.portName();
    endOfWrite();
    playFailSound();
    if (portOpen)
        returnToClosedPort();
    // The box does not wrap its text: what happened and what to do go on lines of their own.
    VeCustomMessageBox::critical(nullptr, tr("Error"),
                                 tr("port_lost").arg(name.toHtmlEscaped(), why.toHtmlEscaped()) +
                                     QStringLiteral("<br/>") + tr("port_lost_todo"),
                                 QMessageBox::Ok);
}

void TKPutMainWindow::playSuccessSound()
{
    if (!mediaPlayer || mediaPlayer->state() == QMediaPlayer::PlayingState)
        return;
    mediaPlayer->setMedia(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                              QStringLiteral("/audio/succ.wav")));
    mediaPlayer->play();
}

void TKPutMainWindow::playFailSound()
{
    if (!mediaPlayer || mediaPlayer->state() == QMediaPlayer::PlayingState)
        return;
    mediaPlayer->setMedia(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                              QStringLiteral("/audio/fail.wav")));
    mediaPlayer->play();
}

// ---- Pages, painting, frameless handling ----

void TKPutMainWindow::onBtnGetHisclicked(tVeHistoryRecent* Rencent)
{
    if (refusedWhileWriting())
        return;
    filesReady = false;
    downloader.files().clear();
    emit sigBtnGetHisClicked(Rencent);
    ui->btnUpdate->setEnabled(flow.hasImage());
}

void TKPutMainWindow::onSendHis(QList<tVeHistoryRecent*> listRecent,
                                QList<tVeHistoryDate*> listDate)
{
    fillVersionChannels();
    // The models take the records; those of the previous delivery are released. The recent page
    // shows as many as the request asked for, however many the service sent.
    recentHistory->setRecent(listRecent, kRecentUpgradesAsked);
    fullHistory->setFull(listDate);
    showHistoryMore();
    showControllerTypes();
}

void TKPutMainWindow::setUpHistoryView()
{
    const auto typeName = [this](quint8 fid) { return gncTypeName(fid); };
    recentHistory = new HistoryModel(HistoryModel::Kind::Recent, typeName, this);
    fullHistory = new HistoryModel(HistoryModel::Kind::Full, typeName, this);
    ui->tableHistoryRecent->setHistoryModel(recentHistory);
    ui->tableHistoryRecent->setColumnStretches({1, 3, 3, 3, 2}); // as the headings above
    // A view's own minimum (room for its scroll bar's arrows) would make the page scroll for
    // two rows.
    ui->tableHistoryRecent->setMinimumHeight(1);
    ui->tableHistoryDate->setHistoryModel(fullHistory);
    ui->tableHistoryDate->setColumnStretches({2, 3, 3, 3});
    connect(ui->tableHistoryRecent, &HistoryTable::getPressed, this,
            &TKPutMainWindow::onBtnGetHisclicked);
    retranslateHistory();
}

void TKPutMainWindow::retranslateHistory()
{
    const QStringList headings{tr("IDNum"), tr("DeviceType"), tr("DeviceVersion"), tr("ModifyTime"),
                               tr("Get")};
    recentHistory->setTexts(headings, tr("Get"));
    fullHistory->setTexts(headings.mid(0, HistoryModel::GetColumn), QString());
    showHistoryMore();
}

// The recent page says how much of the history only the full page shows.
void TKPutMainWindow::showHistoryMore()
{
    const int more = fullHistory->rowCount() - recentHistory->rowCount();
    ui->labHistoryMore->setText(more > 0 ? tr("history_more").arg(more) : QString());
    ui->labHistoryMore->setVisible(more > 0);
}

// The family and type choice for the controller the history is of.
void TKPutMainWindow::showControllerTypes()
{
    typeMap.clear();
#ifndef TK_NO_MANUAL_DEVICE_CHOICE
    if (familyMap.contains(familyCode))
        ui->cmbDeviceMore->setCurrentText(familyMap.value(familyCode));
#endif
    addFirmwareType(0);
    addFirmwareType(1);
    addFirmwareType(2);
    ui->cmbGetMore->clear();
    for (const QString& name : qAsConst(typeMap))
        ui->cmbGetMore->addItem(name);
    const QString current = typeMap.value(link.currentFid());
    if (!current.isEmpty())
        ui->cmbGetMore->setCurrentText(current);
    emit sigSendVersionToLanguage(current);
}

void TKPutMainWindow::on_BtnSelectAllNote_clicked()
{
    ui->stackedWidget->setCurrentIndex(1);
}

void TKPutMainWindow::on_btnUpPage_clicked()
{
    ui->stackedWidget->setCurrentIndex(0);
}

void TKPutMainWindow::onSendVersionToLanguage(QString verison)
{
    if (!versionInfoText.isEmpty())
        ui->label_info->setText(verison + versionInfoText);
}

void TKPutMainWindow::clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->itemAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* cell = row->itemAt(0)) {
                QWidget* widget = cell->widget();
                if (!widget)
                    break; // rows hold widgets only
                row->removeWidget(widget);
                delete widget;
            }
        }
        layout->removeItem(item);
        if (item->spacerItem())
            delete item;
        else if (item->layout())
            delete item->layout();
    }
}

void TKPutMainWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap background(QStringLiteral(":/images/titleBar.png"));
    painter.drawPixmap(
        0, 0, background.scaled(width(), height(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void TKPutMainWindow::mousePressEvent(QMouseEvent* event)
{
    pressPos = QPoint(qRound(event->localPos().x()), qRound(event->localPos().y()));
    dragging = true;
}

void TKPutMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::LeftButton || !dragging)
        return;
    move(qRound(event->screenPos().x()) - pressPos.x(),
         qRound(event->screenPos().y()) - pressPos.y());
}

void TKPutMainWindow::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
}

void TKPutMainWindow::closeEvent(QCloseEvent* event)
{
    if (guard.isWriting()) {
        if (closeQuestion) { // asked already: the box that is up answers
            event->ignore();
            return;
        }
        // Escape and the box's own close button give no button at all: only Yes leaves the
        // controller half written. The box goes when the write ends meanwhile.
        VeCustomMessageBox question(nullptr, tr("Confirm"), tr("updating"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        question.setIcon(QStringLiteral(":/resource/questionblue.png"));
        closeQuestion = &question;
        const int code = question.exec();
        closeQuestion = nullptr;
        if (code == -1 || question.standardButton(question.clickedButton()) != QMessageBox::Yes ||
            !guard.isWriting()) {
            event->ignore();
            return;
        }
    }
    // The notice is a window of its own: left up, it would keep the program running.
    noticeBox.close();
    event->accept();
}
