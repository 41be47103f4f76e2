// The archive module "7z.dll": ZIP reading and writing over libzip.

#include "sevenzip.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct sz_reader {
    zip_t* archive = nullptr;
    std::string path;
};

struct sz_writer {
    std::vector<std::pair<std::string, std::string>> files; // path on disk, member name
    unsigned level = 5;
    bool incomplete = false; // a file could not be put on the list
};

namespace {

// Failures inside the module travel as this and become the error text at the C boundary.
struct Failure {
    std::string message;
};

[[noreturn]] void fail(std::string message) {
    throw Failure{std::move(message)};
}

std::string inQuotes(const std::string& text) {
    return "'" + text + "'";
}

std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Copies the message into the caller's buffer without cutting a UTF-8 sequence in two.
void setError(char* err, size_t errlen, const std::string& message) {
    if (err == nullptr || errlen == 0)
        return;
    size_t n = std::min(message.size(), errlen - 1);
    if (n < message.size())
        while (n > 0 && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(err, message.data(), n);
    err[n] = '\0';
}

template <typename F> int guarded(char* err, size_t errlen, F&& body) {
    try {
        body();
        setError(err, errlen, std::string());
        return 0;
    } catch (const Failure& f) {
        setError(err, errlen, f.message);
    } catch (const std::bad_alloc&) {
        setError(err, errlen, "Out of memory");
    } catch (const std::exception& e) {
        setError(err, errlen, e.what());
    }
    return 1;
}

class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd;
};

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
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

// A new file with an unused name in dir, made exclusively so nothing of the same name is
// touched; the caller renames it into place.
int createTempAt(int dir, std::string& name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, ".gtz-%012llx.tmp",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        const int fd =
            ::openat(dir, buffer, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            name = buffer;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// The member name as path components inside the target folder, or nothing when the member
// is not to be written: a folder entry, an absolute name, or one that leads out.
std::optional<std::vector<std::string>> memberPath(const std::string& name) {
    const auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    if (name.empty() || isSeparator(name.front()) || isSeparator(name.back()))
        return std::nullopt;
    // "C:..." is absolute for the Windows programs that write such archives.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

bool isSymlinkAt(int dir, const std::string& name) {
    struct stat st;
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens the sub-folder chain below root, creating missing folders. A symlinked folder on the
// way is never followed: the member is skipped (nothing returned, errno 0).
int openFolders(int root, const std::vector<std::string>& parts) {
    Fd dir(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (dir.get() < 0)
        return -1;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* part = parts[i].c_str();
        if (::mkdirat(dir.get(), part, 0777) != 0 && errno != EEXIST)
            return -1;
        const int next = ::openat(dir.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int error = errno;
            if (isSymlinkAt(dir.get(), parts[i])) {
                errno = 0;
                return -1;
            }
            errno = error;
            return -1;
        }
        dir.reset(next);
    }
    return dir.release();
}

// Writes one member into dir under leaf. Whatever libzip can read of a damaged member is
// kept; only a failure to write to the disk is an error.
void extractMember(const sz_reader& reader, zip_uint64_t index, const std::string& name, int dir,
                   const std::string& leaf, const std::string& folder) {
    const auto writeFailure = [&] {
        fail("Cannot extract " + inQuotes(name) + " to " + inQuotes(folder) + ": " +
             std::strerror(errno));
    };
    zip_file_t* file = zip_fopen_index(reader.archive, index, 0);
    if (file == nullptr)
        return; // nothing of it can be read (bad local header, unknown method, encrypted)
    std::string tempName;
    Fd out(createTempAt(dir, tempName));
    if (out.get() < 0) {
        zip_fclose(file);
        writeFailure();
    }
    std::vector<char> buffer(64 * 1024);
    bool written = true;
    int saved = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n <= 0)
            break; // end, or damaged data from here on
        if (!writeAll(out.get(), buffer.data(), static_cast<size_t>(n))) {
            saved = errno;
            written = false;
            break;
        }
    }
    zip_fclose(file);
    if (written) {
        zip_stat_t st;
        if (zip_stat_index(reader.archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {st.mtime, 0}};
            ::futimens(out.get(), times);
        }
        written = ::close(out.release()) == 0;
    }
    // The rename replaces a file or symlink of that name and never writes through it.
    if (!written || ::renameat(dir, tempName.c_str(), dir, leaf.c_str()) != 0) {
        const int error = written ? errno : saved;
        ::unlinkat(dir, tempName.c_str(), 0);
        errno = error;
        writeFailure();
    }
}

std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string leafOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

struct ListedFile {
    std::string data;
    std::string member;
    time_t mtime = 0;
};

// Reads a listed file whole; nothing when it does not exist.
std::optional<ListedFile> readListedFile(const std::string& path, const std::string& member) {
    const auto readFailure = [&](int error) {
        fail("Cannot read " + inQuotes(path) + ": " + std::strerror(error));
    };
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        readFailure(errno);
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        readFailure(errno);
    if (S_ISDIR(st.st_mode))
        readFailure(EISDIR);
    if (!S_ISREG(st.st_mode))
        fail("Cannot read " + inQuotes(path) + ": Not a regular file");
    ListedFile file;
    file.member = member;
    file.mtime = st.st_mtime;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            readFailure(errno);
        }
        if (n == 0)
            break;
        file.data.append(buffer, static_cast<size_t>(n));
    }
    return file;
}

// An archive without members: the end-of-central-directory record alone.
constexpr char kEmptyZip[22] = {'P', 'K', 5, 6};

// Writes the listed files through libzip into the (empty) temp file.
void writeZip(const std::string& tempPath, const std::vector<ListedFile>& files, unsigned level,
              const std::string& target) {
    const auto createFailure = [&](const std::string& why) {
        fail("Cannot create archive " + inQuotes(target) + ": " + why);
    };
    int code = 0;
    zip_t* archive = zip_open(tempPath.c_str(), ZIP_TRUNCATE, &code);
    if (archive == nullptr)
        createFailure(zipErrorText(code));
    const auto discard = [&](const std::string& why) {
        zip_discard(archive);
        createFailure(why);
    };
    for (const ListedFile& file : files) {
        zip_source_t* source = zip_source_buffer(archive, file.data.data(), file.data.size(), 0);
        if (source == nullptr)
            discard(zip_strerror(archive));
        const zip_int64_t index =
            zip_file_add(archive, file.member.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            const std::string why = zip_strerror(archive);
            zip_source_free(source);
            discard("Cannot add " + inQuotes(file.member) + ": " + why);
        }
        const auto i = static_cast<zip_uint64_t>(index);
        // Level 0 means no compression at all; libzip would read 0 as its default level.
        const int set = level == 0 ? zip_set_file_compression(archive, i, ZIP_CM_STORE, 0)
                                   : zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, level);
        if (set != 0 || zip_file_set_mtime(archive, i, file.mtime, 0) != 0)
            discard(zip_strerror(archive));
    }
    if (zip_close(archive) != 0)
        discard(zip_strerror(archive));
}

