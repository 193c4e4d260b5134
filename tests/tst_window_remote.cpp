#include "fcsimprocess.h"
#include "fwserviceprocess.h"
#include "ser2netprocess.h"
#include "tkputmainwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// The window's port list and a controller on another computer: fc-sim's terminal served by the
// real ser2net on loopback.
class TestWindowRemote : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (Ser2netProcess::program().isEmpty())
            QSKIP("ser2net is not installed (scripts/install-deps.sh installs it)");
    }

    // The operator adds the address from the list's context menu (a malformed one is asked
    // again, saying why); it is listed after those of UPGRADER_EXTRA_PORTS, chosen, and opened
    // like a local port.
    void operatorAddsANetworkPort()
    {
        QTemporaryDir dir;
        FwServiceProcess service(FirmwareCatalog(dir.filePath("catalog")).write());
        FcSimProcess sim({"--fw-version", "1.2.3"});
        const QString pty = sim.portPath();
        QVERIFY(!pty.isEmpty());
        Ser2netProcess server({{pty, Ser2netProcess::Scheme::Rfc2217}});
        QVERIFY2(server.waitListening(), qPrintable(server.log()));

        // An address among the extra ports is listed whole, beside a path.
        qputenv(kExtraPortsVariable, "socket://[::1]:4001:/tmp/no-such-fc");
        TKPutMainWindow window;
        qunsetenv(kExtraPortsVariable);
        window.setLanguage("en_US");
        window.controllerLink()->setTiming(LinkTiming().scaled(0.1));
        window.downloaderClient()->setBaseUrl(QUrl(service.baseUrl()));
        window.show();
        auto* list = window.findChild<QComboBox*>("cmbSerialPort");
        QVERIFY(list);
        QAction* add = list->findChild<QAction*>("actionAddNetworkPort");
        QVERIFY(add);
        QVERIFY(list->actions().contains(add));

        // The dialogs, answered in turn: a malformed address, then the server's. Any other modal
        // window is closed and counted, so that the test cannot hang on it.
        QStringList answers{"rfc2217://127.0.0.1", server.address(0)};
        QStringList labels, unexpected;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QInputDialog*>(modal);
            if (modal && (!dialog || answers.isEmpty())) {
                unexpected << modal->metaObject()->className() + QStringLiteral(" ") +
                                  modal->windowTitle();
                modal->close();
            } else if (dialog) {
                labels << dialog->labelText();
                dialog->setTextValue(answers.takeFirst());
                dialog->accept();
            }
        });
        answerer.start(5);
        add->trigger();
        QVERIFY(answers.isEmpty());
        QCOMPARE(labels.size(), 2);
        QVERIFY2(labels[1].contains("rfc2217://127.0.0.1"), qPrintable(labels[1]));

        QStringList listed;
        for (int i = 0; i < list->count(); ++i)
            listed << list->itemData(i, Qt::ToolTipRole).toString();
        QCOMPARE(listed.mid(listed.size() - 3),
                 (QStringList{"socket://[::1]:4001", "/tmp/no-such-fc", server.address(0)}));
        QCOMPARE(list->currentData(Qt::ToolTipRole).toString(), server.address(0));
        auto* open = window.findChild<QPushButton*>("btnOpenSerialPort");
        open->click();
        QTRY_VERIFY(window.controllerLink()->deviceVersionText() == "1.2.3");
        QCOMPARE(window.controllerLink()->portName(), server.address(0));
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(", ")));
    }
};

QTEST_MAIN(TestWindowRemote)
#include "tst_window_remote.moc"
