// Adoption of a downloaded file as the firmware image.
#include "firmwareimage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FirmwareImage image;
    QString why;
    if (!image.load(reinterpret_cast<const char*>(data), qint64(size), &why))
        return 0;
    // An adopted image lies inside the file, is padded with zeros and fits the bootloader.
    if (image.imageData.size() % kPacketSize != 0 || image.imageData.size() > kMaxPaddedImageSize ||
        image.imageSize < 0 || 48 + qint64(image.imageSize) > qint64(size) ||
        std::memcmp(image.imageData.constData(), data + 48, size_t(image.imageSize)) != 0)
        abort();
    for (int i = image.imageSize; i < image.imageData.size(); ++i) {
        if (image.imageData.at(i) != char(0))
            abort();
    }
    return 0;
}
