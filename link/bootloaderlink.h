#pragma once

#include "aes.h"

#include <QtGlobal>

class QUuid;

// Bootloader frames, spoken with the controller's bootloader:
//   EB 90 | total length | CRC-16 of the payload (low, high) | command | payload
// Replies: byte 5 is 0x81 for an acknowledgement, byte 6 the command answered, bytes 7-8 the
// acknowledged block index.
namespace BootloaderFrame {
constexpr uchar Sync0 = 0xEB;
constexpr uchar Sync1 = 0x90;
constexpr int LengthOffset = 2;
constexpr int CrcOffset = 3;
constexpr int CommandOffset = 5;
constexpr int PayloadOffset = 6;
constexpr int HeaderSize = 6;

constexpr uchar KeyExchange = 0x21;
constexpr uchar KeyExchangeVariant = 0x23;
constexpr uchar Data = 0x31;
constexpr uchar DataVariant = 0x32;

constexpr int KeyPayloadSize = 48;
constexpr int KeyFrameSize = HeaderSize + KeyPayloadSize; // 54
constexpr int BlockIndexSize = 2;
constexpr int DataHeaderSize = HeaderSize + BlockIndexSize; // data starts at offset 8
constexpr int ChunkSize = 128;
constexpr int DataFrameSize = DataHeaderSize + ChunkSize; // 136
// The block index counts 32-byte units of the image.
constexpr int BlockUnit = 32;

constexpr uchar Ack = 0x81;
constexpr int ReplyStatusOffset = 5;
constexpr int ReplyCommandOffset = 6;
constexpr int ReplyIndexOffset = 7;
} // namespace BootloaderFrame

class BootloaderLink
{
public:
    // Draws a fresh session key from a random UUID, writes it to `out` (16 bytes) and keys the
    // cipher with it.
    void newSessionKey(uchar* out);
    // The same with a given UUID: the key is its RFC 4122 byte sequence.
    void setSessionKey(const QUuid& uuid, uchar* out);

    // Builds the key-exchange frame from the 48-byte image header copy, which it changes: bytes
    // 0-15 become the new key in the clear, bytes 16-47 are encrypted with it. Returns the frame
    // length, or 0 when a pointer is null.
    int buildKeyFrame(uchar* frameBuffer, uchar* header);
    // Builds the data frame for `length` image bytes at `offset`, encrypted with the session key.
    // `length` must be a positive multiple of 16 that fits a frame. Returns the frame length, or
    // 0 when nothing was built.
    int buildDataFrame(uchar* frameBuffer, const uchar* image, int offset, int length);
    // The block index of an acknowledged data frame; 0 for anything else.
    static quint16 ackBlockIndex(const uchar* reply);

    uchar variantFlag = 0;
    uchar sessionKey[AES::KeySize] = {};
    AESCrypt crypt;

private:
    void writeHeader(uchar* frameBuffer, int frameLength, uchar command);
};
