#pragma once
// The one way the programs write a file: whole, through a temporary file beside it, so that
// the name holds either the old file or the complete new one, also after a kill or a crash.
// Plain C++ over the system's calls, for the programs and the archive module alike. Failures
// return false (or -1) with errno set.

#include <cstddef>
#include <string>

namespace wholefile {

// The temporary files are named ".gtz-" + the writer's process id + "-" + twelve hexadecimal
// digits + ".tmp", and no other file is: no card (".tvn"), no working file (".tbl", ".txt",
// "1.bmp"), no settings file bears such a name. Their writer holds a lock on each from before
// anyone else can take it until the file is renamed into place or removed.
bool IsTempName(const char* name);

// A new, locked temporary file in the folder dir, made exclusively so that nothing else is
// touched: its descriptor, and its name in name; -1 on failure.
int CreateTemp(int dir, std::string& name);

// Writes all of data to fd, going on after interruptions.
bool WriteAll(int fd, const void* data, size_t size);

// Removes the temporary files in folder that nobody holds locked: what killed writers left.
// Nothing else is ever removed. False when the folder cannot be read.
bool RemoveStrayTempFiles(const char* folder);

class Writer {
public:
    enum Flags {
        // Working files that only feed an archive need not outlast a crash: not synced.
        Scratch = 1,
        // Where the folder takes no new file but the file itself may be written (a shared
        // install), the file is rewritten in place instead.
        InPlaceFallback = 2,
        // The file is put in place only under a name that no file bears yet.
        NoReplace = 4,
    };

    Writer() = default;
    // Without Commit the temporary file goes and the old file stays.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Starts the new file at path. A file that it replaces gives it its permissions, or the
    // file permissionsOf where one is named.
    bool Open(const std::string& path, int flags = 0, const char* permissionsOf = nullptr);
    bool Write(const void* data, size_t size);
    // Syncs the file, renames it to its name and syncs the folder.
    bool Commit();

private:
    void discard();
    int m_dir = -1;
    int m_fd = -1;
    int m_flags = 0;
    bool m_inPlace = false;
    std::string m_temp;
    std::string m_leaf;
};

}  // namespace wholefile
