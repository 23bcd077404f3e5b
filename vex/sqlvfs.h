// The file layer under the index's SQLite databases: every page of a
// database carries, in the last bytes the file reserves on each page, a
// checksum of its bytes and of its page number, written with the page and
// checked whenever the page is read back. A flipped bit, a zeroed page, two
// pages swapped or a file of another kind is then an error of the read
// (SQLITE_IOERR_DATA) that the caller reports, never a page SQLite trusts.
// Journals keep whole pages, checksums included, so a rollback restores
// them as they were.
#pragma once

#include <string>

// Bytes each page reserves for its checksum.
inline constexpr int SQLVFS_RESERVE = 8;

// The name of the file layer for sqlite3_open_v2, registered on first use.
const char* sqlvfs_name();

// Reads the database file `path` whole and checks every page's checksum,
// without SQLite: true when each page is as written. False (with `why` set)
// for a file that is missing, cut short, or has a damaged page.
bool sqlvfs_verify(const char* path, std::string* why);
