// The layout of an index: which files it is made of, where they lie, and
// how their records are written. An index in directory DIR is
//
//   DIR/VDEFS        definitions: key the name, data the tag line, exactly
//                    the records `vexscan FILES | vexdb -C VDEFS` stores
//   DIR/VREFS        references and
//   DIR/VSYMS        other symbols: one record per name and file, key
//                    "NAME ID" (ID the file's number, base 36), data
//                    "LINE,LINE,..."; the line text is read back from the
//                    source when a query shows it
//   DIR/.vex/ids     the path of each file number: key ID, data the path
//   DIR/.vex/files   one record per indexed file: key the path, data the
//                    file's number and stat signature (read whole by every
//                    update, so kept small)
//   DIR/.vex/info    one record per indexed file: key the path, data its
//                    definitions and the names it holds in VREFS, VSYMS and
//                    asked (read for the files an update touches)
//   DIR/.vex/asked   names the scanner asked about in a file without
//                    reporting them: key "NAME ID", data "-"
//   DIR/.vex/meta    the settings the index was built with
//   DIR/.vex/list    the file list of an index made with --files-from
//   DIR/.vex/dirty   present while databases are changed in place: an index
//                    that has it with no writer running was interrupted
//   DIR/.vex/lock, DIR/.vex/rlock   the writer and reader locks (vex/lock.h)
//   DIR/.vex/new/    where a full build writes before moving into place
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vex/files.h"

inline constexpr const char* STORE_DIR = ".vex";

// Paths relative to the index root.
inline constexpr const char* STORE_VDEFS = "VDEFS";
inline constexpr const char* STORE_VREFS = "VREFS";
inline constexpr const char* STORE_VSYMS = "VSYMS";
inline constexpr const char* STORE_FILES = ".vex/files";
inline constexpr const char* STORE_INFO = ".vex/info";
inline constexpr const char* STORE_LIST = ".vex/list";
inline constexpr const char* STORE_IDS = ".vex/ids";
inline constexpr const char* STORE_ASKED = ".vex/asked";
inline constexpr const char* STORE_META = ".vex/meta";
inline constexpr const char* STORE_DIRTY = ".vex/dirty";
inline constexpr const char* STORE_LOCK = ".vex/lock";
inline constexpr const char* STORE_RLOCK = ".vex/rlock";
inline constexpr const char* STORE_NEW = ".vex/new";

// Looks for an index from `start` (an absolute directory) upward. On success
// sets `root` to the index's directory and `prefix` to `start` relative to it
// ("" at the root, else "sub/dir/").
bool store_find(const std::string& start, std::string* root, std::string* prefix);

// The settings an index was built with; a change of any forces a full build.
struct store_meta {
  std::string langmap;
  std::string notfunction;  // a hash of .notfunction's bytes, or "none"
  bool from_list = false;   // the files came from --files-from
  long next_id = 0;         // the number the next new file gets
  // The scanner's rules: vexscan --modern, or the classic ones (--classic;
  // also an index written before the choice was kept).
  bool modern = false;
};
bool store_meta_read(const char* path, store_meta* meta);
// Writes and syncs the file; ends the run on an error.
void store_meta_write(const char* path, const store_meta& meta);

// One indexed file's bookkeeping record.
struct store_file {
  long id = 0;
  files_sig sig;
  bool racy = false;  // changed within the clock tick of its scan: rescan next time
  std::vector<std::pair<int, std::string>> defs;  // line, name, in the order found
  std::vector<std::string> names;                 // its keys in VREFS, VSYMS, asked
};
// The record of .vex/files (id, signature, racy) and of .vex/info (defs,
// names), and back.
std::string store_file_head(const store_file& f);
bool store_file_parse_head(const char* text, store_file* f);
std::string store_file_body(const store_file& f);
bool store_file_parse_body(const char* text, store_file* f);

// A file's number in base 36: its key in .vex/ids.
std::string store_id_text(long id);
// "NAME ID": the key of a VREFS, VSYMS or asked record.
std::string store_use_key(const std::string& name, long id);
// Splits such a key at its last blank. False when it has none.
bool store_use_key_split(const char* key, std::string* name, std::string* id);
// The lines of a VREFS or VSYMS record's data "LINE,LINE,...". False when the
// data is not of that form.
bool store_lines_parse(const char* data, std::vector<int>* lines);

// The hash of a file's bytes as text, or "none" when it cannot be read.
std::string store_hash_file(const char* path);

// fsync of a file or directory by path; false on failure.
bool store_sync_path(const char* path);
// Creates the dirty marker and syncs it and its directory.
void store_mark_dirty();
// Removes the marker and syncs the directory.
void store_clear_dirty();
