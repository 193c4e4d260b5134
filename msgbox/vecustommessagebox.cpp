/*
 * Builds message boxes on VeCustomDialog. The constructor loads a translation dictionary, creates
 * a QDialogButtonBox with the requested standard buttons and places it under an icon and a message
 * label in a grid, then themes the buttons and sizes the box to its text. A click stores the
 * button and ends the dialog with its standard-button value. The static helpers run one box
 * modally through showBox and return that value. The language comes from a process-wide code set
 * by setLanguage, otherwise from an XML setting file beside the executable or the system locale,
 * and picks a .qm file in the dict folder that is installed as an application-wide translator.
 */
#include "vecustommessagebox.h"

#include "veframelesshelper.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>
#include <QVBoxLayout>

namespace {

// Only the text size changes between the states: 10 pt, 12 pt under the mouse, 9 pt pressed.
const char kButtonStyle[] =
    "QPushButton{border: 1px solid black;border-radius: 3px;background-color:rgb(100,100,100);"
    "font-family:微软雅黑;font:10pt;color:white;}"
    "QPushButton:hover{border: 1px solid black;border-radius: 3px;background-color:rgb(100,100,"
    "100);font-family:微软雅黑;font:12pt;color:white;}"
    "QPushButton:pressed{border: 1px solid black;border-radius: 3px;background-color:rgb(100,100,"
    "100);font-family:微软雅黑;font:9pt;color:white;}"
    // The button Space would press is seen: an amber border, as the program's focus ring.
    "QPushButton:focus{border: 2px solid rgb(255,176,0);}";

// Shown until setIcon replaces it.
const char kDefaultIcon[] = ":/resource/veltraspace.png";
const char kInformationIcon[] = ":/resource/informationblue.png";
const char kErrorIcon[] = ":/resource/errorred.png";
const char kSuccessIcon[] = ":/resource/successgreen.png";
const char kQuestionIcon[] = ":/resource/questionblue.png";
const char kWarningIcon[] = ":/resource/warningyellow.png";

// Minimum size for each themed button, applied in the constructor and again in translateUI.
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 25;
// Length of the language code cut out of a dictionary file name, such as "de_DE".
constexpr int kLanguageCodeLength = 5;

struct ButtonKey
{
    QDialogButtonBox::StandardButton button;
    const char* key;
};
// The themed buttons, in the order their texts are set.
const ButtonKey kButtonKeys[] = {
    {QDialogButtonBox::Yes, QT_TRANSLATE_NOOP("VeCustomMessageBox", "BtnYes")},
    {QDialogButtonBox::No, QT_TRANSLATE_NOOP("VeCustomMessageBox", "BtnNo")},
    {QDialogButtonBox::Ok, QT_TRANSLATE_NOOP("VeCustomMessageBox", "BtnOk")},
    {QDialogButtonBox::Cancel, QT_TRANSLATE_NOOP("VeCustomMessageBox", "BtnCancel")},
};

// The language the program switched the boxes to; empty until it does.
QString& languageInMemory()
{
    // One static for the whole process, shared by every box and by setLanguage.
    static QString code;
    return code;
}

} // namespace

