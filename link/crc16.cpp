/*
 * Computes the CRC-16 that both frame formats carry, bit by bit with no lookup table.
 */
#include "crc16.h"

quint16 crc16(const uchar* data, int length)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}
