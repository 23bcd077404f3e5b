// Page-level checks of a btree database file, before the library uses a page.
//
// Berkeley DB trusts its pages: an item whose length runs past its page makes
// it copy whatever memory follows, a child pointer that leads back up the tree
// or a chain of pages in a circle makes it loop for ever. A page passes when
// its number is in place, its type is known, its items lie inside it, and it
// plays the part that the pages read before it gave it: a child is one level
// below its parent and of its family, an overflow page holds part of the item
// that leads to it, a leaf's neighbour is a leaf of its kind.
//
// Two ways to use it: a reader checks each page as the library reads it
// (dbcheck_open, dbcheck_read), so a lookup costs the pages it visits; a
// writer, which copies the whole file anyway, checks every page at once
// (dbcheck_btree), leaf chains included.
#pragma once

#include <sys/types.h>

#include <cstddef>

// What the pages of one open file have shown so far; owned by the caller
// from dbcheck_open to dbcheck_close.
struct dbcheck_file;

// Reads the meta page of the file behind `fd` (the file must not change while
// checked). Null when it is not a btree of this byte order at all (the library
// then has the last word: it refuses what is not a database); then *damaged
// tells whether it began like one and is broken.
dbcheck_file* dbcheck_open(int fd, bool* damaged);
// Checks the bytes `buf[0, len)` read from offset `at` of the file: each whole
// page in them that was not checked before. False (for this and every later
// call) once a page proved damaged.
bool dbcheck_read(dbcheck_file* f, off_t at, const void* buf, size_t len);
// True once dbcheck_read found a damaged page.
bool dbcheck_damaged(const dbcheck_file* f);
void dbcheck_close(dbcheck_file* f);

// True when every page of the btree file behind `fd` passes and no leaf chain
// goes round in a circle, or when it is not a btree of this byte order at all.
bool dbcheck_btree(int fd);
