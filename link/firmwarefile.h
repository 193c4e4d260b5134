#pragma once

#include <QByteArray>
#include <QString>

// Reads a firmware image file: a regular file (not a pipe or a device, which could block or
// never end) of at most the header and the largest image the bootloader takes, holding no more
// than its header announces. On failure `error` says why.
bool readFirmwareFile(const QString& path, QByteArray* bytes, QString* error);
