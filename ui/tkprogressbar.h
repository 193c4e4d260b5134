#pragma once

#include "flightcontrollerlink.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

// The window's self-drawn progress bar: an orange rounded bar with the percentage, or a short
// status text. Values are stored when they arrive and painted on the next refresh.
class TKProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit TKProgressBar(QWidget* parent = nullptr);
    ~TKProgressBar() override;

    void startRefresh();
    // The upgrade stopped: the bar keeps where it got to, without a time left or resends.
    void stopEstimate();
    void resetBar();
    void setTotal(int value);
    void setShowText(bool on);

    int percentValue() const { return percent; }
    int filledWidth() const { return fillWidth; }
    bool isShowingText() const { return showText; }
    QString messageText() const { return message; }
    // The text drawn in the current mode and where its baseline starts.
    QString drawnText() const;
    QPointF drawnTextOrigin() const;
    // What follows the percentage while writing: the time left, estimated from the frames
    // acknowledged since the key (value 1) in `elapsedMs`, and the frames sent again.
    static QString progressDetail(int value, int total, qint64 elapsedMs, int resends);

public slots:
    void onRealNum(tds4 realNum);
    void onSetText(QString text);
    void onTimerDraw();
    // A frame was sent again; `count` since the upgrade started.
    void onResent(int count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString detailShown() const;

    int total = 100;
    QTimer refreshTimer;
    bool showText = false;
    int percent = 0;
    int fillWidth = 0;
    QString message;
    bool clearPending = true;
    int lastValue = 0;
    int resendCount = 0;
    QElapsedTimer writeClock;
};
