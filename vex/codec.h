// How the index writes what it knows of one file and of one name: compact
// binary records (unsigned LEB128 numbers, strings as length and bytes),
// decoded with every length checked, so that a record that is not what the
// index wrote is refused rather than read past its end.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---- numbers and strings ----

// A 64-bit hash of bytes (FNV-1a, mixed), stable across runs and machines.
uint64_t codec_hash(std::string_view s);

void codec_put(std::string* out, uint64_t v);
void codec_put_str(std::string* out, std::string_view s);

// Reads from a record, front to back; any read past the end or any number
// too large turns the reader bad, and it stays bad.
class codec_reader {
 public:
  explicit codec_reader(std::string_view in) : p_(in.data()), end_(in.data() + in.size()) {}
  uint64_t num();
  int line();                // a number that fits a line number
  int line_after(int base);  // base + a number, still a line number
  std::string_view str();
  void skip(uint64_t n);  // passes over n numbers unread
  bool at_end() const { return p_ == end_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  bool ok() const { return ok_; }

 private:
  const char* p_;
  const char* end_;
  bool ok_ = true;
};

// ---- one file: its definitions, its uses of names, its #includes ----
//
// Names are views into the record's own buffer: a record is moved, never
// copied, and its views live as long as it does.

struct file_def {
  std::string_view name;
  char kind = 0;       // TAG_FUNCTION ... (scanner/tag_record.h)
  unsigned flags = 0;  // TAG_CLASSIC, TAG_PARAMS
  int line = 0;
  int end = 0;     // the last line of its body, or its own line
  int scope = -1;  // the definition (number in this file) whose body holds it
  // The text of its line when the file was scanned: what a query shows, and
  // for a TAG_CLASSIC one the last part of its VDEFS record, by which an
  // update finds the record again among those of the same name.
  std::string_view image;
};

struct file_use {
  int line = 0;
  int scope = -1;  // the function, method or macro (number in this file) around it
  bool call = false;
};

struct file_name {
  std::string_view name;
  uint32_t first = 0;  // its uses: uses[first, first + count)
  uint32_t count = 0;
};

struct file_include {
  std::string_view path;  // as written between the <> or ""
  int line = 0;
  bool system = false;  // <...>
};

struct file_record {
  file_record() : bytes(std::make_unique<std::string>()) {}
  file_record(file_record&&) = default;
  file_record& operator=(file_record&&) = default;

  std::unique_ptr<std::string> bytes;  // what the views point into
  std::vector<file_def> defs;          // in the order the scanner reported them
  std::vector<file_name> names;        // by name, bytewise
  std::vector<file_use> uses;          // grouped by name, each group in line order
  std::vector<file_include> includes;  // in line order

  std::span<const file_use> uses_of(const file_name& n) const {
    return std::span<const file_use>(uses).subspan(n.first, n.count);
  }
};

// The record as the index stores it (compressed).
std::string codec_file_encode(const file_record& f);
// False when `in` is not such a record. `f`'s buffers are reused.
bool codec_file_decode(std::string_view in, file_record* f);
// The same, keeping of the names used only those in `wanted` (sorted
// bytewise) with their uses, and no includes: a question about one name of
// a file that uses thousands reads little more than the definitions. What
// lies after the last name wanted is not read, nor are the uses of the
// others: a damaged record may be taken for a whole one, never read past
// its end.
bool codec_file_decode_names(std::string_view in, std::span<const std::string> wanted,
                             file_record* f);

// ---- one name in a group of files: the posting of the index ----

// Files are numbered within their part of the index; a name's posting is
// cut in chunks of this many consecutive numbers, so that changing one
// file rewrites a small record.
inline constexpr int64_t CODEC_CHUNK = 1024;

struct post_def {
  char kind = 0;
  unsigned flags = 0;
  int line = 0;
  int end = 0;
  int id = 0;  // its number in the file
};

struct post_file {
  int64_t file = 0;
  bool used = false;    // the file uses the name
  bool called = false;  // ... and calls it somewhere
  std::vector<post_def> defs;
};

// Calls fn(name, entry) for each name the file defines or uses, bytewise,
// with the entry of the file (numbered `file`) in its posting.
template <class F>
void codec_file_postings(const file_record& f, int64_t file, F fn);

// The last component of an #include path ("a/b.h" -> "b.h"): the key the
// includers of a file are found by.
std::string_view codec_include_key(std::string_view path);

// Appends one entry to a chunk being encoded; entries go in ascending file
// order, `last` is the file of the entry before (the chunk's first: 0).
void codec_post_append(std::string* out, const post_file& e, int64_t last);
void codec_post_append(std::string* out, int64_t file, int64_t last, bool used, bool called,
                       std::span<const post_def> defs);
// A chunk's entries, in ascending file order.
std::string codec_post_encode(const std::vector<post_file>& files);
bool codec_post_decode(std::string_view in, std::vector<post_file>* files);

// ---- the template ----

// The definitions of each name, for codec_file_postings: their numbers,
// ordered by name.
std::vector<uint32_t> codec_defs_by_name(const file_record& f);

template <class F>
void codec_file_postings(const file_record& f, int64_t file, F fn) {
  const std::vector<uint32_t> defs = codec_defs_by_name(f);
  size_t d = 0;
  size_t n = 0;
  post_file e;
  while (n < f.names.size() || d < defs.size()) {
    // The smaller of the next used name and the next defined name.
    std::string_view name;
    if (d == defs.size() || (n < f.names.size() && f.names[n].name <= f.defs[defs[d]].name))
      name = f.names[n].name;
    else
      name = f.defs[defs[d]].name;
    e.file = file;
    e.used = e.called = false;
    e.defs.clear();
    if (n < f.names.size() && f.names[n].name == name) {
      e.used = f.names[n].count != 0;
      for (const file_use& u : f.uses_of(f.names[n])) e.called = e.called || u.call;
      ++n;
    }
    for (; d < defs.size() && f.defs[defs[d]].name == name; ++d) {
      const file_def& x = f.defs[defs[d]];
      e.defs.push_back({x.kind, x.flags, x.line, x.end, static_cast<int>(defs[d])});
    }
    fn(name, e);
  }
}
