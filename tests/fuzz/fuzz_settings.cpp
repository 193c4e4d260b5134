// The settings file and the library's language file, as the program and the library read them,
// and the settings file as the close button rewrites it.
#include "settings.h"
#include "vecustommessagebox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

namespace {
QTemporaryDir* work = nullptr;
VeCustomMessageBox* box = nullptr;
// No document nests deeper than it has "<" characters.
constexpr int kLibraryNestingLimit = 1000;

QString libraryLanguageFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/sysconfig-language.xml");
}
} // namespace

// The application, a box and the first file reads happen once, before the leak checks start.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
    work = new QTemporaryDir;
    // A run that ended in a crash left its last input in the library's file.
    QFile::remove(libraryLanguageFile());
    box = new VeCustomMessageBox(nullptr, "t", "m");
    QDir::setCurrent(work->path());
    readSettings();
    box->loadLanguageCfg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    QDir::setCurrent(work->path());
    QFile settings(QStringLiteral("sysconfig.xml"));
    if (settings.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        settings.write(bytes);
        settings.close();
    }
    readSettings();
    saveLanguageSetting(QStringLiteral("zh_CN"));
    readSettings(); // what the close button wrote reads back

    // The library reads its file into a DOM with no bound on nesting, which overflows the stack
    // some thousands of levels down; deeper input is for the shell's reader only.
    if (bytes.count('<') > kLibraryNestingLimit)
        return 0;
    QFile language(libraryLanguageFile());
    if (language.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        language.write(bytes);
        language.close();
    }
    box->loadLanguageCfg();
    language.remove();
    return 0;
}
