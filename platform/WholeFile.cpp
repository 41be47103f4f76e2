/*
 * Replaces a file whole through a temporary file created in the same folder, which is written,
 * synced and then renamed over the target. A Writer keeps the folder's descriptor, the temporary's
 * descriptor and the names between Open, Write and Commit. discard, called on failure and from the
 * destructor, unlinks the temporary. Each temporary is created with an exclusive flock held until
 * it is committed or discarded. RemoveStrayTempFiles deletes only temporaries whose lock it can
 * take. With InPlaceFallback, Open truncates the target itself when the folder refuses a new file.
 */
#include "WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wholefile {

namespace {
constexpr char kPrefix[] = ".gtz-";
constexpr char kSuffix[] = ".tmp";
// 12 lowercase hex digits, 48 random bits, matching the 0xFFFFFFFFFFFF mask in CreateTemp.
constexpr size_t kRandomDigits = 12;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLowerHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

// Still the file that fd holds, under that name.
bool sameFile(int dir, const char* name, int fd)
{
    struct stat mine, there;
    // The name is checked with AT_SYMLINK_NOFOLLOW, so a symlink put under the name never matches.
    return ::fstat(fd, &mine) == 0 && ::fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) == 0
           && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

// Removes the temporary file when it is an ordinary file that nobody holds locked; the lock
// is kept until it is gone.
void removeIfStray(int dir, const char* name)
{
    // O_NONBLOCK keeps a FIFO under the name from blocking the open, and O_NOFOLLOW makes a
    // symlink fail to open.
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    // The lock fails while a live writer holds it. sameFile then checks that the name still refers
    // to the file that was opened and locked.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(dir, name, fd))
        ::unlinkat(dir, name, 0);
    ::close(fd);
}

}  // namespace

bool IsTempName(const char* name)
{
    const size_t prefix = std::strlen(kPrefix);
    // Accepts only names of the form prefix, one or more decimal digits, "-", 12 lowercase hex
    // digits and the suffix.
    if (std::strncmp(name, kPrefix, prefix) != 0)
        return false;
    const char* p = name + prefix;
    const char* pid = p;
    while (isDigit(*p))
        ++p;
    if (p == pid || *p++ != '-')
        return false;
    // A NUL is not a hex digit, so a name shorter than this stops the loop.
    for (size_t i = 0; i < kRandomDigits; ++i, ++p)
        if (!isLowerHex(*p))
            return false;
    return std::strcmp(p, kSuffix) == 0;
}

bool WriteAll(int fd, const void* buffer, size_t size)
{
    const char* data = static_cast<const char*>(buffer);
    while (size > 0) {
        // Short writes continue from where they stopped, and EINTR retries. Any other error
        // returns false with errno as write left it.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
int CreateTemp(int dir, std::string& name)
{
    // One generator per thread, seeded once.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s%ld-%012llx%s", kPrefix, static_cast<long>(::getpid()),
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull), kSuffix);
        // O_EXCL makes an existing name fail with EEXIST, and a new random name is tried. Mode
        // 0666 is reduced by the umask.
        const int fd = ::openat(dir, buffer, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST)
                return -1;
            continue;
        }
        // A sweep takes a file nobody holds locked for stray: one that got in between the
        // creation and the lock has the name, and another file is made.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(dir, buffer, fd)) {
            name = buffer;
            return fd;
        }
        ::close(fd);
    }
    // After 100 names that could not be used, the failure is reported as EEXIST.
    errno = EEXIST;
    return -1;
}

bool RemoveStrayTempFiles(const char* folder)
{
    DIR* dir = ::opendir(folder);
    if (dir == nullptr)
        return false;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTempName(entry->d_name))
            removeIfStray(fd, entry->d_name);
    }
    ::closedir(dir);
    return true;
}

Writer::~Writer()
{
    // errno is saved and restored so that cleanup in the destructor cannot overwrite the error of
    // a failed call.
    const int error = errno;
    discard();
    errno = error;
}

void Writer::discard()
{
    if (m_fd >= 0) {
        // In place, the descriptor is the target itself, so nothing is unlinked.
        if (!m_inPlace)
            ::unlinkat(m_dir, m_temp.c_str(), 0);
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_dir >= 0) {
        ::close(m_dir);
        m_dir = -1;
    }
}

bool Writer::Open(const std::string& path, int flags, const char* permissionsOf)
{
    discard();
    m_flags = flags;
    m_inPlace = false;
    const size_t slash = path.rfind('/');
    // A path without a slash uses the current folder, and a folder path keeps its trailing slash.
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    m_leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in "/" names no file.
    if (m_leaf.empty()) {
        errno = EISDIR;
        return false;
    }
    m_dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dir < 0)
        return false;
    m_fd = CreateTemp(m_dir, m_temp);
    if (m_fd < 0) {
        const int error = errno;
        // The fallback is only taken for permission errors. It opens the target without O_CREAT,
        // so a missing target still fails.
        if ((flags & InPlaceFallback) && (error == EACCES || error == EPERM))
            m_fd = ::openat(m_dir, m_leaf.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0) {
            discard();
            errno = error;
            return false;
        }
        m_inPlace = true;
        return true;
    }
    struct stat old;
    // Mode bits come from permissionsOf if given, otherwise from the current target, following a
    // symlink. They are copied only from a regular file, and a new file keeps 0666 less the umask.
    const bool found =
        permissionsOf ? ::stat(permissionsOf, &old) == 0 : ::fstatat(m_dir, m_leaf.c_str(), &old, 0) == 0;
    if (found && S_ISREG(old.st_mode))
        ::fchmod(m_fd, old.st_mode & 07777);
    return true;
}

bool Writer::Write(const void* data, size_t size)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    return WriteAll(m_fd, data, size);
}

bool Writer::Commit()
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    // Scratch skips both the file fsync and the folder fsync.
    const bool durable = !(m_flags & Scratch);
    bool ok = !durable || ::fsync(m_fd) == 0;
    if (ok && !m_inPlace) {
        // With NoReplace, renameat2 fails with EEXIST if the target already exists.
        ok = (m_flags & NoReplace) ? ::renameat2(m_dir, m_temp.c_str(), m_dir, m_leaf.c_str(), RENAME_NOREPLACE) == 0
                                   : ::renameat(m_dir, m_temp.c_str(), m_dir, m_leaf.c_str()) == 0;
    }
    if (!ok) {
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    // The lock goes with the file's last descriptor, after the rename.
    const int fd = m_fd;
    // m_fd is cleared before close, so the discard below cannot unlink the temporary's name, which
    // now belongs to the target.
    m_fd = -1;
    ok = ::close(fd) == 0;
    if (ok && durable && !m_inPlace)
        ok = ::fsync(m_dir) == 0;
    const int error = errno;
    discard();
    errno = error;
    return ok;
}

}  // namespace wholefile
