#include "btnget.h"

#include <QMouseEvent>

BtnGet::BtnGet(QWidget* parent) : QLabel(parent)
{
    installEventFilter(this);
}

BtnGet::~BtnGet() = default;

bool BtnGet::eventFilter(QObject* watched, QEvent* event)
{
    // Filters see presses on disabled widgets too: a locked Get must stay silent.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && record && isEnabled())
        emit sigRightClcked(record);
    return QObject::eventFilter(watched, event);
}
