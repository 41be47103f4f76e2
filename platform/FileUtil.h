#pragma once
// File operations in the forms the program relies on.

#include <QByteArray>
#include <QString>

// The file-name part of a path: what follows its last "/".
QString FileNamePart(const QString& path);

// True for an existing file that is not a folder.
bool FileExists(const QString& path);
bool DirectoryExists(const QString& path);
// Renames without ever replacing an existing file. Returns false on failure.
bool MoveFileNoReplace(const QString& from, const QString& to);
bool DeleteFile(const QString& path);
// Creates one folder level; throws EInOutError with the run-time library's text on failure.
void CreateDir(const QString& path);

// The file in folder whose name equals name without regard to letter case, as a full path;
// an exact match is preferred. Empty when there is none.
QString FindFileNoCase(const QString& folder, const QString& name);

// Whole-file reading and writing; both throw EInOutError on failure. Writing goes through a
// temporary file in the same folder, so a failed write leaves the old file as it was.
QByteArray ReadWholeFile(const QString& path);
void WriteWholeFile(const QString& path, const QByteArray& data);
