#pragma once

#include <QDialog>
#include <QMargins>
#include <QSize>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class VeFramelessHelper;

// The dark, translucent body of a library dialog; its colour comes from its style sheet.
class VeDialogWidget : public QWidget
{
    Q_OBJECT

public:
    VeDialogWidget(int frameMargin, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The library's own title bar: icon, title, and minimise, maximise and close buttons.
class VeTitleBar : public QWidget
{
    Q_OBJECT

public:
    VeTitleBar(QWidget* parent, QWidget* window, QWidget* bodyWidget, bool maximizable);

    void showMinimizeButton(bool visible);
    void showMaximizeButton(bool visible);
    void setBarHeight(int height);
    void refreshMaximizeButton();

signals:
    void ShowMaximized();
    void ShowNormal();
    void HeightChanged(int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void onClicked();

private:
    QLabel* windowIconLabel;
    QLabel* captionLabel;
    QPushButton* minimizeButton;
    QPushButton* maximizeButton;
    QPushButton* closeButton;
    QWidget* spacer;
    QWidget* window;
    QWidget* bodyWidget;
    QMargins savedMargins{10, 10, 10, 10};
    bool maximizable;
    QSize restoreSize{-1, -1};
};

// A frameless, translucent dialog with the library's body, title bar and content area, moved
// and resized by a VeFramelessHelper.
class VeCustomDialog : public QDialog
{
public:
    VeCustomDialog(bool maximizable, int frameMargin, QWidget* parent = nullptr);
    ~VeCustomDialog() override;

    void setTitleBarHeight(int height);
    void setContentWidget(QWidget* widget);

protected:
    int frameMargin;
    VeDialogWidget* bodyWidget;
    QWidget* contentWidget;
    QVBoxLayout* contentLayout;
    QVBoxLayout* areaLayout;
    VeFramelessHelper* frameless;
    VeTitleBar* titleBar;
};
