#pragma once
// A scratch folder of one fuzzing run: where the input is written as an archive and
// extracted. Removed with everything in it when the run ends.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

struct Scratch {
    Scratch()
    {
        char folder[] = "/tmp/gtivona-fuzz-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        root = folder;
        archive = root + "/card.tvn";
        target = root + "/TEMP";
    }
    ~Scratch() { std::filesystem::remove_all(root); }
    // The input as the archive of this run.
    void writeArchive(const uint8_t* data, size_t size) const
    {
        std::FILE* f = std::fopen(archive.c_str(), "wb");
        if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
            std::abort();
    }
    std::string root, archive, target;
};