void save(const sz_writer& writer, const std::string& path) {
    if (writer.incomplete)
        throw std::bad_alloc();
    std::vector<ListedFile> files;
    for (const auto& [file, member] : writer.files)
        if (auto listed = readListedFile(file, member))
            files.push_back(std::move(*listed));

    const std::string folder = folderOf(path);
    const std::string leaf = leafOf(path);
    const auto createFailure = [&](int error) {
        fail("Cannot create archive " + inQuotes(path) + ": " + std::strerror(error));
    };
    if (leaf.empty())
        createFailure(EISDIR);
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        createFailure(errno);
    std::string tempName;
    Fd temp(createTempAt(dir.get(), tempName));
    if (temp.get() < 0)
        createFailure(errno);
    const std::string tempPath = folder + "/" + tempName;
    try {
        // A replaced card keeps its permissions.
        struct stat old;
        if (::fstatat(dir.get(), leaf.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode))
            ::fchmod(temp.get(), old.st_mode & 07777);
        if (files.empty()) {
            // libzip writes no file at all for an archive without members.
            if (!writeAll(temp.get(), kEmptyZip, sizeof kEmptyZip))
                createFailure(errno);
        } else {
            writeZip(tempPath, files, writer.level, path);
            // libzip replaced the temp file by renaming; sync the file now under that name.
            temp.reset(::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC));
            if (temp.get() < 0)
                createFailure(errno);
        }
        if (::fsync(temp.get()) != 0 || ::close(temp.release()) != 0)
            createFailure(errno);
        if (::renameat(dir.get(), tempName.c_str(), dir.get(), leaf.c_str()) != 0)
            createFailure(errno);
    } catch (...) {
        temp.reset();
        ::unlinkat(dir.get(), tempName.c_str(), 0);
        throw;
    }
}

} // namespace

