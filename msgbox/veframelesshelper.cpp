/*
 * Turns mouse events on registered frameless windows into moves, resizes and resize-cursor
 * feedback. VeFramelessHelper installs itself as an event filter on each window given to
 * manageWindow. It keeps one ManagedWindow per window in a private record that also holds the
 * move, resize, band and margin settings, and eventFilter passes press, release, move, leave and
 * hover events to that ManagedWindow and consumes them. A press records the edge zone hit and the
 * grab point, later moves resize or move the window or a rubber band, and release applies the
 * band's rectangle. Edge width and caption height are process-wide values shared by every helper.
 */
#include "veframelesshelper.h"

#include <QHash>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWidget>

namespace {
// Shared by every helper and every window; setEdgeWidth and setCaptionHeight change them and
// ignore zero.
int libraryEdgeWidth = 5;
int libraryCaptionHeight = 30;
// How far the top edge zone reaches into the window, whatever the edge width.
constexpr int kTopEdgeInner = 5;
} // namespace

// The edge zones a point lies in: a corner is set only when both sides meeting there are set, and
// any is set when at least one side is.
struct EdgeHit
{
    bool any = false;
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool topLeft = false;
    bool bottomLeft = false;
    bool topRight = false;
    bool bottomRight = false;

    void reset() { *this = EdgeHit(); }
};

class ManagedWindow;

// One helper's settings, read live by all of its ManagedWindow objects, so a change also reaches
// windows already managed; windows maps each managed widget to its state, which the helper
// deletes.
class VeFramelessHelperPrivate
{
public:
    QHash<QWidget*, ManagedWindow*> windows;
    // Copied into each window by manageWindow and setFrameMargin; never negative.
    int frameMargin = 0;
    bool moveEnabled = true;
    bool resizeEnabled = true;
    bool bandOnResize = false;
    bool bandOnMove = false;
};

// Drag and cursor state for one window, created by manageWindow and deleted by releaseWindow or
// the helper's destructor.
class ManagedWindow
{
public:
    ManagedWindow(VeFramelessHelperPrivate* owner, QWidget* window, QWidget* bodyWidget);
    ~ManagedWindow();

    void handle(QEvent* event);
    void updateBand();
    void setFrameMargin(int width);
    void restoreWindow();

private:
    QRect frameRect() const;
    EdgeHit hitAt(const QPoint& global, const QRect& frame) const;
    bool isMaximized() const { return window->windowState() == Qt::WindowMaximized; }
    void press(QMouseEvent* event);
    void release();
    void mouseMove(const QPoint& global);
    void updateCursor(const QPoint& global);
    void resizeTo(const QPoint& global);
    void moveTo(const QPoint& global);

    VeFramelessHelperPrivate* owner;
    QWidget* window;
    // Exists only while bandOnMove or bandOnResize is set; created without a parent and deleted
    // here.
    QRubberBand* band = nullptr;
    // Cursor position minus the window's frame top-left at the press; a move keeps this difference
    // constant.
    QPoint dragOffset;
    // Grab point as a fraction of the inner frame width; with grabFromRight, the pixels from the
    // grab point to that frame's right, it places a maximised window's restored geometry under the
    // cursor.
    double grabRatio = 0;
    int grabFromRight = 0;
    // The zone under the cursor at the press, which decides whether a drag resizes; cleared on
    // release and left empty by a press while maximised.
    EdgeHit pressHit;
    EdgeHit hoverHit;
    bool leftPressed = false;
    bool pressedInCaption = false;
    // Set after a resize shape is applied, so unsetCursor runs only when this code changed the
    // cursor.
    bool cursorChanged = false;
    Qt::WindowFlags savedFlags;
    int frameMargin = 0;
    // The last positive margin; it keeps its value when the margin is set to zero, and the caption
    // test and the restore offset use it.
    int lastFrameMargin = 0;
    // The body's contents margins from the last move in normal state; they are put back when a
    // maximised window is dragged out.
    QMargins savedMargins;
    QWidget* bodyWidget;
};

namespace {
// The global cursor position rounded to whole pixels, since screenPos is floating point.
QPoint globalPosition(const QMouseEvent* event)
{
    return QPoint(qRound(event->screenPos().x()), qRound(event->screenPos().y()));
}
} // namespace

