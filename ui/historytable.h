#pragma once

#include <QPointer>
#include <QTableView>
#include <QVector>

class BtnGet;
class HistoryModel;
struct tVeHistoryRecent;

// A table of upgrade records under the form's own heading labels: rows of one height, columns
// sharing the width by the headings' stretch factors, long values cut short with an ellipsis.
// Over a recent-upgrades model each row's Get cell is a BtnGet; the full history has no widgets
// in its rows, so any number of them costs only what is on screen.
class HistoryTable : public QTableView
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 30;

    explicit HistoryTable(QWidget* parent = nullptr);
    ~HistoryTable() override;

    void setHistoryModel(HistoryModel* model);
    // How the width is shared between the columns, as the headings above them share theirs.
    void setColumnStretches(const QVector<int>& stretches);
    // The Get cells of the rows shown, in row order.
    QList<BtnGet*> getButtons() const;

signals:
    void getPressed(tVeHistoryRecent* record);

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void releaseGetButtons();
    void makeGetButtons();
    void updateGetTexts(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void shareWidth();

    HistoryModel* history = nullptr;
    QVector<int> stretches;
    QList<QPointer<BtnGet>> gets;
};
