#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

// Lets the operator pick a firmware file on this computer instead of the service's: from a
// button, with Ctrl+O, or by dropping the file on the window. Only the file is read here; the
// window checks it as it checks a download.
class LocalImageOpener : public QObject
{
    Q_OBJECT

public:
    // Listens for Ctrl+O and for files dropped on `window`.
    explicit LocalImageOpener(QWidget* window);

    // Whether opening a file is allowed now; the window answers.
    void setAllowed(std::function<bool()> allowed) { isAllowed = std::move(allowed); }

public slots:
    // Asks for a file with the file dialog.
    void chooseFile();
    // Reads `path`; emits opened() or refused().
    void openFile(const QString& path);

signals:
    void opened(const QString& path, const QByteArray& bytes);
    void refused(const QString& path, const QString& why);
    // Opening is not allowed now (a write is running, or no board is known yet).
    void notNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window;
    std::function<bool()> isAllowed;
};
