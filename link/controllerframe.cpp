/*
 * Writes and reads controller frames. buildControllerFrame and findControllerRecord each work on a
 * whole frame in one call. ControllerFrameReader instead rebuilds frames from chunks of any size,
 * keeping its state across calls: the bytes gathered so far in collected, their count in held, the
 * length byte once seen in frameLen, and whether a head was found in synced. Each complete frame
 * with a matching CRC goes to the subclass's dispatchControllerFrame, and the rest of the chunk is
 * then searched for the next frame.
 */
#include "controllerframe.h"

#include "crc16.h"

#include <cstring>

using namespace ControllerFrame;

int buildControllerFrame(uchar* frameBuffer, uchar identifier, const uchar* data, int length)
{
    frameBuffer[0] = Sync0;
    frameBuffer[1] = Sync1;
    // L counts the id, n, the data and the CRC. For 4 data bytes, L is 8, the CRC covers the 9
    // bytes before it, and 11 is returned.
    frameBuffer[LengthOffset] = uchar(length + 4);
    frameBuffer[IdOffset] = identifier;
    frameBuffer[DataLengthOffset] = uchar(length);
    if (length > 0)
        std::memcpy(frameBuffer + DataOffset, data, size_t(length));
    const quint16 crc = crc16(frameBuffer, length + HeaderSize);
    frameBuffer[DataOffset + length] = uchar(crc & 0xFF);
    frameBuffer[DataOffset + length + 1] = uchar(crc >> 8);
    return frameBuffer[LengthOffset] + 3;
}

const uchar* findControllerRecord(const uchar* frame, int frameLength, uchar identifier,
                                  int dataBytes)
{
    if (frameLength < HeaderSize + CrcSize)
        return nullptr;
    const int payloadEnd = frameLength - CrcSize;
    int dataAt = -1;
    if (frame[IdOffset] == identifier) {
        dataAt = DataOffset;
    } else {
        // A second record starts right after the first record's data, and it exists only when the
        // first record does not fill L. For example, n = 4 puts id2 at offset 9 and its data at
        // 11.
        const int secondAt = DataOffset + frame[DataLengthOffset];
        if (frame[DataLengthOffset] + 4 < frame[LengthOffset] && secondAt < payloadEnd &&
            frame[secondAt] == identifier)
            dataAt = secondAt + 2;
    }
    if (dataAt < 0 || dataAt + dataBytes > payloadEnd)
        return nullptr;
    return frame + dataAt;
}

void ControllerFrameReader::resetControllerReader()
{
    held = 0;
    frameLen = 0;
    synced = false;
}

bool ControllerFrameReader::isFrameHead(const uchar* data)
{
    return data[0] == Sync0 && data[1] == Sync1;
}

bool ControllerFrameReader::isFrameCrcValid(const uchar* data, int length)
{
    if (length < CrcSize)
        return false;
    const quint16 carried = quint16(data[length - 2] | (data[length - 1] << 8));
    return carried == crc16(data, length - CrcSize);
}

// Keeps the end of a chunk in which no head was found when it may be the start of one, so that a
// head split across chunks (bytes arriving one by one behind noise) is still found.
void ControllerFrameReader::keepPartialHead(const uchar* data, int count)
{
    // -1 marks the length byte as not yet seen. A held AB 0E is marked synced, so the next chunk's
    // first byte is read as L. A lone AB stays unsynced, so the next byte is tested for 0E.
    frameLen = -1;
    if (count >= 2 && isFrameHead(data + count - 2)) {
        collected[0] = data[count - 2];
        collected[1] = data[count - 1];
        held = 2;
        synced = true;
    } else if (count >= 1 && data[count - 1] == ControllerFrame::Sync0) {
        collected[0] = data[count - 1];
        held = 1;
    } else {
        held = 0;
    }
}

bool ControllerFrameReader::feedControllerBytes(const uchar* data, int count)
{
    bool result = false;
    bool completedOne = false;

    while (count > 0) {
        if (held + count < 2) {
            std::memcpy(collected + held, data, size_t(count));
            frameLen = -1;
            held = qint16(held + count);
            return result;
        }
        if (held + count == 2) {
            std::memcpy(collected + held, data, size_t(count));
            frameLen = -1;
            synced = isFrameHead(collected);
            if (synced)
                held = 2;
            else
                keepPartialHead(collected + 1, 1);
            return result;
        }

        // Where the frame's bytes start in this chunk, and where to rescan from if the frame
        // turns out to be too long for the buffer.
        int start = 0;
        int rescanFrom = 0;
        if (synced) {
            if (held == 2)
                frameLen = data[0];
        } else {
            // A single held AB is completed by this chunk's first byte. L is then data[1], which
            // exists because held + count exceeds 2, and copying from start 0 later rewrites
            // collected[1] with the same byte.
            if (held == 1) {
                collected[1] = data[0];
                if (isFrameHead(collected)) {
                    synced = true;
                    frameLen = data[1];
                } else {
                    held = 0;
                }
            }
            if (!synced) {
                if (count <= 2) {
                    keepPartialHead(data, count);
                    return result;
                }
                int head = -1;
                // The scan stops three bytes short of the end so that a found head always has its
                // length byte in the chunk. A head in the last one or two bytes is kept instead by
                // keepPartialHead.
                for (int i = 0; i <= count - 3; ++i) {
                    if (isFrameHead(data + i)) {
                        head = i;
                        break;
                    }
                }
                if (head < 0) {
                    keepPartialHead(data, count);
                    return result;
                }
                synced = true;
                frameLen = data[head + 2];
                start = head;
                // When the length is too large, only the first head byte is skipped. A head
                // completed through held bytes leaves rescanFrom at 0, so the whole chunk is
                // searched again.
                rescanFrom = head + 1;
            }
        }

        if (frameLen > MaxLengthByte) {
            // Cannot be a frame of ours: forget the head and look again behind it.
            held = 0;
            synced = false;
            frameLen = -1;
            data += rescanFrom;
            count -= rescanFrom;
            continue;
        }

        // The frame spans L + 3 bytes, so with L at most 253 it fits the 256-byte buffer. An
        // incomplete frame is buffered until a later chunk completes it.
        const int need = frameLen + 3;
        const int available = held + (count - start);
        if (available < need) {
            std::memcpy(collected + held, data + start, size_t(count - start));
            held = qint16(held + count - start);
            return result;
        }

        // Only this frame's bytes are taken. With 5 held and need 11, take is 6, and the rest of
        // the chunk is searched in the next pass.
        const int take = need - held;
        std::memcpy(collected + held, data + start, size_t(take));
        const bool valid = isFrameCrcValid(collected, need);
        if (valid)
            dispatchControllerFrame(collected, need);
        if (!completedOne) {
            result = valid;
            completedOne = true;
        }
        held = 0;
        synced = false;
        data += start + take;
        count -= start + take;
    }
    return result;
}
