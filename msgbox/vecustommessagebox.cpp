#include "vecustommessagebox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

VeCustomMessageBox::VeCustomMessageBox(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton) :
    QDialog(parent)
{
    setWindowTitle(title);
    setMinimumSize(300, 100);

    auto* body = new QWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(body);

    contentGrid = new QGridLayout(body);
    contentGrid->setContentsMargins(10, 10, 10, 10);
    contentGrid->setSpacing(10);

    iconLabel = new QLabel(body);
    iconLabel->setFixedSize(35, 35);
    iconLabel->setScaledContents(true);
    messageLabel = new QLabel(text, body);
    messageLabel->setObjectName(QStringLiteral("messageTextLabel"));
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    messageLabel->setOpenExternalLinks(true);
    contentGrid->addWidget(iconLabel, 0, 0, 2, 1, Qt::AlignTop);
    contentGrid->addWidget(messageLabel, 0, 1, 2, 1);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::StandardButtons(int(buttons)), body);
    contentGrid->addWidget(buttonBox, contentGrid->rowCount(), 0, 1, contentGrid->columnCount());
    if (QPushButton* def = buttonBox->button(QDialogButtonBox::StandardButton(defaultButton)))
        def->setDefault(true);
    connect(buttonBox, &QDialogButtonBox::clicked, this, &VeCustomMessageBox::onButtonClicked);
}

VeCustomMessageBox::~VeCustomMessageBox() = default;

void VeCustomMessageBox::setText(const QString& text)
{
    messageLabel->setText(text);
}

QLabel* VeCustomMessageBox::titleLabel() const
{
    return messageLabel;
}

QMessageBox::StandardButton VeCustomMessageBox::clickedStandardButton() const
{
    if (!clickedButton)
        return QMessageBox::NoButton;
    return QMessageBox::StandardButton(int(buttonBox->standardButton(clickedButton)));
}

void VeCustomMessageBox::onButtonClicked(QAbstractButton* button)
{
    clickedButton = button;
    done(int(buttonBox->standardButton(button)));
}
