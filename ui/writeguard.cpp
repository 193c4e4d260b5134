/*
 * Disables each registered control while a write runs, then restores the enabled setting it had;
 * begin and end toggle the writing flag, so a repeated call of either does nothing.
 */
#include "writeguard.h"

#include <QWidget>

void WriteGuard::lockWhileWriting(QWidget* control)
{
    // Null and already registered controls are ignored, so each control appears once.
    if (!control || locks(control))
        return;
    controls.append({control, true});
}

bool WriteGuard::locks(const QWidget* control) const
{
    for (const Locked& locked : controls) {
        if (locked.control == control)
            return true;
    }
    return false;
}

void WriteGuard::begin()
{
    if (writing)
        return;
    writing = true;
    for (Locked& locked : controls) {
        // The QPointer becomes null once its widget is destroyed.
        if (!locked.control)
            continue;
        // The control's own setting, not what a disabled parent makes of it.
        locked.enabledBefore = !locked.control->testAttribute(Qt::WA_ForceDisabled);
        locked.control->setEnabled(false);
    }
}

void WriteGuard::end()
{
    if (!writing)
        return;
    writing = false;
    for (const Locked& locked : qAsConst(controls)) {
        if (locked.control)
            locked.control->setEnabled(locked.enabledBefore);
    }
}
