#pragma once
// File operations in the forms the program relies on.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QFile;
namespace wholefile {
class Writer;
}

// The file-name part of a path: what follows its last "/".
QString FileNamePart(const QString& path);

// True for an existing file that is not a folder.
bool FileExists(const QString& path);
bool DirectoryExists(const QString& path);
// Renames without ever replacing an existing file. Returns false on failure.
bool MoveFileNoReplace(const QString& from, const QString& to);
// As the platform's DeleteFileA: a read-only file (one without any write bit) is refused, for
// root too. Returns false on failure.
bool DeleteFile(const QString& path);
// Creates one folder level; throws EInOutError with the run-time library's text on failure.
void CreateDir(const QString& path);

// A file replaced through a temporary file and a rename would lose its own write protection:
// throws EInOutError "File access denied" when path names an existing file that this process
// may not write. No file at path is no error.
void CheckMayReplace(const QString& path);
// Test seam: stands in for the system's write check (root may write every file); an empty
// function restores it.
void SetWriteCheck(std::function<bool(const QString& path)> mayWrite);

// The file in folder whose name equals name without regard to letter case, as a full path;
// an exact match is preferred. Empty when there is none.
QString FindFileNoCase(const QString& folder, const QString& name);

// Whole-file reading and writing; both throw EInOutError on failure. Writing goes through a
// temporary file in the same folder (wholefile::Writer), so a failed write leaves the old file
// as it was; see TFileRewriter for a folder that takes no new file.
QByteArray ReadWholeFile(const QString& path);
// Opens the file for reading, with ReadWholeFile's errors.
void OpenForReading(QFile& file);
void WriteWholeFile(const QString& path, const QByteArray& data);

// A file created anew and written piece by piece through a temporary file in its folder: the
// file that was there stays whole until Close puts the new one, synced, in its place, and a
// failure or a crash before that leaves it as it was. Where the folder takes no new file but the file
// itself may be written (a shared install), the file is rewritten in place instead. Every
// step throws EInOutError on failure.
class TFileRewriter {
public:
    explicit TFileRewriter(const QString& path);
    ~TFileRewriter();
    void Write(const QByteArray& data);
    // The line in Windows-1250, ended by CR LF.
    void WriteLine(const QString& line);
    void Close();

private:
    std::unique_ptr<wholefile::Writer> m_file;
};

// Writes a working file that the archive is made from: replaced whole through a temporary
// file, never through a link, and not synced, since only the archive has to last.
void WriteScratchFile(const QString& path, const QByteArray& data);

// Removes from folder the temporary files that killed writers of the programs and of the
// archive module left (see wholefile::IsTempName), and nothing else.
void RemoveStrayWriteFiles(const QString& folder);
