#pragma once

#include "vecustommessagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

// Answers the modal message boxes a test expects, in the order it expects them, and records
// every other modal box as a failure (closing it so that the test does not hang).
class ModalBoxAnswerer : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        // The button Enter would press.
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    ModalBoxAnswerer()
    {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, &ModalBoxAnswerer::poll);
        timer.start();
    }

    // The next box must contain `textFragment` in its text; it is answered with `button`
    // (NoButton: closed with Escape). `tick` checks the box's check box first.
    void expect(const QString& textFragment, QMessageBox::StandardButton button, bool tick = false)
    {
        pending.append({textFragment, button, tick});
    }

    // Empty when every expected box was answered and no other box appeared.
    QString problems() const
    {
        QStringList all = failures;
        for (const Expected& e : pending)
            all << QStringLiteral("expected a box with \"%1\", none came").arg(e.fragment);
        return all.join(QLatin1Char('\n'));
    }
    bool allAnswered() const { return pending.isEmpty(); }
    const QList<Box>& answered() const { return seen; }

private:
    struct Expected
    {
        QString fragment;
        QMessageBox::StandardButton button;
        bool tick;
    };

    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        auto* box = qobject_cast<VeCustomMessageBox*>(modal);
        if (!box) {
            failures << QStringLiteral("unexpected modal %1").arg(modal->metaObject()->className());
            modal->close();
            return;
        }
        QString text = box->titleLabel()->text();
        auto* check = box->findChild<QCheckBox*>();
        if (check)
            text = check->text();
        if (pending.isEmpty()) {
            failures << QStringLiteral("unexpected box \"%1\": %2").arg(box->windowTitle(), text);
            box->reject();
            return;
        }
        const Expected next = pending.takeFirst();
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        for (QAbstractButton* b : box->buttonBox()->buttons()) {
            auto* push = qobject_cast<QPushButton*>(b);
            if (push && push->isDefault())
                defaultButton = QMessageBox::StandardButton(int(box->buttonBox()->standardButton(b)));
        }
        seen.append({box->windowTitle(), text, defaultButton});
        if (!text.contains(next.fragment))
            failures << QStringLiteral("expected a box with \"%1\", got \"%2\"")
                            .arg(next.fragment, text);
        if (check && next.tick)
            check->setChecked(true);
        if (next.button == QMessageBox::NoButton) {
            box->reject();
            return;
        }
        QAbstractButton* button =
            box->buttonBox()->button(QDialogButtonBox::StandardButton(int(next.button)));
        if (!button) {
            failures
                << QStringLiteral("box \"%1\" has no button %2").arg(text).arg(int(next.button));
            box->reject();
            return;
        }
        button->click();
    }

    QTimer timer;
    QList<Expected> pending;
    QList<Box> seen;
    QStringList failures;
};
