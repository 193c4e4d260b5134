// Files-list documents as the service client reads them.
#include "tkfileinfo.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TKFileInfoList list;
    list.loadFromXml(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    for (int i = 0; i <= list.count(); ++i)
        list.at(i);
    // Printable text, "<" and "&" included, survives a document made from it. Blank text is
    // left out: the document reader drops text nodes that hold only white space.
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    for (char c : text) {
        if (c < 0x20 || c > 0x7E)
            return 0;
    }
    if (text.trimmed().isEmpty())
        return 0;
    const QString value = QString::fromLatin1(text);
    TKFileInfoList again;
    if (!again.loadFromXml(filesListDocument(value, value, value, value, value).toUtf8()) ||
        again.count() != 1 || again.at(0)->name != value.trimmed() ||
        again.description(QStringLiteral("en_US")) != QStringLiteral("\r\n") + value)
        abort();
    return 0;
}
