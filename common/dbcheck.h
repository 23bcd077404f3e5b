// A page-level check of a btree database file before the library reads it.
//
// Berkeley DB trusts its pages: an item whose length runs past its page makes
// it copy whatever memory follows, a child pointer that leads back up the tree
// or a chain of pages in a circle makes it loop for ever. This check reads the
// whole file once and accepts it only when every page the library may visit
// is sound: page numbers in place, known page types, items inside their page,
// children one level down, overflow chains long enough, leaf chains that end.
#pragma once

// True when the btree file behind `fd` passes the check, or is not a btree of
// this byte order at all (the library then has the last word: it refuses what
// is not a database). False for a damaged btree file.
bool dbcheck_btree(int fd);
