// The archive module "7z.dll": members read into memory, for readers that must leave the
// disk as it is. They are read as an extraction writes them.
//
// A search reads thousands of small archives, where libzip's set-up per archive and member
// costs more than the inflation. A plain archive, as the program writes it, is therefore read
// directly: one read of its end (for a small card the whole file) and zlib inflating from that
// buffer into the member's memory. Only an archive in which every step is plain is read so;
// at the first thing out of the ordinary (a damaged or unusual entry, another method, a check
// sum that differs, a file that is no regular file) the archive is read through libzip, so that
// every road of a damaged archive stays the one the extraction takes.

#include "sevenzip.h"

#include "sevenzip_internal.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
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

// --- the direct road for plain archives ---

// Thrown where an archive is not plain: it is read through libzip instead.
struct NotPlain {};

uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
           | static_cast<uint32_t>(p[3]) << 24;
}

// How far before its end libzip looks for the end record of the central directory.
constexpr size_t kEndSearch = 65535 + 22 + 20;

// What a reading thread keeps from archive to archive.
struct ThreadBuffers {
    std::vector<unsigned char> end;
    std::vector<unsigned char> member;
    z_stream z{};
    bool inflating = false;
    ThreadBuffers() = default;
    ThreadBuffers(const ThreadBuffers&) = delete;
    ThreadBuffers& operator=(const ThreadBuffers&) = delete;
    ~ThreadBuffers()
    {
        if (inflating)
            inflateEnd(&z);
    }
};

ThreadBuffers& threadBuffers()
{
    static thread_local ThreadBuffers buffers;
    return buffers;
}

// True when libzip gives the name as it stands: every byte ASCII by its reckoning or part of
// a whole UTF-8 sequence. Anything else it converts from code page 437, or refuses.
bool nameAsStored(const unsigned char* name, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = name[i];
        if ((c > 31 && c < 128) || c == '\r' || c == '\n' || c == '\t')
            continue;
        const size_t more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        if (more == 0 || i + more >= size)
            return false;
        for (size_t j = 1; j <= more; ++j)
            if ((name[i + j] & 0xC0) != 0x80)
                return false;
        i += more;
    }
    return true;
}

// True when the extra fields are well formed and none of them changes how libzip reads the
// entry (ZIP64 sizes, a Unicode name, AES encryption).
bool plainExtraFields(const unsigned char* extra, size_t size)
{
    size_t at = 0;
    while (at < size) {
        if (size - at < 4)
            return false;
        const uint16_t id = le16(extra + at);
        const size_t length = le16(extra + at + 2);
        if (id == 0x0001 || id == 0x7075 || id == 0x9901 || length > size - at - 4)
            return false;
        at += 4 + length;
    }
    return true;
}

struct PlainEntry {
    std::string name;
    uint16_t method;
    uint32_t crc;
    uint64_t packed;
    uint64_t size;
    uint64_t local;
};

// A plain archive: a regular file whose central directory lies whole and consistent at its
// end, found at the one place libzip finds it.
class PlainArchive {
public:
    explicit PlainArchive(const char* path) : m_buffers(threadBuffers())
    {
        m_fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0)
            throw NotPlain{};
        try {
            struct stat st;
            if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 22)
                notPlain();
            m_fileSize = static_cast<uint64_t>(st.st_size);
            const size_t endSize = static_cast<size_t>(std::min<uint64_t>(m_fileSize, kEndSearch));
            m_endStart = m_fileSize - endSize;
            std::vector<unsigned char>& end = m_buffers.end;
            end.resize(endSize);
            if (::pread(m_fd, end.data(), endSize, static_cast<off_t>(m_endStart)) != static_cast<ssize_t>(endSize))
                notPlain();
            readDirectory();
        } catch (...) {
            ::close(m_fd);
            throw;
        }
    }
    ~PlainArchive()
    {
        ::close(m_fd);
        // A thread keeps no more than a card's worth between archives.
        if (m_buffers.member.capacity() > kEndSearch)
            std::vector<unsigned char>().swap(m_buffers.member);
    }
    PlainArchive(const PlainArchive&) = delete;
    PlainArchive& operator=(const PlainArchive&) = delete;

    const std::vector<PlainEntry>& entries() const { return m_entries; }

    // The member whole: its bytes inflated, their check sum as the directory says.
    void read(const PlainEntry& entry, sz_member_data& out)
    {
        if (entry.size == 0)
            notPlain();  // libzip never reads it: what it makes of it is its own
        if (entry.local > m_directory || m_directory - entry.local < 30)
            notPlain();
        // The local header and the data behind it in one read, as their names are short.
        const uint64_t span = std::min<uint64_t>(m_directory - entry.local, 30 + 1024 + entry.packed);
        const unsigned char* header = bytesAt(entry.local, span);
        if (le32(header) != 0x04034b50)
            notPlain();
        const uint64_t skip = 30u + le16(header + 26) + le16(header + 28);
        if (skip > m_directory - entry.local || entry.packed > m_directory - entry.local - skip)
            notPlain();
        const unsigned char* packed =
            skip + entry.packed <= span ? header + skip : bytesAt(entry.local + skip, entry.packed);
        char* data = static_cast<char*>(std::malloc(static_cast<size_t>(entry.size) + 1));
        if (data == nullptr)
            throw std::bad_alloc();
        if (!unpack(entry, packed, data)) {
            std::free(data);
            notPlain();
        }
        data[entry.size] = '\0';
        out.data = data;
        out.size = static_cast<size_t>(entry.size);
        out.found = 1;
    }

