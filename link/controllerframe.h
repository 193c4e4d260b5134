#pragma once

#include <QtGlobal>

// Controller frames, spoken with the controller's running firmware:
//   AB 0E | L | id | n | data[n] | [id2 | n2 | data2[n2]] | CRC-16 (low, high)
// L is the frame length minus 3; the CRC covers everything before it.
namespace ControllerFrame {
constexpr uchar Sync0 = 0xAB;
constexpr uchar Sync1 = 0x0E;
constexpr int LengthOffset = 2;
constexpr int IdOffset = 3;
constexpr int DataLengthOffset = 4;
constexpr int DataOffset = 5;
constexpr int HeaderSize = 5;
constexpr int CrcSize = 2;
constexpr int BufferSize = 256;
// The longest frame that fits the 256-byte buffer: L = 253.
constexpr int MaxLengthByte = BufferSize - 3;

constexpr uchar RestartToBootloader = 0xE1;
constexpr uchar ReadVersion = 0xE2;
constexpr uchar ReadBuildDate = 0xE3;
constexpr uchar ReadDeviceId = 0xEB;

constexpr int VersionDataSize = 4;
constexpr int BuildDateDataSize = 4;
constexpr int DeviceIdSize = 16;
} // namespace ControllerFrame

// Writes AB 0E, length + 4, the identifier, the length, the data and the CRC into `frameBuffer`
// (at least length + 7 bytes). Returns the frame's total length.
int buildControllerFrame(uchar* frameBuffer, uchar identifier, const uchar* data, int length);

// The data of record `identifier` in a received frame of `frameLength` bytes: the first record,
// or else the second one. Null when neither carries it or when `dataBytes` of data would run
// past the frame's CRC.
const uchar* findControllerRecord(const uchar* frame, int frameLength, uchar identifier,
                                  int dataBytes);

// Cuts controller frames out of a received byte stream. Works in place on a fixed buffer; a
// frame with a wrong CRC, or one too long for the buffer, is dropped.
class ControllerFrameReader
{
public:
    ControllerFrameReader() = default;
    virtual ~ControllerFrameReader() = default;

    // Feeds one received chunk. Every complete frame with a valid CRC goes to
    // dispatchControllerFrame(). Returns whether the first frame completed by this chunk had a
    // valid CRC.
    bool feedControllerBytes(const uchar* data, int count);
    void resetControllerReader();

protected:
    virtual bool isFrameHead(const uchar* data);
    virtual bool isFrameCrcValid(const uchar* data, int length);
    virtual void dispatchControllerFrame(const uchar* frame, int length) = 0;

private:
    void keepPartialHead(const uchar* data, int count);

    uchar collected[ControllerFrame::BufferSize] = {};
    qint16 held = 0;
    qint16 frameLen = 0;
    bool synced = false;
};
