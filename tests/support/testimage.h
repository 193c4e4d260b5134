#pragma once

#include <QByteArray>
#include <QtGlobal>

// A firmware image file as the tests and tools write them: the 48-byte header (data size, type,
// version, build date) and the data after it. Each setter returns the image, so that one line
// makes a file: TestImage(3000).type(24).version(1, 4, 0).bytes().
class TestImage
{
public:
    static constexpr int HeaderSize = 48;

    // Type 23 (the simulator's own), version 0.0.0, no build date, counting data. A negative size
    // goes into the header as it is, with no data after it.
    explicit TestImage(qint32 dataSize) : size(dataSize) {}

    TestImage& type(quint8 value);
    TestImage& version(quint8 major, quint8 minor, quint8 patch);
    TestImage& builtOn(int year, int month, int day);
    // A file of exactly `bytes` bytes: cut short, or with 0xFF after the data.
    TestImage& fileBytes(int bytes);

    // Data byte i is first + step * i (mod 256).
    TestImage& counting(int step, int first);
    TestImage& filledWith(char value);
    // Different data in every file.
    TestImage& random();
    // The same data for the same seed, on every machine.
    TestImage& generated(quint32 seed);

    QByteArray bytes() const;

private:
    enum class Fill { Counting, Byte, Random, Generated };

    qint32 size;
    quint8 imageType = 23;
    quint8 versionBytes[3] = {};
    int year = 0;
    int month = 0;
    int day = 0;
    int length = -1; // -1: the header and the data
    Fill fill = Fill::Counting;
    int step = 7;
    int first = 1;
    char byte = 0;
    quint32 seed = 0;
};
