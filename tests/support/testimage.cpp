/*
 * Builds a firmware image file from the settings TestImage collects. Each setter stores one value
 * and returns the image so that calls chain, and bytes() then lays out the 48-byte header at fixed
 * offsets followed by the data. The data length follows the header's size, and fileBytes pads the
 * result with 0xFF or cuts it to an exact length.
 */
#include "testimage.h"

#include <QRandomGenerator>
#include <QtEndian>

// The header's layout, written out here rather than taken from the program, so that the tests
// hold the program to the format instead of to itself.
namespace {
constexpr int kDataSizeOffset = 16;
constexpr int kTypeOffset = 22;
constexpr int kVersionOffset = 23;
constexpr int kYearOffset = 30;
constexpr int kMonthOffset = 32;
constexpr int kDayOffset = 33;
} // namespace

TestImage& TestImage::type(quint8 value)
{
    imageType = value;
    return *this;
}

TestImage& TestImage::version(quint8 major, quint8 minor, quint8 patch)
{
    versionBytes[0] = major;
    versionBytes[1] = minor;
    versionBytes[2] = patch;
    return *this;
}

TestImage& TestImage::builtOn(int y, int m, int d)
{
    year = y;
    month = m;
    day = d;
    return *this;
}

TestImage& TestImage::fileBytes(int bytes)
{
    length = bytes;
    return *this;
}

TestImage& TestImage::counting(int byStep, int from)
{
    fill = Fill::Counting;
    step = byStep;
    first = from;
    return *this;
}

TestImage& TestImage::filledWith(char value)
{
    fill = Fill::Byte;
    byte = value;
    return *this;
}

TestImage& TestImage::random()
{
    fill = Fill::Random;
    return *this;
}

TestImage& TestImage::generated(quint32 from)
{
    fill = Fill::Generated;
    seed = from;
    return *this;
}

QByteArray TestImage::bytes() const
{
    char header[HeaderSize] = {};
    // Multi-byte fields are little-endian. The size goes in exactly as given, a negative one
    // included.
    qToLittleEndian<qint32>(size, header + kDataSizeOffset);
    header[kTypeOffset] = char(imageType);
    for (int i = 0; i < 3; ++i)
        header[kVersionOffset + i] = char(versionBytes[i]);
    qToLittleEndian<quint16>(quint16(year), header + kYearOffset);
    header[kMonthOffset] = char(month);
    header[kDayOffset] = char(day);

    // A negative size gives no data bytes. The array is long enough to reach the fileBytes length,
    // and whatever lies past the data stays 0xFF. For example, size 100 with fileBytes(200) makes
    // 152 bytes after the header, of which the last 52 are 0xFF.
    const int dataBytes = qMax(0, size);
    QByteArray data(qMax(dataBytes, length - HeaderSize), '\xFF');
    quint32 x = seed;
    QRandomGenerator* rng = QRandomGenerator::global();
    for (int i = 0; i < dataBytes; ++i) {
        switch (fill) {
        case Fill::Counting:
            // The char cast wraps the value modulo 256. The defaults, first 1 and step 7, give 1,
            // 8, 15 and so on.
            data[i] = char(first + step * i);
            break;
        case Fill::Byte:
            data[i] = byte;
            break;
        case Fill::Random:
            data[i] = char(rng->generate() & 0xFF);
            break;
        case Fill::Generated:
            // A linear congruential generator with fixed constants, so one seed gives the same
            // bytes on every machine. Each data byte is the top byte of the state.
            x = x * 1664525u + 1013904223u;
            data[i] = char(x >> 24);
            break;
        }
    }
    const QByteArray file = QByteArray(header, HeaderSize) + data;
    // A length of -1 returns the whole file. Any other value returns exactly that many bytes,
    // which may cut into the data or even into the header.
    return length < 0 ? file : file.left(length);
}
