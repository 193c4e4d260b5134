/*
 * Reads a firmware file through a descriptor opened without blocking and uses fstat on that same
 * descriptor to confirm it is a regular file. It then reads at most one byte past the size limit,
 * so an oversized file is caught without reading all of it.
 */
#include "firmwarefile.h"

#include "firmwareimage.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why a file could not be opened, in the words of the program's language where they are common.
QString openFailure(int code)
{
    switch (code) {
    case ENOENT:
        return QCoreApplication::translate("FirmwareFile", "there is no such file");
    case EACCES:
        return QCoreApplication::translate("FirmwareFile", "you may not read it");
    default:
        return QString::fromLocal8Bit(std::strerror(code));
    }
}

} // namespace

bool readFirmwareFile(const QString& path, QByteArray* bytes, QString* error)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the type check could run.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = openFailure(errno);
        return false;
    }
    QFile file;
    // With AutoCloseHandle, the QFile closes fd from here on; fd is closed by hand only when
    // adopting it fails.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return false;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QCoreApplication::translate("FirmwareFile", "it is not a regular file");
        return false;
    }
    // Reading one byte past the limit of 48 + 2097151 bytes is enough to tell that a file is too
    // large.
    constexpr qint64 maxFileSize = ImageHeader::Size + kMaxImageDataSize;
    *bytes = file.read(maxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    if (bytes->size() > maxFileSize) {
        *error = QCoreApplication::translate("FirmwareFile", "it is larger than %1 bytes, the header and the largest image "
                                "the bootloader takes")
                     .arg(maxFileSize);
        return false;
    }
    return true;
}
