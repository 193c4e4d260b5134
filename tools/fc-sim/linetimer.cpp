/*
 * Wraps a Linux timerfd as a one-shot Qt timer. startIn arms it on the monotonic clock, stop
 * disarms it, and a socket notifier on the descriptor turns each expiry into a timeout signal on
 * the event loop.
 */
#include "linetimer.h"

#include <QSocketNotifier>

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

LineTimer::LineTimer(QObject* parent) : QObject(parent)
{
    fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        qFatal("fc-sim: cannot create a timer");
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &LineTimer::onReadable);
}

LineTimer::~LineTimer()
{
    delete notifier;
    ::close(fd);
}

void LineTimer::startIn(qint64 ns)
{
    // A zero expiry would disarm the timer: the earliest is a nanosecond from now.
    ns = qMax<qint64>(ns, 1);
    itimerspec expiry{};
    expiry.it_value.tv_sec = time_t(ns / 1000000000);
    // 5,500,000,000 ns splits into 5 s and 500,000,000 ns; it_interval stays zero, so the timer
    // fires once.
    expiry.it_value.tv_nsec = long(ns % 1000000000);
    ::timerfd_settime(fd, 0, &expiry, nullptr);
}

void LineTimer::stop()
{
    const itimerspec disarmed{};
    ::timerfd_settime(fd, 0, &disarmed, nullptr);
}

void LineTimer::onReadable()
{
    std::uint64_t expiries = 0;
    if (::read(fd, &expiries, sizeof expiries) != ssize_t(sizeof expiries))
        return; // disarmed or rearmed since it became readable
    emit timeout();
}
