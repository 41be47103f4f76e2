#include "FileUtil.h"

#include "VclErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

int errnoForFileError(const QFileDevice& file)
{
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return EACCES;
    case QFileDevice::ReadError:
        return EIO;
    case QFileDevice::WriteError:
    case QFileDevice::ResourceError:
        return ENOSPC;
    default:
        return errno ? errno : EACCES;
    }
}
} // namespace

QString FileNamePart(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

bool FileExists(const QString& path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const QString& path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MoveFileNoReplace(const QString& from, const QString& to)
{
    return ::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(),
                       RENAME_NOREPLACE) == 0;
}

bool DeleteFile(const QString& path)
{
    return ::unlink(native(path).constData()) == 0;
}

void CreateDir(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (::mkdir(native(p).constData(), 0777) != 0)
        RaiseLastOSError();
}

QString FindFileNoCase(const QString& folder, const QString& name)
{
    QString dir = folder;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    if (FileExists(dir + name))
        return dir + name;
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir + entry;
    }
    return QString();
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(InOutErrorText(errnoForFileError(file)));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(InOutErrorText(EIO));
    return data;
}

void WriteWholeFile(const QString& path, const QByteArray& data)
{
    if (DirectoryExists(path))
        throw EInOutError(InOutErrorText(EISDIR));
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        throw EInOutError(InOutErrorText(errnoForFileError(file)));
    if (file.write(data) != data.size() || !file.commit())
        throw EInOutError(InOutErrorText(errnoForFileError(file)));
}
