#pragma once
// A scratch folder of one fuzzing run: where the input is written as an archive and
// extracted. Removed with everything in it when the run ends.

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
    std::string root, archive, target;
};