extern "C" {

int sz_reader_open(const char* path, sz_reader** reader, char* err, size_t errlen) {
    *reader = nullptr;
    return guarded(err, errlen, [&] {
        const std::string name = path;
        const auto openFailure = [&](const std::string& why) {
            fail("Cannot open archive " + inQuotes(name) + ": " + why);
        };
        Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0)
            openFailure(std::strerror(errno));
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            openFailure(std::strerror(errno));
        if (S_ISDIR(st.st_mode))
            openFailure(std::strerror(EISDIR));
        if (!S_ISREG(st.st_mode))
            openFailure(zipErrorText(ZIP_ER_NOZIP));
        int code = 0;
        zip_t* archive = zip_fdopen(fd.get(), 0, &code);
        if (archive == nullptr)
            openFailure(zipErrorText(code));
        fd.release();
        auto* opened = new (std::nothrow) sz_reader;
        if (opened == nullptr) {
            zip_discard(archive);
            throw std::bad_alloc();
        }
        opened->archive = archive;
        opened->path = name;
        *reader = opened;
    });
}

int sz_reader_extract_all(sz_reader* reader, const char* folder, char* err, size_t errlen) {
    return guarded(err, errlen, [&] {
        const std::string target = folder;
        std::error_code ec;
        std::filesystem::create_directories(target, ec);
        Fd root(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root.get() < 0)
            fail("Cannot extract " + inQuotes(reader->path) + " to " + inQuotes(target) + ": " +
                 std::strerror(errno));
        const zip_int64_t count = zip_get_num_entries(reader->archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            const char* raw = zip_get_name(reader->archive, index, ZIP_FL_ENC_GUESS);
            if (raw == nullptr)
                continue;
            const std::string name = raw;
            const auto parts = memberPath(name);
            if (!parts)
                continue;
            Fd dir(openFolders(root.get(), *parts));
            if (dir.get() < 0) {
                if (errno == 0)
                    continue;
                fail("Cannot extract " + inQuotes(name) + " to " + inQuotes(target) + ": " +
                     std::strerror(errno));
            }
            extractMember(*reader, index, name, dir.get(), parts->back(), target);
        }
    });
}

void sz_reader_close(sz_reader* reader) {
    if (reader == nullptr)
        return;
    zip_discard(reader->archive);
    delete reader;
}

sz_writer* sz_writer_new(void) {
    return new (std::nothrow) sz_writer;
}

void sz_writer_add(sz_writer* writer, const char* path, const char* member) {
    try {
        writer->files.emplace_back(path, member);
    } catch (const std::bad_alloc&) {
        writer->incomplete = true; // reported by the save
    }
}

void sz_writer_set_level(sz_writer* writer, unsigned level) {
    writer->level = std::min(level, 9u);
}

int sz_writer_save(sz_writer* writer, const char* path, char* err, size_t errlen) {
    return guarded(err, errlen, [&] { save(*writer, path); });
}

void sz_writer_free(sz_writer* writer) {
    delete writer;
}

} // extern "C"
