#pragma once

#include <QPointer>
#include <QWidget>

// A ring drawn around the control that has the keyboard focus, above every style sheet: the
// window's controls draw their own looks and none of them shows focus. Shown when focus came
// from the keyboard (Tab, a shortcut, the program), not from a click.
class FocusRing : public QWidget
{
    Q_OBJECT

public:
    // Follows the focus among the descendants of `window`, which it is a child of.
    explicit FocusRing(QWidget* window);
    ~FocusRing() override;

    // The control the ring is around; null while hidden.
    QWidget* target() const { return isVisible() ? followed.data() : nullptr; }

    static constexpr int kWidth = 2;
    static QColor color();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(QWidget* control);
    void place();

    QPointer<QWidget> followed;
};
