#pragma once

#include "vecustommessagebox.h"

#include <QMap>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QTranslator;

class TKPutMainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TKPutMainWindow(QWidget* parent = nullptr);
    ~TKPutMainWindow() override;

    // Start-up hands these over right after construction; the window does not own them.
    void setTranslator(QTranslator* translator);
    void setTranslationFiles(QMap<QString, QString>* files);
    void setLanguage(const QString& code);
    QString currentLanguage() const { return language; }

public slots:
    void closeWidget();

private:
    void buildForm();

    QTranslator* translator = nullptr;
    QMap<QString, QString>* translationFiles = nullptr;
    VeCustomMessageBox noticeBox;
    QString language;

    QToolButton* toolButton_min = nullptr;
    QToolButton* toolButton_close = nullptr;
    QPushButton* pushButton_change_Language = nullptr;
    QLabel* label_version = nullptr;
};
