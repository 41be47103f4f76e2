// libFuzzer target: the archive module's two ways of reading a card agree. The input is
// extracted into a scratch folder and read into memory; an archive that one refuses the
// other refuses too, and every member read into memory is what the extraction wrote, byte
// for byte, whichever road (direct or libzip) the reading took.

#include "FuzzScratch.h"
#include "sevenzip.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The names the reading offers, in a first pass that fills no slot.
int recordName(void* context, const char* name, int* exact)
{
    static_cast<std::set<std::string>*>(context)->insert(name);
    *exact = 1;
    return -1;
}

// A slot for each name, matched byte for byte, as the extraction names its files.
int pickName(void* context, const char* name, int* exact)
{
    const auto& names = *static_cast<const std::vector<std::string>*>(context);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) {
            *exact = 1;
            return static_cast<int>(i);
        }
    return -1;
}

// The file the extraction wrote under name, or nothing.
bool extracted(const std::string& folder, const std::string& name, std::string& content)
{
    const std::filesystem::path file = std::filesystem::path(folder) / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)))
        return false;
    std::ifstream in(file, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    scratch.writeArchive(data, size);
    char err[1024];
    sz_reader* reader = nullptr;
    bool wrote = false;
    if (sz_reader_open(scratch.archive.c_str(), &reader, err, sizeof err) == 0) {
        wrote = sz_reader_extract_all(reader, scratch.target.c_str(), err, sizeof err) == 0;
        sz_reader_close(reader);
    }
    std::set<std::string> offered;
    const bool read = sz_read_members(scratch.archive.c_str(), recordName, &offered, nullptr, 0, err, sizeof err) == 0;
    if (read != wrote)
        std::abort();
    if (read) {
        std::vector<std::string> names(offered.begin(), offered.end());
        std::vector<sz_member_data> out(names.size());
        if (sz_read_members(scratch.archive.c_str(), pickName, &names, out.data(), out.size(), err, sizeof err) != 0)
            std::abort();
        for (size_t i = 0; i < names.size(); ++i) {
            // A name the folder cannot hold is not written; the reading still gives it.
            if (names[i].size() > NAME_MAX)
                continue;
            std::string content;
            const bool found = extracted(scratch.target, names[i], content);
            if (found != (out[i].found != 0))
                std::abort();
            if (found
                && (content.size() != out[i].size || std::memcmp(content.data(), out[i].data, content.size()) != 0))
                std::abort();
        }
        sz_free_members(out.data(), out.size());
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch.target, ec);
    sz_remove_stray_files(scratch.root.c_str(), err, sizeof err);
    return 0;
}
