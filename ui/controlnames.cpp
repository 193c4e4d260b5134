/*
 * Holds one table of controls, keyed by object name, that drives both what a screen reader says
 * for each control of a window and the window's Tab chain. entries() builds the table once, as a
 * function-local static. Its keys are marked with QT_TRANSLATE_NOOP, so translation tools collect
 * them while only the raw keys are stored. nameControls translates the keys each time it is
 * called, so calling it again after a language change renames every control. orderTabs links the
 * focusable controls in table order. Both functions look controls up by object name anywhere under
 * the window and skip names that are not found.
 */
#include "controlnames.h"

#include <QCoreApplication>
#include <QWidget>

namespace ControlNames {

// The static is built on the first call and shared by later ones. An entry with a null name is a
// button whose own text serves as its name. All four airframe buttons share one description key.
const QList<Entry>& entries()
{
    // clang-format off
    static const QList<Entry> all{
        {"pushButton_change_Language", QT_TRANSLATE_NOOP("ControlNames", "acc_language"),     QT_TRANSLATE_NOOP("ControlNames", "acc_language_desc")},
        {"toolButton_min",             QT_TRANSLATE_NOOP("ControlNames", "acc_minimize"),     QT_TRANSLATE_NOOP("ControlNames", "acc_minimize_desc")},
        {"toolButton_close",           QT_TRANSLATE_NOOP("ControlNames", "acc_close"),        QT_TRANSLATE_NOOP("ControlNames", "acc_close_desc")},
        {"btn_MRImage",                QT_TRANSLATE_NOOP("ControlNames", "acc_airframe_mr"),  QT_TRANSLATE_NOOP("ControlNames", "acc_airframe_desc")},
        {"btn_FWImage",                QT_TRANSLATE_NOOP("ControlNames", "acc_airframe_fw"),  QT_TRANSLATE_NOOP("ControlNames", "acc_airframe_desc")},
        {"btn_QPImage",                QT_TRANSLATE_NOOP("ControlNames", "acc_airframe_qp"),  QT_TRANSLATE_NOOP("ControlNames", "acc_airframe_desc")},
        {"btn_HCImage",                QT_TRANSLATE_NOOP("ControlNames", "acc_airframe_hc"),  QT_TRANSLATE_NOOP("ControlNames", "acc_airframe_desc")},
        {"btnScanSerialPort",          QT_TRANSLATE_NOOP("ControlNames", "acc_scan"),         QT_TRANSLATE_NOOP("ControlNames", "acc_scan_desc")},
        {"cmbSerialPort",              QT_TRANSLATE_NOOP("ControlNames", "acc_port"),         QT_TRANSLATE_NOOP("ControlNames", "acc_port_desc")},
        {"btnOpenSerialPort",          nullptr,                                                QT_TRANSLATE_NOOP("ControlNames", "acc_open_port_desc")},
        {"lineEdit_FCVersionType",     QT_TRANSLATE_NOOP("ControlNames", "acc_fc_type"),      QT_TRANSLATE_NOOP("ControlNames", "acc_fc_type_desc")},
        {"lineEdit_FCFWBuidTime",      QT_TRANSLATE_NOOP("ControlNames", "acc_fc_firmware"),  QT_TRANSLATE_NOOP("ControlNames", "acc_fc_firmware_desc")},
        {"cmbDeviceMore",              QT_TRANSLATE_NOOP("ControlNames", "acc_board"),        QT_TRANSLATE_NOOP("ControlNames", "acc_board_desc")},
        {"cmbGetMore",                 QT_TRANSLATE_NOOP("ControlNames", "acc_type"),         QT_TRANSLATE_NOOP("ControlNames", "acc_type_desc")},
        {"cmbServVerType",             QT_TRANSLATE_NOOP("ControlNames", "acc_channel"),      QT_TRANSLATE_NOOP("ControlNames", "acc_channel_desc")},
        {"btnGetNewVersion",           nullptr,                                                QT_TRANSLATE_NOOP("ControlNames", "acc_get_firmware_desc")},
        {"btnOpenFile",                nullptr,                                                QT_TRANSLATE_NOOP("ControlNames", "acc_open_file_desc")},
        {"textBrowser_info_desc",      QT_TRANSLATE_NOOP("ControlNames", "acc_whats_new"),    QT_TRANSLATE_NOOP("ControlNames", "acc_whats_new_desc")},
        {"btnUpdate",                  nullptr,                                                QT_TRANSLATE_NOOP("ControlNames", "acc_upgrade_desc")},
        {"progressBar",                QT_TRANSLATE_NOOP("ControlNames", "acc_progress"),     QT_TRANSLATE_NOOP("ControlNames", "acc_progress_desc")},
        {"btnGet",                     nullptr,                                                QT_TRANSLATE_NOOP("ControlNames", "acc_get_heading_desc")},
        {"tableHistoryRecent",         QT_TRANSLATE_NOOP("ControlNames", "acc_recent"),       QT_TRANSLATE_NOOP("ControlNames", "acc_recent_desc")},
        {"BtnSelectAllNote",           nullptr,                                                QT_TRANSLATE_NOOP("ControlNames", "acc_full_history_desc")},
        {"tableHistoryDate",           QT_TRANSLATE_NOOP("ControlNames", "acc_history"),      QT_TRANSLATE_NOOP("ControlNames", "acc_history_desc")},
        {"btnUpPage",                  nullptr,                                                QT_TRANSLATE_NOOP("ControlNames", "acc_back_desc")},
    };
    // clang-format on
    return all;
}

namespace {
// Translates in the ControlNames context, the one the keys were marked in, so a key with no
// translation comes back unchanged.
QString say(const char* key)
{
    return QCoreApplication::translate("ControlNames", key);
}
} // namespace

void nameControls(QWidget* window)
{
    for (const Entry& entry : entries()) {
        // findChild searches all descendants, so a control nested in frames or pages is still
        // found.
        auto* control = window->findChild<QWidget*>(QLatin1String(entry.object));
        if (!control)
            continue;
        // A button without a name of its own is called what is written on it, as it changes.
        if (entry.name)
            control->setAccessibleName(say(entry.name));
        // Each control that is found gets a description, whether or not it got a name.
        control->setAccessibleDescription(say(entry.description));
    }
}

void orderTabs(QWidget* window)
{
    QWidget* previous = nullptr;
    for (const Entry& entry : entries()) {
        auto* control = window->findChild<QWidget*>(QLatin1String(entry.object));
        // A control that takes no focus is left out, and the next focusable control is linked to
        // the last one kept instead.
        if (!control || control->focusPolicy() == Qt::NoFocus)
            continue;
        // Linking pairwise as A then B, then B then C, gives the order A, B, C. The first control
        // found has no predecessor, so nothing is set for it.
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace ControlNames
