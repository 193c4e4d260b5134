#pragma once

#include <QByteArray>
#include <QString>

class QSocketNotifier;

// A pseudo-terminal whose far end the test holds: what the program writes is collected, and
// nothing answers unless the test does.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString path;
    QByteArray written; // everything the program sent

private:
    int master = -1;
    int slave = -1;
    QSocketNotifier* notifier = nullptr;
};
