/*
 * Qt Test suite for a themed message box, the frameless window helper, the title bar and the
 * translation files they load. Static box functions run their own modal loop, so the tests answer
 * them from outside: a ModalBoxAnswerer presses the expected button, and timers inspect
 * QApplication::activeModalWidget() while the loop runs. Window tests build a ManagedWindow and
 * feed it synthetic mouse events through mouse(), then compare cursor shapes and geometry.
 * Language tests write a setting file and dictionary files beside the executable; cleanup()
 * deletes both after every test function so that each test starts with none.
 */
#include "modalboxanswerer.h"
#include "testfiles.h"
#include "vecustomdialog.h"
#include "vecustommessagebox.h"
#include "veframelesshelper.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QTimer>
#include <QRubberBand>
#include <QScopeGuard>
#include <QScreen>
#include <QTranslator>
#include <QtTest>
#include <functional>

using Show = std::function<QMessageBox::StandardButton()>;
// Lets a QTest data column hold a std::function that shows a box and returns the button that
// closed it.
Q_DECLARE_METATYPE(Show)

namespace {

// Finds the icon label by its fixed 35 x 35 maximum size and returns nullptr when no label has
// that size.
QLabel* iconLabelOf(VeCustomMessageBox* box)
{
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->maximumSize() == QSize(35, 35))
            return label;
    }
    return nullptr;
}

// Sorted so that the expected lists do not depend on the order in which the platform lays out
// dialog buttons.
QStringList buttonTexts(VeCustomMessageBox* box)
{
    QStringList texts;
    for (QAbstractButton* button : box->buttonBox()->buttons())
        texts << button->text();
    texts.sort();
    return texts;
}

