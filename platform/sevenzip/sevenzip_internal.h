// What the archive module's source files share: failures and their texts at the C boundary,
// and the one way an archive is opened and its members are read.
#ifndef GTIVONA_SEVENZIP_INTERNAL_H
#define GTIVONA_SEVENZIP_INTERNAL_H

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sevenzip_internal {

// Failures inside the module travel as this and become the error text at the C boundary.
struct Failure {
    std::string message;
};

[[noreturn]] inline void fail(std::string message)
{
    throw Failure{std::move(message)};
}

inline std::string inQuotes(const std::string& text)
{
    return "'" + text + "'";
}

inline std::string zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Copies the message into the caller's buffer without cutting a UTF-8 sequence in two.
inline void setError(char* err, size_t errlen, const std::string& message)
{
    if (err == nullptr || errlen == 0)
        return;
    size_t n = std::min(message.size(), errlen - 1);
    if (n < message.size())
        while (n > 0 && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(err, message.data(), n);
    err[n] = '\0';
}

template <typename F> inline int guarded(char* err, size_t errlen, F&& body)
{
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

// An archive opened for reading. A file that is no regular file is no ZIP archive and is
// never read: a FIFO named like a card would block its reader.
class Archive {
public:
    explicit Archive(const std::string& path);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    zip_t* get() const { return m_zip; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    zip_t* m_zip = nullptr;
};

// A member that an extraction writes.
struct PlannedMember {
    zip_uint64_t index;
    std::string name;   // as the archive spells it
    std::string leaf;   // the file name it is written under
    zip_uint64_t size;  // what its directory entry declares: it gives no more
};

// The file name under which a member is extracted, or nothing when it is not to be written:
// a folder entry, an absolute name, one that leads out, or one in a sub-folder (card members
// are flat, and nothing may be left in sub-folders of the working folder).
std::optional<std::string> memberLeaf(const std::string& name);

// An entry of the central directory as the plan sees it.
struct DirectoryEntry {
    std::string name;
    zip_uint64_t size = 0;   // declared
    std::string unreadable;  // why nothing of it can be read (its method, encryption), or empty
};

// The members an extraction writes, in the archive's order. An archive beyond the limits of
// ArchiveLimits.h, or with a member to be written that cannot be read at all, is refused
// whole; only its central directory has been read then.
std::vector<PlannedMember> planMembers(const Archive& archive);
// The same of the count entries of the central directory at path; entryOf fills in an entry,
// false for one that has no name or size.
using EntryOf = std::function<bool(zip_uint64_t index, DirectoryEntry& entry)>;
std::vector<PlannedMember> planMembers(const std::string& path, zip_int64_t count, const EntryOf& entryOf);

// The data of one member as an extraction takes it: whatever libzip can read of a damaged
// member, and never more than its declared size. It is taken in steps of kReadStep bytes,
// the same for every reader: libzip drops what a failing read inflated, so only equal steps
// give equal bytes of a damaged member.
class MemberStream {
public:
    static constexpr size_t kReadStep = 64 * 1024;

    MemberStream(const Archive& archive, const PlannedMember& member);
    ~MemberStream();
    MemberStream(const MemberStream&) = delete;
    MemberStream& operator=(const MemberStream&) = delete;

    // False when nothing of it can be read (a bad local header).
    bool readable() const { return m_file != nullptr; }
    // The most that the next read gives: the buffer must hold that much.
    size_t nextStep() const
    {
        return m_file == nullptr ? 0 : static_cast<size_t>(std::min<zip_uint64_t>(kReadStep, m_left));
    }
    // The next step into buffer; 0 at the end, at the declared size, or at damaged data.
    size_t read(char* buffer);

private:
    zip_file_t* m_file = nullptr;
    zip_uint64_t m_left = 0;
};

}  // namespace sevenzip_internal

#endif
