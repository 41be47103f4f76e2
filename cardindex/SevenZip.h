#pragma once
// GTivona's archive interface: reference-counted ZIP readers and writers. Each object loads
// the archive module "7z.dll" from the program folder when it is made and frees it when the
// last reference goes. Every failure raises ESevenZipError.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TInArchive;
class TOutArchive;
class SevenZipModule;
using IInArchive = std::shared_ptr<TInArchive>;
using IOutArchive = std::shared_ptr<TOutArchive>;

// The module's file name in the program folder.
inline constexpr char16_t SevenZipModuleName[] = u"7z.dll";

// A reader of ZIP archives.
IInArchive CreateInArchive();
// A writer with an empty list of files.
IOutArchive CreateOutArchive();

// A member read into memory; found is false when the archive has no such member.
struct TArchiveMember {
    bool found = false;
    QByteArray data;
};

// The archive module, loaded once for many reads into memory.
using IArchiveModule = std::shared_ptr<const SevenZipModule>;
IArchiveModule LoadArchiveModule();
// Reads into memory the members of the archive at path that bear the given names (without
// regard to case; the exact spelling wins), each as ExtractTo would write it, writing nothing
// to the disk. Only those members are inflated. Safe to call from several threads at once.
QList<TArchiveMember> ReadArchiveMembers(const SevenZipModule& module, const QString& path, const QStringList& names);
// Test seam: how many archives ReadArchiveMembers has read in this process by the module's
// direct road for plain archives, rather than through libzip.
std::uint64_t ArchivesReadDirectly(const SevenZipModule& module);

class TInArchive {
public:
    ~TInArchive();
    TInArchive(const TInArchive&) = delete;
    TInArchive& operator=(const TInArchive&) = delete;

    void OpenFile(const QString& path);
    // Extracts every member into folder (see the module for the rules).
    void ExtractTo(const QString& folder);

private:
    friend IInArchive CreateInArchive();
    TInArchive();
    std::unique_ptr<SevenZipModule> m_module;
    struct sz_reader* m_reader = nullptr;
};

class TOutArchive {
public:
    ~TOutArchive();
    TOutArchive(const TOutArchive&) = delete;
    TOutArchive& operator=(const TOutArchive&) = delete;

    // A file missing at save time is skipped; its content is read at save.
    void AddFile(const QString& path, const QString& memberName);
    // Property "X" is the compression level.
    void SetProperty(const QString& name, std::uint32_t value);
    // Creates the archive anew; the previous file stays whole when the save fails.
    void SaveToFile(const QString& path);
    // The same under a name that no file bears yet (an error when one does), with the
    // permissions of the file like, whose new name it is.
    void SaveToNewFile(const QString& path, const QString& like);

private:
    friend IOutArchive CreateOutArchive();
    TOutArchive();
    std::unique_ptr<SevenZipModule> m_module;
    struct sz_writer* m_writer = nullptr;
};
