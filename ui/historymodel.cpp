/*
 * Turns upgrade records into table rows of one of two kinds, fixed at construction: recent rows,
 * which add a Get column, or full-history rows. Every set call clears both vectors and takes the
 * given pointers inside a model reset, so views drop their indexes before the old records are
 * freed. Cell text is built on demand in text(), which the display and tooltip roles share.
 * setTexts only swaps the headings and Get label and asks views to fetch again, and type names
 * come from the injected namer each time a cell is read.
 */
#include "historymodel.h"

HistoryModel::HistoryModel(Kind kind, TypeNamer typeName, QObject* parent) :
    QAbstractTableModel(parent), rowsKind(kind), typeName(std::move(typeName))
{}

HistoryModel::~HistoryModel() = default;

// Each pointer is wrapped before the kind and limit test, so every record is either kept or
// deleted when owned leaves scope. With limit 3 and five records on a recent model, the first
// three are kept and the last two freed; a full model, or a limit of zero or less, keeps none.
void HistoryModel::setRecent(const QList<tVeHistoryRecent*>& records, int limit)
{
    beginResetModel();
    recent.clear();
    full.clear();
    for (tVeHistoryRecent* record : records) {
        // Records beyond the limit, or given to a model of the other kind, are released here.
        std::unique_ptr<tVeHistoryRecent> owned(record);
        if (rowsKind == Kind::Recent && int(recent.size()) < limit)
            recent.push_back(std::move(owned));
    }
    endResetModel();
}

void HistoryModel::setFull(const QList<tVeHistoryDate*>& records)
{
    beginResetModel();
    recent.clear();
    full.clear();
    // A full model takes ownership of each record; a recent model would never show them, so the
    // whole list is deleted.
    if (rowsKind == Kind::Full) {
        full.reserve(size_t(records.size()));
        for (tVeHistoryDate* record : records)
            full.emplace_back(record);
    } else {
        qDeleteAll(records);
    }
    endResetModel();
}

void HistoryModel::clear()
{
    beginResetModel();
    recent.clear();
    full.clear();
    endResetModel();
}

tVeHistoryRecent* HistoryModel::recentAt(int row) const
{
    // Row -1, a row past the end, or any row of a full model (whose recent vector stays empty)
    // gives null; the record stays owned here until the next set call or clear.
    return row >= 0 && size_t(row) < recent.size() ? recent[size_t(row)].get() : nullptr;
}

void HistoryModel::setTexts(const QStringList& newHeadings, const QString& newGetText)
{
    headings = newHeadings;
    getText = newGetText;
    // The row range starts at TypeColumn because the Number column is only the row number; with no
    // rows the bottom index would be row -1, so nothing is sent.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    if (rowCount() > 0)
        emit dataChanged(index(0, TypeColumn), index(rowCount() - 1, columnCount() - 1),
                         {Qt::DisplayRole, Qt::ToolTipRole});
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(rowsKind == Kind::Recent ? recent.size() : full.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // A recent model shows five columns, Get included; a full model shows four, ending before
    // GetColumn.
    return rowsKind == Kind::Recent ? GetColumn + 1 : GetColumn;
}

QString HistoryModel::text(int row, int column) const
{
    quint8 fid = 0;
    const QString* version = nullptr;
    const QString* time = nullptr;
    if (rowsKind == Kind::Recent) {
        // Assumes a row in range; data() has checked the index before calling.
        const tVeHistoryRecent& record = *recent[size_t(row)];
        fid = record.fid;
        version = &record.version;
        time = &record.dt;
    } else {
        const tVeHistoryDate& record = *full[size_t(row)];
        fid = record.fid;
        version = &record.version;
        time = &record.dt;
    }
    switch (column) {
    case NumberColumn:
        // Numbers count from one: row 0 shows "1".
        return QString::number(row + 1);
    case TypeColumn:
        return typeName(fid);
    case VersionColumn:
        return *version;
    case TimeColumn:
        return *time;
    case GetColumn:
        return getText;
    }
    return QString();
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid and child indexes, so text() never reads past the vectors.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::ToolTipRole:
        // A value wider than its column is cut short on screen; the tip holds all of it.
        if (index.column() == VersionColumn || index.column() == TimeColumn ||
            index.column() == TypeColumn)
            return text(index.row(), index.column());
        return QVariant();
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return QVariant();
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Gives an empty heading when fewer headings than columns were set.
    return headings.value(section);
}
