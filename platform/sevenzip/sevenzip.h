/* The archive module "7z.dll": ZIP archives over libzip behind a small C interface.
 * GTivona loads it from its program folder at run time. Texts are UTF-8. Every function
 * that can fail returns 0 on success and otherwise a non-zero code with a message in err. */
#ifndef GTIVONA_SEVENZIP_H
#define GTIVONA_SEVENZIP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SZ_API __attribute__((visibility("default")))

typedef struct sz_reader sz_reader;
typedef struct sz_writer sz_writer;

/* Opens an archive for reading; it must be a ZIP archive (one without members is valid). A
 * file that is no regular file is not a ZIP archive, and is not waited for. */
SZ_API int sz_reader_open(const char* path, sz_reader** reader, char* err, size_t errlen);
/* Writes every member into folder under its member name, replacing files of the same name.
 * Only flat members are written: folder entries, members in sub-folders and members whose
 * name is absolute or leads out of folder are skipped, and so is a member whose name the file
 * system cannot hold (too long). A folder where a member must go is an error that names its
 * path. A damaged member does not fail the extraction; a member gives at most the size its
 * directory entry declares. Links are never made: a link member comes out as a plain file
 * holding its target. An archive beyond the limits of ArchiveLimits.h, or one with a member
 * to be written that cannot be read at all (a method the module does not read, encryption),
 * is refused before anything is written. */
SZ_API int sz_reader_extract_all(sz_reader* reader, const char* folder, char* err, size_t errlen);
SZ_API void sz_reader_close(sz_reader* reader);

SZ_API sz_writer* sz_writer_new(void);
/* Puts a file on the list; its content is read only at save. */
SZ_API void sz_writer_add(sz_writer* writer, const char* path, const char* member);
/* Compression level 0 to 9. */
SZ_API void sz_writer_set_level(sz_writer* writer, unsigned level);
/* Creates the archive anew with exactly the listed files that exist at this moment.
 * The old file is replaced only by a complete new one, synced to the disk with its folder. */
SZ_API int sz_writer_save(sz_writer* writer, const char* path, char* err, size_t errlen);
/* As sz_writer_save, but only under a name that no file bears (fails when one does), with the
 * permissions of the file like: the new name of the archive like. */
SZ_API int sz_writer_save_new(sz_writer* writer, const char* path, const char* like, char* err, size_t errlen);
SZ_API void sz_writer_free(sz_writer* writer);

/* Removes the temporary files that readers and writers left in folder when their process
 * ended part-way: the names of the programs' temporary files that nobody holds locked. A file
 * that a running process still writes stays, and no other file is ever removed. */
SZ_API int sz_remove_stray_files(const char* folder, char* err, size_t errlen);

/* Reading members into memory, without writing anything to the disk. */

/* Says which slot (0 to count - 1) a member name fills, or -1 for none; *exact is set to 1 when
 * the name is the slot's own spelling, which wins over other spellings that fill it. */
typedef int (*sz_member_picker)(void* context, const char* name, int* exact);

typedef struct sz_member_data {
    char* data; /* the member's bytes, NUL-terminated; free with sz_free_members */
    size_t size;
    int found; /* 0: the archive has no member for this slot */
} sz_member_data;

/* Opens the archive at path as sz_reader_open does and reads the members that pick puts into
 * the count slots of out, each as sz_reader_extract_all would write it: pick sees the name it
 * would be written under, only flat members count, a damaged member gives what can be read of
 * it, and a member nothing of which can be read counts as missing. Only the chosen members are
 * inflated. An archive that the extraction refuses is an error; on an error out holds nothing. */
SZ_API int sz_read_members(const char* path, sz_member_picker pick, void* context, sz_member_data* out, size_t count,
                           char* err, size_t errlen);
SZ_API void sz_free_members(sz_member_data* out, size_t count);

/* Test seam: how many archives sz_read_members has read in this process directly from their
 * bytes, the road of plain archives, rather than through libzip. */
SZ_API unsigned long long sz_direct_reads(void);

#ifdef __cplusplus
}
#endif

#endif
