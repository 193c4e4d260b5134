#pragma once

#include "flightcontrollerlink.h"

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

public slots:
    void onRealNum(tds4 realNum);
    void onSetText(QString text);
    void onTimerDraw();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int total = 100;
    QTimer refreshTimer;
    bool showText = false;
    int percent = 0;
    int fillWidth = 0;
    QString message;
    bool clearPending = true;
};