private:
    [[noreturn]] void notPlain() { throw NotPlain{}; }

    // size bytes of the file from offset, from the end read or read now.
    const unsigned char* bytesAt(uint64_t offset, uint64_t size)
    {
        if (offset >= m_endStart && offset - m_endStart + size <= m_buffers.end.size())
            return m_buffers.end.data() + (offset - m_endStart);
        if (offset > m_fileSize || size > m_fileSize - offset)
            notPlain();
        std::vector<unsigned char>& b = m_buffers.member;
        b.resize(static_cast<size_t>(size));
        if (::pread(m_fd, b.data(), b.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(b.size()))
            notPlain();
        return b.data();
    }

    bool unpack(const PlainEntry& entry, const unsigned char* packed, char* data)
    {
        if (entry.method == 0) {
            if (entry.packed != entry.size)
                return false;
            std::memcpy(data, packed, static_cast<size_t>(entry.size));
        } else {
            z_stream& z = m_buffers.z;
            if (!m_buffers.inflating) {
                if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
                    throw std::bad_alloc();
                m_buffers.inflating = true;
            } else if (inflateReset(&z) != Z_OK) {
                return false;
            }
            z.next_in = const_cast<unsigned char*>(packed);
            z.avail_in = static_cast<uInt>(entry.packed);
            z.next_out = reinterpret_cast<unsigned char*>(data);
            z.avail_out = static_cast<uInt>(entry.size);
            if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.avail_out != 0)
                return false;
        }
        return crc32(0, reinterpret_cast<const unsigned char*>(data), static_cast<uInt>(entry.size)) == entry.crc;
    }

    void readDirectory()
    {
        const std::vector<unsigned char>& end = m_buffers.end;
        // The one end record of the searched range, right before the archive's comment.
        const unsigned char magic[4] = {'P', 'K', 5, 6};
        const unsigned char* record = nullptr;
        for (const unsigned char* p = end.data(); (p = static_cast<const unsigned char*>(::memmem(
                                                       p, static_cast<size_t>(end.data() + end.size() - p), magic, 4)));
             ++p) {
            if (record != nullptr)
                notPlain();
            record = p;
        }
        if (record == nullptr || static_cast<size_t>(end.data() + end.size() - record) < 22)
            notPlain();
        const uint64_t recordAt = m_endStart + static_cast<uint64_t>(record - end.data());
        const size_t count = le16(record + 10);
        const uint64_t size = le32(record + 12);
        const uint64_t offset = le32(record + 16);
        if (le16(record + 4) != 0 || le16(record + 6) != 0 || le16(record + 8) != count || count == 0xFFFF
            || recordAt + 22 + le16(record + 20) != m_fileSize || offset + size != recordAt || offset < m_endStart
            || (recordAt >= 20 && recordAt - 20 >= m_endStart && le32(record - 20) == 0x07064b50))
            notPlain();
        m_directory = offset;
        const unsigned char* p = end.data() + (offset - m_endStart);
        const unsigned char* directoryEnd = record;
        m_entries.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            if (directoryEnd - p < 46 || le32(p) != 0x02014b50)
                notPlain();
            const uint16_t flags = le16(p + 8);
            const uint16_t method = le16(p + 10);
            const size_t nameSize = le16(p + 28);
            const size_t extraSize = le16(p + 30);
            const size_t commentSize = le16(p + 32);
            const uint32_t packed = le32(p + 20);
            const uint32_t unpacked = le32(p + 24);
            const uint32_t local = le32(p + 42);
            // Only what a plain writer sets: deflate options, a data descriptor, UTF-8 names.
            if ((flags & ~0x080Eu) != 0 || (method != 0 && method != 8) || le16(p + 34) != 0 || packed == 0xFFFFFFFF
                || unpacked == 0xFFFFFFFF || local == 0xFFFFFFFF
                || static_cast<size_t>(directoryEnd - p - 46) < nameSize + extraSize + commentSize
                || !nameAsStored(p + 46, nameSize) || !plainExtraFields(p + 46 + nameSize, extraSize))
                notPlain();
            m_entries.push_back({std::string(reinterpret_cast<const char*>(p + 46), nameSize), method, le32(p + 16),
                                 packed, unpacked, local});
            p += 46 + nameSize + extraSize + commentSize;
        }
        if (p != directoryEnd)
            notPlain();
    }

    ThreadBuffers& m_buffers;
    int m_fd = -1;
    uint64_t m_fileSize = 0;
    uint64_t m_endStart = 0;
    uint64_t m_directory = 0;
    std::vector<PlainEntry> m_entries;
};

