// Firmware and history replies of the firmware service.
#include "servicerecords.h"
#include "tkfileinfo.h"

#include <cstdint>

// Qt sets up its time-zone data on first use and keeps it: do that before the leak checks.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    convertServiceTime(QStringLiteral("2017-05-03T08:12:45.000+0000"));
    convertServiceTime(QStringLiteral("bad"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    TKFileInfoList list;
    list.loadFromXml(firmwareToFilesXml(body));
    HistoryReply reply = parseHistoryReply(body);
    qDeleteAll(reply.recent);
    qDeleteAll(reply.all);
    return 0;
}