ManagedWindow::ManagedWindow(VeFramelessHelperPrivate* o, QWidget* w, QWidget* body) :
    owner(o), window(w), bodyWidget(body)
{
    // Saved first, so restoreWindow can put back the flags the window had when it was managed.
    savedFlags = window->windowFlags();
    // Mouse tracking delivers MouseMove with no button held and WA_Hover delivers HoverMove; both
    // drive the resize cursor.
    window->setAttribute(Qt::WA_MouseTracking, true);
    window->setAttribute(Qt::WA_Hover, true);
    if (bodyWidget)
        savedMargins = bodyWidget->contentsMargins();
    // Creates the band at once if a band option is already on.
    updateBand();
}

ManagedWindow::~ManagedWindow()
{
    delete band;
}

void ManagedWindow::restoreWindow()
{
    window->setAttribute(Qt::WA_MouseTracking, false);
    window->setWindowFlags(savedFlags);
    window->setAttribute(Qt::WA_Hover, false);
}

void ManagedWindow::updateBand()
{
    // The first option turned on creates the band and turning both off deletes it; switching from
    // one option to the other keeps the band that exists.
    if ((owner->bandOnMove || owner->bandOnResize) && !band) {
        band = new QRubberBand(QRubberBand::Rectangle);
    } else if (!owner->bandOnMove && !owner->bandOnResize) {
        delete band;
        band = nullptr;
    }
}

void ManagedWindow::setFrameMargin(int width)
{
    frameMargin = width;
    if (width > 0)
        lastFrameMargin = width;
}

// The frame shrunk by frameMargin on every side. Example: frame 0,0 400x300 with margin 8 gives
// 8,8 384x284.
QRect ManagedWindow::frameRect() const
{
    return window->frameGeometry().marginsRemoved(
        QMargins(frameMargin, frameMargin, frameMargin, frameMargin));
}

// Each side zone spans the edge width on both sides of that border line, except the top zone,
// which reaches only kTopEdgeInner pixels inward. Example with edge width 5 and a frame at x 100,
// width 400: left covers x 95..105 and right covers x 495..505, at any height, because zones are
// not bounded along the edge.
EdgeHit ManagedWindow::hitAt(const QPoint& g, const QRect& frame) const
{
    const int e = libraryEdgeWidth;
    const int x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    EdgeHit hit;
    hit.left = g.x() >= x - e && g.x() <= x + e;
    hit.right = g.x() >= x + w - e && g.x() <= x + w + e;
    hit.top = g.y() >= y - e && g.y() <= y + kTopEdgeInner;
    hit.bottom = g.y() >= y + h - e && g.y() <= y + h + e;
    hit.topLeft = hit.top && hit.left;
    hit.topRight = hit.top && hit.right;
    hit.bottomLeft = hit.bottom && hit.left;
    hit.bottomRight = hit.bottom && hit.right;
    hit.any = hit.left || hit.right || hit.top || hit.bottom;
    return hit;
}

// Only the left button starts and ends a drag; MouseMove is handled whatever the buttons, since
// leftPressed tracks the drag.
void ManagedWindow::handle(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            press(mouse);
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            release();
        break;
    case QEvent::MouseMove:
        mouseMove(globalPosition(static_cast<QMouseEvent*>(event)));
        break;
    // While dragging, the cursor is kept even when the pointer leaves the window ahead of it.
    case QEvent::Leave:
        if (!leftPressed)
            window->unsetCursor();
        break;
    case QEvent::HoverMove:
        if (owner->resizeEnabled && !leftPressed) {
            // The hover position is local, so it is mapped to global to use the same hit test as
            // MouseMove.
            const QPointF local = static_cast<QHoverEvent*>(event)->posF();
            updateCursor(window->mapToGlobal(QPoint(qRound(local.x()), qRound(local.y()))));
        }
        break;
    default:
        break;
    }
}

void ManagedWindow::press(QMouseEvent* event)
{
    leftPressed = true;
    // Measured in local coordinates from the window's top, including the last positive margin.
    // With caption 30 and margin 8, a press at local y 37 counts as caption and one at y 38 does
    // not.
    pressedInCaption = qRound(event->localPos().y()) < libraryCaptionHeight + lastFrameMargin;
    const QRect frame = frameRect();
    const QPoint global = globalPosition(event);
    // While maximised, pressHit keeps the cleared state from the last release, so no resize can
    // start.
    if (!isMaximized())
        pressHit = hitAt(global, frame);
    dragOffset = global - window->frameGeometry().topLeft();
    // Example: inner width 400 and grab offset 300 give grabFromRight 100 and ratio 0.75. A zero
    // width gives ratio 0 instead of a division by zero.
    grabFromRight = frame.width() - dragOffset.x();
    grabRatio = frame.width() ? double(dragOffset.x()) / frame.width() : 0.0;
    // The band starts on the inner frame; a move band is not shown while the window is maximised.
    if (pressHit.any) {
        if (owner->bandOnResize && band) {
            band->setGeometry(frame);
            band->show();
        }
    } else if (owner->bandOnMove && band && !isMaximized()) {
        band->setGeometry(frame);
        band->show();
    }
}

