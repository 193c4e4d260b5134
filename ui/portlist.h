#pragma once

#include <QObject>
#include <QStringList>

class QComboBox;

// Fills the port list with the given ports. Long paths (/dev/serial/by-id/...) are elided in the
// middle, so that both ends stay readable; each entry's tooltip is its whole path.
void fillPortList(QComboBox* list, const QStringList& paths);

// Lets the operator add a port on another computer (rfc2217://HOST:PORT or socket://HOST:PORT)
// from the port list's context menu. Only the address is read here; the window adds it to the
// ports it follows.
class NetworkPortEntry : public QObject
{
    Q_OBJECT

public:
    explicit NetworkPortEntry(QComboBox* list);

public slots:
    // Asks for an address until one reads as such or the operator cancels.
    void ask();

signals:
    void added(const QString& address);

private:
    QComboBox* list;
};
