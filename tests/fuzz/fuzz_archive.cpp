// libFuzzer target: the archive module opens the input as a card archive and extracts it
// into a scratch folder, which is emptied again after every input.

#include "FuzzScratch.h"
#include "sevenzip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    scratch.writeArchive(data, size);
    char err[1024];
    sz_reader* reader = nullptr;
    if (sz_reader_open(scratch.archive.c_str(), &reader, err, sizeof err) == 0) {
        sz_reader_extract_all(reader, scratch.target.c_str(), err, sizeof err);
        sz_reader_close(reader);
    }
    // Nothing may land outside the target folder.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.root)) {
        const std::string name = entry.path().filename().string();
        if (name != "card.tvn" && name != "TEMP")
            std::abort();
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch.target, ec);
    sz_remove_stray_files(scratch.root.c_str(), err, sizeof err);
    return 0;
}
