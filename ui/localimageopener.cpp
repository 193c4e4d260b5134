/*
 * Gives the window three ways to read a local firmware file: the standard Open shortcut and the
 * file dialog it opens, and a drop on the window caught by an event filter. The dialog and drop
 * paths both end in openFile, which asks the optional isAllowed callback, reads the file with
 * readFirmwareFile, and answers with opened, refused or notNow. With no callback set, opening is
 * always allowed.
 */
#include "localimageopener.h"

#include "firmwarefile.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>
#include <QWidget>

namespace {

// The one local file a drop carries, or nothing.
QString droppedFile(const QMimeData* data)
{
    // Two files, or one non-local URL, give an empty path, which the filter treats as no file.
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return QString();
    const QUrl url = data->urls().first();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

LocalImageOpener::LocalImageOpener(QWidget* parentWindow) :
    QObject(parentWindow), window(parentWindow)
{
    auto* shortcut = new QShortcut(QKeySequence::Open, window);
    connect(shortcut, &QShortcut::activated, this, &LocalImageOpener::chooseFile);
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

void LocalImageOpener::chooseFile()
{
    // Checked before the dialog opens, and again in openFile because a drop calls it directly.
    if (isAllowed && !isAllowed()) {
        emit notNow();
        return;
    }
    const QString path =
        QFileDialog::getOpenFileName(window, tr("open_file_title"), QString(),
                                     tr("open_file_filter") + QStringLiteral(" (*.bin);;") +
                                         tr("open_file_all") + QStringLiteral(" (*)"));
    if (!path.isEmpty())
        openFile(path);
}

void LocalImageOpener::openFile(const QString& path)
{
    if (isAllowed && !isAllowed()) {
        emit notNow();
        return;
    }
    QByteArray bytes;
    QString why;
    if (!readFirmwareFile(path, &bytes, &why)) {
        emit refused(path, why);
        return;
    }
    emit opened(path, bytes);
}

bool LocalImageOpener::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window)
        return false;
    if (event->type() == QEvent::DragEnter) {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        // The event is consumed either way; without an accept, a drag carrying anything but one
        // local file is shown as refused.
        if (!droppedFile(enter->mimeData()).isEmpty())
            enter->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = droppedFile(drop->mimeData());
        if (path.isEmpty())
            return true;
        drop->acceptProposedAction();
        openFile(path);
        return true;
    }
    return false;
}
