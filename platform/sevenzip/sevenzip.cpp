// The archive module "7z.dll": ZIP reading and writing over libzip.

#include "sevenzip.h"

#include "ArchiveLimits.h"
#include "WholeFile.h"
#include "sevenzip_internal.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct sz_reader {
    explicit sz_reader(const std::string& path) : archive(path) {}
    sevenzip_internal::Archive archive;
};

struct sz_writer {
    std::vector<std::pair<std::string, std::string>> files;  // path on disk, member name
    unsigned level = 5;
    bool incomplete = false;  // a file could not be put on the list
};

namespace {

using namespace sevenzip_internal;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// A member name as shown in a message: long names are cut.
std::string shownName(const std::string& name)
{
    constexpr size_t kShown = 200;
    if (name.size() <= kShown)
        return inQuotes(name);
    size_t n = kShown;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return inQuotes(name.substr(0, n) + "...");
}

// Errors of a name that the folder cannot hold; the member is then skipped like a damaged one.
bool nameError(int error)
{
    return error == ENAMETOOLONG || error == EINVAL || error == EILSEQ;
}

// Writes one member into dir under its leaf name, as much of it as MemberStream gives. A
// failure to write to the disk is an error, and so is a folder that stands where the member
// must go: left out, the member would be missing from the card's next save.
void extractMember(const Archive& archive, const PlannedMember& member, int dir, const std::string& folder)
{
    const auto writeFailure = [&] {
        fail("Cannot extract " + shownName(member.name) + " to " + inQuotes(folder) + ": " + std::strerror(errno));
    };
    MemberStream in(archive, member);
    if (!in.readable())
        return;
    std::string tempName;
    // The extraction writes through the temporary files of the one writer of the programs.
    Fd out(wholefile::CreateTemp(dir, tempName));
    if (out.get() < 0)
        writeFailure();
    std::vector<char> buffer(MemberStream::kReadStep);
    bool written = true;
    int saved = 0;
    while (const size_t n = in.read(buffer.data())) {
        if (!wholefile::WriteAll(out.get(), buffer.data(), n)) {
            saved = errno;
            written = false;
            break;
        }
    }
    if (written) {
        zip_stat_t st;
        if (zip_stat_index(archive.get(), member.index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {st.mtime, 0}};
            ::futimens(out.get(), times);
        }
    }
    // The rename replaces a file or symlink of that name and never writes through it.
    const bool placed = written && ::renameat(dir, tempName.c_str(), dir, member.leaf.c_str()) == 0;
    const int error = placed ? 0 : written ? errno : saved;
    if (!placed)
        ::unlinkat(dir, tempName.c_str(), 0);
    if (::close(out.release()) != 0 && placed)
        writeFailure();
    if (!placed && written && (error == EISDIR || error == ENOTEMPTY || error == EEXIST)) {
        const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + member.leaf;
        fail("Cannot extract " + shownName(member.name) + " to " + inQuotes(path) + ": " + std::strerror(EISDIR));
    }
    if (!placed && !(written && nameError(error))) {
        errno = error;
        writeFailure();
    }
}

// How the methods that libzip cannot read are called.
std::string methodName(zip_uint16_t method)
{
    static const std::pair<zip_uint16_t, const char*> names[] = {
        {1, "Shrink"}, {2, "Reduce"},   {3, "Reduce"},     {4, "Reduce"},
        {5, "Reduce"}, {6, "Implode"},  {9, "Deflate64"},  {10, "PKWARE DCL Implode"},
        {12, "BZIP2"}, {14, "LZMA"},    {93, "Zstandard"}, {95, "XZ"},
        {96, "JPEG"},  {97, "WavPack"}, {98, "PPMd"}};
    for (const auto& [number, name] : names)
        if (number == method)
            return name;
    return "method " + std::to_string(method);
}

struct ListedFile {
    std::string data;
    std::string member;
    time_t mtime = 0;
};

// Reads a listed file whole; nothing when it does not exist.
std::optional<ListedFile> readListedFile(const std::string& path, const std::string& member)
{
    const auto readFailure = [&](int error) { fail("Cannot read " + inQuotes(path) + ": " + std::strerror(error)); };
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

// The whole archive of the listed files, made by libzip in memory: a card is small, and
// so the module alone decides where its bytes go and when they are synced.
std::string zipBytes(const std::vector<ListedFile>& files, unsigned level, const std::string& target)
{
    const auto createFailure = [&](const std::string& why) {
        fail("Cannot create archive " + inQuotes(target) + ": " + why);
    };
    if (files.empty())
        return std::string(kEmptyZip, sizeof kEmptyZip);  // libzip writes nothing at all here
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) {
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        createFailure(why);
    }
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        zip_source_free(buffer);
        createFailure(why);
    }
    zip_error_fini(&error);
    zip_source_keep(buffer);  // outlives the archive's close, which fills it
    const auto discard = [&](const std::string& why) {
        zip_discard(archive);
        zip_source_free(buffer);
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

    std::string bytes;
    const auto readFailure = [&] {
        const std::string why = zip_error_strerror(zip_source_error(buffer));
        zip_source_free(buffer);
        createFailure(why);
    };
    if (zip_source_open(buffer) != 0)
        readFailure();
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_source_read(buffer, chunk, sizeof chunk);
        if (n < 0) {
            zip_source_close(buffer);
            readFailure();
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

// Writes the archive durably (see wholefile::Writer): after a crash the card is either the
// old or the new one. With like, no file of that name may exist yet, and the archive takes
// the permissions of the file like.
void save(const sz_writer& writer, const std::string& path, const char* like)
{
    if (writer.incomplete)
        throw std::bad_alloc();
    std::vector<ListedFile> files;
    for (const auto& [file, member] : writer.files)
        if (auto listed = readListedFile(file, member))
            files.push_back(std::move(*listed));
    const std::string bytes = zipBytes(files, writer.level, path);
    files.clear();

    wholefile::Writer out;
    if (!out.Open(path, like ? wholefile::Writer::NoReplace : 0, like) || !out.Write(bytes.data(), bytes.size())
        || !out.Commit())
        fail("Cannot create archive " + inQuotes(path) + ": " + std::strerror(errno));
}

}  // namespace

namespace sevenzip_internal {

Archive::Archive(const std::string& path) : m_path(path)
{
    const auto openFailure = [&](const std::string& why) {
        fail("Cannot open archive " + inQuotes(path) + ": " + why);
    };
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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
    m_zip = zip_fdopen(fd.get(), 0, &code);
    if (m_zip == nullptr)
        openFailure(zipErrorText(code));
    fd.release();
}

Archive::~Archive()
{
    zip_discard(m_zip);
}

std::vector<PlannedMember> planMembers(const std::string& path, zip_int64_t count, const EntryOf& entryOf)
{
    const auto refuse = [&](const std::string& why) { fail("Cannot extract " + inQuotes(path) + ": " + why); };
    if (count > SZ_MAX_MEMBERS)
        refuse("it holds more than " + std::to_string(SZ_MAX_MEMBERS) + " members");
    std::vector<PlannedMember> plan;
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        DirectoryEntry entry;
        if (!entryOf(index, entry))
            continue;
        auto leaf = memberLeaf(entry.name);
        if (!leaf)
            continue;
        // Left out, it would be missing from the card's next save.
        if (!entry.unreadable.empty())
            refuse("member " + shownName(entry.name) + " " + entry.unreadable);
        if (entry.size > SZ_MAX_MEMBER_SIZE)
            refuse("member " + shownName(entry.name) + " is larger than " + std::to_string(SZ_MAX_MEMBER_SIZE >> 20)
                   + " MiB");
        // Entries that share their data count each time: each is written in full.
        total += entry.size;
        if (total > SZ_MAX_ARCHIVE_SIZE)
            refuse("its members are larger than " + std::to_string(SZ_MAX_ARCHIVE_SIZE >> 20) + " MiB in all");
        plan.push_back({index, std::move(entry.name), std::move(*leaf), entry.size});
    }
    return plan;
}

std::vector<PlannedMember> planMembers(const Archive& archive)
{
    return planMembers(
        archive.path(), zip_get_num_entries(archive.get(), 0), [&](zip_uint64_t index, DirectoryEntry& entry) {
            const char* raw = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
            zip_stat_t st;
            if (raw == nullptr || zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
                return false;
            entry.name = raw;
            entry.size = st.size;
            // What libzip's opening of the member would refuse: it has no passwords.
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
                entry.unreadable = "is encrypted";
            else if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
                entry.unreadable = "is compressed by " + methodName(st.comp_method) + ", which cannot be read";
            return true;
        });
}

std::optional<std::string> memberLeaf(const std::string& name)
{
    const auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    if (name.empty() || isSeparator(name.front()) || isSeparator(name.back()))
        return std::nullopt;
    // "C:..." is absolute for the Windows programs that write such archives.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return std::nullopt;
    // A card's members are plain names.
    if (std::none_of(name.begin(), name.end(), isSeparator)) {
        if (name == "." || name == "..")
            return std::nullopt;
        return name;
    }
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
    if (parts.size() != 1)
        return std::nullopt;
    return parts.front();
}

MemberStream::MemberStream(const Archive& archive, const PlannedMember& member)
    : m_file(zip_fopen_index(archive.get(), member.index, 0)), m_left(member.size)
{
}

MemberStream::~MemberStream()
{
    if (m_file != nullptr)
        zip_fclose(m_file);
}

size_t MemberStream::read(char* buffer)
{
    const size_t step = nextStep();
    if (step == 0)
        return 0;
    const zip_int64_t n = zip_fread(m_file, buffer, step);
    if (n <= 0) {
        m_left = 0;  // damaged data from here on
        return 0;
    }
    m_left -= static_cast<zip_uint64_t>(n);
    return static_cast<size_t>(n);
}

}  // namespace sevenzip_internal

extern "C" {

int sz_reader_open(const char* path, sz_reader** reader, char* err, size_t errlen)
{
    *reader = nullptr;
    return guarded(err, errlen, [&] { *reader = new sz_reader(path); });
}

int sz_reader_extract_all(sz_reader* reader, const char* folder, char* err, size_t errlen)
{
    return guarded(err, errlen, [&] {
        const std::string target = folder;
        const std::vector<PlannedMember> plan = planMembers(reader->archive);
        std::error_code ec;
        std::filesystem::create_directories(target, ec);
        Fd root(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root.get() < 0)
            fail("Cannot extract " + inQuotes(reader->archive.path()) + " to " + inQuotes(target) + ": "
                 + std::strerror(errno));
        // A name longer than the folder can hold is skipped before anything of it is written.
        const long nameMax = ::fpathconf(root.get(), _PC_NAME_MAX);
        for (const PlannedMember& member : plan)
            if (nameMax <= 0 || member.leaf.size() <= static_cast<size_t>(nameMax))
                extractMember(reader->archive, member, root.get(), target);
    });
}

void sz_reader_close(sz_reader* reader)
{
    delete reader;
}

sz_writer* sz_writer_new(void)
{
    return new (std::nothrow) sz_writer;
}

void sz_writer_add(sz_writer* writer, const char* path, const char* member)
{
    try {
        writer->files.emplace_back(path, member);
    } catch (const std::bad_alloc&) {
        writer->incomplete = true;  // reported by the save
    }
}

void sz_writer_set_level(sz_writer* writer, unsigned level)
{
    writer->level = std::min(level, 9u);
}

int sz_writer_save(sz_writer* writer, const char* path, char* err, size_t errlen)
{
    return guarded(err, errlen, [&] { save(*writer, path, nullptr); });
}

int sz_writer_save_new(sz_writer* writer, const char* path, const char* like, char* err, size_t errlen)
{
    return guarded(err, errlen, [&] { save(*writer, path, like); });
}

void sz_writer_free(sz_writer* writer)
{
    delete writer;
}

int sz_remove_stray_files(const char* folder, char* err, size_t errlen)
{
    return guarded(err, errlen, [&] {
        if (!wholefile::RemoveStrayTempFiles(folder))
            fail("Cannot read folder " + inQuotes(folder) + ": " + std::strerror(errno));
    });
}

}  // extern "C"
