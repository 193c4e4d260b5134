#pragma once

#include "servicerecords.h"

#include <QLabel>

// The Get cell of a recent-upgrade row: a left press asks for that upgrade's firmware again.
class BtnGet : public QLabel
{
    Q_OBJECT

public:
    explicit BtnGet(QWidget* parent = nullptr);
    ~BtnGet() override;

    void setRecord(tVeHistoryRecent* recent) { record = recent; }

signals:
    void sigRightClcked(tVeHistoryRecent* recent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    tVeHistoryRecent* record = nullptr; // not owned
};
