#pragma once

#include <QList>

class QWidget;

// What a screen reader says for each control of the window, and the order Tab visits them.
namespace ControlNames {

struct Entry
{
    const char* object;      // the control's object name
    const char* name;        // translation key of its name; null: its own text says it
    const char* description; // translation key of what it does
};

// Every control of the window, in the order of the layout: the title strip, the device row,
// the firmware row, the upgrade, the history.
const QList<Entry>& entries();

// Gives every control its name and description in the current language.
void nameControls(QWidget* window);
// Chains Tab through the controls in the order of entries(); controls not there are skipped.
void orderTabs(QWidget* window);

} // namespace ControlNames
