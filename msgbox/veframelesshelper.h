#pragma once

#include <QObject>

class QWidget;
class VeFramelessHelperPrivate;

// Moves and resizes frameless top-level windows with the mouse: dragging the caption area
// moves, dragging an edge or corner resizes, hovering an edge shows the resize cursor, and
// dragging a maximised window restores it under the cursor. Optionally a rubber band is
// dragged instead and the window takes its geometry on release.
class VeFramelessHelper : public QObject
{
    Q_OBJECT

public:
    explicit VeFramelessHelper(QObject* parent = nullptr);
    ~VeFramelessHelper() override;

    void manageWindow(QWidget* window, QWidget* bodyWidget = nullptr);
    void releaseWindow(QWidget* window);

    void setMoveEnabled(bool enabled);
    void setResizeEnabled(bool enabled);
    void setBandOnMove(bool enabled);
    void setBandOnResize(bool enabled);
    void setFrameMargin(int width);
    // Library-wide: the half-width of the edge zones and the height of the caption area.
    static void setEdgeWidth(int width);
    static void setCaptionHeight(int height);

    bool moveEnabled() const;
    bool resizeEnabled() const;
    bool bandOnMove() const;
    bool bandOnResize() const;
    static int edgeWidth();
    static int captionHeight();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VeFramelessHelperPrivate* d;
};
