// The archive module "7z.dll": members read into memory, for readers that must leave the
// disk as it is. They are read as an extraction writes them.

#include "sevenzip.h"

#include "sevenzip_internal.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace sevenzip_internal;

// The member whole, as an extraction would write it; false when nothing of it can be read.
bool readMember(const Archive& archive, const PlannedMember& member, sz_member_data& out) {
    MemberStream in(archive, member);
    if (!in.readable())
        return false;
    // The declared size is the most it gives; a liar's size costs only what it delivers.
    size_t capacity = static_cast<size_t>(std::min<zip_uint64_t>(member.size, 64 * 1024)) + 1;
    size_t size = 0;
    char* data = static_cast<char*>(std::malloc(capacity));
    if (data == nullptr)
        throw std::bad_alloc();
    for (;;) {
        if (size + 1 == capacity) {
            if (size == member.size)
                break;
            capacity = static_cast<size_t>(std::min<zip_uint64_t>(2 * size, member.size)) + 1;
            char* grown = static_cast<char*>(std::realloc(data, capacity));
            if (grown == nullptr) {
                std::free(data);
                throw std::bad_alloc();
            }
            data = grown;
        }
        const size_t n = in.read(data + size, capacity - 1 - size);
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

void readMembers(const char* path, sz_member_picker pick, void* context, sz_member_data* out,
                 size_t count) {
    const Archive archive(path);
    const std::vector<PlannedMember> plan = planMembers(archive);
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
            if (readMember(archive, plan[candidate.member], out[s]))
                break;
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
