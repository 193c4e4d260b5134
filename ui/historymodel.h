#pragma once

#include "servicerecords.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Upgrade records from the firmware service as table rows: number, type, version and time, and
// for the recent upgrades a Get column. The model owns the records it is given and releases them
// when the next delivery replaces them. Display texts are made when asked for, so a language
// change costs a repaint, not a rebuild.
class HistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NumberColumn, TypeColumn, VersionColumn, TimeColumn, GetColumn };
    enum class Kind { Recent, Full };
    using TypeNamer = std::function<QString(quint8 fid)>;

    HistoryModel(Kind kind, TypeNamer typeName, QObject* parent = nullptr);
    ~HistoryModel() override;

    Kind kind() const { return rowsKind; }
    // Takes the records; a recent model keeps the first `limit` (the newest) and releases the rest.
    void setRecent(const QList<tVeHistoryRecent*>& records, int limit);
    void setFull(const QList<tVeHistoryDate*>& records);
    void clear();
    // The record behind a recent row, alive until the next delivery; null for other rows.
    tVeHistoryRecent* recentAt(int row) const;
    // The texts of the current language; the type names are asked for again.
    void setTexts(const QStringList& headings, const QString& getText);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QString text(int row, int column) const;

    Kind rowsKind;
    TypeNamer typeName;
    std::vector<std::unique_ptr<tVeHistoryRecent>> recent;
    std::vector<std::unique_ptr<tVeHistoryDate>> full;
    QStringList headings;
    QString getText;
};
