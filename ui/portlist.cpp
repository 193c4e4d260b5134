#include "portlist.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyledItemDelegate>

namespace {

// The drop-down arrow and padding of the list, beside the text.
constexpr int kArrowWidth = 26;
// The open list is at most this wide; longer paths are elided there too.
constexpr int kWidestOpenList = 560;

// Shows the whole path (kept as the tooltip) in the open list.
class WholePathDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString path = index.data(Qt::ToolTipRole).toString();
        if (!path.isEmpty())
            option->text = path;
        option->textElideMode = Qt::ElideMiddle;
    }
};

} // namespace

void fillPortList(QComboBox* list, const QStringList& paths)
{
    list->clear();
    list->addItems(paths);
    list->ensurePolished(); // measured in the font its style sheet gives
    if (!dynamic_cast<WholePathDelegate*>(list->itemDelegate()))
        list->setItemDelegate(new WholePathDelegate(list));
    const int room = qMax(list->width(), list->minimumWidth()) - kArrowWidth;
    int widest = 0;
    for (int i = 0; i < paths.size(); ++i) {
        list->setItemText(i, list->fontMetrics().elidedText(paths.at(i), Qt::ElideMiddle, room));
        list->setItemData(i, paths.at(i), Qt::ToolTipRole);
        widest = qMax(widest, list->fontMetrics().horizontalAdvance(paths.at(i)));
    }
    list->view()->setMinimumWidth(qMin(widest + kArrowWidth, kWidestOpenList));
    list->setToolTip(paths.value(list->currentIndex()));
}