void ManagedWindow::release()
{
    leftPressed = false;
    pressedInCaption = false;
    pressHit.reset();
    // With a shown band, whether for a move or a resize, the window takes the band's rectangle
    // grown back by the margin, the reverse of frameRect.
    if (band && band->isVisible()) {
        band->hide();
        window->setGeometry(band->geometry().marginsAdded(
            QMargins(frameMargin, frameMargin, frameMargin, frameMargin)));
    }
}

void ManagedWindow::mouseMove(const QPoint& global)
{
    // A resize from an edge takes precedence over a move; a press outside both edge and caption
    // does nothing until release.
    if (leftPressed) {
        if (owner->resizeEnabled && pressHit.any && !isMaximized()) {
            resizeTo(global);
            return;
        }
        if (owner->moveEnabled && pressedInCaption)
            moveTo(global);
        return;
    }
    if (owner->resizeEnabled)
        updateCursor(global);
}

void ManagedWindow::updateCursor(const QPoint& global)
{
    // Fullscreen and maximised windows get no resize cursor.
    if (window->isFullScreen() || window->isMaximized()) {
        if (cursorChanged)
            window->unsetCursor();
        return;
    }
    hoverHit = hitAt(global, frameRect());
    Qt::CursorShape shape;
    // Corners are tested first, so they get diagonal shapes rather than the side shapes they also
    // set.
    if (hoverHit.topLeft || hoverHit.bottomRight)
        shape = Qt::SizeFDiagCursor;
    else if (hoverHit.topRight || hoverHit.bottomLeft)
        shape = Qt::SizeBDiagCursor;
    else if (hoverHit.left || hoverHit.right)
        shape = Qt::SizeHorCursor;
    else if (hoverHit.top || hoverHit.bottom)
        shape = Qt::SizeVerCursor;
    else {
        if (cursorChanged) {
            window->unsetCursor();
            cursorChanged = false;
        }
        return;
    }
    window->setCursor(shape);
    cursorChanged = true;
}

// Moves only the sides named by the pressed zone, set to the cursor pushed outward by the margin;
// the other sides stay. With a band, the band is resized and the window follows on release.
// Example: margin 8, right zone, cursor at x 600 gives right 608.
void ManagedWindow::resizeTo(const QPoint& g)
{
    QWidget* target = (owner->bandOnResize && band) ? static_cast<QWidget*>(band) : window;
    const QRect start = target->frameGeometry();
    const int s = frameMargin;
    int left = start.left(), top = start.top(), right = start.right(), bottom = start.bottom();

    if (pressHit.topLeft) {
        left = g.x() - s;
        top = g.y() - s;
    } else if (pressHit.bottomLeft) {
        left = g.x() - s;
        bottom = g.y() + s;
    } else if (pressHit.topRight) {
        right = g.x() + s;
        top = g.y() - s;
    } else if (pressHit.bottomRight) {
        right = g.x() + s;
        bottom = g.y() + s;
    } else if (pressHit.left) {
        left = g.x() - s;
    } else if (pressHit.right) {
        right = g.x() + s;
    } else if (pressHit.top) {
        top = g.y() - s;
    } else if (pressHit.bottom) {
        bottom = g.y() + s;
    }
    // A side dragged past the opposite one leaves the geometry unchanged.
    if (right < left || bottom < top)
        return;
    // Under the minimum width, the moved side goes back to its start. Example: minimum 200, start
    // 100..399, left dragged to 250 gives width 150, so left returns to 100.
    if (right - left + 1 < window->minimumWidth()) {
        if (left == start.left())
            right = start.right();
        else
            left = start.left();
    }
    if (bottom - top + 1 < window->minimumHeight()) {
        if (top == start.top())
            bottom = start.bottom();
        else
            top = start.top();
    }
    target->setGeometry(QRect(QPoint(left, top), QPoint(right, bottom)));
}

