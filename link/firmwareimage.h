#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// Type code and version of a firmware image (header bytes 22 to 25), as reported to the service.
struct tVersion
{
    quint8 fid = 0;
    quint8 major = 0;
    quint8 minor = 0;
    quint8 patch = 0;
};
Q_DECLARE_METATYPE(tVersion*)

// Layout of a firmware image file: a 48-byte header (little-endian) followed by the data.
namespace ImageHeader {
constexpr int Size = 48;
constexpr int DataSizeOffset = 16;
constexpr int TypeOffset = 22;
constexpr int MajorOffset = 23;
constexpr int MinorOffset = 24;
constexpr int PatchOffset = 25;
constexpr int DateYearOffset = 30;
constexpr int DateMonthOffset = 32;
constexpr int DateDayOffset = 33;
constexpr int ProgramTimeOffset = 38;
constexpr int ProgramTimeSize = 8;
} // namespace ImageHeader

// The data is sent in whole packets of 256 bytes.
constexpr int kPacketSize = 256;
// The bootloader addresses 32-byte blocks with a 16-bit index: 2 MiB in all.
constexpr int kMaxPaddedImageSize = 65536 * 32;
// The padding always adds at least one byte (a whole packet to data that fills its last one),
// so the largest image holds one byte less than 2 MiB.
constexpr int kMaxImageDataSize = kMaxPaddedImageSize - 1;

// Writes the program time (year, month, day, hour, minute, second, milliseconds / 40) into the
// eight bytes at `out`.
void stampProgramTime(uchar* out, const QDateTime& when = QDateTime::currentDateTime());

// A firmware image adopted for writing: the header copy, the data padded to whole packets and
// the fields read from the header.
class FirmwareImage
{
public:
    // Adopts the file in `bytes`. A file that is too short, whose data size is negative, larger
    // than the file holds or too large for the bootloader is refused with a reason in `error`,
    // and the image is left empty.
    bool load(const char* bytes, qint64 length, QString* error = nullptr);
    bool load(const QByteArray& file, QString* error = nullptr)
    {
        return load(file.constData(), file.size(), error);
    }
    void clear();
    // The version as the controller reports it: "major.minor.patch".
    QString versionText() const;

    // Image version as compared with the controller's: major << 24 | minor << 16 | patch.
    static quint32 versionNumber(quint8 major, quint8 minor, quint8 patch)
    {
        return (quint32(major) << 24) | (quint32(minor) << 16) | patch;
    }
    // Always above the data size: a whole multiple of 256 gains one more packet.
    static qint64 paddedSize(qint64 dataSize)
    {
        return dataSize + kPacketSize - dataSize % kPacketSize;
    }

    uchar imageHeader[ImageHeader::Size] = {};
    int fileType = 0;
    quint32 imageVersion = 0;
    tVersion versionWord;
    int imageSize = 0;
    QByteArray imageData;
    int packetCount = 0;
    int imageYear = 0;
    int imageMonth = 0;
    int imageDay = 0;
};