VeCustomMessageBox::VeCustomMessageBox(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton) :
    VeCustomDialog(false, 0, parent)
{
    setWindowTitle(title);
    // The dictionary is installed before any buttons exist; translateUI reads the button texts
    // from it later.
    loadPluginDict();
    setMinimumSize(300, 100);
    // Message boxes keep a fixed size, with no resizing and no minimize or maximize buttons.
    frameless->setResizeEnabled(false);
    titleBar->showMinimizeButton(false);
    titleBar->showMaximizeButton(false);

    m_buttonBox = new QDialogButtonBox(this);
    // QMessageBox and QDialogButtonBox use the same values for standard buttons, so the int cast
    // keeps each button.
    m_buttonBox->setStandardButtons(QDialogButtonBox::StandardButtons(int(buttons)));
    // A default button that is not in the box is ignored, so Ok as default with Yes|No set leaves
    // no default.
    setDefButton(defaultButton);

    buttonStyle = QString::fromUtf8(kButtonStyle);
    // Yes gets its object name here; its style is applied again with the other themed buttons in
    // translateUI.
    if (QPushButton* yes = m_buttonBox->button(QDialogButtonBox::Yes)) {
        yes->setObjectName(QStringLiteral("blueButton"));
        yes->setMinimumSize(kButtonWidth, kButtonHeight);
        yes->setStyleSheet(buttonStyle);
    }

    iconLabel = new QLabel(this);
    iconLabel->setPixmap(QPixmap(QString::fromLatin1(kDefaultIcon)));
    iconLabel->setFixedSize(35, 35);
    iconLabel->setScaledContents(true);
    messageLabel = new QLabel(this);
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    messageLabel->setObjectName(QStringLiteral("messageTextLabel"));
    messageLabel->setOpenExternalLinks(true);
    messageLabel->setText(text);

    auto* body = new QWidget(this);
    contentGrid = new QGridLayout(body);
    contentGrid->setContentsMargins(10, 10, 10, 10);
    contentGrid->setHorizontalSpacing(10);
    contentGrid->setVerticalSpacing(10);
    // With no constraint the grid does not fix the body's size; fitToText sizes the box.
    contentGrid->setSizeConstraint(QLayout::SetNoConstraint);
    // Icon and message each span rows 0 and 1; addWidget puts other content into the message's
    // cell.
    contentGrid->addWidget(iconLabel, 0, 0, 2, 1, Qt::AlignTop);
    contentGrid->addWidget(messageLabel, 0, 1, 2, 1);
    // rowCount() is 2 and columnCount() is 2 here, so the button box takes row 2 across both
    // columns.
    contentGrid->addWidget(m_buttonBox, contentGrid->rowCount(), 0, 1, contentGrid->columnCount());
    contentLayout->addWidget(body);

    // Translated texts are set before fitToText, so the measured size includes them.
    translateUI();
    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &VeCustomMessageBox::onButtonClicked);
    fitToText();
}

VeCustomMessageBox::~VeCustomMessageBox() = default;

void VeCustomMessageBox::setIcon(const QString& path)
{
    iconLabel->setPixmap(QPixmap(path));
}

void VeCustomMessageBox::setTitle(const QString& title)
{
    setWindowTitle(title);
}

void VeCustomMessageBox::setText(const QString& text)
{
    messageLabel->setText(text);
    fitToText();
}

void VeCustomMessageBox::fitToText()
{
    // A box kept and given a longer text later must grow with it, within the screen.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // The box may use 90% of the screen's available area, or 1600 by 1000 when no screen is known.
    const QSize room = screen ? screen->availableGeometry().size() * 0.9 : QSize(1600, 1000);
    // The one-line width is measured first; text is wrapped only if that does not fit.
    messageLabel->setWordWrap(false);
    if (sizeHint().width() > room.width()) {
        messageLabel->setWordWrap(true);
        // Room 900 wide, box hint 1200 and label hint 1000 leave 200 for everything else, so the
        // wrapped label gets at least 700.
        messageLabel->setMinimumWidth(room.width() -
                                      (sizeHint().width() - messageLabel->sizeHint().width()));
    } else {
        // Clearing the minimum lets the box shrink again after a shorter text.
        messageLabel->setMinimumWidth(0);
    }
    // The sizes are wanted now, not when the posted layout requests have come up through each
    // of the nested widgets.
    for (QWidget* w = messageLabel; w; w = w->parentWidget()) {
        if (w->layout())
            w->layout()->invalidate();
        if (w == this)
            break;
        w->updateGeometry(); // drops the size its parent's layout remembers for it
    }
    if (layout())
        layout()->activate();
    // The final size lies between the minimum of 300 by 100 and the room on screen.
    resize(sizeHint().expandedTo(minimumSize()).boundedTo(room));
}

void VeCustomMessageBox::addWidget(QWidget* widget)
{
    // The label stays in the grid but hidden, and the widget takes its cell.
    messageLabel->hide();
    contentGrid->addWidget(widget, 0, 1, 2, 1);
}

void VeCustomMessageBox::setDefButton(QPushButton* button)
{
    // Null buttons and buttons from another box are ignored.
    if (!button || !m_buttonBox->buttons().contains(button))
        return;
    currentDefault = button;
    button->setDefault(true);
    // Setting default makes Enter press the button, and the focus makes Space press it.
    button->setFocus(Qt::OtherFocusReason);
}

void VeCustomMessageBox::setDefButton(QMessageBox::StandardButton button)
{
    setDefButton(m_buttonBox->button(QDialogButtonBox::StandardButton(int(button))));
}

