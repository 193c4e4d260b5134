/*
 * Builds the frames sent to the bootloader and reads its replies. A key-exchange frame draws a new
 * session key and has to come first: buildDataFrame returns 0 until crypt holds a key, and every
 * key frame replaces that key. Each builder puts its payload in place before writeHeader runs,
 * because the header's CRC is taken over that payload.
 */
#include "bootloaderlink.h"

#include "crc16.h"

#include <QUuid>
#include <cstring>

using namespace BootloaderFrame;

void BootloaderLink::newSessionKey(uchar* out)
{
    setSessionKey(QUuid::createUuid(), out);
}

void BootloaderLink::setSessionKey(const QUuid& uuid, uchar* out)
{
    const QByteArray bytes = uuid.toRfc4122();
    std::memcpy(out, bytes.constData(), AES::KeySize);
    std::memcpy(sessionKey, bytes.constData(), AES::KeySize);
    crypt.setKey(sessionKey);
}

void BootloaderLink::writeHeader(uchar* frameBuffer, int frameLength, uchar command)
{
    // The CRC spans only the payload, from offset 6 to the end of the frame. The length byte holds
    // the whole frame, for example 136 for a 128-byte chunk.
    const quint16 crc = crc16(frameBuffer + PayloadOffset, frameLength - HeaderSize);
    frameBuffer[0] = Sync0;
    frameBuffer[1] = Sync1;
    frameBuffer[LengthOffset] = uchar(frameLength);
    frameBuffer[CrcOffset] = uchar(crc & 0xFF);
    frameBuffer[CrcOffset + 1] = uchar(crc >> 8);
    frameBuffer[CommandOffset] = command;
}

int BootloaderLink::buildKeyFrame(uchar* frameBuffer, uchar* header)
{
    if (!frameBuffer || !header)
        return 0;
    newSessionKey(header);
    // Only bytes 16-47 are encrypted, as two whole blocks. The new key itself stays in the clear
    // in bytes 0-15.
    crypt.encrypt(header + AES::KeySize, KeyPayloadSize - AES::KeySize);
    std::memcpy(frameBuffer + PayloadOffset, header, KeyPayloadSize);
    writeHeader(frameBuffer, KeyFrameSize, variantFlag ? KeyExchangeVariant : KeyExchange);
    return KeyFrameSize;
}

int BootloaderLink::buildDataFrame(uchar* frameBuffer, const uchar* image, int offset, int length)
{
    if (!frameBuffer || !image || !crypt.hasKey())
        return 0;
    // The 255 bound comes from the one-byte length field, so the largest chunk that passes is 240
    // bytes.
    if (length <= 0 || length % AES::BlockSize != 0 || DataHeaderSize + length > 255)
        return 0;
    // The index counts 32-byte units: offset 256 gives index 8, which is sent low byte first.
    const quint16 index = quint16(offset / BlockUnit);
    frameBuffer[PayloadOffset] = uchar(index & 0xFF);
    frameBuffer[PayloadOffset + 1] = uchar(index >> 8);
    std::memcpy(frameBuffer + DataHeaderSize, image + offset, size_t(length));
    crypt.encrypt(frameBuffer + DataHeaderSize, length);
    const int frameLength = DataHeaderSize + length;
    writeHeader(frameBuffer, frameLength, variantFlag ? DataVariant : Data);
    return frameLength;
}

quint16 BootloaderLink::ackBlockIndex(const uchar* reply)
{
    if (!reply || reply[ReplyStatusOffset] != Ack)
        return 0;
    if (reply[ReplyCommandOffset] != Data && reply[ReplyCommandOffset] != DataVariant)
        return 0;
    return quint16(reply[ReplyIndexOffset] | (reply[ReplyIndexOffset + 1] << 8));
}
