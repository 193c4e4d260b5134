#pragma once

#include "vemsgboxexport.h"

#include <QDialog>
#include <QMessageBox>

class QAbstractButton;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QPushButton;

class VE_MSGBOX_EXPORT VeCustomMessageBox : public QDialog
{
    Q_OBJECT

public:
    VeCustomMessageBox(QWidget* parent, const QString& title, const QString& text,
                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                       QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
    ~VeCustomMessageBox() override;

    void setText(const QString& text);
    QLabel* titleLabel() const;
    QMessageBox::StandardButton clickedStandardButton() const;

private slots:
    void onButtonClicked(QAbstractButton* button);

private:
    QLabel* iconLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QGridLayout* contentGrid = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QAbstractButton* clickedButton = nullptr;
};
