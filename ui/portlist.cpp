/*
 * Helpers for the port combo box: fillPortList replaces its items with middle-elided paths and
 * keeps each full path as a tooltip, and NetworkPortEntry adds a context-menu action that asks for
 * a network address and emits it once parseNetworkPort accepts it.
 */
#include "portlist.h"

#include "networkport.h"

#include <QAction>
#include <QComboBox>
#include <QInputDialog>

namespace {
// The drop-down arrow and padding of the list, beside the text.
constexpr int kArrowWidth = 26;
} // namespace

void fillPortList(QComboBox* list, const QStringList& paths)
{
    list->clear();
    list->addItems(paths);
    list->ensurePolished(); // measured in the font its style sheet gives
    // A 300-pixel list leaves 274 pixels for the text beside the arrow.
    const int room = qMax(list->width(), list->minimumWidth()) - kArrowWidth;
    for (int i = 0; i < paths.size(); ++i) {
        list->setItemText(i, list->fontMetrics().elidedText(paths.at(i), Qt::ElideMiddle, room));
        list->setItemData(i, paths.at(i), Qt::ToolTipRole);
    }
    // With no items the current index is -1, so the tooltip is emptied.
    list->setToolTip(paths.value(list->currentIndex()));
}

NetworkPortEntry::NetworkPortEntry(QComboBox* list) : QObject(list), list(list)
{
    auto* add = new QAction(tr("PortList_AddNetworkPort"), list);
    add->setObjectName(QStringLiteral("actionAddNetworkPort"));
    connect(add, &QAction::triggered, this, &NetworkPortEntry::ask);
    list->addAction(add);
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void NetworkPortEntry::ask()
{
    QString label = tr("PortList_NetworkPortLabel");
    QString text = QStringLiteral("rfc2217://");
    // The last text stays the default, so a rejected address is edited, not retyped; the label
    // names it above the prompt.
    for (;;) {
        bool ok = false;
        text = QInputDialog::getText(list->window(), tr("PortList_NetworkPortTitle"), label,
                                     QLineEdit::Normal, text, &ok)
                   .trimmed();
        if (!ok)
            return;
        NetworkPortAddress address;
        if (parseNetworkPort(text, &address, nullptr)) {
            // Emits the parsed address in its own form, not the typed text.
            emit added(address.toString());
            return;
        }
        label = text + QStringLiteral(": ") + tr("PortList_NetworkPortInvalid") +
                QLatin1Char('\n') + tr("PortList_NetworkPortLabel");
    }
}
