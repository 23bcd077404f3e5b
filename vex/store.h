// The layout of an index on disk and the rules that keep it whole. An index
// of the tree at ROOT is
//
//   ROOT/VDEFS               the definitions btree: exactly what
//                            `vexscan --modern FILES | vexdb -C VDEFS` stores
//                            (without --modern for an index made --classic),
//                            for vexscan -r and vexdb
//   ROOT/.vex/lock           the writer lock, ROOT/.vex/rlock the readers'
//                            (vex/lock.h)
//   ROOT/.vex/current        a symbolic link to the generation in use
//   ROOT/.vex/gen.N/meta.db  the settings the index was made with, and the
//                            bounds of its parts
//   ROOT/.vex/gen.N/part.K.db  the files of part K: their signatures, what
//                            the scanner found in each, and the postings of
//                            every name they define or use (vex/part.h)
//   ROOT/.vex/VDEFS.next     a new VDEFS between the commit that wants it and
//                            its rename over ROOT/VDEFS
//   ROOT/.vex/build.N/       a whole new generation being written
//
// The databases under gen.N are SQLite files with a checksum on every page
// (vex/sqlvfs.h). A full build writes a new generation and makes it current
// by replacing the link; an update changes the current one in one
// transaction over all its files. VDEFS follows either: the new VDEFS is
// written aside as VDEFS.next, its identity (device, inode, size) recorded
// in the transaction, and renamed in after the commit, so whichever command
// comes next after a crash finishes the rename or removes a stale file.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "vex/sql.h"

inline constexpr const char* STORE_DIR = ".vex";
inline constexpr const char* STORE_LOCK = ".vex/lock";
inline constexpr const char* STORE_RLOCK = ".vex/rlock";
inline constexpr const char* STORE_CURRENT = ".vex/current";
inline constexpr const char* STORE_VDEFS = "VDEFS";
inline constexpr const char* STORE_VDEFS_NEXT = ".vex/VDEFS.next";
// The most parts an index has: one database file each, all attached to one
// connection when an update changes them together.
inline constexpr int STORE_PARTS_MAX = 8;

// Looks for an index from `start` (an absolute directory) upward, as git
// finds its repository. On success sets `root` to the index's directory and
// `prefix` to `start` relative to it ("" at the root, else "sub/dir/").
bool store_find(const std::string& start, std::string* root, std::string* prefix);

// True when ROOT (the current directory) holds files of an index of an
// earlier vex, which this one does not read.
bool store_is_old_layout();
// Removes them (a new index replaces them).
void store_remove_old_layout();

// The settings an index is made with; a change of any makes the next index
// or update a full build.
struct store_meta {
  std::string langmap;
  std::string notfunction;  // a hash of .notfunction's bytes, or "none"
  bool from_list = false;   // the files came from --files-from
  bool modern = true;       // the scanner's --modern rules (else --classic)
  // The lower bound of each part's paths, bytewise: part K holds the paths
  // from bounds[K] up to bounds[K + 1]. bounds[0] is "".
  std::vector<std::string> bounds;
  std::vector<std::string> list;  // the file list of an index made from one
  // Files per chunk of a name's posting (vex/codec.h); tests make it small.
  int64_t chunk = 0;
  std::string vdefs_next;  // the identity the next VDEFS must have
  std::string format;      // as read: another vex's index has another
};

// Whether settings read (store_meta_read false) are those of an index of
// another format, made by another version of vex, rather than damaged ones.
bool store_meta_other_format(const store_meta& m);

// The part that holds `path`.
int store_part_of(const store_meta& m, const std::string& path);

// The current generation's directory (".vex/gen.N"), or "" when there is
// none or the link is not one of ours.
std::string store_current_dir();

// The path of part K's database in generation directory `gen`.
std::string store_part_path(const std::string& gen, int k);
std::string store_meta_path(const std::string& gen);

// Reads the settings from an open meta database; false when they are
// missing or not what an index writes.
bool store_meta_read(sql_db& db, store_meta* meta);
// Creates the meta tables in a new database and writes the settings.
bool store_meta_create(sql_db& db, const store_meta& meta);
// Rewrites the settings that an update changes (the list, vdefs_next) from
// `old` to `meta`, in the caller's transaction on the meta database ("main").
bool store_meta_update(sql_db& db, const store_meta& old, const store_meta& meta);

// "DEV INO SIZE" of a file, or "" when it cannot be stat'ed.
std::string store_identity(const char* path);

// Finishes what a crashed writer left: with the writer lock held, a
// VDEFS.next whose identity the current generation recorded is renamed over
// VDEFS, any other is removed, and generation and build directories that
// are not current are removed. `meta` is the current settings (null when
// there is no current generation).
void store_tidy(const store_meta* meta);

// True when something is left for store_tidy: a VDEFS.next.
bool store_untidy();

// fsync of a file or directory by path; false on failure (errno set).
bool store_sync_path(const char* path);

// Makes `gen_dir` (".vex/build.N", complete and synced) the current
// generation: renamed to .vex/gen.N, the link replaced, then VDEFS.next
// renamed in. The caller holds the writer lock and the readers' lock
// exclusively. False with errno set when a step fails before the link was
// replaced (the old generation is still current).
bool store_switch(const std::string& gen_dir);

// A new empty directory ".vex/build.N" for a full build.
std::string store_new_build_dir();
