#pragma once

#include <QByteArray>
#include <QString>

// Reads a firmware image file: a regular file (not a pipe or a device, which could block or
// never end) of at most the header and the largest image the bootloader takes. Whether it is a
// whole image is the upgrade's check, the same for a file and a download. On failure `error`
// says why.
bool readFirmwareFile(const QString& path, QByteArray* bytes, QString* error);
