#include "settings.h"
#include "tkputmainwindow.h"
#include "translationchoice.h"

#include <QApplication>
#include <QMap>
#include <QTranslator>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QString language = readSettings();
    QTranslator translator;
    QMap<QString, QString> dictionary;
    installStartupTranslation(translator, dictionary, language);

    // The window's constructor already shows translated texts: the translator is in place.
    auto window = std::make_unique<TKPutMainWindow>(nullptr);
    window->setTranslator(&translator);
    window->setTranslationFiles(&dictionary);
    window->setLanguage(language);
    window->show();
    const int exitCode = application.exec();
    window.reset();
    return exitCode;
}
