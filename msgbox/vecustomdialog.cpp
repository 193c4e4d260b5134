/*
 * Builds a frameless, translucent dialog out of nested widgets. VeCustomDialog stacks a
 * VeDialogWidget body, a title area holding a VeTitleBar, and a replaceable content widget, then
 * hands the dialog and body to a VeFramelessHelper for moving and resizing. The title bar is
 * installed as an event filter on the dialog, so title, icon, resize, move and state changes reach
 * it and update its caption, icon and maximize button. Its three buttons share one slot that acts
 * on the window it was given. The caption height is kept in step through the static
 * VeFramelessHelper::setCaptionHeight, which is set at construction, on HeightChanged and in
 * setTitleBarHeight.
 */
#include "vecustomdialog.h"

#include "veframelesshelper.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyleOption>
#include <QVBoxLayout>

VeDialogWidget::VeDialogWidget(int frameMargin, QWidget* parent) : QWidget(parent)
{
    // The margin reaches this widget as contents margins, which VeCustomDialog sets after building
    // it.
    Q_UNUSED(frameMargin)
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_MouseTracking, true);
    setStyleSheet(QString::fromUtf8(
        "background-color:rgba(0, 0, 0, 190);color:white;;font-family:微软雅黑;font:10pt;"));
}

void VeDialogWidget::paintEvent(QPaintEvent*)
{
    // The body's colour is its auto-filled background.
}

VeTitleBar::VeTitleBar(QWidget* parent, QWidget* w, QWidget* body, bool canMaximize) :
    QWidget(parent), window(w), bodyWidget(body), maximizable(canMaximize)
{
    // Starts from the helper's shared caption height; the dialog writes this bar's height back to
    // the helper once it is built, so the two agree.
    setFixedHeight(VeFramelessHelper::captionHeight());
    setStyleSheet(
        QString::fromUtf8("background:rgba(50,50,50,190);font-family:微软雅黑;font:10pt;"));

    windowIconLabel = new QLabel(this);
    windowIconLabel->setFixedSize(20, 20);
    windowIconLabel->setScaledContents(true);
    // The images live directly under ":/resource/" (there is no "utils" folder).
    windowIconLabel->setStyleSheet(
        QStringLiteral("QLabel{border-image:url(:/resource/veltraspace.png);}"));

    captionLabel = new QLabel(this);
    captionLabel->setObjectName(QStringLiteral("titleLabel"));

    minimizeButton = new QPushButton(this);
    minimizeButton->setObjectName(QStringLiteral("minimizeButton"));
    minimizeButton->setFixedSize(27, 22);
    maximizeButton = new QPushButton(this);
    maximizeButton->setObjectName(QStringLiteral("maximizeButton"));
    maximizeButton->setFixedSize(27, 22);
    closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFixedSize(16, 16);
    // Clicks still emit clicked(bool) and reach onClicked, which ignores the checked state.
    for (QPushButton* button : {minimizeButton, maximizeButton, closeButton})
        button->setCheckable(true);
    minimizeButton->setToolTip(QStringLiteral("Minimize"));
    maximizeButton->setToolTip(QStringLiteral("Maximize"));
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image:url(:/resource/closebtnblack.png);}"
                       "QPushButton:pressed{border-image:url(:/resource/closebtnwhite.png);}"));

    spacer = new QWidget(this);
    // The expanding spacer pushes the three buttons against the right edge and leaves the icon and
    // caption on the left.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(windowIconLabel);
    layout->addSpacing(5);
    layout->addWidget(captionLabel);
    layout->addWidget(spacer);
    layout->addWidget(minimizeButton);
    layout->addWidget(maximizeButton);
    layout->addWidget(closeButton);
    layout->setSpacing(0);
    layout->setContentsMargins(5, 0, 5, 0);

    for (QPushButton* button : {minimizeButton, maximizeButton, closeButton})
        connect(button, &QPushButton::clicked, this, &VeTitleBar::onClicked);
}

void VeTitleBar::showMinimizeButton(bool visible)
{
    minimizeButton->setVisible(visible);
}

void VeTitleBar::showMaximizeButton(bool visible)
{
    maximizeButton->setVisible(visible);
}

void VeTitleBar::setBarHeight(int height)
{
    // Negative heights are clamped, so -5 becomes 0, and both the bar and HeightChanged listeners
    // get 0.
    height = qMax(0, height);
    setFixedHeight(height);
    emit HeightChanged(height);
}

// The maximizeProperty value is for style-sheet selectors. Setting the style again makes the sheet
// match the new property value, because a property change alone does not restyle the button.
void VeTitleBar::refreshMaximizeButton()
{
    // With no window to ask, the button keeps its current tooltip and property.
    if (!window)
        return;
    if (window->isMaximized()) {
        maximizeButton->setToolTip(tr("Restore"));
        maximizeButton->setProperty("maximizeProperty", QStringLiteral("restore"));
    } else {
        maximizeButton->setProperty("maximizeProperty", QStringLiteral("maximize"));
        maximizeButton->setToolTip(tr("Maximize"));
    }
    maximizeButton->setStyle(QApplication::style());
}