void ManagedWindow::moveTo(const QPoint& g)
{
    // With a move band, only the band follows the cursor and the window moves on release.
    if (owner->bandOnMove && band && !isMaximized()) {
        band->move(g - dragOffset);
        return;
    }
    if (isMaximized()) {
        // Restore by dragging: keep the grabbed point under the cursor.
        const int normalWidth = window->normalGeometry().width();
        // The grab x is recomputed for the normal width: between 0.3 and 0.7 the same fraction is
        // kept, at 0.7 or more the same distance from the right, and below 0.3 the original
        // offset. Example: normal width 800 and ratio 0.5 give 400; grabFromRight 100 gives 700.
        if (grabRatio > 0.3 && grabRatio < 0.7)
            dragOffset.setX(int(normalWidth * grabRatio));
        else if (grabRatio >= 0.7)
            dragOffset.setX(normalWidth - grabFromRight);
        // lastFrameMargin is used because the margin may be zero while maximised.
        dragOffset.ry() += lastFrameMargin;
        if (bodyWidget)
            bodyWidget->setContentsMargins(savedMargins);
        window->resize(window->normalGeometry().size());
        window->showNormal();
        if (owner->bandOnMove && band) {
            band->setGeometry(window->geometry());
            band->move(g - dragOffset);
            band->show();
        }
    } else if (bodyWidget) {
        // Each move in normal state saves the body margins, so a later restore from maximised puts
        // back the normal ones.
        savedMargins = bodyWidget->contentsMargins();
    }
    window->move(g - dragOffset);
}

VeFramelessHelper::VeFramelessHelper(QObject* parent) :
    QObject(parent), d(new VeFramelessHelperPrivate)
{}

VeFramelessHelper::~VeFramelessHelper()
{
    // Every managed window gets its attributes and flags back before its state is deleted.
    for (ManagedWindow* managed : qAsConst(d->windows)) {
        managed->restoreWindow();
        delete managed;
    }
    delete d;
}

void VeFramelessHelper::manageWindow(QWidget* window, QWidget* bodyWidget)
{
    // A null window or one already managed is ignored.
    if (!window || d->windows.contains(window))
        return;
    auto* managed = new ManagedWindow(d, window, bodyWidget);
    managed->setFrameMargin(d->frameMargin);
    d->windows.insert(window, managed);
    window->installEventFilter(this);
}

void VeFramelessHelper::releaseWindow(QWidget* window)
{
    // take removes the entry; an unmanaged window is ignored.
    ManagedWindow* managed = d->windows.take(window);
    if (!managed)
        return;
    window->removeEventFilter(this);
    managed->restoreWindow();
    delete managed;
}

void VeFramelessHelper::setMoveEnabled(bool enabled)
{
    d->moveEnabled = enabled;
}

void VeFramelessHelper::setResizeEnabled(bool enabled)
{
    d->resizeEnabled = enabled;
}

void VeFramelessHelper::setBandOnMove(bool enabled)
{
    d->bandOnMove = enabled;
    // Each window's band is created or deleted at once to match.
    for (ManagedWindow* managed : qAsConst(d->windows))
        managed->updateBand();
}

void VeFramelessHelper::setBandOnResize(bool enabled)
{
    d->bandOnResize = enabled;
    for (ManagedWindow* managed : qAsConst(d->windows))
        managed->updateBand();
}

void VeFramelessHelper::setFrameMargin(int width)
{
    // Negative widths are ignored; zero is accepted.
    if (width < 0)
        return;
    d->frameMargin = width;
    for (ManagedWindow* managed : qAsConst(d->windows))
        managed->setFrameMargin(width);
}

void VeFramelessHelper::setEdgeWidth(int width)
{
    // Zero is ignored; the new width applies to every window of every helper.
    if (width != 0)
        libraryEdgeWidth = width;
}

void VeFramelessHelper::setCaptionHeight(int height)
{
    if (height != 0)
        libraryCaptionHeight = height;
}

bool VeFramelessHelper::moveEnabled() const
{
    return d->moveEnabled;
}

bool VeFramelessHelper::resizeEnabled() const
{
    return d->resizeEnabled;
}

bool VeFramelessHelper::bandOnMove() const
{
    return d->bandOnMove;
}

bool VeFramelessHelper::bandOnResize() const
{
    return d->bandOnResize;
}

int VeFramelessHelper::edgeWidth()
{
    return libraryEdgeWidth;
}

int VeFramelessHelper::captionHeight()
{
    return libraryCaptionHeight;
}

bool VeFramelessHelper::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove: {
        // A watched object that is not a managed widget gives a null entry, and its events go on
        // to QObject::eventFilter.
        ManagedWindow* managed = d->windows.value(qobject_cast<QWidget*>(watched));
        if (!managed)
            break;
        managed->handle(event);
        // These events are consumed, so the window itself never receives them.
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
