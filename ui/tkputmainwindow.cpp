#include "tkputmainwindow.h"

#include "settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr char kProgramVersion[] = "1.0.11";
constexpr int kWindowWidth = 856;
constexpr int kWindowHeight = 725;
} // namespace

TKPutMainWindow::TKPutMainWindow(QWidget* parent) :
    QWidget(parent),
    noticeBox(nullptr, VeCustomMessageBox::tr("Tip"), QString(), QMessageBox::Ok, QMessageBox::Ok)
{
    buildForm();
    setWindowTitle(tr("app_name"));
    setMouseTracking(true);
    setWindowFlags(Qt::FramelessWindowHint);

    toolButton_min->setToolTip(tr("MIN"));
    toolButton_close->setToolTip(tr("close"));
    connect(toolButton_close, &QToolButton::clicked, this, &TKPutMainWindow::closeWidget);
    connect(toolButton_min, &QToolButton::clicked, this, &QWidget::showMinimized);

    pushButton_change_Language->setStyleSheet(QStringLiteral("background-color:transparent"));
    QPalette buttonPalette = pushButton_change_Language->palette();
    buttonPalette.setBrush(QPalette::All, QPalette::ButtonText, QBrush(QColor(255, 255, 255, 255)));
    pushButton_change_Language->setPalette(buttonPalette);
    pushButton_change_Language->setText(tr("Language"));

    label_version->setText(tr("LabAppVerinon") + QLatin1Char(':') + QLatin1String(kProgramVersion));

    // The window starts in Chinese until start-up hands over the configured language.
    setLanguage(QStringLiteral("zh_CN"));
}

TKPutMainWindow::~TKPutMainWindow() = default;

void TKPutMainWindow::buildForm()
{
    setFixedSize(kWindowWidth, kWindowHeight);

    auto* titleStrip = new QHBoxLayout;
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("labLogo"));
    pushButton_change_Language = new QPushButton(this);
    pushButton_change_Language->setObjectName(QStringLiteral("pushButton_change_Language"));
    toolButton_min = new QToolButton(this);
    toolButton_min->setObjectName(QStringLiteral("toolButton_min"));
    toolButton_min->setText(QStringLiteral("-"));
    toolButton_close = new QToolButton(this);
    toolButton_close->setObjectName(QStringLiteral("toolButton_close"));
    toolButton_close->setText(QStringLiteral("x"));
    titleStrip->addWidget(logo);
    titleStrip->addStretch(1);
    titleStrip->addWidget(pushButton_change_Language);
    titleStrip->addWidget(toolButton_min);
    titleStrip->addWidget(toolButton_close);

    label_version = new QLabel(this);
    label_version->setObjectName(QStringLiteral("label_version"));

    auto* root = new QVBoxLayout(this);
    root->addLayout(titleStrip);
    root->addStretch(1);
    root->addWidget(label_version, 0, Qt::AlignRight);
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
    if (code == QLatin1String("zh_CN"))
        pushButton_change_Language->setLayoutDirection(Qt::LeftToRight);
}

void TKPutMainWindow::closeWidget()
{
    // A missing or broken settings file only means the choice is not remembered; the close
    // button must still close the window.
    saveLanguageSetting(language);
    close();
}
