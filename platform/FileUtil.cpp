#include "FileUtil.h"

#include "Cp1250.h"
#include "VclErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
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

// The system's error of the failed call where it left one; otherwise what the file reports.
int errnoForFileError(const QFileDevice& file, int error)
{
    if (error != 0)
        return error;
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
}  // namespace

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
    return ::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) == 0;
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

void CheckMayReplace(const QString& path)
{
    if (!FileExists(path))
        return;
    if (writeCheck()) {
        if (!writeCheck()(path))
            throw EInOutError(InOutErrorText(EACCES));
        return;
    }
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
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(InOutErrorText(errnoForFileError(file, errno)));
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    OpenForReading(file);
    const QByteArray data = file.readAll();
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

TFileRewriter::TFileRewriter(const QString& path) : m_file(std::make_unique<QSaveFile>(path))
{
    if (DirectoryExists(path))
        throw EInOutError(InOutErrorText(EISDIR));
    CheckMayReplace(path);
    // A folder that refuses the temporary file (EACCES) may still hold a writable file.
    m_file->setDirectWriteFallback(true);
    errno = 0;
    if (!m_file->open(QIODevice::WriteOnly))
        throw EInOutError(InOutErrorText(errnoForFileError(*m_file, errno)));
    // Held until the file is closed, so that a sweep tells it from one a killed writer left.
    ::flock(m_file->handle(), LOCK_EX | LOCK_NB);
}

// Without Close the temporary file goes and the old file stays.
TFileRewriter::~TFileRewriter() = default;

void TFileRewriter::Write(const QByteArray& data)
{
    // Each piece reaches the disk before the caller goes on, so its failure shows here.
    errno = 0;
    if (m_file->write(data) != data.size() || !m_file->flush())
        throw EInOutError(InOutErrorText(errnoForFileError(*m_file, errno)));
}

void TFileRewriter::WriteLine(const QString& line)
{
    Write(ToCp1250(line) + "\r\n");
}

void TFileRewriter::Close()
{
    errno = 0;
    if (!m_file->commit())
        throw EInOutError(InOutErrorText(errnoForFileError(*m_file, errno)));
}

void WriteScratchFile(const QString& path, const QByteArray& data)
{
    QByteArray temp = native(path) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        RaiseLastOSError();
    ::flock(fd, LOCK_EX | LOCK_NB);  // new and unique: nobody else holds it
    const char* p = data.constData();
    qsizetype left = data.size();
    int error = 0;
    while (left > 0 && error == 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0) {
            p += n;
            left -= n;
        }
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.constData(), native(path).constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.constData());
        throw EInOutError(InOutErrorText(error));
    }
}

namespace {
// name is base + "." + six letters or digits, the form of the temporary names above.
QString rewrittenName(const QString& name)
{
    constexpr qsizetype random = 6;
    if (name.size() < random + 2 || name[name.size() - random - 1] != u'.')
        return QString();
    for (qsizetype i = name.size() - random; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return QString();
    }
    return name.chopped(random + 1);
}

// Removes the file when it is an ordinary file that nobody holds locked; the lock is kept
// until it is gone.
void removeWhenStray(int dir, const char* name)
{
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlinkat(dir, name, 0);
    ::close(fd);
}
}  // namespace

void RemoveStrayRewriteFiles(const QString& folder, const std::function<bool(const QString& name)>& ours)
{
    if (folder.isEmpty())
        return;
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QString base = rewrittenName(QFile::decodeName(entry->d_name));
        if (!base.isEmpty() && ours(base))
            removeWhenStray(fd, entry->d_name);
    }
    ::closedir(dir);
}
