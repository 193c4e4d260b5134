#pragma once

#include <QObject>

class QSocketNotifier;

// A one-shot timer with nanosecond resolution (a Linux timerfd watched by the event loop), so
// that the line is paced to the byte without spinning: QTimer counts whole milliseconds.
class LineTimer : public QObject
{
    Q_OBJECT

public:
    explicit LineTimer(QObject* parent = nullptr);
    ~LineTimer() override;

    // Fires once, `ns` nanoseconds from now (at once when not positive); replaces a pending start.
    void startIn(qint64 ns);
    void stop();

signals:
    void timeout();

private:
    void onReadable();

    int fd = -1;
    QSocketNotifier* notifier = nullptr;
};
