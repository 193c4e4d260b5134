#pragma once

#include "vecustomdialog.h"
#include "vemsgboxexport.h"

#include <QMap>
#include <QMessageBox>
#include <QString>

class QAbstractButton;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QPushButton;

// A message box in the library's frameless dark look, with button texts from the library's
// own translations. The static functions show one modally and return the button that closed
// it; a box can also be kept and shown non-modally.
class VE_MSGBOX_EXPORT VeCustomMessageBox : public VeCustomDialog
{
    Q_OBJECT

public:
    VeCustomMessageBox(QWidget* parent, const QString& title, const QString& text,
                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                       QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
    ~VeCustomMessageBox() override;

    void setIcon(const QString& path);
    void setTitle(const QString& title);
    void setText(const QString& text);
    void addWidget(QWidget* widget);
    void setDefButton(QPushButton* button);
    void setDefButton(QMessageBox::StandardButton button);
    QAbstractButton* clickedButton() const;
    QMessageBox::StandardButton standardButton(QAbstractButton* button) const;
    int execReturnCode(QAbstractButton* button);
    QLabel* titleLabel() const;
    QDialogButtonBox* buttonBox() const;
    void translateUI();

    // The library's translations: the language to use, the files of the dictionary folder,
    // and installing the chosen file.
    QString loadLanguageCfg();
    // The language the boxes use from now on, as the program switched to it; installs that
    // dictionary at once, so boxes already shown change too. Empty: the setting file decides
    // again. The setting file is left as it is.
    static void setLanguage(const QString& code);
    static QString language();
    bool initDicts(QMap<QString, QString>& dicts, const QString& prefix, const QString& suffix);
    void loadPluginDict();

    static QMessageBox::StandardButton
    information(QWidget* parent, const QString& title, const QString& text,
                QMessageBox::StandardButton buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton
    error(QWidget* parent, const QString& title, const QString& text,
          QMessageBox::StandardButtons buttons = QMessageBox::Ok,
          QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
    static QMessageBox::StandardButton
    success(QWidget* parent, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
    static QMessageBox::StandardButton
    question(QWidget* parent, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton defaultButton = QMessageBox::Yes);
    static QMessageBox::StandardButton
    critical(QWidget* parent, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Ok,
             QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
    static QMessageBox::StandardButton
    warning(QWidget* parent, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
    static QMessageBox::StandardButton
    checkBoxQuestion(QWidget* parent, const QString& title, const QString& text,
                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::StandardButton defaultButton = QMessageBox::Yes);

    // A box without a parent comes up centred over the window the operator is working in, each
    // time it is shown, not where the screen's middle or its last showing put it.
    void setVisible(bool visible) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitToText();

private slots:
    void onButtonClicked(QAbstractButton* button);

private:
    static QMessageBox::StandardButton showBox(QWidget* parent, const QString& title,
                                               const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton,
                                               const QString& icon);

    QLabel* iconLabel;
    QLabel* messageLabel;
    QGridLayout* contentGrid;
    QDialogButtonBox* m_buttonBox;
    QAbstractButton* m_clickedButton = nullptr;
    QPushButton* currentDefault = nullptr;
    QString buttonStyle;
};
