#include "focusring.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>

FocusRing::FocusRing(QWidget* window) : QWidget(window)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    qApp->installEventFilter(this);
}

FocusRing::~FocusRing()
{
    qApp->removeEventFilter(this);
}

QColor FocusRing::color()
{
    // Amber: seen on the window's dark ground and on its blue buttons alike.
    return QColor(255, 176, 0);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        auto* control = qobject_cast<QWidget*>(watched);
        if (!control || control == this || control->window() != parentWidget())
            break;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason) {
            hide();
            followed = control;
            break;
        }
        // A combo box's line edit or a view's viewport gets the focus for its owner.
        QWidget* shown = control;
        if (control->focusProxy() == nullptr && control->parentWidget() &&
            control->parentWidget()->focusProxy() == control)
            shown = control->parentWidget();
        follow(shown);
        break;
    }
    case QEvent::FocusOut:
        if (watched == followed && !static_cast<QWidget*>(watched)->hasFocus())
            hide();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        // The control itself, or something it sits in, such as the page of a scroll area.
        if (followed && isVisible() && watched->isWidgetType() &&
            (watched == followed || static_cast<QWidget*>(watched)->isAncestorOf(followed)))
            place();
        break;
    case QEvent::Hide:
        if (watched == followed)
            hide();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::follow(QWidget* control)
{
    followed = control;
    place();
    show();
    raise();
}

void FocusRing::place()
{
    QWidget* control = followed;
    if (!control)
        return;
    // Only the part of the control that can be seen: one scrolled partly out of its area
    // gets a ring around what is left.
    QRect area = control->visibleRegion().boundingRect();
    if (area.isEmpty())
        area = control->rect();
    const QPoint topLeft = control->mapTo(parentWidget(), area.topLeft());
    setGeometry(QRect(topLeft, area.size()).adjusted(-kWidth - 1, -kWidth - 1, kWidth + 1,
                                                     kWidth + 1));
    update();
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color(), kWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = kWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
}
