// The archive module "7z.dll": members read into memory, for readers that must leave the
// disk as it is.

#include "sevenzip.h"

#include "ArchiveLimits.h"
#include "sevenzip_internal.h"

#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace sevenzip_internal;

// The archive, opened read-only; a file that is no regular file is never read (a pipe
// would block).
class Archive {
  public:
    explicit Archive(const std::string& path) : m_path(path) {
        const auto openFailure = [&](const std::string& why) {
            fail("Cannot open archive " + inQuotes(path) + ": " + why);
        };
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            openFailure(std::strerror(errno));
        struct stat st;
        std::string why;
        if (::fstat(fd, &st) != 0)
            why = std::strerror(errno);
        else if (S_ISDIR(st.st_mode))
            why = std::strerror(EISDIR);
        else if (!S_ISREG(st.st_mode))
            why = zipErrorText(ZIP_ER_NOZIP);
        if (!why.empty()) {
            ::close(fd);
            openFailure(why);
        }
        int code = 0;
        m_zip = zip_fdopen(fd, 0, &code);
        if (m_zip == nullptr) {
            ::close(fd);
            openFailure(zipErrorText(code));
        }
    }
    ~Archive() { zip_discard(m_zip); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    zip_t* get() const { return m_zip; }

    [[noreturn]] void memberFailure(const std::string& member, const std::string& why) const {
        fail("Cannot read " + inQuotes(member) + " of " + inQuotes(m_path) + ": " + why);
    }

  private:
    std::string m_path;
    zip_t* m_zip = nullptr;
};

// Inflates one member whole, never past the member limit whatever its header says.
void readMember(const Archive& archive, zip_uint64_t index, const std::string& name,
                sz_member_data& out) {
    const auto tooLarge = [&] { archive.memberFailure(name, "Member too large"); };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), index, 0, &st) != 0)
        archive.memberFailure(name, zip_strerror(archive.get()));
    if ((st.valid & ZIP_STAT_SIZE) && st.size > SZ_MAX_MEMBER_SIZE)
        tooLarge();
    zip_file_t* file = zip_fopen_index(archive.get(), index, 0);
    if (file == nullptr)
        archive.memberFailure(name, zip_strerror(archive.get()));
    size_t capacity = (st.valid & ZIP_STAT_SIZE) ? static_cast<size_t>(st.size) + 1 : 4096;
    size_t size = 0;
    char* data = static_cast<char*>(std::malloc(capacity));
    try {
        if (data == nullptr)
            throw std::bad_alloc();
        for (;;) {
            if (size + 1 == capacity) {
                if (capacity > SZ_MAX_MEMBER_SIZE)
                    tooLarge();
                capacity = capacity * 2 > SZ_MAX_MEMBER_SIZE + 2 ? SZ_MAX_MEMBER_SIZE + 2 : capacity * 2;
                char* grown = static_cast<char*>(std::realloc(data, capacity));
                if (grown == nullptr)
                    throw std::bad_alloc();
                data = grown;
            }
            const zip_int64_t n = zip_fread(file, data + size, capacity - 1 - size);
            if (n < 0)
                archive.memberFailure(name, zip_file_strerror(file));
            if (n == 0)
                break;
            size += static_cast<size_t>(n);
            if (size > SZ_MAX_MEMBER_SIZE)
                tooLarge();
        }
    } catch (...) {
        std::free(data);
        zip_fclose(file);
        throw;
    }
    zip_fclose(file);
    data[size] = '\0';
    out.data = data;
    out.size = size;
    out.found = 1;
}

void readMembers(const char* path, sz_member_picker pick, void* context, sz_member_data* out,
                 size_t count) {
    const Archive archive(path);
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    if (entries > SZ_MAX_MEMBERS)
        fail("Cannot open archive " + inQuotes(path) + ": Too many members");
    struct Choice {
        zip_int64_t index = -1;
        bool exact = false;
        std::string name;
    };
    std::vector<Choice> chosen(count);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (name == nullptr)
            continue;
        int exact = 0;
        const int slot = pick(context, name, &exact);
        if (slot < 0 || static_cast<size_t>(slot) >= count)
            continue;
        // Of several spellings the exact one wins; of equals the last, as unpacking would leave it.
        Choice& c = chosen[static_cast<size_t>(slot)];
        if (c.index < 0 || exact || !c.exact)
            c = {i, exact != 0, name};
    }
    uint64_t total = 0;
    for (size_t s = 0; s < count; ++s) {
        if (chosen[s].index < 0)
            continue;
        readMember(archive, static_cast<zip_uint64_t>(chosen[s].index), chosen[s].name, out[s]);
        total += out[s].size;
        if (total > SZ_MAX_ARCHIVE_SIZE)
            archive.memberFailure(chosen[s].name, "Archive too large");
    }
}

} // namespace

extern "C" {

int sz_read_members(const char* path, sz_member_picker pick, void* context, sz_member_data* out,
                    size_t count, char* err, size_t errlen) {
    for (size_t s = 0; s < count; ++s)
        out[s] = sz_member_data{nullptr, 0, 0};
    const int rc = guarded(err, errlen, [&] { readMembers(path, pick, context, out, count); });
    if (rc != 0)
        sz_free_members(out, count);
    return rc;
}

void sz_free_members(sz_member_data* out, size_t count) {
    for (size_t s = 0; s < count; ++s) {
        std::free(out[s].data);
        out[s] = sz_member_data{nullptr, 0, 0};
    }
}

} // extern "C"
