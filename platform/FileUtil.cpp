/*
 * Wraps the file operations the program uses around POSIX calls on paths encoded with
 * QFile::encodeName. Whole-file writes go through TFileRewriter. It refuses a folder and an
 * existing file that may not be written, judged by the system or by a function given to
 * SetWriteCheck. It then passes the bytes to a wholefile::Writer, which puts them in place only on
 * Close. Failures are raised as EInOutError.
 */
#include "FileUtil.h"

#include "Cp1250.h"
#include "VclErrors.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

std::function<bool(const QString&)>& writeCheck()
{
    static std::function<bool(const QString&)> check;
    return check;
}

}  // namespace

QString FileNamePart(const QString& path)
{
    // With no '/', lastIndexOf gives -1 and the whole path is returned; "a/b.txt" gives "b.txt".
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
    return ::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) == 0;
}

bool DeleteFile(const QString& path)
{
    // A file without any write bit is read-only, for root too, and stays.
    struct stat st;
    // lstat judges a link itself, so a link is always unlinked, whatever it points at.
    if (::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
        // errno is set so that callers read the same error as for a refused unlink.
        errno = EACCES;
        return false;
    }
    return ::unlink(native(path).constData()) == 0;
}

void CreateDir(const QString& path)
{
    QString p = path;
    // Trailing slashes go, but a lone "/" stays; "dir//" becomes "dir".
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (::mkdir(native(p).constData(), 0777) != 0)
        RaiseLastOSError();
}

void CheckMayReplace(const QString& path)
{
    if (!FileExists(path))
        return;
    // A function set through SetWriteCheck takes the place of the faccessat test entirely.
    if (writeCheck()) {
        if (!writeCheck()(path))
            throw EInOutError(InOutErrorText(EACCES));
        return;
    }
    // AT_EACCESS tests with the effective ids; ENOENT means the file went after FileExists and is
    // no error.
    if (::faccessat(AT_FDCWD, native(path).constData(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        RaiseLastOSError();
}

void SetWriteCheck(std::function<bool(const QString& path)> mayWrite)
{
    writeCheck() = std::move(mayWrite);
}

QString FindFileNoCase(const QString& folder, const QString& name)
{
    QString dir = folder;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    // An exact name is tried first, so the folder is listed only when that fails.
    if (FileExists(dir + name))
        return dir + name;
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir + entry;
    }
    return QString();
}

void OpenForReading(QFile& file)
{
    // errno is cleared first so that a stale value is not reported; when open sets none, Qt's
    // error is mapped instead.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int error = errno != 0 ? errno : file.error() == QFileDevice::PermissionsError ? EACCES : EIO;
        throw EInOutError(InOutErrorText(error));
    }
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    OpenForReading(file);
    const QByteArray data = file.readAll();
    // readAll can return part of the file on a read error, so the device error is checked.
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(InOutErrorText(EIO));
    return data;
}

void WriteWholeFile(const QString& path, const QByteArray& data)
{
    TFileRewriter file(path);
    file.Write(data);
    file.Close();
}

TFileRewriter::TFileRewriter(const QString& path) : m_file(std::make_unique<wholefile::Writer>())
{
    if (DirectoryExists(path))
        throw EInOutError(InOutErrorText(EISDIR));
    CheckMayReplace(path);
    if (!m_file->Open(native(path).toStdString(), wholefile::Writer::InPlaceFallback))
        RaiseLastOSError();
}

// Without Close the temporary file goes and the old file stays.
TFileRewriter::~TFileRewriter() = default;

void TFileRewriter::Write(const QByteArray& data)
{
    if (!m_file->Write(data.constData(), size_t(data.size())))
        RaiseLastOSError();
}

void TFileRewriter::WriteLine(const QString& line)
{
    Write(ToCp1250(line) + "\r\n");
}

void TFileRewriter::Close()
{
    if (!m_file->Commit())
        RaiseLastOSError();
}

void WriteScratchFile(const QString& path, const QByteArray& data)
{
    wholefile::Writer file;
    if (!file.Open(native(path).toStdString(), wholefile::Writer::Scratch)
        || !file.Write(data.constData(), size_t(data.size())) || !file.Commit())
        RaiseLastOSError();
}

void RemoveStrayWriteFiles(const QString& folder)
{
    if (!folder.isEmpty())
        wholefile::RemoveStrayTempFiles(native(folder).constData());
}
