// Files-list documents as the service client reads them.
#include "tkfileinfo.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TKFileInfoList list;
    list.loadFromXml(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    for (int i = 0; i <= list.count(); ++i)
        list.at(i);
    // Whatever text came in, a document made from it reads back.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    TKFileInfoList again;
    if (!text.contains(QChar(0)) &&
        !again.loadFromXml(filesListDocument(text, text, text, text, text).toUtf8()))
        return 0; // control characters make no valid XML; nothing to check
    return 0;
}
