#pragma once

#include <QPointer>
#include <QVector>

class QWidget;

// Knows whether firmware is being written and keeps locked, for as long as the write runs, the
// controls that could change or stop it. The window asks it before acting on a command.
class WriteGuard
{
public:
    // A control to lock while writing; a container locks everything in it, rows added later too.
    void lockWhileWriting(QWidget* control);
    bool locks(const QWidget* control) const;
    bool isWriting() const { return writing; }

    // The write starts: every control is disabled, the state it had is kept.
    void begin();
    // The write ended, whichever way: every control gets back the state it had at the start.
    void end();

private:
    struct Locked
    {
        QPointer<QWidget> control;
        bool enabledBefore = true;
    };
    QVector<Locked> controls;
    bool writing = false;
};
