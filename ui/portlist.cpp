#include "portlist.h"

#include <QComboBox>

namespace {
// The drop-down arrow and padding of the list, beside the text.
constexpr int kArrowWidth = 26;
} // namespace

void fillPortList(QComboBox* list, const QStringList& paths)
{
    list->clear();
    list->addItems(paths);
    list->ensurePolished(); // measured in the font its style sheet gives
    const int room = qMax(list->width(), list->minimumWidth()) - kArrowWidth;
    for (int i = 0; i < paths.size(); ++i) {
        list->setItemText(i, list->fontMetrics().elidedText(paths.at(i), Qt::ElideMiddle, room));
        list->setItemData(i, paths.at(i), Qt::ToolTipRole);
    }
    list->setToolTip(paths.value(list->currentIndex()));
}