// --- both roads ---

// The archives read by the direct road, for the tests to see which road a read took.
std::atomic<unsigned long long> directReads{0};

// The member whole, as an extraction would write it; false when nothing of it can be read.
bool readMember(const Archive& archive, const PlannedMember& member, sz_member_data& out)
{
    MemberStream in(archive, member);
    if (!in.readable())
        return false;
    // The declared size is the most it gives; a liar's size costs only what it delivers.
    size_t capacity = in.nextStep() + 1;
    size_t size = 0;
    char* data = static_cast<char*>(std::malloc(capacity));
    if (data == nullptr)
        throw std::bad_alloc();
    while (const size_t step = in.nextStep()) {
        // What is delivered and what is left never exceed the declared size.
        if (capacity - 1 - size < step) {
            capacity = static_cast<size_t>(std::min<zip_uint64_t>(std::max(2 * size, size + step), member.size)) + 1;
            char* grown = static_cast<char*>(std::realloc(data, capacity));
            if (grown == nullptr) {
                std::free(data);
                throw std::bad_alloc();
            }
            data = grown;
        }
        const size_t n = in.read(data + size);
        if (n == 0)
            break;
        size += n;
    }
    data[size] = '\0';
    out.data = data;
    out.size = size;
    out.found = 1;
    return true;
}

// Fills the slots from the plan, reading a member by read (false: nothing of it can be read).
template <typename Read>
void fillSlots(const std::vector<PlannedMember>& plan, sz_member_picker pick, void* context, sz_member_data* out,
               size_t count, Read read)
{
    // Each slot's members, best first: the slot's own spelling before the others, and of
    // equals the last, as an extraction leaves it.
    struct Candidate {
        bool exact;
        size_t member;
    };
    std::vector<std::vector<Candidate>> candidates(count);
    for (size_t i = 0; i < plan.size(); ++i) {
        int exact = 0;
        const int slot = pick(context, plan[i].leaf.c_str(), &exact);
        if (slot >= 0 && static_cast<size_t>(slot) < count)
            candidates[static_cast<size_t>(slot)].push_back({exact != 0, i});
    }
    for (size_t s = 0; s < count; ++s) {
        std::vector<Candidate>& c = candidates[s];
        std::stable_sort(c.begin(), c.end(), [](const Candidate& a, const Candidate& b) {
            return a.exact != b.exact ? a.exact : a.member > b.member;
        });
        // One that cannot be read at all is not written, and leaves the next in its place.
        for (const Candidate& candidate : c)
            if (read(plan[candidate.member], out[s]))
                break;
    }
}

// The direct road; false when the archive is not plain, with nothing in out.
bool readPlainMembers(const char* path, sz_member_picker pick, void* context, sz_member_data* out, size_t count)
{
    try {
        PlainArchive archive(path);
        const std::vector<PlainEntry>& entries = archive.entries();
        const std::vector<PlannedMember> plan =
            planMembers(path, static_cast<zip_int64_t>(entries.size()), [&](zip_uint64_t index, DirectoryEntry& entry) {
                // A plain entry has a method that is read and no encryption.
                entry.name = entries[index].name;
                entry.size = entries[index].size;
                return true;
            });
        fillSlots(plan, pick, context, out, count, [&](const PlannedMember& member, sz_member_data& slot) {
            archive.read(entries[member.index], slot);
            return true;
        });
        directReads.fetch_add(1, std::memory_order_relaxed);
        return true;
    } catch (const NotPlain&) {
        sz_free_members(out, count);
        return false;
    } catch (...) {
        sz_free_members(out, count);
        throw;
    }
}

void readMembers(const char* path, sz_member_picker pick, void* context, sz_member_data* out, size_t count)
{
    if (readPlainMembers(path, pick, context, out, count))
        return;
    const Archive archive(path);
    fillSlots(planMembers(archive), pick, context, out, count,
              [&](const PlannedMember& member, sz_member_data& slot) { return readMember(archive, member, slot); });
}

}  // namespace

extern "C" {

int sz_read_members(const char* path, sz_member_picker pick, void* context, sz_member_data* out, size_t count,
                    char* err, size_t errlen)
{
    for (size_t s = 0; s < count; ++s)
        out[s] = sz_member_data{nullptr, 0, 0};
    const int rc = guarded(err, errlen, [&] { readMembers(path, pick, context, out, count); });
    if (rc != 0)
        sz_free_members(out, count);
    return rc;
}

unsigned long long sz_direct_reads(void)
{
    return directReads.load(std::memory_order_relaxed);
}

void sz_free_members(sz_member_data* out, size_t count)
{
    for (size_t s = 0; s < count; ++s) {
        std::free(out[s].data);
        out[s] = sz_member_data{nullptr, 0, 0};
    }
}

}  // extern "C"
