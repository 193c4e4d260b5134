#pragma once

#include <QtGlobal>

// CRC-16 with the MODBUS parameters: reflected polynomial 0xA001, start 0xFFFF, no final XOR.
// Sent low byte first. A length of zero or less gives 0xFFFF.
quint16 crc16(const uchar* data, int length);
