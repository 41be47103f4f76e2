/*
 * Maps errno values to the run-time library's messages, with several permission-type codes sharing
 * "File access denied". Any other code falls back to strerror, decoded as local 8-bit text.
 */
#include "VclErrors.h"

#include <cerrno>
#include <cstring>

QString InOutErrorText(int errnum)
{
    switch (errnum) {
    case ENOENT:
        return QStringLiteral("File not found");
    case ENOTDIR:
        return QStringLiteral("Path not found");
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case ETXTBSY:
        return QStringLiteral("File access denied");
    case ENOSPC:
    case EFBIG:
        return QStringLiteral("Disk write error");
    case EIO:
        return QStringLiteral("Disk read error");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many open files");
    default:
        return QString::fromLocal8Bit(std::strerror(errnum));
    }
}

void RaiseLastOSError()
{
    // errno is read only here, so this must be called before anything else can change it.
    throw EInOutError(InOutErrorText(errno));
}