QAbstractButton* VeCustomMessageBox::clickedButton() const
{
    return m_clickedButton;
}

QMessageBox::StandardButton VeCustomMessageBox::standardButton(QAbstractButton* button) const
{
    // Buttons that are not standard buttons of this box give NoButton.
    return QMessageBox::StandardButton(int(m_buttonBox->standardButton(button)));
}

int VeCustomMessageBox::execReturnCode(QAbstractButton* button)
{
    // The same value onButtonClicked hands to done().
    return standardButton(button);
}

QLabel* VeCustomMessageBox::titleLabel() const
{
    // Returns the message label.
    return messageLabel;
}

QDialogButtonBox* VeCustomMessageBox::buttonBox() const
{
    return m_buttonBox;
}

void VeCustomMessageBox::translateUI()
{
    // Only Yes, No, Ok and Cancel are themed; any other standard button keeps its own text and
    // style.
    for (const ButtonKey& entry : kButtonKeys) {
        QPushButton* button = m_buttonBox->button(entry.button);
        if (!button)
            continue;
        // With no installed translator holding the key, translate returns the key itself, such as
        // "BtnYes".
        button->setText(QCoreApplication::translate("VeCustomMessageBox", entry.key));
        button->setMinimumSize(kButtonWidth, kButtonHeight);
        button->setStyleSheet(buttonStyle);
        // Some styles put stock icons on standard buttons; the themed buttons carry text only.
        button->setIcon(QIcon());
    }
}

void VeCustomMessageBox::setVisible(bool visible)
{
    // Only a box without a parent that is about to appear is centred, over the active window.
    QWidget* over = visible && !isVisible() && !parentWidget() ? QApplication::activeWindow()
                                                                 : nullptr;
    // The box is not centred over itself when it is already the active window.
    if (over && over != this) {
        // The size is settled first so rect() gives the final centre.
        adjustSize();
        // With the active window centred at (800,500) and a 300 by 100 box whose centre is
        // (150,50), the box moves to (650,450).
        move(over->frameGeometry().center() - rect().center());
    }
    VeCustomDialog::setVisible(visible);
}

void VeCustomMessageBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        translateUI();
        // The button box gets the same event and puts Qt's own texts back on its standard
        // buttons; the themed texts go on again once it has.
        QMetaObject::invokeMethod(this, &VeCustomMessageBox::translateUI, Qt::QueuedConnection);
    }
}

void VeCustomMessageBox::onButtonClicked(QAbstractButton* button)
{
    m_clickedButton = button;
    // exec() returns this standard-button value.
    done(int(m_buttonBox->standardButton(button)));
}

void VeCustomMessageBox::setLanguage(const QString& code)
{
    // An empty code clears the override, so loadLanguageCfg reads the setting file again.
    languageInMemory() = code;
    if (code.isEmpty())
        return;
    // Every box installs the dictionary of the language as it is built; one built and dropped
    // here brings the boxes already on screen (and the notice box kept hidden) along at once.
    const VeCustomMessageBox probe(nullptr, QString(), QString());
}

QString VeCustomMessageBox::language()
{
    return languageInMemory();
}

QString VeCustomMessageBox::loadLanguageCfg()
{
    // A language set with setLanguage wins over the file and the locale.
    if (!languageInMemory().isEmpty())
        return languageInMemory();
    // The system locale's name, such as "de_DE", is the fallback.
    const QString localeName = QLocale::system().name();
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/sysconfig-language.xml"));
    // A missing or unreadable file falls back to the locale.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return localeName;
    QDomDocument doc;
    // A file that does not parse as XML also falls back to the locale.
    if (!doc.setContent(&file))
        return localeName;
    const QDomElement ctrl = doc.documentElement().firstChildElement(QStringLiteral("ctrl"));
    // Without a ctrl element an empty code is returned, so loadPluginDict finds no exact match and
    // tries en_US.
    if (ctrl.isNull())
        return QString();
    // Only isset="1" makes the file's language attribute count.
    if (ctrl.attribute(QStringLiteral("isset")) == QLatin1String("1"))
        return ctrl.attribute(QStringLiteral("language"));
    return localeName;
}