// Sends a mouse event with the given global position straight to the window.
void mouse(QWidget* window, QEvent::Type type, const QPoint& global,
           Qt::MouseButton button = Qt::LeftButton)
{
    // The event carries the local and the global position, so code that reads either one sees the
    // same point. A release reports no buttons held; a move sent with Qt::NoButton is a hover with
    // nothing pressed.
    const QPointF local = window->mapFromGlobal(global);
    QMouseEvent event(type, local, local, QPointF(global), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

// A resizable frameless window as the helper manages it.
struct ManagedWindow
{
    // Declared before helper, so the helper is destroyed first and the window it manages still
    // exists at that moment.
    QWidget window;
    QWidget* body;
    VeFramelessHelper helper;
    explicit ManagedWindow(const QRect& geometry, int frameMargin = 0)
    {
        window.setWindowFlags(Qt::FramelessWindowHint);
        body = new QWidget(&window);
        // Three-pixel margins on every side are the body's normal state; restoreByDrag checks that
        // they are given back after the window is restored.
        body->setContentsMargins(3, 3, 3, 3);
        helper.setFrameMargin(frameMargin);
        helper.manageWindow(&window, body);
        // The minimum of 150 x 100 is set before the geometry; the resizeSnapBack rows that drag
        // past it rely on this minimum.
        window.setMinimumSize(150, 100);
        window.setGeometry(geometry);
        window.show();
    }
};

// Where the library looks for its setting file and dictionaries: beside the executable.
QString libraryDir()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace

class TestMsgBox : public QObject
{
    Q_OBJECT

private slots:
    // Called after each test function, so a setting file or dictionary written by one test cannot
    // decide the language of the next test.
    void cleanup()
    {
        QDir(libraryDir() + "/dict").removeRecursively();
        QFile::remove(libraryDir() + "/sysconfig-language.xml");
    }

    void staticFunctions_data()
    {
        QTest::addColumn<Show>("show");
        // A press of 0 is passed to the answerer as QMessageBox::StandardButton(0), which is how
        // an Escape press is asked for.
        QTest::addColumn<int>("press"); // 0: Escape
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("defaultButton"); // 0: none
        QTest::addColumn<QString>("icon");

        const auto Ok = QMessageBox::Ok, Yes = QMessageBox::Yes, No = QMessageBox::No,
                   Cancel = QMessageBox::Cancel;
        QTest::addRow("information-ok") << Show([] {
            return VeCustomMessageBox::information(nullptr, "t", "m", QMessageBox::Ok);
        }) << int(Ok) << int(Ok) << QStringList{"BtnOk"}
                                        << int(Ok) << "informationblue";
        QTest::addRow("information-yes-has-no-default") << Show([] {
            return VeCustomMessageBox::information(nullptr, "t", "m", QMessageBox::Yes);
        }) << int(Yes) << int(Yes) << QStringList{"BtnYes"}
                                                        << 0 << "informationblue";
        // The default asked for is not in the box; the button box then makes its accept button
        // the default when shown.
        QTest::addRow("critical-ok-default-absent") << Show([] {
            return VeCustomMessageBox::critical(nullptr, "t", "m", QMessageBox::Ok,
                                                QMessageBox::No);
        }) << int(Ok) << int(Ok) << QStringList{"BtnOk"}
                                                    << int(Ok) << "warningyellow";
        QTest::addRow("warning-like-critical") << Show([] {
            return VeCustomMessageBox::warning(nullptr, "t", "m", QMessageBox::Ok, QMessageBox::No);
        }) << int(Ok) << int(Ok) << QStringList{"BtnOk"}
                                               << int(Ok) << "warningyellow";
        // One row per button of the same three-button question. The default is always No,
        // whichever button the row presses.
        for (auto [name, press] : {std::pair{"yes", Yes}, {"no", No}, {"cancel", Cancel}}) {
            QTest::addRow("question-three-%s", name) << Show([] {
                return VeCustomMessageBox::question(
                    nullptr, "t", "m", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    QMessageBox::No);
            }) << int(press) << int(press) << QStringList{"BtnCancel", "BtnNo", "BtnYes"}
                                                     << int(No) << "questionblue";
        }
        // Escape on a Yes/No question returns NoButton, not No, while the box still makes Yes its
        // default.
        QTest::addRow("question-escape-is-nobutton")
            << Show([] { return VeCustomMessageBox::question(nullptr, "t", "m"); }) << 0
            << int(QMessageBox::NoButton) << QStringList{"BtnNo", "BtnYes"} << int(Yes)
            << "questionblue";
        QTest::addRow("error") << Show([] { return VeCustomMessageBox::error(nullptr, "t", "m"); })
                               << int(Ok) << int(Ok) << QStringList{"BtnOk"} << int(Ok)
                               << "errorred";
        QTest::addRow("success") << Show([] {
            return VeCustomMessageBox::success(nullptr, "t", "m");
        }) << int(Ok) << int(Ok) << QStringList{"BtnOk"}
                                 << int(Ok) << "successgreen";
    }

    void staticFunctions()
    {
        QFETCH(Show, show);
        QFETCH(int, press);
        QFETCH(int, result);
        QFETCH(QStringList, buttons);
        QFETCH(int, defaultButton);
        QFETCH(QString, icon);

        bool inspected = false;
        QTimer inspect;
        inspect.setInterval(1);
        // Fires every millisecond during the box's modal loop. The inspected flag limits the
        // checks to the first tick that finds a box. A failing QCOMPARE inside this lambda returns
        // only from the lambda; the failure is still recorded, and the flag stays set.
        connect(&inspect, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<VeCustomMessageBox*>(QApplication::activeModalWidget());
            if (!box || inspected)
                return;
            inspected = true;
            QCOMPARE(buttonTexts(box), buttons);
            for (QAbstractButton* b : box->buttonBox()->buttons()) {
                auto* button = qobject_cast<QPushButton*>(b);
                const int which = box->standardButton(button);
                QCOMPARE(button->isDefault(), which == defaultButton);
                // Only the Yes button gets the "blueButton" object name; every other button has an
                // empty name.
                QCOMPARE(button->objectName(), which == QMessageBox::Yes ? "blueButton" : "");
                QVERIFY(!button->styleSheet().isEmpty());
                QCOMPARE(button->minimumSize(), QSize(80, 25));
            }
            // Focus is checked only for a default other than Ok, and never when the row expects no
            // default.
            if (defaultButton && defaultButton != QMessageBox::Ok)
                QCOMPARE(box->focusWidget(),
                         box->buttonBox()->button(QDialogButtonBox::StandardButton(defaultButton)));
            // The icon label must show exactly the resource image named in the row, compared pixel
            // by pixel as images.
            QCOMPARE(iconLabelOf(box)->pixmap(Qt::ReturnByValue).toImage(),
                     QPixmap(":/resource/" + icon + ".png").toImage());
        });
        inspect.start();

        // Created before show() runs, so it is already watching when the static function opens its
        // box and blocks.
        ModalBoxAnswerer answers;
        answers.expect("m", QMessageBox::StandardButton(press));
        QCOMPARE(int(show()), result);
        QVERIFY(inspected);
        // The answerer collects problems, such as a box it did not expect, as text, and that text
        // becomes the failure message.
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
    }

    void closeButtonIsNoButton()
    {
        // The 50 ms delay lets question() open the box and enter its modal loop before the click
        // arrives. The title bar's close button must end the box with NoButton.
        QTimer::singleShot(50, [] {
            auto* box = qobject_cast<VeCustomMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            box->findChild<QPushButton*>("closeButton")->click();
        });
        QCOMPARE(VeCustomMessageBox::question(nullptr, "t", "m"), QMessageBox::NoButton);
    }

    void checkBoxQuestion_data()
    {
        QTest::addColumn<int>("press");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<int>("result");
        // With Yes pressed, the ticked check box gives Yes and the unticked one gives No. Pressing
        // No or Escape gives Cancel whatever the tick.
        QTest::addRow("yes-checked") << int(QMessageBox::Yes) << true << int(QMessageBox::Yes);
        QTest::addRow("yes-unchecked") << int(QMessageBox::Yes) << false << int(QMessageBox::No);
        QTest::addRow("no") << int(QMessageBox::No) << true << int(QMessageBox::Cancel);
        QTest::addRow("escape") << 0 << false << int(QMessageBox::Cancel);
    }

    void checkBoxQuestion()
    {
        QFETCH(int, press);
        QFETCH(bool, tick);
        QFETCH(int, result);
        ModalBoxAnswerer answers;
        answers.expect("remember this", QMessageBox::StandardButton(press), tick);
        QCOMPARE(int(VeCustomMessageBox::checkBoxQuestion(nullptr, "t", "remember this")), result);
        QVERIFY2(answers.problems().isEmpty(), qPrintable(answers.problems()));
    }

    void unexpectedBoxIsReportedNotHung()
    {
        // The answerer is given no expectations, so any box that opens is unexpected; the test
        // needs the call to return with the problem recorded instead of blocking.
        ModalBoxAnswerer answers;
        VeCustomMessageBox::information(nullptr, "surprise", "not expected");
        QVERIFY(answers.problems().contains("unexpected box \"surprise\""));
    }

    void boxMembers()
    {
        VeCustomMessageBox box(nullptr, "Title", "first", QMessageBox::Save | QMessageBox::Yes);
        // Save keeps the platform's text and look; Yes is themed.
        QPushButton* save = box.buttonBox()->button(QDialogButtonBox::Save);
        // Save is compared with the text that a plain QDialogButtonBox gives it on this platform,
        // and it stays without a style sheet.
        QCOMPARE(save->text(),
                 QDialogButtonBox(QDialogButtonBox::Save).button(QDialogButtonBox::Save)->text());
        QVERIFY(save->styleSheet().isEmpty());

        box.setModal(false);
        box.show();
        // setText changes the label returned by titleLabel(), while the child whose object name is
        // "titleLabel" keeps the window title.
        box.setText("second");
        QCOMPARE(box.titleLabel()->text(), "second");
        QCOMPARE(box.findChild<QLabel*>("titleLabel")->text(), "Title");
        box.setWindowTitle("Renamed"); // the title bar follows at once
        QCOMPARE(box.findChild<QLabel*>("titleLabel")->text(), "Renamed");

        auto* first = new QCheckBox("a");
        auto* second = new QCheckBox("b");
        // Adding widgets hides the label returned by titleLabel(). The second widget lands at row
        // 0, column 1, spanning two rows of the parent's grid.
        box.addWidget(first);
        box.addWidget(second);
        QVERIFY(box.titleLabel()->isHidden());
        auto* grid = qobject_cast<QGridLayout*>(second->parentWidget()->layout());
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(second), &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({0, 1, 2, 1}));
        QCOMPARE(box.standardButton(nullptr), QMessageBox::NoButton);
        // Cancel is not one of the box's buttons, so Yes must not become the default.
        box.setDefButton(QMessageBox::Cancel); // not in the box: nothing changes
        QVERIFY(!box.buttonBox()->button(QDialogButtonBox::Yes)->isDefault());
    }

    void edgeZones_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("cursor"); // -1: none set
        // Window at x 100, y 50, 200 x 150.
        QTest::addRow("left-outer") << QPoint(95, 120) << int(Qt::SizeHorCursor);
        // The left edge is x 100. A hover 5 pixels outside or 5 pixels inside gives the horizontal
        // cursor, and 6 pixels inside gives none.
        QTest::addRow("left-inner") << QPoint(105, 120) << int(Qt::SizeHorCursor);
        QTest::addRow("left-beyond") << QPoint(106, 120) << -1;
        // The right frame pixel is x 299, so 295 is 4 pixels inside and 305 is 6 pixels outside,
        // and both rows expect the horizontal cursor.
        QTest::addRow("right-inner") << QPoint(295, 120) << int(Qt::SizeHorCursor);
        QTest::addRow("right-outer") << QPoint(305, 120) << int(Qt::SizeHorCursor);
        QTest::addRow("top-outer") << QPoint(200, 45) << int(Qt::SizeVerCursor);
        QTest::addRow("top-inner-fixed-5") << QPoint(200, 55) << int(Qt::SizeVerCursor);
        QTest::addRow("top-beyond") << QPoint(200, 56) << -1;
        QTest::addRow("bottom") << QPoint(200, 200) << int(Qt::SizeVerCursor);
        // Corner rows use the exact corner pixels. Top-left and bottom-right give the forward
        // diagonal; top-right and bottom-left give the backward diagonal.
        QTest::addRow("top-left") << QPoint(100, 50) << int(Qt::SizeFDiagCursor);
        QTest::addRow("bottom-right") << QPoint(300, 200) << int(Qt::SizeFDiagCursor);
        QTest::addRow("top-right") << QPoint(300, 50) << int(Qt::SizeBDiagCursor);
        QTest::addRow("bottom-left") << QPoint(100, 200) << int(Qt::SizeBDiagCursor);
    }

    void edgeZones()
    {
        QFETCH(QPoint, point);
        QFETCH(int, cursor);
        ManagedWindow w(QRect(100, 50, 200, 150));
        // Checks first that the frameless window's frame sits exactly at the requested geometry,
        // so the points in the data fall where they are meant to.
        QCOMPARE(w.window.frameGeometry(), QRect(100, 50, 200, 150));
        mouse(&w.window, QEvent::MouseMove, point, Qt::NoButton);
        // A cursor of -1 means the helper must not set any cursor: Qt::WA_SetCursor stays false.
        if (cursor < 0)
            QVERIFY(!w.window.testAttribute(Qt::WA_SetCursor));
        else
            QCOMPARE(int(w.window.cursor().shape()), cursor);
    }

    void captionPress_data()
    {
        QTest::addColumn<int>("pressY");
        QTest::addColumn<bool>("moves");
        // A press 29 pixels below the top of the window drags the window, and a press 30 pixels
        // below does not.
        QTest::addRow("29-below-top") << 29 << true;
        QTest::addRow("30-below-top") << 30 << false;
    }

    void captionPress()
    {
        QFETCH(int, pressY);
        QFETCH(bool, moves);
        ManagedWindow w(QRect(100, 50, 200, 150));
        const QPoint press(200, 50 + pressY);
        mouse(&w.window, QEvent::MouseButtonPress, press);
        mouse(&w.window, QEvent::MouseMove, press + QPoint(40, 20));
        mouse(&w.window, QEvent::MouseButtonRelease, press + QPoint(40, 20));
        // When the press drags the window, it follows the (40, 20) move from 100, 50 to 140, 70.
        QCOMPARE(w.window.pos(), moves ? QPoint(140, 70) : QPoint(100, 50));
    }

    void resizeSnapBack_data()
    {
        QTest::addColumn<QPoint>("grab");
        QTest::addColumn<QPoint>("dragTo");
        QTest::addColumn<QRect>("geometry");
        // Window at 100, 50, 200 x 150; minimum 150 x 100.
        QTest::addRow("left-grows")
            << QPoint(100, 120) << QPoint(60, 120) << QRect(60, 50, 240, 150);
        // Dragging the left edge from 100 to 200 would leave a width of 100, below the minimum of
        // 150. The window goes back to its starting geometry and is not clamped.
        QTest::addRow("left-past-minimum")
            << QPoint(100, 120) << QPoint(200, 120) << QRect(100, 50, 200, 150);
        QTest::addRow("right-past-minimum")
            << QPoint(300, 120) << QPoint(200, 120) << QRect(100, 50, 200, 150);
        QTest::addRow("top-past-minimum")
            << QPoint(200, 50) << QPoint(200, 150) << QRect(100, 50, 200, 150);
        QTest::addRow("bottom-past-minimum")
            << QPoint(200, 200) << QPoint(200, 100) << QRect(100, 50, 200, 150);
        // The grab at 300, 200 is one pixel past the frame's last pixel, 299, 199. After the drag
        // the far edges land on the cursor at 320, 230: the width is 320 - 100 + 1 = 221 and the
        // height is 230 - 50 + 1 = 181.
        QTest::addRow("bottom-right-grows")
            << QPoint(300, 200) << QPoint(320, 230) << QRect(100, 50, 221, 181);
    }

    void resizeSnapBack()
    {
        QFETCH(QPoint, grab);
        QFETCH(QPoint, dragTo);
        QFETCH(QRect, geometry);
        ManagedWindow w(QRect(100, 50, 200, 150));
        mouse(&w.window, QEvent::MouseButtonPress, grab);
        mouse(&w.window, QEvent::MouseMove, dragTo);
        mouse(&w.window, QEvent::MouseButtonRelease, dragTo);
        QCOMPARE(w.window.geometry(), geometry);
    }

    void restoreByDrag_data()
    {
        // Maximised to 800 pixels wide, normal width 400.
        QTest::addColumn<double>("grabAt");
        // Worked through the rows: 0.2 grabs at x 160 of 800, and the restored 400-pixel window
        // keeps 160. 0.5 grabs at 400 and keeps half of 400, which is 200. 0.9 grabs 80 from the
        // right edge and keeps that distance, giving 320.
        QTest::addColumn<int>("offsetAfter"); // cursor's distance from the left edge
        QTest::addRow("20-percent-keeps-left-distance") << 0.2 << 160;
        QTest::addRow("50-percent-keeps-ratio") << 0.5 << 200;
        QTest::addRow("90-percent-keeps-right-distance") << 0.9 << 400 - 80;
    }

    void restoreByDrag()
    {
        QFETCH(double, grabAt);
        QFETCH(int, offsetAfter);
        ManagedWindow w(QRect(100, 50, 400, 300));
        // Window-manager state arrives asynchronously, so the maximised state and the 800-pixel
        // width are polled with QTRY_COMPARE.
        w.window.showMaximized();
        QTRY_COMPARE(w.window.windowState(), Qt::WindowMaximized);
        QTRY_COMPARE(w.window.frameGeometry().width(), 800);
        QCOMPARE(w.window.normalGeometry().width(), 400);
        // Mimics a maximised body without margins. After the restore, the helper must bring back
        // the 3-pixel margins that the body had before.
        w.body->setContentsMargins(0, 0, 0, 0);
        const QRect screen = w.window.frameGeometry();
        // Grabs 10 pixels below the top edge, inside the caption, at the fraction of the width
        // given by the row.
        const QPoint grab(screen.x() + int(screen.width() * grabAt), screen.y() + 10);
        mouse(&w.window, QEvent::MouseButtonPress, grab);
        const QPoint to = grab + QPoint(5, 60);
        mouse(&w.window, QEvent::MouseMove, to);
        mouse(&w.window, QEvent::MouseButtonRelease, to);
        QVERIFY(!w.window.isMaximized());
        QCOMPARE(w.window.size(), QSize(400, 300));
        // The 5-pixel sideways part of the drag is included in `to`, so the offset is measured
        // from the cursor's final position.
        QCOMPARE(to.x() - w.window.frameGeometry().x(), offsetAfter);
        QCOMPARE(w.body->contentsMargins(), QMargins(3, 3, 3, 3)); // handed back
    }

    void bandOnMove()
    {
        // Frame margin 4. The band covers the frame shrunk by 4 on every side: 100, 50, 200 x 150
        // becomes 104, 54, 192 x 142.
        ManagedWindow w(QRect(100, 50, 200, 150), 4);
        w.helper.setBandOnMove(true);
        const QPoint grab(200, 60);
        mouse(&w.window, QEvent::MouseButtonPress, grab);
        // The rubber band is a top-level widget of its own, so it is searched for among the
        // application's top-level widgets.
        auto* band = [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QRubberBand*>(top))
                    return b;
            return static_cast<QRubberBand*>(nullptr);
        }();
        QVERIFY(band && band->isVisible());
        QCOMPARE(band->geometry(), QRect(104, 54, 192, 142)); // the frame less the margin
        mouse(&w.window, QEvent::MouseMove, grab + QPoint(30, 10));
        QCOMPARE(w.window.pos(), QPoint(100, 50)); // only the band moved
        mouse(&w.window, QEvent::MouseButtonRelease, grab + QPoint(30, 10));
        QVERIFY(!band->isVisible());
        // On release the window jumps to the band, grown back by the margin. The band moved by
        // (30, 10), so the window ends at 130, 60 with the same size.
        QCOMPARE(w.window.geometry(), band->geometry().marginsAdded(QMargins(4, 4, 4, 4)));
    }

    void messageBoxNeverResizes()
    {
        VeCustomMessageBox box(nullptr, "t", "m");
        box.setModal(false);
        box.setGeometry(100, 50, 320, 160);
        box.show();
        const QRect before = box.geometry();
        // The hover sits on the right frame pixel, where a managed window would show a resize
        // cursor; a message box must show none.
        mouse(&box, QEvent::MouseMove, QPoint(before.right(), before.center().y()), Qt::NoButton);
        QVERIFY(!box.testAttribute(Qt::WA_SetCursor));
        const QPoint edge(before.right(), before.center().y());
        mouse(&box, QEvent::MouseButtonPress, edge);
        mouse(&box, QEvent::MouseMove, edge + QPoint(50, 0));
        mouse(&box, QEvent::MouseButtonRelease, edge + QPoint(50, 0));
        QCOMPARE(box.geometry(), before);
    }

    // A kept box given a longer text later grows to show it, never past the screen; the
    // buttons carry no stock icons whatever the style offers.
    void boxFitsItsText()
    {
        // A style that puts stock icons on dialog buttons, as some desktop styles do.
        struct StockIconStyle : QProxyStyle
        {
            int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* data) const override
            {
                if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
                    return 1;
                return QProxyStyle::styleHint(hint, option, widget, data);
            }
        };
        const QString styleName = QApplication::style()->objectName();
        // QApplication takes ownership of the new style. The scope guard restores the earlier
        // style by name even when a QVERIFY returns early.
        QApplication::setStyle(new StockIconStyle);
        auto restoreStyle = qScopeGuard([&] { QApplication::setStyle(styleName); });

        VeCustomMessageBox box(nullptr, "t", "short", QMessageBox::Yes | QMessageBox::No);
        box.setModal(false);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QSize before = box.size();
        auto* label = box.findChild<QLabel*>("messageTextLabel");
        QVERIFY(label);

        // As the window's notice box is used: made empty, given a short text, shown, then given
        // a longer one.
        VeCustomMessageBox notice(nullptr, "t", QString());
        notice.setText("Waiting");
        notice.setModal(false);
        notice.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notice));
        // The longer text arrives after the notice box is already on screen; the label must end up
        // at least as wide as its own size hint.
        notice.setText(QStringLiteral("The firmware is downloaded. Press Upgrade to write it."));
        auto* noticeLabel = notice.findChild<QLabel*>("messageTextLabel");
        QVERIFY2(noticeLabel->width() >= noticeLabel->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2")
                                .arg(noticeLabel->width())
                                .arg(noticeLabel->sizeHint().width())));

        box.setText(QStringLiteral("A much longer notice that the first size could not hold,\n"
                                   "on a second line,\nand a third one as well."));
        QVERIFY(box.width() > before.width());
        QVERIFY(box.height() > before.height());
        QVERIFY(label->width() >= label->sizeHint().width());
        QVERIFY(label->height() >= label->sizeHint().height());

        const QRect screen = box.screen()->availableGeometry();
        // 4000 characters with a space after every 40, making 100 words. The text can only fit by
        // wrapping, and the box must still stay within the screen's available area.
        box.setText(QString(4000, QLatin1Char('x')).replace(QRegularExpression("(x{40})"), "\\1 "));
        QVERIFY(box.width() <= screen.width());
        QVERIFY(box.height() <= screen.height());
        QVERIFY(label->wordWrap());

        // The proxy style asks for stock icons on dialog buttons, yet every button of the box must
        // have a null icon.
        for (QAbstractButton* button : box.buttonBox()->buttons())
            QVERIFY(button->icon().isNull());
    }

    void titleBar()
    {
        VeCustomDialog dialog(true, 8);
        dialog.resize(300, 200);
        dialog.show();
        auto* body = dialog.findChild<VeDialogWidget*>();
        auto* bar = dialog.findChild<VeTitleBar*>("titleBar1");
        auto* maximize = bar->findChild<QPushButton*>("maximizeButton");
        // Body margins follow the window state: 8 on every side while normal, 0 while maximised.
        // The maximize button's tooltip switches between "Restore" and "Maximize".
        QCOMPARE(body->contentsMargins(), QMargins(8, 8, 8, 8));
        maximize->click();
        QTRY_VERIFY(dialog.isMaximized());
        QCOMPARE(body->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(maximize->toolTip(), "Restore");
        maximize->click();
        QTRY_VERIFY(!dialog.isMaximized());
        QCOMPARE(body->contentsMargins(), QMargins(8, 8, 8, 8));
        QCOMPARE(maximize->toolTip(), "Maximize");

        // A message box is not maximisable: a double click on its bar does nothing.
        VeCustomMessageBox box(nullptr, "t", "m");
        box.setModal(false);
        box.show();
        QTest::mouseDClick(box.findChild<VeTitleBar*>("titleBar1"), Qt::LeftButton);
        QVERIFY(!box.isMaximized());

        // The spy records HeightChanged emissions. value(0).value(0) is the first argument of the
        // first emission.
        QSignalSpy heights(bar, &VeTitleBar::HeightChanged);
        const int caption = VeFramelessHelper::captionHeight();
        // A negative height is taken as 0, both for the bar and in the emitted signal. The shared
        // captionHeight() stays as it was.
        bar->setBarHeight(-3);
        QCOMPARE(bar->height(), 0);
        QCOMPARE(heights.value(0).value(0).toInt(), 0);
        QCOMPARE(VeFramelessHelper::captionHeight(), caption);
    }

    void dictionaryChoice_data()
    {
        // An empty setting means no setting file is written. Files names the dictionaries copied
        // into the dict folder.
        QTest::addColumn<QByteArray>("setting"); // empty: no setting file
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("yesText");

        const QStringList both{"en_US", "zh_CN"};
        const QString english = "Yes", chinese = QString::fromUtf8("是");
        // With isset="1", the language named in the file is used. Without isset, or with no file
        // at all, the locale decides.
        QTest::addRow("isset-1-english")
            << QByteArray("<c><ctrl isset=\"1\" language=\"en_US\"/></c>") << both << english;
        // The test runs with a Chinese locale.
        QTest::addRow("no-isset-locale-decides")
            << QByteArray("<c><ctrl language=\"en_US\"/></c>") << both << chinese;
        QTest::addRow("missing-file-locale-decides") << QByteArray() << both << chinese;
        // A code that has no dictionary falls back to English when one is present. When zh_CN is
        // the only dictionary, that one is used.
        QTest::addRow("no-file-for-code-english")
            << QByteArray("<c><ctrl isset=\"1\" language=\"fr_FR\"/></c>") << both << english;
        QTest::addRow("no-file-for-code-first")
            << QByteArray("<c><ctrl isset=\"1\" language=\"fr_FR\"/></c>") << QStringList{"zh_CN"}
            << chinese;
        // A file without a ctrl element yields an empty code, which ends in English.
        QTest::addRow("no-ctrl-empty-code") << QByteArray("<c><other/></c>") << both << english;
    }

    void dictionaryChoice()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QStringList, files);
        QFETCH(QString, yesText);
        if (!setting.isEmpty())
            writeFile(libraryDir() + "/sysconfig-language.xml", setting);
        if (!files.isEmpty())
            QVERIFY(QDir(libraryDir()).mkpath("dict"));
        for (const QString& code : files) {
            const QString name = "vecustomessagebox_" + code + ".qm";
            // The real dictionaries are copied from the build's run folder, under the names that
            // the library looks up in its own dict folder.
            QVERIFY(QFile::copy(QStringLiteral(UPGRADER_RUN_DIR "/dict/") + name,
                                libraryDir() + "/dict/" + name));
        }
        VeCustomMessageBox box(nullptr, "t", "m", QMessageBox::Yes);
        QCOMPARE(box.buttonBox()->button(QDialogButtonBox::Yes)->text(), yesText);
    }

    // The program's language switch reaches the boxes: the ones on screen and every later one
    // take the language in memory; the setting file is neither read for it nor changed.
    void languageInMemory()
    {
        const QByteArray setting("<c><ctrl isset=\"1\" language=\"zh_CN\"/></c>");
        writeFile(libraryDir() + "/sysconfig-language.xml", setting);
        QVERIFY(QDir(libraryDir()).mkpath("dict"));
        for (const char* code : {"en_US", "zh_CN"}) {
            const QString name = QStringLiteral("vecustomessagebox_%1.qm").arg(code);
            QVERIFY(QFile::copy(QStringLiteral(UPGRADER_RUN_DIR "/dict/") + name,
                                libraryDir() + "/dict/" + name));
        }
        const QString chinese = QString::fromUtf8("是");
        VeCustomMessageBox shown(nullptr, "t", "m", QMessageBox::Yes | QMessageBox::No);
        shown.show();
        auto yesOf = [](const VeCustomMessageBox& box) {
            return box.buttonBox()->button(QDialogButtonBox::Yes)->text();
        };
        QCOMPARE(yesOf(shown), chinese);

        VeCustomMessageBox::setLanguage("en_US");
        QCOMPARE(VeCustomMessageBox::language(), "en_US");
        QTRY_COMPARE(yesOf(shown), "Yes"); // the box on screen follows
        QCOMPARE(shown.buttonBox()->button(QDialogButtonBox::No)->text(), "No");
        VeCustomMessageBox later(nullptr, "t", "m", QMessageBox::Yes);
        QCOMPARE(yesOf(later), "Yes");
        // setLanguage works in memory only: the setting file still holds exactly the bytes written
        // at the start.
        QCOMPARE(readFile(libraryDir() + "/sysconfig-language.xml"), setting);

        VeCustomMessageBox::setLanguage("zh_CN");
        QTRY_COMPARE(yesOf(shown), chinese);
        // Given back to the setting file, which says English now.
        writeFile(libraryDir() + "/sysconfig-language.xml",
                  "<c><ctrl isset=\"1\" language=\"en_US\"/></c>");
        // An empty language hands the choice back to the setting file, which now names English, so
        // a box built afterwards shows "Yes".
        VeCustomMessageBox::setLanguage(QString());
        VeCustomMessageBox fromFile(nullptr, "t", "m", QMessageBox::Yes);
        QCOMPARE(yesOf(fromFile), "Yes");
    }

    // A box without a parent comes up over the active window; the focused button is seen.
    void boxOverTheActiveWindowWithItsFocusSeen()
    {
        QWidget window;
        window.setGeometry(60, 40, 600, 400);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QPoint centre;
        QImage focused, unfocused;
        // Looked at once the box is up and active: focus is given only in the active window.
        QTimer poll;
        poll.setInterval(10);
        // Polls every 10 ms until the modal box exists and is the active window. The yes button's
        // image is taken with focus on yes and again with focus on no, and reject() then ends
        // question().
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<VeCustomMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isActiveWindow())
                return;
            poll.stop();
            centre = box->frameGeometry().center();
            QPushButton* yes = box->buttonBox()->button(QDialogButtonBox::Yes);
            QPushButton* no = box->buttonBox()->button(QDialogButtonBox::No);
            yes->setFocus(Qt::TabFocusReason);
            focused = yes->grab().toImage();
            no->setFocus(Qt::TabFocusReason);
            unfocused = yes->grab().toImage();
            box->reject();
        });
        poll.start();
        VeCustomMessageBox::question(nullptr, "t", "m");
        // The box was given no parent, yet its centre must match the centre of the active window's
        // frame.
        QCOMPARE(centre, window.frameGeometry().center());
        QVERIFY(!focused.isNull());
        QVERIFY(focused != unfocused);
    }

    void initDicts()
    {
        // A folder whose name looks like a dictionary, a file without a code, a file whose prefix
        // has other letter case, and a hyphenated name are all placed beside one proper
        // dictionary.
        QVERIFY(QDir(libraryDir()).mkpath("dict/vecustomessagebox_xx_XXqm"));
        for (const char* name : {"vecustomessagebox.qm", "VeCustomMessageBox_en_US.qm",
                                 "vecustomessagebox_de_DE.qm", "vecustomessagebox-de_DE-new.qm"})
            writeFile(libraryDir() + "/dict/" + name, "x");
        VeCustomMessageBox box(nullptr, "t", "m");
        QMap<QString, QString> dicts{{"aa_AA", "kept"}};
        // The entry already in the map survives. Neither en_US from the differently cased file nor
        // xx_XX from the folder is added; the expected keys are aa_AA, de_DE and qm.
        QVERIFY(box.initDicts(dicts, "vecustomessagebox", "qm"));
        QCOMPARE(dicts.keys(), QStringList({"aa_AA", "de_DE", "qm"}));
        QVERIFY(dicts["de_DE"].endsWith("/vecustomessagebox_de_DE.qm")); // listed later, wins
    }

    void everyBoxInstallsATranslator()
    {
        QVERIFY(QDir(libraryDir()).mkpath("dict"));
        QVERIFY(QFile::copy(UPGRADER_RUN_DIR "/dict/vecustomessagebox_en_US.qm",
                            libraryDir() + "/dict/vecustomessagebox_en_US.qm"));
        struct Counter : QObject
        {
            int languageChanges = 0;
            // Filters every event the application dispatches and counts LanguageChange events. It
            // returns false, so each event still reaches its receiver.
            bool eventFilter(QObject*, QEvent* e) override
            {
                languageChanges += e->type() == QEvent::LanguageChange;
                return false;
            }
        } counter;
        qApp->installEventFilter(&counter);
        // Each box lives only for one loop pass. Exactly ten language changes are expected from
        // ten boxes, one for each construction.
        for (int i = 0; i < 10; ++i)
            VeCustomMessageBox box(nullptr, "t", "m");
        qApp->removeEventFilter(&counter);
        QCOMPARE(counter.languageChanges, 10);
    }

    void tooltipsFollowTranslation()
    {
        QVERIFY(QDir(libraryDir()).mkpath("dict"));
        QVERIFY(QFile::copy(UPGRADER_RUN_DIR "/dict/vecustomessagebox_zh_CN.qm",
                            libraryDir() + "/dict/vecustomessagebox_zh_CN.qm"));
        // Built only for its side effect: constructing it installs the translator from the single
        // zh_CN dictionary before the dialog asks for its texts.
        VeCustomMessageBox installsChinese(nullptr, "t", "m");
        VeCustomDialog dialog(true, 0);
        dialog.show();
        auto* maximize = dialog.findChild<QPushButton*>("maximizeButton");
        // The tooltip is rebuilt after the translator is installed, so it must come out as the
        // translated text.
        dialog.findChild<VeTitleBar*>()->refreshMaximizeButton();
        QCOMPARE(maximize->toolTip(), QString::fromUtf8("最大化"));
    }

    void onlyTheMessageBoxIsExported()
    {
        QProcess nm;
        // -D lists the dynamic symbol table, --defined-only drops imported symbols, and -C
        // demangles names so they can be matched as text.
        nm.start("nm",
                 {"-D", "--defined-only", "-C", UPGRADER_RUN_DIR "/libVeCustomMessageBoxLib.so"});
        QVERIFY(nm.waitForFinished());
        QStringList symbols;
        for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
            // Takes everything from the third space-separated field on, so a demangled name that
            // contains spaces, such as "typeinfo for VeCustomMessageBox", is kept whole. The
            // address and type fields are dropped.
            const QString name = QString::fromUtf8(line).section(' ', 2);
            // Linker-defined section markers appear in every shared library and are not part of
            // the library's interface.
            if (!name.isEmpty() && !name.startsWith("_edata") && !name.startsWith("_end") &&
                !name.startsWith("__bss_start"))
                symbols << name;
        }
        QVERIFY(!symbols.isEmpty());
        for (const QString& symbol : symbols) {
#ifdef UPGRADER_SANITIZED
            // UBSan's type checks make the compiler emit type information of Qt's classes.
            if (symbol.startsWith("typeinfo for Q") || symbol.startsWith("typeinfo name for Q"))
                continue;
#endif
            // Every other exported symbol must belong to VeCustomMessageBox; any other symbol is
            // printed as the failure message.
            QVERIFY2(symbol.contains("VeCustomMessageBox"), qPrintable(symbol));
        }
        // The class's type information, vtable, meta-object and the question function must each
        // appear at least once among the exports.
        for (const char* needed :
             {"typeinfo for VeCustomMessageBox", "vtable for VeCustomMessageBox",
              "VeCustomMessageBox::staticMetaObject", "VeCustomMessageBox::question("})
            QVERIFY2(symbols.filter(needed).size() > 0, needed);
    }
};

QTEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