void VeTitleBar::onClicked()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    // QWidget::window() is the bar's top-level ancestor, not the member window; without the
    // Qt::Window flag the clicks do nothing.
    if (!(QWidget::window()->windowFlags() & Qt::Window))
        return;
    if (button == minimizeButton) {
        window->showMinimized();
    } else if (button == maximizeButton) {
        // A dialog built as not maximizable ignores both the button and a double-click on the bar.
        if (!maximizable)
            return;
        if (window->windowState() == Qt::WindowMaximized) {
            // Restoring puts back the margins saved on maximizing, or the default of 10 on each
            // side if none were saved yet.
            bodyWidget->setContentsMargins(savedMargins);
            window->showNormal();
        } else {
            // The frame margins are saved and cleared so a maximized body fills the screen, with
            // no frame strip left around it.
            savedMargins = bodyWidget->contentsMargins();
            bodyWidget->setContentsMargins(0, 0, 0, 0);
            window->showMaximized();
        }
    } else if (button == closeButton) {
        window->close();
    }
}

void VeTitleBar::mouseDoubleClickEvent(QMouseEvent*)
{
    // Emitting the button's own signal makes sender() the maximize button, so the same toggle as a
    // click runs.
    emit maximizeButton->clicked(false);
}

void VeTitleBar::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // Drawing PE_Widget with the style lets the bar's style-sheet background show on this QWidget
    // subclass.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// The dialog installs this filter on itself. Returning true consumes the event, so the dialog's
// own handlers do not see the handled types.
bool VeTitleBar::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::WindowTitleChange:
        if (widget)
            captionLabel->setText(widget->windowTitle());
        else
            refreshMaximizeButton();
        return true;
    case QEvent::WindowIconChange:
        if (widget)
            windowIconLabel->setPixmap(
                widget->windowIcon().pixmap(windowIconLabel->size(), QIcon::Normal, QIcon::Off));
        else
            refreshMaximizeButton();
        return true;
    case QEvent::Resize:
        if (window && window->isMaximized())
            restoreSize = static_cast<QResizeEvent*>(event)->oldSize();
        refreshMaximizeButton();
        return true;
    case QEvent::Move:
    case QEvent::WindowStateChange:
        refreshMaximizeButton();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

VeCustomDialog::VeCustomDialog(bool maximizable, int margin, QWidget* parent) :
    QDialog(parent), frameMargin(margin)
{
    // The dialog itself is see-through and borderless; the visible colour is the body's
    // auto-filled style-sheet background.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint);
    setContentsMargins(0, 0, 0, 0);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bodyWidget = new VeDialogWidget(frameMargin, this);
    // The frame margin becomes the body's contents margins, which the title bar clears on
    // maximizing and restores afterwards.
    bodyWidget->setContentsMargins(frameMargin, frameMargin, frameMargin, frameMargin);
    bodyWidget->setAutoFillBackground(true);
    outer->addWidget(bodyWidget);

    auto* bodyLayout = new QVBoxLayout(bodyWidget);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    auto* titleArea = new QWidget(bodyWidget);
    titleArea->setAutoFillBackground(true);
    bodyLayout->addWidget(titleArea);
    areaLayout = new QVBoxLayout(titleArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->setSpacing(0);

    // The bar gets the dialog as the window it acts on and the body whose margins it saves.
    titleBar = new VeTitleBar(titleArea, this, bodyWidget, maximizable);
    installEventFilter(titleBar);
    areaLayout->addWidget(titleBar);
    titleBar->setObjectName(QStringLiteral("titleBar1"));

    contentWidget = new QWidget(titleArea);
    // The layout is made without a parent and given to contentWidget; code adding content uses
    // contentLayout until setContentWidget replaces it.
    contentLayout = new QVBoxLayout;
    contentWidget->setLayout(contentLayout);
    areaLayout->addWidget(contentWidget);

    frameless = new VeFramelessHelper(this);
    frameless->setFrameMargin(frameMargin);
    // The helper works on the dialog and its body widget, so moving and resizing follow the body.
    frameless->manageWindow(this, bodyWidget);
    // setCaptionHeight is static, so the value is not held per helper object.
    VeFramelessHelper::setCaptionHeight(titleBar->height());
    frameless->setMoveEnabled(true);
    frameless->setResizeEnabled(true);
    frameless->setBandOnMove(false);
    frameless->setBandOnResize(false);
    connect(titleBar, &VeTitleBar::HeightChanged, this,
            [](int height) { VeFramelessHelper::setCaptionHeight(height); });
}

VeCustomDialog::~VeCustomDialog() = default;

void VeCustomDialog::setTitleBarHeight(int height)
{
    // Negative heights are ignored here, whereas setBarHeight clamps them. Because no
    // HeightChanged is emitted, the helper is updated directly.
    if (height < 0)
        return;
    titleBar->setFixedHeight(height);
    VeFramelessHelper::setCaptionHeight(height);
}

void VeCustomDialog::setContentWidget(QWidget* widget)
{
    if (!widget)
        return;
    // The old content widget and its layout are deleted later, and contentLayout is left null, so
    // nothing may be added through it after a replacement. A null argument keeps the current
    // content.
    areaLayout->removeWidget(contentWidget);
    contentWidget->deleteLater();
    contentLayout->deleteLater();
    contentLayout = nullptr;
    contentWidget = widget;
    areaLayout->addWidget(widget);
}
