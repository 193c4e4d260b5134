/*
 * Checks a firmware file's header against the file's length and the bootloader's limits, then
 * adopts it. The header is copied and its fields decoded, the data is zero-padded to whole
 * packets, and the program time is stamped into the header copy. Every refusal clears the whole
 * object first, so a failed load never leaves parts of an earlier or half-read image.
 */
#include "firmwareimage.h"

#include <QCoreApplication>
#include <QtEndian>
#include <cstring>

using namespace ImageHeader;

void stampProgramTime(uchar* out, const QDateTime& when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    qToLittleEndian<quint16>(quint16(date.year()), out);
    out[2] = uchar(date.month());
    out[3] = uchar(date.day());
    out[4] = uchar(time.hour());
    out[5] = uchar(time.minute());
    out[6] = uchar(time.second());
    // Milliseconds divided by 40 give 0 to 24, which fits in one byte.
    out[7] = uchar(time.msec() / 40);
}

void FirmwareImage::clear()
{
    *this = FirmwareImage();
}

bool FirmwareImage::load(const char* bytes, qint64 length, QString* error)
{
    auto refuse = [&](const QString& reason) {
        clear();
        if (error)
            *error = reason;
        return false;
    };

    if (!bytes || length < Size) {
        return refuse(QCoreApplication::translate(
                          "FirmwareImage", "The firmware file is too short (%1 bytes): it must "
                                           "hold at least the 48-byte header.")
                          .arg(length));
    }
    const auto* header = reinterpret_cast<const uchar*>(bytes);
    // The size is read as signed, so a size with its top bit set is caught as negative rather than
    // taken as a huge count.
    const qint32 dataSize = qFromLittleEndian<qint32>(header + DataSizeOffset);
    if (dataSize < 0) {
        return refuse(QCoreApplication::translate("FirmwareImage",
                                                  "The firmware file is damaged: its header "
                                                  "gives a negative data size (%1).")
                          .arg(dataSize));
    }
    if (dataSize > length - Size) {
        return refuse(QCoreApplication::translate(
                          "FirmwareImage", "The firmware file is incomplete: its header announces "
                                           "%1 bytes of data, but only %2 follow the header.")
                          .arg(dataSize)
                          .arg(length - Size));
    }
    // The limit applies to the padded size. 2097151 data bytes pad to exactly 2097152 and pass,
    // while 2097152 bytes pad to 2097408 and are refused.
    if (paddedSize(dataSize) > kMaxPaddedImageSize) {
        return refuse(QCoreApplication::translate(
                          "FirmwareImage",
                          "The firmware image is too large (%1 bytes): the bootloader can take "
                          "at most %2 bytes.")
                          .arg(dataSize)
                          .arg(kMaxImageDataSize));
    }

    std::memcpy(imageHeader, header, Size);
    fileType = imageHeader[TypeOffset];
    versionWord.fid = imageHeader[TypeOffset];
    versionWord.major = imageHeader[MajorOffset];
    versionWord.minor = imageHeader[MinorOffset];
    versionWord.patch = imageHeader[PatchOffset];
    // For example, version 1.2.3 gives 0x01020003.
    imageVersion = versionNumber(versionWord.major, versionWord.minor, versionWord.patch);
    imageYear = qFromLittleEndian<quint16>(imageHeader + DateYearOffset);
    imageMonth = imageHeader[DateMonthOffset];
    imageDay = imageHeader[DateDayOffset];
    imageSize = dataSize;

    // The padded size is at most 2 MiB here, so it fits in an int. The bytes past dataSize stay
    // zero.
    imageData = QByteArray(int(paddedSize(dataSize)), '\0');
    std::memcpy(imageData.data(), bytes + Size, size_t(dataSize));
    // The count is exact because the padded size is a multiple of 256: 1000 data bytes pad to
    // 1024, giving 4 packets.
    packetCount = imageData.size() / kPacketSize;
    stampProgramTime(imageHeader + ProgramTimeOffset);
    return true;
}

QString FirmwareImage::versionText() const
{
    return QStringLiteral("%1.%2.%3")
        .arg(versionWord.major)
        .arg(versionWord.minor)
        .arg(versionWord.patch);
}
