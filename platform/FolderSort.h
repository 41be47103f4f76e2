#pragma once
// The names of a folder's files in the card list's order.

#include <QString>
#include <QStringList>

#include <cstddef>

// The names of the files in folder that match mask (patterns separated by ';', compared
// without regard to letter case), sorted: where the locale sets no collation, by their
// case-folded texts compared by UTF-16 units, otherwise by the locale's collator without
// regard to case; equal keys keep the folder's order. Files are ordinary files, also hidden
// ones, links to files and the other non-folders; "." and ".." and folders are left out.
// The folder is read in chunks of chunkNames names, sorted and merged by up to threads
// threads at once (0: one for each core).
QStringList SortedFolder(const QString& folder, const QString& mask, size_t chunkNames = 4096, int threads = 0);