bool VeCustomMessageBox::initDicts(QMap<QString, QString>& dicts, const QString& prefix,
                                   const QString& suffix)
{
    // Dictionaries are looked for in a dict folder next to the executable; without it no
    // translator is loaded.
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/dict/"));
    if (!dir.exists())
        return false;
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot, QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            continue;
        const QString name = entry.fileName();
        if (name.startsWith(prefix) && name.endsWith(suffix))
            dicts.insert(name.mid(prefix.length() + 1, kLanguageCodeLength),
                         entry.absoluteFilePath());
    }
    // False when no file matched, which makes loadPluginDict stop.
    return !dicts.isEmpty();
}

void VeCustomMessageBox::loadPluginDict()
{
    const QString language = loadLanguageCfg();
    QMap<QString, QString> dicts;
    if (!initDicts(dicts, QStringLiteral("vecustomessagebox"), QStringLiteral("qm")))
        return;
    // Falls back from the exact code to en_US, then to the first code in the map's sorted order.
    QString path = dicts.value(language);
    if (path.isEmpty())
        path = dicts.value(QStringLiteral("en_US"));
    if (path.isEmpty())
        path = dicts.first();
    // Each box installs one translator; none is removed while the program runs, so the newest
    // file read wins. The application frees them when it ends.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // A file that fails to load is deleted and the translators already installed stay as they are.
    if (translator->load(path, QString(), QString(), QString()))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

QMessageBox::StandardButton VeCustomMessageBox::showBox(QWidget* parent, const QString& title,
                                                        const QString& text,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton,
                                                        const QString& icon)
{
    // The box lives on the stack, so exec() runs it modally and it is destroyed on return.
    VeCustomMessageBox box(parent, title, text, buttons, defaultButton);
    box.setIcon(icon);
    // A result of -1 is reported as Cancel. Otherwise the clicked button is mapped back, and a box
    // closed without a click gives NoButton.
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

QMessageBox::StandardButton VeCustomMessageBox::information(QWidget* parent, const QString& title,
                                                            const QString& text,
                                                            QMessageBox::StandardButton buttons)
{
    // information takes a single button and always makes Ok the default.
    return showBox(parent, title, text, buttons, QMessageBox::Ok,
                   QString::fromLatin1(kInformationIcon));
}

QMessageBox::StandardButton VeCustomMessageBox::error(QWidget* parent, const QString& title,
                                                      const QString& text,
                                                      QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton)
{
    return showBox(parent, title, text, buttons, defaultButton, QString::fromLatin1(kErrorIcon));
}

QMessageBox::StandardButton VeCustomMessageBox::success(QWidget* parent, const QString& title,
                                                        const QString& text,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton)
{
    return showBox(parent, title, text, buttons, defaultButton, QString::fromLatin1(kSuccessIcon));
}

QMessageBox::StandardButton VeCustomMessageBox::question(QWidget* parent, const QString& title,
                                                         const QString& text,
                                                         QMessageBox::StandardButtons buttons,
                                                         QMessageBox::StandardButton defaultButton)
{
    return showBox(parent, title, text, buttons, defaultButton, QString::fromLatin1(kQuestionIcon));
}

// critical shows the same icon as warning.
QMessageBox::StandardButton VeCustomMessageBox::critical(QWidget* parent, const QString& title,
                                                         const QString& text,
                                                         QMessageBox::StandardButtons buttons,
                                                         QMessageBox::StandardButton defaultButton)
{
    return showBox(parent, title, text, buttons, defaultButton, QString::fromLatin1(kWarningIcon));
}

QMessageBox::StandardButton VeCustomMessageBox::warning(QWidget* parent, const QString& title,
                                                        const QString& text,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton)
{
    return showBox(parent, title, text, buttons, defaultButton, QString::fromLatin1(kWarningIcon));
}

QMessageBox::StandardButton
VeCustomMessageBox::checkBoxQuestion(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    VeCustomMessageBox box(parent, title, text, buttons, defaultButton);
    box.setIcon(QString::fromLatin1(kQuestionIcon));
    // The check box carries the message text and replaces the message label in the grid.
    auto* check = new QCheckBox(text, &box);
    box.addWidget(check);
    const int result = box.exec();
    // Any answer but Yes, or -1, gives Cancel. After Yes the result is Yes if the box is checked
    // and No if not.
    if (result == -1 || box.standardButton(box.clickedButton()) != QMessageBox::Yes)
        return QMessageBox::Cancel;
    return check->isChecked() ? QMessageBox::Yes : QMessageBox::No;
}
