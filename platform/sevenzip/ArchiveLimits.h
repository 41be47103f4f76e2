/* What one card archive may cost when it is read: a card holds a table, a text and one
 * 320 x 240 picture, so anything far beyond these is a damaged or hostile file. */
#ifndef GTIVONA_ARCHIVELIMITS_H
#define GTIVONA_ARCHIVELIMITS_H

#include <stdint.h>

/* Bytes one member may inflate to. */
#define SZ_MAX_MEMBER_SIZE ((uint64_t)64 * 1024 * 1024)
/* Bytes all members of one archive may inflate to, overlapping entries counted each time. */
#define SZ_MAX_ARCHIVE_SIZE ((uint64_t)256 * 1024 * 1024)
/* Entries one archive may hold. */
#define SZ_MAX_MEMBERS 10000

#endif
