#include "historytable.h"

#include "btnget.h"
#include "historymodel.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>

HistoryTable::HistoryTable(QWidget* parent) : QTableView(parent)
{
    horizontalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->hide();
    // One fixed height for every row: the view never measures a row's contents.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Tab leaves the table for the next control; the arrows move among its cells.
    setTabKeyNavigation(false);
}

void HistoryTable::keyPressEvent(QKeyEvent* event)
{
    // Enter or Space on a row of the recent page does what a click on its Get does.
    const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                       event->key() == Qt::Key_Space;
    if (press && history && history->kind() == HistoryModel::Kind::Recent &&
        currentIndex().isValid()) {
        if (tVeHistoryRecent* record = history->recentAt(currentIndex().row())) {
            emit getPressed(record);
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

HistoryTable::~HistoryTable() = default;

void HistoryTable::setHistoryModel(HistoryModel* model)
{
    if (history)
        disconnect(history, nullptr, this, nullptr);
    releaseGetButtons();
    history = model;
    setModel(model);
    if (!model)
        return;
    // Before the records go: no Get cell may point at a released record.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
            &HistoryTable::releaseGetButtons);
    connect(model, &QAbstractItemModel::modelReset, this, &HistoryTable::makeGetButtons);
    connect(model, &QAbstractItemModel::dataChanged, this, &HistoryTable::updateGetTexts);
    makeGetButtons();
    shareWidth();
}

void HistoryTable::setColumnStretches(const QVector<int>& columnStretches)
{
    stretches = columnStretches;
    shareWidth();
}

QList<BtnGet*> HistoryTable::getButtons() const
{
    QList<BtnGet*> shown;
    for (const QPointer<BtnGet>& get : gets) {
        if (get)
            shown << get.data();
    }
    return shown;
}

bool HistoryTable::viewportEvent(QEvent* event)
{
    const bool handled = QTableView::viewportEvent(event);
    // The viewport narrows when the scroll bar comes: the columns follow it, not the view.
    if (event->type() == QEvent::Resize)
        shareWidth();
    return handled;
}

void HistoryTable::releaseGetButtons()
{
    for (const QPointer<BtnGet>& get : qAsConst(gets)) {
        if (!get)
            continue;
        get->setRecord(nullptr);
        delete get.data();
    }
    gets.clear();
}

void HistoryTable::makeGetButtons()
{
    releaseGetButtons();
    if (!history || history->kind() != HistoryModel::Kind::Recent)
        return;
    for (int row = 0; row < history->rowCount(); ++row) {
        const QModelIndex cell = history->index(row, HistoryModel::GetColumn);
        auto* get = new BtnGet;
        get->setAlignment(Qt::AlignCenter);
        get->setText(cell.data().toString());
        get->setRecord(history->recentAt(row));
        connect(get, &BtnGet::sigRightClcked, this, &HistoryTable::getPressed);
        setIndexWidget(cell, get);
        gets << get;
    }
}

void HistoryTable::updateGetTexts(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (bottomRight.column() < HistoryModel::GetColumn || !history ||
        history->kind() != HistoryModel::Kind::Recent)
        return;
    for (int row = topLeft.row(); row <= bottomRight.row() && row < gets.size(); ++row) {
        if (gets[row])
            gets[row]->setText(history->index(row, HistoryModel::GetColumn).data().toString());
    }
}

void HistoryTable::shareWidth()
{
    if (!model() || stretches.isEmpty())
        return;
    const int columns = qMin(model()->columnCount(), stretches.size());
    int total = 0;
    for (int c = 0; c < columns; ++c)
        total += stretches[c];
    if (total <= 0)
        return;
    const int width = viewport()->width();
    int used = 0;
    int stretchSoFar = 0;
    for (int c = 0; c < columns; ++c) {
        stretchSoFar += stretches[c];
        // Edges from the running sum, so the rounding never leaves a gap at the right.
        const int edge = width * stretchSoFar / total;
        setColumnWidth(c, edge - used);
        used = edge;
    }
}
